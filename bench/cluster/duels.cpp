// Synthetic duels for the cluster rig: client processes that speak the game's room protocol to
// real front ends and relays, both players of each room in one process, each a scripted ranked
// match the services' referee judges. They number their messages and check what arrives.
//
//   duels seed DB_URI PLAYERS TOKEN_FILE
//       players duel0..duelN-1 in the shared store, a session token each (one a line)
//   duels play --fronts A,B --tokens FILE --first ROOM --rooms K --go FILE --round-ms MS
//              --out FILE [--variant-base V]
//       rooms ROOM..ROOM+K-1 (players 2r and 2r+1, who meet by a quick match of their own
//       variant); prints "ready" once every room is joined at its relay, waits for the go file
//       (the start time, µs since the epoch), plays, writes one line a room and a player to OUT
//   duels place ROOM_ID RELAY,RELAY,...
//       the relay the front ends place the room on (the rig kills the real games' relay)
//   duels report [--relay ADDR] [--front ADDR] FILES...
//       the figures over the play processes' files, for the rooms that began on the relay and
//       the players who began at the front end named (the ones the rig killed)
//
// A match: rounds of --round-ms; at each round's start both sides say where they stand, then
// the round's killer shoots and claims the kill (seat 0 in rounds 1, 2, 4, 5, 7; seat 1 in 3 and
// 6), so seat 0 has the match 5 to 2 in round 7. Between, each side sends an aim 10 times a
// second (unreliable). Every reliable message carries, after the fields the game reads, its
// sender's own count, which the receiver checks apart from the wire's numbers.
//
// What is counted:
//   finished     both players of the room were told a match result, naming the same winner,
//                the scripted one, by 5 to 2
//   lost         reliable messages a side sent that the other never applied, at the end
//   twice        reliable messages a side applied a second time (by their own count)
//   resume gap   a player's longest time between two messages from its opponent (either
//                channel) while the match ran: through a relay's death it spans noticing the
//                silence, asking a front end where the room is, the new link and both rejoins
//   front resume from the last packet of a player's front end to its session resumed at
//                another (the players of a killed front end)
#include <enet/enet.h>
#include <enet/time.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/services/room_client.h"
#include "server/services/accounts/accounts.h"
#include "server/services/postgres_services_store.h"
#include "server/services/rooms/placement.h"
#include "tests/server/services/duel_lines.h"

namespace {

namespace w = twang::protocol::wire;
using twang::bench::NowUs;
using twang::bench::SealedLink;
using twang::bench::Split;
using twang::bench::WallUs;

// Request ids: what an answer is to.
constexpr uint32_t kResumeRid = 1, kJoinRid = 2, kLocateRid = 3, kMatchRid = 4;
// As the game: a relay link whose pings (four a second) go unanswered for a second is taken
// for dead, and a relay that does not take a new link within a second is asked for again; a
// front end's link is ENet's to give up (after 2 to 4 s), and a front end that does not take a
// new one within 2 s is left for the next.
constexpr int64_t kSilentMs = 1000;
constexpr int64_t kRelayConnectUs = 1'000'000, kFrontConnectUs = 2'000'000;
constexpr int64_t kRetryUs = 250'000;
// A relay just given up is not tried again for this long while a front end still names it.
constexpr int64_t kGivenUpHoldUs = 1'000'000, kAskAgainUs = 100'000;
constexpr int64_t kAimEveryUs = 100'000;
constexpr int kRounds = 8;  // the match is decided in round 7; round 8's places close it

// Where each side stands in its own view, and where it aims at the other's head.
constexpr twang::Vec2 kSelf{-4.5f, 0.4f};
constexpr twang::Vec2 kHeadAbove{0.05f, 0.6f};

int KillerOf(int round) { return round % 3 == 0 ? 1 : 0; }

struct Player;

struct Link : SealedLink {
  Player* player = nullptr;
  bool relay = false;
  int64_t deadlineUs = 0;  // connecting: given up at
  int64_t heardUs = 0;     // the last packet from it, µs since the epoch
};

struct Player {
  size_t index = 0;
  std::string name, token;
  size_t front = 0, firstFront = 0;
  Link fl, rl;
  bool signedIn = false, everSignedIn = false, joined = false;
  bool locating = false, wantLocate = false;
  int64_t retryAtUs = 0;  // when a link down is tried again
  // The room.
  std::string roomId, ticket, selfId, opponentId, relay, firstRelay;
  int seat = -1;
  // Numbered messages sent, kept for a rejoin (as the game: 512).
  uint32_t sent = 0;
  std::deque<std::pair<uint32_t, w::Bytes>> window;
  // Received: the wire's last number applied, and each of the opponent's own counts applied.
  uint32_t lastApplied = 0;
  std::vector<uint8_t> applied;
  uint64_t twice = 0, repeats = 0;
  int64_t lastFromOpponentUs = 0, longestGapUs = 0;
  // Times: when a link was lost (0: up), how long the rejoins and front moves took.
  int64_t relayLostUs = 0, frontLostUs = 0;
  // The relay given up last and when (monotonic µs): not tried again for a moment, as the game.
  std::string givenUpRelay;
  int64_t givenUpUs = 0;
  std::vector<int64_t> rejoinUs, frontResumeUs;
  size_t relayMoves = 0, frontMoves = 0, refusals = 0;
  // The match.
  std::string winnerId;
  uint32_t winnerScore = 0, loserScore = 0;
  int lastRound = 0;
  bool shotSent = false, killSent = false;
  int64_t nextAimUs = 0;
};

class Play {
 public:
  std::vector<ENetAddress> fronts;
  std::vector<std::string> frontNames;
  std::vector<Player> players;
  uint32_t variantBase = 1u << 20;
  int64_t roundUs = 5'000'000;

