#include "server/services/services_server.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <enet/enet.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "protocol/player_id.h"
#include "protocol/services_wire.h"
#include "server/services/accounts.h"
#include "server/services/achievements.h"
#include "server/services/match_referee.h"
#include "server/services/services_store.h"

namespace twang::services {

namespace w = protocol::wire;
using Clock = std::chrono::steady_clock;

namespace {

int64_t UnixNow() { return static_cast<int64_t>(std::time(nullptr)); }

int64_t MillisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A ranked match (quick match) runs to this many wins, as the games play it.
constexpr int kRankedWins = 5;
// Finished ranked matches are kept this long for replays.
constexpr int64_t kMatchRecordKeepSeconds = 30 * 86400;

std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), bytes);
  std::string hex(bytes * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(raw.data()), bytes);
  hex.pop_back();
  return hex;
}

// Threads that run jobs in order of arrival. Shutdown() drops the jobs not yet begun and waits
// for the running ones.
class WorkerPool {
 public:
  // The workers run at a lower priority than the network thread, so that password hashing
  // on a busy machine takes its time rather than the relay's.
  void Start(size_t threads) {
    for (size_t i = 0; i < threads; ++i)
      threads_.emplace_back([this] {
        pthread_setname_np(pthread_self(), "services-work");
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
        Run();
      });
  }
  void Post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }
  void Shutdown() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      jobs_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// Allows `rate` events a second on average and `burst` at once.
struct TokenBucket {
  double tokens = 0;
  Clock::time_point last;
  bool Take(double rate, double burst, Clock::time_point now) {
    tokens = std::min(burst, tokens + rate * std::chrono::duration<double>(now - last).count());
    last = now;
    if (tokens < 1) return false;
    tokens -= 1;
    return true;
  }
};

// Failed attempts within a window.
struct FailureWindow {
  int count = 0;
  Clock::time_point start;
};

bool IsPrintableAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