  bool Open() {
    ENetAddress any{};
    any.host = ENET_HOST_ANY;
    any.port = 0;
    host_ = enet_host_create(&any, players.size() * 2 + 16, w::kChannelCount, 0, 0);
    if (!host_) return false;
    twang::bench::DeepBuffers(host_);
    for (auto& p : players) {
      p.fl.player = p.rl.player = &p;
      p.rl.relay = true;
      p.front = p.firstFront = w::PickFrontEnd(p.name, fronts.size());
      ConnectFront(p);
    }
    return true;
  }

  size_t Joined() const {
    return static_cast<size_t>(std::count_if(players.begin(), players.end(), [](const Player& p) { return p.joined; }));
  }

  // One turn of the loop: events, then the clock's work.
  void Turn(int64_t goUs) {
    ENetEvent e;
    int rc = enet_host_service(host_, &e, 2);
    while (rc > 0) {
      if (e.peer->data) OnEvent(*static_cast<Link*>(e.peer->data), e);
      if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
      rc = enet_host_check_events(host_, &e);
      if (rc == 0) rc = enet_host_service(host_, &e, 0);
    }
    const int64_t now = NowUs();
    for (auto& p : players) Watch(p, now);
    if (goUs > 0)
      for (auto& p : players) Script(p, now, goUs);
    enet_host_flush(host_);
  }

  bool Over(int64_t now, int64_t goUs) const {
    if (now > goUs + kRounds * roundUs + 30'000'000) return true;
    return std::all_of(players.begin(), players.end(), [](const Player& p) { return !p.winnerId.empty(); });
  }

 private:
  void ConnectFront(Player& p) {
    p.fl.Drop();
    p.signedIn = false;
    p.fl.Connect(host_, fronts[p.front], &p.fl, 2000, 500);
    p.fl.heardUs = WallUs();
    p.fl.deadlineUs = NowUs() + kFrontConnectUs;
  }

  void ConnectRelay(Player& p, const std::string& address) {
    p.rl.Drop();
    p.joined = false;
    auto to = twang::bench::ParseAddress(address);
    if (!to) return;
    p.relay = address;
    if (p.firstRelay.empty()) p.firstRelay = address;
    p.rl.Connect(host_, *to, &p.rl, 1000, 250);
    p.rl.heardUs = WallUs();
    p.rl.deadlineUs = NowUs() + kRelayConnectUs;
  }

  void FrontLost(Player& p, int64_t lastHeardUs) {
    if (p.frontLostUs == 0) p.frontLostUs = lastHeardUs;
    p.fl.Drop();
    p.signedIn = false;
    p.locating = false;
    if (p.rl.peer == nullptr && !p.roomId.empty()) p.wantLocate = true;
    p.front = (p.front + 1) % fronts.size();
    ConnectFront(p);
  }

  // givenUp: the relay went silent or away (not a refusal), so it is not tried again at once.
  void RelayLost(Player& p, int64_t lastHeardUs, bool givenUp = true) {
    if (p.relayLostUs == 0) p.relayLostUs = lastHeardUs;
    if (givenUp && p.rl.peer) {
      p.givenUpRelay = p.relay;
      p.givenUpUs = NowUs();
    }
    p.rl.Drop();
    p.joined = false;
    p.wantLocate = true;
    p.retryAtUs = 0;
  }

  // Links that went silent or never came up; a locate that is due.
  void Watch(Player& p, int64_t now) {
    const int64_t wallNow = WallUs();
    // ENet's own traffic counts (its pings' answers): the time of the last packet of any kind.
    const uint32_t enetNow = enet_time_get();
    for (Link* l : {&p.fl, &p.rl})
      if (l->peer && l->peer->lastReceiveTime != 0)
        l->heardUs = std::max(l->heardUs, wallNow - static_cast<int64_t>(ENET_TIME_DIFFERENCE(enetNow, l->peer->lastReceiveTime)) * 1000);
    if (p.fl.peer && !p.fl.Up() && now > p.fl.deadlineUs) {
      FrontLost(p, p.frontLostUs ? p.frontLostUs : wallNow);
    } else if (!p.fl.peer && now >= p.retryAtUs) {
      ConnectFront(p);
    }
    if (p.rl.peer && !p.joined && now > p.rl.deadlineUs) {
      RelayLost(p, p.relayLostUs ? p.relayLostUs : wallNow);
    } else if (p.rl.Up() && wallNow - p.rl.heardUs > kSilentMs * 1000) {
      RelayLost(p, p.rl.heardUs);
    }
    if (p.wantLocate && p.signedIn && !p.locating && now >= p.retryAtUs) {
      p.wantLocate = false;
      p.locating = true;
      p.fl.Send(w::LocateRoom{p.roomId, p.ticket}, kLocateRid);
    }
  }

  void SendNumbered(Player& p, std::string text) {
    const uint32_t seq = ++p.sent;
    text += ":" + std::to_string(seq);
    w::Bytes data(text.begin(), text.end());
    p.window.emplace_back(seq, data);
    if (p.window.size() > 512) p.window.pop_front();
    if (p.joined) p.rl.Send(w::SendToRoom{true, std::move(data), seq}, 0);
  }

  void Script(Player& p, int64_t now, int64_t goUs) {
    if (p.seat < 0 || !p.winnerId.empty() || now < goUs) return;
    const int64_t into = now - goUs;
    const int round = std::min<int>(kRounds, static_cast<int>(into / roundUs) + 1);
    const int64_t inRound = into - static_cast<int64_t>(round - 1) * roundUs;
    // Each round: the place at its start, the killer's shot at 0.3 and its claim at 0.6.
    while (p.lastRound < round) {
      ++p.lastRound;
      SendNumbered(p, twang::services::test::StandsAt(kSelf, p.lastRound));
      p.shotSent = p.killSent = false;
    }
    if (KillerOf(round) == p.seat && round < kRounds) {
      const twang::Vec2 head = twang::Vec2{-kSelf.x, kSelf.y} + kHeadAbove;
      if (!p.shotSent && inRound >= roundUs * 3 / 10) {
        p.shotSent = true;
        // Tagged with its round, so that the count after it is not read as one.
        const twang::Vec2 from = kSelf + twang::Vec2{0.4f, 0.3f};
        const auto launch = twang::duel::SolveLaunch(from, head, 14);
        SendNumbered(p, twang::msg::Shot(launch ? launch->low : 0, 14, -from.x, from.y, round));
      }
      if (!p.killSent && inRound >= roundUs * 6 / 10) {
        p.killSent = true;
        SendNumbered(p, twang::msg::Kill({300, -90}, head, "head", false, round));
      }
    }
    if (now >= p.nextAimUs) {
      p.nextAimUs = now + kAimEveryUs;
      if (p.joined) {
        const std::string aim = twang::msg::Aim(30.0f + static_cast<float>(into % 7));
        p.rl.Send(w::SendToRoom{false, w::Bytes(aim.begin(), aim.end()), 0}, 0, false);
      }
    }
  }