bool IsSavedGameName(std::string_view s) {
  return !s.empty() && s.size() <= 100 &&
         std::none_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

// Requests of one connection waiting for the database or a password hash.
constexpr size_t kMaxWaitingWork = 64;
// Reliable packets kept for a player while it is away (a duel sends a few a second).
constexpr size_t kMaxHeldPackets = 256;

// The work of a request that leaves the network thread runs on a worker and returns what to
// do on the network thread with its result.
using Finish = std::function<void()>;
using Work = std::function<Finish()>;

struct Connection {
  ENetPeer* peer = nullptr;
  uint32_t ip = 0;
  TokenBucket bucket;
  uint64_t refused = 0;        // packets over the rate
  std::string playerId;        // empty: not signed in
  std::string tokenHash;
  std::deque<Work> waiting;    // store work of this connection, one at a time in order
  bool busy = false;
  bool closing = false;        // refused: nothing more is read
};

struct Player {
  std::string id;
  std::string displayName;
  std::string nameKey;
  uint64_t connId = 0;         // 0: away, keeping its place until graceUntil
  Clock::time_point graceUntil;
  std::string roomId;
  bool waiting = false;        // in the quick-match queue of waitingVariant
  uint32_t waitingVariant = 0;
  std::string invitationOut;   // the invitation this player waits on as inviter
  std::vector<w::Bytes> held;  // reliable packets for it while it is away
};

struct Room {
  std::string id;
  std::vector<std::string> players;  // the order both sides see
  std::string receipt;
  // A ranked room (formed by quick match) is refereed: its log is judged and, once a side has
  // the match, its result signed. seats keeps the two players' order after one leaves.
  std::unique_ptr<MatchReferee> referee;
  std::array<std::string, 2> seats;
  Clock::time_point formedAt;
  bool judged = false;  // the result is out, or the log could not stand
};

struct PendingInvitation {
  std::string id;
  std::string inviterId;
  std::string inviteeId;
  uint32_t variant = 0;
  Clock::time_point expiresAt;
};

struct ServicesServer::Impl {
  explicit Impl(ServicesSettings s) : settings(std::move(s)), random(std::random_device{}()) {}

  ServicesSettings settings;
  protocol::KeyPair keys;
  std::unique_ptr<ServicesStore> store;
  ENetHost* host = nullptr;
  uint16_t port = 0;
  std::thread network;
  std::atomic<bool> stopping{false};
  bool started = false;
  bool stopped = false;
  WorkerPool pool;

  std::mutex finishedMutex;
  std::vector<std::function<void()>> finished;  // results waiting for the network thread

  // Network thread only from here on.
  uint64_t nextConnId = 1;
  std::unordered_map<uint64_t, Connection> conns;
  std::unordered_map<uint32_t, size_t> connsPerIp;
  std::unordered_map<std::string, Player> players;
  std::unordered_map<std::string, Room> rooms;
  std::map<uint32_t, std::deque<std::string>> queues;  // quick match, by variant
  std::unordered_map<std::string, PendingInvitation> invitations;
  std::unordered_map<std::string, FailureWindow> failuresByName;
  std::unordered_map<uint32_t, FailureWindow> failuresByIp;
  std::unordered_map<uint32_t, FailureWindow> accountsByIp;  // accounts made, by address
  Clock::time_point lastSweep;
  Clock::time_point lastTick;
  std::mt19937 random;

  void Log(std::string_view line) const {
    if (settings.log) settings.log(line);
    else std::cerr << "twang-services: " << line << '\n';
  }

  // --- Sending -----------------------------------------------------------------------------

  void SendTo(ENetPeer* peer, uint32_t requestId, const w::ServerMessage& m, bool reliable = true) {
    w::Bytes bytes = w::WriteServerPacket(requestId, m);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(),
                                            reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!packet) return;
    if (enet_peer_send(peer, reliable ? w::kChannelReliable : w::kChannelUnreliable, packet) != 0)
      enet_packet_destroy(packet);
  }
  void Send(uint64_t connId, uint32_t requestId, const w::ServerMessage& m, bool reliable = true) {
    auto it = conns.find(connId);
    if (it != conns.end() && !it->second.closing) SendTo(it->second.peer, requestId, m, reliable);
  }
  // To a player's connection; nothing while it is away.
  // To a player's connection. While it is away, reliable traffic is held (up to a bound) and
  // delivered in order when it comes back; unreliable traffic is dropped.
  void SendToPlayer(const std::string& playerId, const w::ServerMessage& m, uint32_t requestId = 0,
                    bool reliable = true) {
    auto it = players.find(playerId);
    if (it == players.end()) return;
    Player& p = it->second;
    if (p.connId != 0) return Send(p.connId, requestId, m, reliable);
    if (!reliable || p.held.size() >= kMaxHeldPackets) return;
    p.held.push_back(w::WriteServerPacket(requestId, m));
  }
  void DeliverHeld(Player& p) {
    auto it = conns.find(p.connId);
    if (it != conns.end())
      for (const auto& bytes : p.held) {
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (packet && enet_peer_send(it->second.peer, w::kChannelReliable, packet) != 0)
          enet_packet_destroy(packet);
      }
    p.held.clear();
  }
  void Refuse(uint64_t connId, ENetPeer* peer, w::ErrorKind kind, const std::string& text) {
    SendTo(peer, 0, w::Error{kind, text});
    enet_peer_disconnect_later(peer, 0);
    auto it = conns.find(connId);
    if (it != conns.end()) it->second.closing = true;
  }

  w::PlayerInfo InfoOf(const std::string& playerId) const {
    auto it = players.find(playerId);
    return {playerId, it != players.end() ? it->second.displayName : std::string()};
  }

  // --- Worker round trips ------------------------------------------------------------------

  void Enqueue(uint64_t connId, Work work) {
    auto it = conns.find(connId);
    if (it == conns.end()) return;
    if (it->second.waiting.size() >= kMaxWaitingWork)
      return Refuse(connId, it->second.peer, w::ErrorKind::RateLimited, "too many requests waiting");
    it->second.waiting.push_back(std::move(work));
    Dispatch(connId);
  }
  void Dispatch(uint64_t connId) {
    auto it = conns.find(connId);
    if (it == conns.end() || it->second.busy || it->second.waiting.empty()) return;
    Connection& c = it->second;
    c.busy = true;
    Work work = std::move(c.waiting.front());
    c.waiting.pop_front();
    pool.Post([this, connId, work = std::move(work)] {
      Finish done = work();
      std::lock_guard lock(finishedMutex);
      finished.push_back([this, connId, done = std::move(done)] {
        if (done) done();
        auto it2 = conns.find(connId);
        if (it2 == conns.end()) return;
        it2->second.busy = false;
        Dispatch(connId);
      });
    });
  }
  void RunFinished() {
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard lock(finishedMutex);
      ready.swap(finished);
    }
    for (auto& f : ready) f();
  }

  // --- Sign-in -----------------------------------------------------------------------------

  bool Limited(FailureWindow& f, int cap, Clock::time_point now) {
    if (now - f.start > std::chrono::seconds(settings.limits.signInWindowSeconds)) f = {0, now};
    return f.count >= cap;
  }
  bool SignInLimited(const std::string& nameKey, uint32_t ip, Clock::time_point now) {
    bool byIp = Limited(failuresByIp[ip], settings.limits.failedSignInsPerAddress, now);
    bool byName = !nameKey.empty() &&
                  Limited(failuresByName[nameKey], settings.limits.failedSignInsPerName, now);
    return byIp || byName;
  }
  void RecordFailure(const std::string& nameKey, uint32_t ip) {
    auto now = Clock::now();
    auto bump = [&](FailureWindow& f) {
      if (f.count == 0) f.start = now;
      ++f.count;
    };
    bump(failuresByIp[ip]);
    if (!nameKey.empty()) bump(failuresByName[nameKey]);
  }

  struct SignInOutcome {
    std::optional<Account> account;
    bool created = false;
    std::string token;
    w::RefusalKind refusal = w::RefusalKind::ServerError;
    std::string text;
  };

  void OnSignIn(uint64_t connId, Connection& c, uint32_t rid, const w::SignIn& m) {
    auto refuse = [&](w::RefusalKind k, const char* text) {
      Send(connId, rid, w::SignInRefused{k, text});
    };
    if (!c.playerId.empty()) return refuse(w::RefusalKind::ServerError, "already signed in");
    auto name = CleanDisplayName(m.name);
    if (!name) return refuse(w::RefusalKind::MalformedName,
                             "a name is 3 to 20 visible characters");
    if (m.password.empty() || m.password.size() > kMaxPasswordBytes)
      return refuse(w::RefusalKind::MalformedPassword, "a password is 1 to 256 bytes");
    const std::string key = NameKey(*name);
    if (SignInLimited(key, c.ip, Clock::now()))
      return refuse(w::RefusalKind::RateLimited, "too many failed sign-ins; try again later");
    const uint32_t ip = c.ip;
    const bool mayCreate =
        !Limited(accountsByIp[ip], settings.limits.newAccountsPerAddress, Clock::now());
    Enqueue(connId, [this, connId, rid, ip, name = *name, key, password = m.password,
                     mayCreate]() -> Finish {
      SignInOutcome out = SignInWork(name, key, password, mayCreate);
      return [this, connId, rid, ip, key, out = std::move(out)] {
        if (out.created) {
          FailureWindow& made = accountsByIp[ip];
          if (made.count++ == 0) made.start = Clock::now();
        }
        if (!out.account) {
          if (out.refusal == w::RefusalKind::WrongPassword || out.refusal == w::RefusalKind::NameTaken)
            RecordFailure(key, ip);
          Send(connId, rid, w::SignInRefused{out.refusal, out.text});
          return;
        }
        Attach(connId, rid, *out.account, HashSessionToken(out.token), out.token, true);
      };
    });
  }

  // On a worker: find or create the account, check the password, start a session.
  SignInOutcome SignInWork(const std::string& name, const std::string& key,
                           const std::string& password, bool mayCreate) {
    SignInOutcome out;
    for (int attempt = 0; attempt < 2 && !out.account; ++attempt) {
      auto found = store->FindAccountByName(key);
      if (!found && found.error().kind != ErrorKind::NotFound) {
        Log(found.error().message);
        out.text = "the server could not read its database";
        return out;
      }
      if (found) {
        if (found->displayName != name) {
          out.refusal = w::RefusalKind::NameTaken;
          out.text = "the name is taken";
          return out;
        }
        if (!VerifyPassword(password, found->passwordHash)) {
          out.refusal = w::RefusalKind::WrongPassword;
          out.text = "wrong password";
          return out;
        }
        out.account = *found;
        break;
      }
      if (!mayCreate) {
        out.refusal = w::RefusalKind::RateLimited;
        out.text = "too many new accounts from this address; try again later";
        return out;
      }
      auto hash = HashPassword(password, settings.hashOpsLimit, settings.hashMemoryKiB);
      if (!hash) {
        out.text = "the server is out of memory";
        return out;
      }
      Account a{NewPlayerId(), name, key, *hash};
      auto created = store->CreateAccount(a);
      if (created) {
        out.account = a;
        out.created = true;
      } else if (created.error().kind != ErrorKind::Conflict) {
        Log(created.error().message);
        out.text = "the server could not write its database";
        return out;
      }  // else someone took the name meanwhile: look again
    }
    if (!out.account) return out;
    out.token = NewSessionToken();
    auto put = store->PutSession({HashSessionToken(out.token), out.account->playerId,
                                  UnixNow() + settings.sessionLifetimeDays * 86400});
    if (!put) {
      Log(put.error().message);
      out.account.reset();
      out.text = "the server could not write its database";
    }
    return out;
  }

  void OnResume(uint64_t connId, Connection& c, uint32_t rid, const w::Resume& m) {
    auto refuse = [&](w::RefusalKind k, const char* text) {
      Send(connId, rid, w::SignInRefused{k, text});
    };
    if (!c.playerId.empty()) return refuse(w::RefusalKind::ServerError, "already signed in");
    if (SignInLimited("", c.ip, Clock::now()))
      return refuse(w::RefusalKind::RateLimited, "too many failed sign-ins; try again later");
    if (m.sessionToken.empty() || m.sessionToken.size() > 128) {
      RecordFailure("", c.ip);
      return refuse(w::RefusalKind::UnknownSession, "unknown session");
    }
    const uint32_t ip = c.ip;
    Enqueue(connId, [this, connId, rid, ip, token = m.sessionToken]() -> Finish {
      const std::string hash = HashSessionToken(token);
      auto session = store->FindSession(hash);
      std::optional<Account> account;
      if (session && session->expiresAt > UnixNow())
        account = store->FindAccountById(session->playerId);
      bool failed = !session && session.error().kind != ErrorKind::NotFound;
      return [this, connId, rid, ip, hash, token, account, failed] {
        if (!account) {
          if (!failed) RecordFailure("", ip);
          Send(connId, rid, w::SignInRefused{failed ? w::RefusalKind::ServerError
                                                    : w::RefusalKind::UnknownSession,
                                             failed ? "the server could not read its database"
                                                    : "unknown session"});
          return;
        }
        Attach(connId, rid, *account, hash, token, false);
      };
    });
  }

  // Binds a connection to a signed-in player. A player that is online elsewhere moves to this
  // connection when this is a password sign-in or the same address; a token from another
  // address cannot take a live session over.
  void Attach(uint64_t connId, uint32_t rid, const Account& account, const std::string& tokenHash,
              const std::string& token, bool byPassword) {
    auto cit = conns.find(connId);
    if (cit == conns.end() || cit->second.closing) return;
    Connection& c = cit->second;
    if (!c.playerId.empty()) {
      Send(connId, rid, w::SignInRefused{w::RefusalKind::ServerError, "already signed in"});
      return;
    }
    auto [pit, fresh] = players.try_emplace(account.playerId);
    Player& p = pit->second;
    if (fresh) {
      p.id = account.playerId;
      p.displayName = account.displayName;
      p.nameKey = account.nameKey;
    } else if (p.connId != 0 && p.connId != connId) {
      auto old = conns.find(p.connId);
      if (old != conns.end()) {
        if (!byPassword && old->second.ip != c.ip) {
          RecordFailure("", c.ip);
          Send(connId, rid, w::SignInRefused{w::RefusalKind::UnknownSession,
                                             "the session is in use elsewhere"});
          return;
        }
        old->second.playerId.clear();
        Refuse(old->first, old->second.peer, w::ErrorKind::NotSignedIn, "signed in elsewhere");
      }
    }
    p.connId = connId;
    c.playerId = account.playerId;
    c.tokenHash = tokenHash;
    w::SignedIn answer;
    answer.player = {p.id, p.displayName};
    answer.sessionToken = token;
    answer.identityExpiresAt = UnixNow() + settings.identityLifetimeSeconds;
    answer.identityToken = protocol::SignIdentity(
        {protocol::WebIdOf(p.id), p.displayName, answer.identityExpiresAt}, keys.secretKey);
    Send(connId, rid, answer);
    DeliverHeld(p);
  }

  void OnSignOut(uint64_t connId, Connection& c, uint32_t rid) {
    if (c.playerId.empty()) return Send(connId, rid, w::Done{});
    const std::string hash = c.tokenHash;
    ForgetPlayer(c.playerId);
    c.playerId.clear();
    c.tokenHash.clear();
    Enqueue(connId, [this, connId, rid, hash]() -> Finish {
      auto deleted = store->DeleteSession(hash);
      if (!deleted && deleted.error().kind != ErrorKind::NotFound) Log(deleted.error().message);
      return [this, connId, rid] { Send(connId, rid, w::Done{}); };
    });
  }

  // --- Rooms -------------------------------------------------------------------------------

  // Takes the player out of its room, queue and invitation; the peer hears of it.
  void LeaveEverything(Player& p) {
    if (p.waiting) {
      auto& q = queues[p.waitingVariant];
      q.erase(std::remove(q.begin(), q.end(), p.id), q.end());
      if (q.empty()) queues.erase(p.waitingVariant);
      p.waiting = false;
    }
    if (!p.invitationOut.empty()) {
      invitations.erase(p.invitationOut);
      p.invitationOut.clear();
    }
    if (!p.roomId.empty()) {
      auto rit = rooms.find(p.roomId);
      p.roomId.clear();
      if (rit == rooms.end()) return;
      Room& room = rit->second;
      if (room.referee && !room.judged) {
        room.referee->SettleAll();
        Judge(room, p.id);
      }
      room.players.erase(std::remove(room.players.begin(), room.players.end(), p.id),
                         room.players.end());
      for (const auto& other : room.players) {
        SendToPlayer(other, w::ParticipantLeft{{p.id, p.displayName}});
        SendToPlayer(other, w::PeersDisconnected{{p.id}});
      }
      if (room.players.empty()) rooms.erase(rit);
    }
  }
  void ForgetPlayer(const std::string& playerId) {
    auto it = players.find(playerId);
    if (it == players.end()) return;
    LeaveEverything(it->second);
    players.erase(it);
  }

  Player* SignedInPlayer(uint64_t connId, Connection& c, uint32_t rid) {
    auto it = c.playerId.empty() ? players.end() : players.find(c.playerId);
    if (it == players.end()) {
      Send(connId, rid, w::Error{w::ErrorKind::NotSignedIn, "sign in first"});
      return nullptr;
    }
    return &it->second;
  }

  void FormRoom(Player& a, Player& b, bool ranked) {
    Room room;
    room.id = RandomHex(12);
    room.players = {a.id, b.id};
    room.seats = {a.id, b.id};
    room.formedAt = Clock::now();
    if (ranked) room.referee = std::make_unique<MatchReferee>(kRankedWins);
    room.receipt = protocol::SignRoomReceipt(
        {room.id, protocol::WebIdOf(a.id), protocol::WebIdOf(b.id), UnixNow()}, keys.secretKey);
    for (Player* p : {&a, &b}) {
      p->waiting = false;
      p->invitationOut.clear();
      p->roomId = room.id;
    }
    w::RoomConnected connected{true, room.id, {{a.id, a.displayName}, {b.id, b.displayName}},
                               "", room.receipt, ""};
    for (Player* p : {&a, &b}) {
      Player* other = p == &a ? &b : &a;
      SendToPlayer(p->id, w::PeersConnected{{other->id}});
      connected.selfId = p->id;
      SendToPlayer(p->id, connected);
    }
    rooms.emplace(room.id, std::move(room));
  }

  void FailRoom(const std::string& playerId, const std::string& reason, uint32_t rid = 0) {
    w::RoomConnected failed;
    failed.reason = reason;
    failed.selfId = playerId;
    SendToPlayer(playerId, failed, rid);
  }

  void OnQuickMatch(uint64_t connId, Connection& c, uint32_t rid, const w::QuickMatch& m) {
    Player* me = SignedInPlayer(connId, c, rid);
    if (!me) return;
    LeaveEverything(*me);
    SendToPlayer(me->id, w::RoomSetupProgress{20}, rid);
    auto& q = queues[m.variant];
    if (!q.empty()) {
      Player& other = players.at(q.front());
      q.pop_front();
      if (q.empty()) queues.erase(m.variant);
      other.waiting = false;
      FormRoom(other, *me, true);
      return;
    }
    q.push_back(me->id);
    me->waiting = true;
    me->waitingVariant = m.variant;
  }

  void OnInvite(uint64_t connId, Connection& c, uint32_t rid, const w::Invite& m) {
    Player* me = SignedInPlayer(connId, c, rid);
    if (!me) return;
    LeaveEverything(*me);
    auto name = CleanDisplayName(m.displayName);
    Player* invitee = nullptr;
    if (name) {
      const std::string key = NameKey(*name);
      for (auto& [id, p] : players)
        if (p.nameKey == key && p.connId != 0 && id != me->id) invitee = &p;
    }
    if (!invitee) return FailRoom(me->id, "that player is not online", rid);
    size_t inbox = 0;
    for (const auto& [id, inv] : invitations) inbox += inv.inviteeId == invitee->id;
    if (inbox >= 32) return FailRoom(me->id, "that player has too many invitations", rid);
    PendingInvitation inv{RandomHex(12), me->id, invitee->id, m.variant,
                          Clock::now() + std::chrono::seconds(settings.invitationExpirySeconds)};
    me->invitationOut = inv.id;
    SendToPlayer(me->id, w::RoomSetupProgress{20}, rid);
    SendToPlayer(invitee->id, w::InvitationArrived{InfoOf(inv)});
    invitations.emplace(inv.id, std::move(inv));
  }

  w::InvitationInfo InfoOf(const PendingInvitation& inv) const {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(inv.expiresAt - Clock::now());
    return {inv.id, inv.inviterId, InfoOf(inv.inviterId).displayName, inv.variant,
            static_cast<uint32_t>(std::max<int64_t>(0, left.count()))};
  }

  // The invitation to this player, if it still stands.
  PendingInvitation* StandingInvitation(const std::string& id, const std::string& inviteeId) {
    auto it = invitations.find(id);
    if (it == invitations.end() || it->second.inviteeId != inviteeId) return nullptr;
    auto inviter = players.find(it->second.inviterId);
    if (inviter == players.end() || inviter->second.invitationOut != id) return nullptr;
    return &it->second;
  }

  void OnAccept(uint64_t connId, Connection& c, uint32_t rid, const w::AcceptInvitation& m) {
    Player* me = SignedInPlayer(connId, c, rid);
    if (!me) return;
    PendingInvitation* inv = StandingInvitation(m.invitationId, me->id);
    if (!inv) return FailRoom(me->id, "the invitation no longer stands", rid);
    Player& inviter = players.at(inv->inviterId);
    invitations.erase(m.invitationId);
    inviter.invitationOut.clear();
    LeaveEverything(*me);
    FormRoom(inviter, *me, false);
  }

  void OnDecline(uint64_t connId, Connection& c, uint32_t rid, const w::DeclineInvitation& m) {
    Player* me = SignedInPlayer(connId, c, rid);
    if (!me) return;
    PendingInvitation* inv = StandingInvitation(m.invitationId, me->id);
    if (!inv) return Send(connId, rid, w::Error{w::ErrorKind::NotFound, "no such invitation"});
    const std::string inviterId = inv->inviterId;
    invitations.erase(m.invitationId);
    players.at(inviterId).invitationOut.clear();
    FailRoom(inviterId, "the invitation was declined");
    Send(connId, rid, w::Done{});
  }

  void OnLeave(uint64_t connId, Connection& c, uint32_t rid) {
    Player* me = SignedInPlayer(connId, c, rid);
    if (!me) return;
    LeaveEverything(*me);
    Send(connId, rid, w::LeftRoom{});
  }

  void OnSendToRoom(uint64_t connId, Connection& c, uint32_t rid, w::SendToRoom& m) {
    auto pit = c.playerId.empty() ? players.end() : players.find(c.playerId);
    auto rit = pit == players.end() || pit->second.roomId.empty() ? rooms.end()
                                                                   : rooms.find(pit->second.roomId);
    if (rit == rooms.end()) {
      if (m.reliable) Send(connId, rid, w::Error{w::ErrorKind::NotInRoom, "not in a room"});
      return;
    }
    if (m.data.size() > settings.limits.maxRoomMessageBytes) {
      if (m.reliable) Send(connId, rid, w::Error{w::ErrorKind::TooLarge, "message too large"});
      return;
    }
    Room& room = rit->second;
    if (room.referee && !room.judged) {
      // The referee sees what the relay was given, before any loss on the way out.
      const int side = room.seats[0] == c.playerId ? 0 : 1;
      room.referee->Add(side, m.reliable, m.data, MillisSince(room.formedAt));
      Judge(room);
    }
    if (!m.reliable && settings.testUnreliableLossRate > 0 &&
        std::uniform_real_distribution<double>(0, 1)(random) < settings.testUnreliableLossRate)
      return;
    const w::ServerMessage received = w::MessageReceived{c.playerId, m.reliable, std::move(m.data)};
    for (const auto& other : rit->second.players)
      if (other != c.playerId) SendToPlayer(other, received, 0, m.reliable);
  }

  void OnListOnline(uint64_t connId, Connection& c, uint32_t rid) {
    Player* me = SignedInPlayer(connId, c, rid);
    if (!me) return;
    w::OnlinePlayers list;
    for (const auto& [id, p] : players)
      if (p.connId != 0 && id != me->id) list.players.push_back({id, p.displayName});
    std::sort(list.players.begin(), list.players.end(),
              [](const auto& a, const auto& b) { return a.displayName < b.displayName; });
    if (list.players.size() > w::kMaxListItems) list.players.resize(w::kMaxListItems);
    Send(connId, rid, list);
  }

  void OnListInbox(uint64_t connId, Connection& c, uint32_t rid) {
    Player* me = SignedInPlayer(connId, c, rid);
    if (!me) return;
    w::InboxList list;
    for (const auto& [id, inv] : invitations)
      if (StandingInvitation(id, me->id)) list.invitations.push_back(InfoOf(inv));
    Send(connId, rid, list);
  }

  // --- Saved games, counters, views ----------------------------------------------------------

  void AnswerSaved(uint64_t connId, uint32_t rid, w::SavedGameAnswer answer) {
    Send(connId, rid, answer);
  }

  template <class Request>
  bool SavedGameRequestOk(uint64_t connId, uint32_t rid, const Request& m) {
    if (IsSavedGameName(m.name)) return true;
    w::SavedGameAnswer bad;
    bad.result = w::SavedGameResult::Error;
    bad.meta.name = m.name;
    AnswerSaved(connId, rid, bad);
    return false;
  }

  void OnOpen(uint64_t connId, Connection& c, uint32_t rid, const w::OpenSavedGame& m) {
    Player* me = SignedInPlayer(connId, c, rid);
    if (!me || !SavedGameRequestOk(connId, rid, m)) return;
    Enqueue(connId, [this, connId, rid, id = me->id, name = m.name]() -> Finish {
      auto opened = store->OpenSavedGame(id, name, settings.limits.maxSavedGames);
      if (!opened) Log(opened.error().message);
      return [this, connId, rid, opened = std::move(opened)] {
        w::SavedGameAnswer a;
        a.result = opened ? w::SavedGameResult::Success : w::SavedGameResult::Error;
        if (opened) a.meta = opened->meta;
        AnswerSaved(connId, rid, std::move(a));
      };
    });
  }

  void OnRead(uint64_t connId, Connection& c, uint32_t rid, const w::ReadSavedGame& m) {
    Player* me = SignedInPlayer(connId, c, rid);
    if (!me || !SavedGameRequestOk(connId, rid, m)) return;
    Enqueue(connId, [this, connId, rid, id = me->id, name = m.name]() -> Finish {
      auto read = store->ReadSavedGame(id, name);
      const bool missing = !read && read.error().kind == ErrorKind::NotFound;
      if (!read && !missing) Log(read.error().message);
      return [this, connId, rid, name, missing, read = std::move(read)] {
        w::SavedGameAnswer a;
        a.meta.name = name;
        if (read) {
          a.result = w::SavedGameResult::Success;
          a.meta = read->meta;
          a.data = read->data;
        } else {
          a.result = missing ? w::SavedGameResult::NotFound : w::SavedGameResult::Error;
        }
        AnswerSaved(connId, rid, std::move(a));
      };
    });
  }

  void OnCommit(uint64_t connId, Connection& c, uint32_t rid, const w::CommitSavedGame& m) {
    Player* me = SignedInPlayer(connId, c, rid);
    if (!me || !SavedGameRequestOk(connId, rid, m)) return;
    if (m.playedSeconds < 0 || m.playedSeconds > 1e12) {
      w::SavedGameAnswer bad;
      bad.meta.name = m.name;
      return AnswerSaved(connId, rid, bad);
    }
    Enqueue(connId, [this, connId, rid, id = me->id, m]() -> Finish {
      auto done = store->CommitSavedGame(id, m.name, m.baseVersion, m.description,
                                         m.playedSeconds, m.data, settings.limits.maxSavedGames);
      if (!done) Log(done.error().message);
      return [this, connId, rid, name = m.name, done = std::move(done)] {
        w::SavedGameAnswer a;
        a.meta.name = name;
        a.result = done ? w::SavedGameResult::Success : w::SavedGameResult::Error;
        if (done) {
          a.meta = done->stored.meta;
          a.conflict = done->conflict;
          if (a.conflict == w::ConflictOutcome::KeptStored) a.data = done->stored.data;
        }
        AnswerSaved(connId, rid, std::move(a));
      };
    });
  }

  void OnDelete(uint64_t connId, Connection& c, uint32_t rid, const w::DeleteSavedGame& m) {
    Player* me = SignedInPlayer(connId, c, rid);
    if (!me || !SavedGameRequestOk(connId, rid, m)) return;
    Enqueue(connId, [this, connId, rid, id = me->id, name = m.name]() -> Finish {
      auto deleted = store->DeleteSavedGame(id, name);
      const bool missing = !deleted && deleted.error().kind == ErrorKind::NotFound;
      if (!deleted && !missing) Log(deleted.error().message);
      return [this, connId, rid, name, missing, done = bool(deleted)] {
        w::SavedGameAnswer a;
        a.meta.name = name;
        a.result = done      ? w::SavedGameResult::Success
                   : missing ? w::SavedGameResult::NotFound
                             : w::SavedGameResult::Error;
        AnswerSaved(connId, rid, std::move(a));
      };
    });
  }

  void OnIncrement(uint64_t connId, Connection& c, uint32_t rid, const w::IncrementEvent& m) {
    Player* me = SignedInPlayer(connId, c, rid);
    if (!me) return;
    if (m.eventId.empty() || m.eventId.size() > w::kMaxEventIdBytes ||
        !IsPrintableAscii(m.eventId) || m.steps == 0 || m.steps > settings.limits.maxEventSteps)
      return Send(connId, rid, w::Error{w::ErrorKind::NotFound, "no such event or step count"});
    Enqueue(connId, [this, id = me->id, m]() -> Finish {
      auto added = store->AddToCounter(id, m.eventId, m.steps, settings.limits.maxEventIds);
      if (!added) Log(added.error().message);
      return nullptr;
    });
  }

  void OnAchievements(uint64_t connId, Connection& c, uint32_t rid) {
    Player* me = SignedInPlayer(connId, c, rid);
    if (!me) return;
    Enqueue(connId, [this, connId, rid, id = me->id]() -> Finish {
      auto counters = store->Counters(id);
      if (!counters) Log(counters.error().message);
      return [this, connId, rid, counters = std::move(counters)] {
        if (!counters)
          return Send(connId, rid, w::Error{w::ErrorKind::ServerError, "database"});
        Send(connId, rid,
             w::Achievements{AchievementsOver(*counters, settings.coinsAddedEvent,
                                              settings.coinsSpentEvent)});
      };
    });
  }

  void OnTopList(uint64_t connId, Connection& c, uint32_t rid) {
    Player* me = SignedInPlayer(connId, c, rid);
    if (!me) return;
    Enqueue(connId, [this, connId, rid, id = me->id]() -> Finish {
      auto top = store->TopOfCounter(settings.coinsAddedEvent, settings.limits.topListSize);
      auto rank = store->RankOfCounter(settings.coinsAddedEvent, id);
      return [this, connId, rid, top = std::move(top), rank] {
        if (!top || !rank)
          return Send(connId, rid, w::Error{w::ErrorKind::ServerError, "database"});
        w::TopList list;
        uint32_t place = 0;
        for (const auto& row : *top)
          list.entries.push_back({++place, {row.playerId, row.displayName}, row.value});
        list.selfRank = *rank;
        Send(connId, rid, list);
      };
    });
  }

  // --- Network thread ----------------------------------------------------------------------

  void OnConnect(ENetPeer* peer) {
    const uint64_t id = nextConnId++;
    peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
    const uint32_t timeout = static_cast<uint32_t>(settings.peerTimeoutMs);
    enet_peer_timeout(peer, 8, timeout, timeout);
    enet_peer_ping_interval(peer, std::max<uint32_t>(50, std::min<uint32_t>(500, timeout / 4)));
    Connection& c = conns[id];
    c.peer = peer;
    c.ip = peer->address.host;
    c.bucket = {settings.limits.packetBurst, Clock::now()};
    if (++connsPerIp[c.ip] > settings.limits.maxConnectionsPerAddress)
      Refuse(id, peer, w::ErrorKind::Busy, "too many connections from this address");
  }

  void OnDisconnect(ENetPeer* peer) {
    const auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(peer->data));
    auto it = conns.find(id);
    if (it == conns.end()) return;
    Connection& c = it->second;
    if (auto ip = connsPerIp.find(c.ip); ip != connsPerIp.end() && --ip->second == 0)
      connsPerIp.erase(ip);
    if (!c.playerId.empty()) {
      auto pit = players.find(c.playerId);
      if (pit != players.end() && pit->second.connId == id) {
        Player& p = pit->second;
        p.connId = 0;
        p.graceUntil = Clock::now() + std::chrono::seconds(settings.graceSeconds);
        // Only a room waits for a player who is away; a pending request would meet a player
        // who never hears of its room.
        if (p.roomId.empty()) LeaveEverything(p);
      }
    }
    conns.erase(it);
  }

  void OnReceive(ENetPeer* peer, const ENetPacket* packet) {
    const auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(peer->data));
    auto it = conns.find(id);
    if (it == conns.end() || it->second.closing) return;
    Connection& c = it->second;
    if (!c.bucket.Take(settings.limits.packetsPerSecond, settings.limits.packetBurst, Clock::now())) {
      if (++c.refused > static_cast<uint64_t>(4 * settings.limits.packetBurst))
        Refuse(id, peer, w::ErrorKind::RateLimited, "too many packets");
      return;
    }
    auto read = w::ReadClientPacket(std::span(packet->data, packet->dataLength));
    if (!read.ok()) {
      if (read.error == w::ReadError::VersionMismatch)
        return Refuse(id, peer, w::ErrorKind::VersionMismatch,
                      "the client speaks protocol version " + std::to_string(read.peerVersion) +
                          ", this server version " + std::to_string(w::kProtocolVersion));
      return Refuse(id, peer, w::ErrorKind::BadPacket,
                    std::string("malformed packet: ") + w::ReadErrorName(read.error));
    }
    const uint32_t rid = read.packet.requestId;
    std::visit(
        [&](auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, w::SignIn>) OnSignIn(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::Resume>) OnResume(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::SignOut>) OnSignOut(id, c, rid);
          else if constexpr (std::is_same_v<M, w::QuickMatch>) OnQuickMatch(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::Invite>) OnInvite(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::AcceptInvitation>) OnAccept(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::DeclineInvitation>) OnDecline(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::LeaveRoom>) OnLeave(id, c, rid);
          else if constexpr (std::is_same_v<M, w::SendToRoom>) OnSendToRoom(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::ListOnline>) OnListOnline(id, c, rid);
          else if constexpr (std::is_same_v<M, w::ListInbox>) OnListInbox(id, c, rid);
          else if constexpr (std::is_same_v<M, w::OpenSavedGame>) OnOpen(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::ReadSavedGame>) OnRead(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::CommitSavedGame>) OnCommit(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::DeleteSavedGame>) OnDelete(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::IncrementEvent>) OnIncrement(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::GetAchievements>) OnAchievements(id, c, rid);
          else if constexpr (std::is_same_v<M, w::GetTopList>) OnTopList(id, c, rid);
          else static_assert(sizeof(M) == 0, "every request has a handler");
        },
        read.packet.message);
  }

  // A ranked room's referee has come to a verdict, or the player `leaver` goes before it has:
  // the result is signed and sent to both (a leaver gives the other the match), or, when the log
  // shows an impossible claim, the operator's log says why and there is no result. Either way
  // the room's record is stored.
  void Judge(Room& room, const std::string& leaver = {}) {
    MatchReferee& ref = *room.referee;
    if (ref.Impossible().empty() && !ref.Decided() && leaver.empty()) return;
    room.judged = true;
    // A room left before its duel began was no match: nothing to judge or keep.
    if (ref.Impossible().empty() && !ref.Decided() && !ref.Began()) return;
    MatchRecord record;
    record.roomId = room.id;
    record.log = ref.Log();
    record.finishedAt = UnixNow();
    if (!ref.Impossible().empty()) {
      record.refusal = ref.Impossible();
      Log("room " + room.id + " gets no result: " + record.refusal);
    } else {
      int winner = ref.Winner();
      std::array<int, 2> score = ref.Wins();
      if (winner < 0) {
        winner = room.seats[0] == leaver ? 1 : 0;
        score[winner] = kRankedWins;
      }
      const std::string& winnerId = room.seats[winner];
      const std::string& loserId = room.seats[1 - winner];
      record.winnerId = winnerId;
      record.loserId = loserId;
      record.winnerScore = score[winner];
      record.loserScore = score[1 - winner];
      record.statement = protocol::SignMatchResult(
          {room.id, protocol::WebIdOf(winnerId), protocol::WebIdOf(loserId), record.winnerScore,
           record.loserScore, ref.LogHash(), record.finishedAt},
          keys.secretKey);
      const w::ServerMessage result = w::MatchResult{
          room.id, winnerId, static_cast<uint32_t>(record.winnerScore),
          static_cast<uint32_t>(record.loserScore), record.statement};
      for (const auto& id : room.players) SendToPlayer(id, result);
    }
    pool.Post([this, record = std::move(record)] {
      auto stored = store->PutMatchRecord(record, kMatchRecordKeepSeconds);
      if (!stored) Log("room " + record.roomId + ": its record was not stored: " +
                       stored.error().message);
    });
  }

  // Grace and invitation expiry, the ranked rooms' referees, and the sweep of old failure counts.
  void Tick(Clock::time_point now) {
    for (auto& [id, room] : rooms) {
      if (!room.referee || room.judged) continue;
      room.referee->Settle(MillisSince(room.formedAt));
      Judge(room);
    }

    std::vector<std::string> gone;
    for (const auto& [id, p] : players)
      if (p.connId == 0 && p.graceUntil <= now) gone.push_back(id);
    for (const auto& id : gone) ForgetPlayer(id);

    std::vector<std::string> expired;
    for (const auto& [id, inv] : invitations)
      if (inv.expiresAt <= now) expired.push_back(id);
    for (const auto& id : expired) {
      const std::string inviterId = invitations.at(id).inviterId;
      invitations.erase(id);
      auto pit = players.find(inviterId);
      if (pit != players.end() && pit->second.invitationOut == id) {
        pit->second.invitationOut.clear();
        FailRoom(inviterId, "the invitation expired");
      }
    }

    if (now - lastSweep > std::chrono::seconds(10)) {
      lastSweep = now;
      const auto window = std::chrono::seconds(settings.limits.signInWindowSeconds);
      std::erase_if(failuresByName, [&](const auto& kv) { return now - kv.second.start > window; });
      std::erase_if(failuresByIp, [&](const auto& kv) { return now - kv.second.start > window; });
      std::erase_if(accountsByIp, [&](const auto& kv) { return now - kv.second.start > window; });
    }
  }

  void Loop() {
    ENetEvent event;
    while (!stopping.load(std::memory_order_relaxed)) {
      int rc = enet_host_service(host, &event, 1);
      for (int handled = 0; rc > 0 && handled < 4096; ++handled) {
        switch (event.type) {
          case ENET_EVENT_TYPE_CONNECT: OnConnect(event.peer); break;
          case ENET_EVENT_TYPE_DISCONNECT: OnDisconnect(event.peer); break;
          case ENET_EVENT_TYPE_RECEIVE:
            OnReceive(event.peer, event.packet);
            enet_packet_destroy(event.packet);
            break;
          case ENET_EVENT_TYPE_NONE: break;
        }
        rc = enet_host_check_events(host, &event);
        if (rc == 0) rc = enet_host_service(host, &event, 0);
      }
      RunFinished();
      const auto now = Clock::now();
      if (now - lastTick >= std::chrono::milliseconds(20)) {
        lastTick = now;
        Tick(now);
      }
      enet_host_flush(host);
    }
  }
};