  void OnEvent(Link& l, const ENetEvent& e) {
    Player& p = *l.player;
    if (e.type == ENET_EVENT_TYPE_CONNECT) {
      l.Begin();
      return;
    }
    if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
      l.peer = nullptr;  // ENet has let it go
      if (l.relay) RelayLost(p, l.heardUs);
      else FrontLost(p, l.heardUs);
      return;
    }
    if (e.type != ENET_EVENT_TYPE_RECEIVE) return;
    l.heardUs = WallUs();
    if (!l.session) {
      if (!l.Finish({e.packet->data, e.packet->dataLength})) return;
      if (l.relay) l.Send(w::JoinRoom{p.roomId, p.ticket, p.lastApplied}, kJoinRid);
      else l.Send(w::Resume{p.token, p.lastApplied}, kResumeRid);
      return;
    }
    auto read = l.Read(e);
    if (!read) return;
    const uint32_t rid = read->packet.requestId;
    std::visit([&](auto& m) { On(p, l, rid, m); }, read->packet.message);
  }

  template <class M>
  void On(Player& p, Link& l, uint32_t rid, const M&) {
    if constexpr (std::is_same_v<M, w::Error>) {
      if (rid == kLocateRid) {
        p.locating = false;
        p.wantLocate = true;
        p.retryAtUs = NowUs() + kRetryUs;
      } else if (rid == kJoinRid && l.relay) {
        ++p.refusals;
        RelayLost(p, WallUs(), false);
        p.retryAtUs = NowUs() + kRetryUs;
      }
    }
  }
  void On(Player& p, Link&, uint32_t, const w::SignedIn& m) {
    p.token = m.sessionToken;
    p.signedIn = true;
    if (p.frontLostUs) {
      p.frontResumeUs.push_back(WallUs() - p.frontLostUs);
      ++p.frontMoves;
      p.frontLostUs = 0;
    }
    // The first time, and again after a resume that came before the room did: a waiting
    // request goes with its connection.
    if (!p.everSignedIn || p.roomId.empty()) {
      p.everSignedIn = true;
      p.fl.Send(w::QuickMatch{variantBase + static_cast<uint32_t>(p.index / 2)}, kMatchRid);
    }
  }
  void On(Player& p, Link&, uint32_t, const w::SignInRefused& m) {
    ++p.refusals;
    (void)m;
    // Its session still held at a front end that died: tried again shortly.
    p.fl.Drop();
    p.signedIn = false;
    p.retryAtUs = NowUs() + kRetryUs;
  }
  void On(Player& p, Link&, uint32_t, const w::RoomConnected& m) {
    if (!m.success || m.relayAddress.empty()) {
      ++p.refusals;
      p.fl.Send(w::QuickMatch{variantBase + static_cast<uint32_t>(p.index / 2)}, kMatchRid);
      return;
    }
    p.roomId = m.roomId;
    p.ticket = m.ticket;
    p.selfId = m.selfId;
    for (size_t i = 0; i < m.participants.size(); ++i) {
      if (m.participants[i].id == m.selfId) p.seat = static_cast<int>(i);
      else p.opponentId = m.participants[i].id;
    }
    ConnectRelay(p, m.relayAddress);
  }
  void On(Player& p, Link&, uint32_t, const w::RoomPlaced& m) {
    p.locating = false;
    if (m.roomId != p.roomId) return;
    if (m.relayAddress == p.givenUpRelay && NowUs() - p.givenUpUs < kGivenUpHoldUs) {
      p.wantLocate = true;
      p.retryAtUs = NowUs() + kAskAgainUs;
      return;
    }
    ConnectRelay(p, m.relayAddress);
  }
  void On(Player& p, Link& l, uint32_t, const w::RoomJoined& m) {
    if (!l.relay || m.roomId != p.roomId) return;
    p.joined = true;
    if (p.relayLostUs) {
      p.rejoinUs.push_back(WallUs() - p.relayLostUs);
      ++p.relayMoves;
      p.relayLostUs = 0;
    }
    for (const auto& [seq, data] : p.window)
      if (seq > m.roomRelayed) l.Send(w::SendToRoom{true, data, seq}, 0);
  }
  void On(Player& p, Link&, uint32_t, const w::MessageReceived& m) {
    if (m.senderId != p.opponentId) return;
    const int64_t now = NowUs();
    if (p.lastFromOpponentUs && p.winnerId.empty())
      p.longestGapUs = std::max(p.longestGapUs, now - p.lastFromOpponentUs);
    p.lastFromOpponentUs = now;
    if (!m.reliable || m.seq == 0) return;
    // As the game: a number applied already is dropped.
    if (m.seq <= p.lastApplied) {
      ++p.repeats;
      return;
    }
    p.lastApplied = m.seq;
    const std::string text(m.data.begin(), m.data.end());
    const auto colon = text.rfind(':');
    const size_t own = colon == std::string::npos ? 0 : std::strtoul(text.c_str() + colon + 1, nullptr, 10);
    if (own == 0) return;
    if (p.applied.size() <= own) p.applied.resize(own + 1, 0);
    if (p.applied[own]) ++p.twice;
    p.applied[own] = 1;
  }
  void On(Player& p, Link&, uint32_t, const w::MatchResult& m) {
    if (m.roomId != p.roomId || !p.winnerId.empty()) return;
    p.winnerId = m.winnerId;
    p.winnerScore = m.winnerScore;
    p.loserScore = m.loserScore;
  }

  ENetHost* host_ = nullptr;
};

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double rank = std::ceil(q * static_cast<double>(v.size()));
  return v[std::clamp<size_t>(static_cast<size_t>(rank), 1, v.size()) - 1];
}

std::string Arg(const std::map<std::string, std::string>& args, const std::string& name, const std::string& fallback = "") {
  auto it = args.find(name);
  return it == args.end() ? fallback : it->second;
}

int Seed(const std::string& uri, size_t count, const std::string& tokenFile) {
  auto store = twang::services::PostgresServicesStore::Open(uri, 4);
  if (!store) return std::fprintf(stderr, "duels: %s\n", store.error().message.c_str()), 1;
  // A cheap hash: these players resume by token and never give a password.
  const std::string cheap = *twang::services::HashPassword("unused", 1, 8);
  std::ofstream out(tokenFile);
  for (size_t i = 0; i < count; ++i) {
    const std::string token = twang::services::NewSessionToken();
    if (!twang::bench::AddPlayerWithSession(**store, "duel" + std::to_string(i), cheap, token))
      return std::fprintf(stderr, "duels: the store refused player %zu\n", i), 1;
    out << token << '\n';
  }
  return out ? 0 : 1;
}

int RunPlay(const std::map<std::string, std::string>& args) {
  enet_initialize();
  signal(SIGPIPE, SIG_IGN);
  Play play;
  for (const auto& f : Split(Arg(args, "--fronts"), ',')) {
    auto a = twang::bench::ParseAddress(f);
    if (!a) return std::fprintf(stderr, "duels: bad front end address %s\n", f.c_str()), 2;
    play.fronts.push_back(*a);
    play.frontNames.push_back(f);
  }
  if (play.fronts.empty()) return std::fprintf(stderr, "duels: --fronts A,B\n"), 2;
  const size_t first = std::stoul(Arg(args, "--first", "0")), rooms = std::stoul(Arg(args, "--rooms", "1"));
  play.roundUs = std::stoll(Arg(args, "--round-ms", "5000")) * 1000;
  play.variantBase = static_cast<uint32_t>(std::stoul(Arg(args, "--variant-base", "1048576")));
  std::vector<std::string> tokens;
  {
    std::ifstream in(Arg(args, "--tokens"));
    for (std::string t; std::getline(in, t);) tokens.push_back(t);
  }
  if (tokens.size() < (first + rooms) * 2) return std::fprintf(stderr, "duels: too few tokens\n"), 2;
  play.players.resize(rooms * 2);
  for (size_t i = 0; i < play.players.size(); ++i) {
    Player& p = play.players[i];
    p.index = first * 2 + i;
    p.name = "duel" + std::to_string(p.index);
    p.token = tokens[p.index];
  }
  if (!play.Open()) return std::fprintf(stderr, "duels: no ENet host\n"), 1;
  const std::string goFile = Arg(args, "--go");
  bool ready = false;
  int64_t goUs = 0;  // on the steady clock
  for (;;) {
    play.Turn(goUs);
    const int64_t now = NowUs();
    if (!ready && play.Joined() == play.players.size()) {
      ready = true;
      std::printf("ready\n");
      std::fflush(stdout);
    }
    if (goUs == 0) {
      std::ifstream in(goFile);
      long long at = 0;
      if (in >> at && at > 0) goUs = now + (at - WallUs());
      if (goUs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else if (play.Over(now, goUs)) {
      break;
    }
  }
  // The last numbered messages on their way, then the figures.
  for (const int64_t until = NowUs() + 3'000'000; NowUs() < until;) play.Turn(0);
  std::ofstream out(Arg(args, "--out"));
  auto ms = [](int64_t us) { return static_cast<double>(us) / 1000.0; };
  for (size_t r = 0; r < rooms; ++r) {
    const Player& a = play.players[2 * r];
    const Player& b = play.players[2 * r + 1];
    const Player* seat0 = a.seat == 0 ? &a : &b;
    const bool finished = !a.winnerId.empty() && a.winnerId == b.winnerId && a.winnerId == seat0->selfId &&
                          a.winnerScore == 5 && a.loserScore == 2 && b.winnerScore == 5 && b.loserScore == 2;
    auto lost = [](const Player& from, const Player& to) {
      uint64_t n = 0;
      for (uint32_t k = 1; k <= from.sent; ++k) n += k >= to.applied.size() || !to.applied[k];
      return n;
    };
    out << "room " << (first + r) << ' ' << (a.roomId.empty() ? "-" : a.roomId) << ' '
        << (a.firstRelay.empty() ? "-" : a.firstRelay) << ' ' << (finished ? 1 : 0) << ' '
        << (lost(a, b) + lost(b, a)) << ' ' << (a.twice + b.twice) << ' ' << (a.sent + b.sent) << ' '
        << (a.repeats + b.repeats) << '\n';
    for (const Player* p : {&a, &b}) {
      out << "player " << p->index << ' ' << play.frontNames[p->firstFront] << ' '
          << (p->firstRelay.empty() ? "-" : p->firstRelay) << ' ' << ms(p->longestGapUs) << ' '
          << p->relayMoves << ' ' << p->frontMoves << ' ' << p->refusals;
      out << " rejoin";
      for (auto us : p->rejoinUs) out << ' ' << ms(us);
      out << " front";
      for (auto us : p->frontResumeUs) out << ' ' << ms(us);
      out << '\n';
    }
  }
  return out ? 0 : 1;
}

int Report(const std::map<std::string, std::string>& args, const std::vector<std::string>& files) {
  const std::string killedRelay = Arg(args, "--relay"), killedFront = Arg(args, "--front");
  struct Tally {
    size_t rooms = 0, finished = 0;
    uint64_t lost = 0, twice = 0, sent = 0, repeats = 0;
    std::vector<double> gaps, rejoins;
  } all, relay;
  size_t frontPlayers = 0, frontMoved = 0, refusals = 0;
  std::vector<double> frontResumes;
  for (const auto& file : files) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      const auto f = Split(line, ' ');
      if (f.size() >= 9 && f[0] == "room") {
        for (Tally* t : {&all, &relay}) {
          if (t == &relay && f[3] != killedRelay) continue;
          ++t->rooms;
          t->finished += f[4] == "1";
          t->lost += std::stoull(f[5]);
          t->twice += std::stoull(f[6]);
          t->sent += std::stoull(f[7]);
          t->repeats += std::stoull(f[8]);
        }
      } else if (f.size() >= 8 && f[0] == "player") {
        refusals += std::stoul(f[7]);
        size_t i = 8;
        std::vector<double> rejoin, front;
        if (i < f.size() && f[i] == "rejoin") ++i;
        while (i < f.size() && f[i] != "front") rejoin.push_back(std::stod(f[i++]));
        if (i < f.size()) ++i;
        while (i < f.size()) front.push_back(std::stod(f[i++]));
        for (Tally* t : {&all, &relay}) {
          if (t == &relay && f[3] != killedRelay) continue;
          t->gaps.push_back(std::stod(f[4]));
          t->rejoins.insert(t->rejoins.end(), rejoin.begin(), rejoin.end());
        }
        if (f[2] == killedFront) {
          ++frontPlayers;
          frontMoved += !front.empty();
          frontResumes.insert(frontResumes.end(), front.begin(), front.end());
        }
      }
    }
  }
  auto show = [](const char* what, const Tally& t) {
    std::printf("%s: %zu rooms, %zu finished (%.2f%%), %llu reliable messages sent, lost %llu, applied twice %llu "
                "(%llu repeats dropped by number); resume gap p50 %.0f ms, p99 %.0f ms, max %.0f ms; "
                "%zu rejoins at another relay, p99 %.0f ms\n",
                what, t.rooms, t.finished, t.rooms ? 100.0 * static_cast<double>(t.finished) / static_cast<double>(t.rooms) : 0.0,
                static_cast<unsigned long long>(t.sent), static_cast<unsigned long long>(t.lost),
                static_cast<unsigned long long>(t.twice), static_cast<unsigned long long>(t.repeats),
                Quantile(t.gaps, 0.5), Quantile(t.gaps, 0.99), Quantile(t.gaps, 1.0), t.rejoins.size(),
                Quantile(t.rejoins, 0.99));
  };
  if (!killedRelay.empty()) show(("  the killed relay's rooms (" + killedRelay + ")").c_str(), relay);
  show("  all rooms", all);
  if (!killedFront.empty())
    std::printf("  the killed front end's players (%s): %zu, %zu resumed at another; front resume p50 %.0f ms, "
                "p99 %.0f ms, max %.0f ms\n",
                killedFront.c_str(), frontPlayers, frontMoved, Quantile(frontResumes, 0.5),
                Quantile(frontResumes, 0.99), Quantile(frontResumes, 1.0));
  std::printf("  refusals seen by the clients (sign-in, room, join): %zu\n", refusals);
  const bool ok = all.rooms > 0 && all.lost == 0 && all.twice == 0 &&
                  (killedRelay.empty() || (relay.rooms > 0 && relay.finished * 100 >= relay.rooms * 99)) &&
                  (killedFront.empty() || frontMoved == frontPlayers);
  return ok ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "place") == 0)
    return std::printf("%s\n", twang::services::PlaceRoom(argv[2], Split(argv[3], ',')).c_str()) < 0;
  if (argc == 5 && std::strcmp(argv[1], "seed") == 0) return Seed(argv[2], std::stoul(argv[3]), argv[4]);
  if (argc >= 2 && (std::strcmp(argv[1], "play") == 0 || std::strcmp(argv[1], "report") == 0)) {
    std::map<std::string, std::string> args;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
      if (std::strncmp(argv[i], "--", 2) == 0 && i + 1 < argc) {
        args[argv[i]] = argv[i + 1];
        ++i;
      } else {
        files.push_back(argv[i]);
      }
    }
    return std::strcmp(argv[1], "play") == 0 ? RunPlay(args) : Report(args, files);
  }
  std::fprintf(stderr, "usage: duels seed DB_URI PLAYERS TOKEN_FILE | duels play ... | duels report ...\n");
  return 2;
}