ServicesServer::ServicesServer(ServicesSettings settings)
    : impl_(std::make_unique<Impl>(std::move(settings))) {}

ServicesServer::~ServicesServer() { Stop(); }

uint16_t ServicesServer::Port() const { return impl_->port; }
protocol::PublicKey ServicesServer::PublicKey() const { return impl_->keys.publicKey; }

Result<uint16_t> ServicesServer::Start() {
  Impl& s = *impl_;
  if (s.started) return Error{ErrorKind::Internal, "already started"};
  s.started = true;
  if (sodium_init() < 0) return Error{ErrorKind::Internal, "libsodium could not start"};
  std::string error;
  auto keys = protocol::LoadOrCreateKeyPair(s.settings.KeyFilePath(), &error);
  if (!keys)
    return Error{ErrorKind::Io, "key file " + s.settings.KeyFilePath().string() + ": " + error};
  s.keys = *keys;
  auto store = SqliteServicesStore::Open(s.settings.dbPath);
  if (!store) return store.error();
  s.store = std::move(*store);

  if (enet_initialize() != 0) return Error{ErrorKind::Internal, "ENet could not start"};
  ENetAddress address{};
  if (enet_address_set_host_ip(&address, s.settings.host.c_str()) != 0)
    return Error{ErrorKind::BadInput, "not an IP address: " + s.settings.host};
  address.port = s.settings.port;
  s.host = enet_host_create(&address, std::min<size_t>(s.settings.limits.maxConnections, 4095),
                            w::kChannelCount, 0, 0);
  if (!s.host)
    return Error{ErrorKind::Unavailable,
                 "cannot listen on " + s.settings.host + ":" + std::to_string(s.settings.port)};
  // ENet would otherwise reassemble packets of up to 32 MiB per peer; the reader refuses
  // anything over kMaxPacketBytes anyway, so a little above that is all a peer may send.
  s.host->maximumPacketSize = w::kMaxPacketBytes + 4096;
  s.host->maximumWaitingData = 4 * w::kMaxPacketBytes;
  ENetAddress bound{};
  enet_socket_get_address(s.host->socket, &bound);
  s.port = bound.port;
  s.pool.Start(std::max<size_t>(1, s.settings.workerThreads));
  s.lastSweep = Clock::now();
  s.network = std::thread([&s] {
    pthread_setname_np(pthread_self(), "services-net");
    s.Loop();
  });
  return s.port;
}

void ServicesServer::Stop() {
  Impl& s = *impl_;
  if (!s.started || s.stopped) return;
  s.stopped = true;
  s.stopping = true;
  if (s.network.joinable()) s.network.join();
  // Work under way finishes (a write that was begun reaches the disk); its answer is dropped.
  s.pool.Shutdown();
  if (s.host) {
    for (size_t i = 0; i < s.host->peerCount; ++i) {
      ENetPeer* peer = &s.host->peers[i];
      if (peer->state == ENET_PEER_STATE_CONNECTED) enet_peer_disconnect_now(peer, 0);
    }
    enet_host_destroy(s.host);
    s.host = nullptr;
  }
  s.store.reset();
}

}  // namespace twang::services
