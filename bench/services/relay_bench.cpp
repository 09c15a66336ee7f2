// Relay capacity of twang-services at saturation, on loopback, beside a bare ENet forwarder
// measured the same way. Rooms of two exchange the duel's message mix (mostly the unreliable
// aim "2:", now and then a reliable "1:" shot, "4:" position or "3:" kill), sent by several
// client processes so the clients are never the limit. The offered rate steps up (by half
// again, then bisecting) until the p99 from send to arrival passes the bound or fewer than
// 99% of the messages arrive, twice in a row; the highest rate kept is the server's capacity.
// Each row gives the messages relayed a second per server process and per core of server CPU
// (from /proc/PID/stat over the measured seconds) and the load average.
//
// Three set-ups: the forwarder, one twang-services process, and several with the rooms spread
// over them. Each server process measured has a core of its own (sched_setaffinity), and the
// client processes share a set of cores none of them uses, so "a process" and "a core" mean
// what they say; the rest (this conductor, PostgreSQL, a front end) keeps the cores left. The
// forwarder neither opens nor seals a packet: the cost of sealing, measured apart on one core,
// is printed with the figures, and the relay's rate a core without it beside them. Within a
// round all three run side by side and take their steps in turn, so each meets the machine's
// load of the same minute; the rounds alternate the order (the forwarder
// first, then the relays first), and the figures are medians over the rounds. The services'
// clients speak the sealed link, as games do; the forwarder's speak plain ENet.
//
//   relay_bench [--rooms 600] [--rounds 3] [--servers 4] [--clients 12] [--p99-ms 10]
//               [--services PATH] [--start-rate 40000] [--only forwarder|relay|relays]
//               [--sign-in-clients 8] [--measure 1.5] [--pin 1|0]
//
// After the one relay's search in each round, new players sign in with their passwords at the
// default Argon2id cost while the relay carries half its kept rate: the sign-in rate, and the
// relay's latency meanwhile.
//
// The same program is the forwarder (--serve-forwarder) and each client process (--drive ...).
#include <enet/enet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/services/room_client.h"
#include "protocol/secure_link.h"
#include "protocol/services_wire.h"
#include "protocol/signed_statement.h"
#include "server/services/accounts/accounts.h"
#include "server/services/postgres_services_store.h"
#include "server/services/services_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_postgres.h"

namespace {

namespace w = twang::protocol::wire;
namespace link = twang::protocol::link;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using twang::bench::DeepBuffers;
using twang::bench::NowUs;
using twang::bench::Split;

// The cores this process may run on.
std::vector<int> AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return out;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) out.push_back(c);
  return out;
}

bool PinTo(pid_t pid, const std::vector<int>& cores) {
  if (cores.empty()) return true;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cores) CPU_SET(c, &set);
  return sched_setaffinity(pid, sizeof set, &set) == 0;
}

// "3-8", "14", "9,11": a set of cores as a person reads it.
std::string CoreList(const std::vector<int>& cores) {
  if (cores.empty()) return "any";
  std::string out;
  for (size_t i = 0; i < cores.size();) {
    size_t j = i;
    while (j + 1 < cores.size() && cores[j + 1] == cores[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(cores[i]);
    if (j > i) {
      out += '-';
      out += std::to_string(cores[j]);
    }
    i = j + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The bare forwarder: every packet goes, untouched, to the partner of its sender (partners
// announce themselves with a first packet "H<index>"; index ^ 1 is the partner).

int ServeForwarder(size_t peers) {
  enet_initialize();
  ENetAddress a{};
  enet_address_set_host_ip(&a, "127.0.0.1");
  a.port = 0;
  ENetHost* host = enet_host_create(&a, std::min<size_t>(peers + 16, 4095), w::kChannelCount, 0, 0);
  if (!host) return std::fprintf(stderr, "forwarder: cannot listen\n"), 1;
  DeepBuffers(host);
  ENetAddress bound{};
  enet_socket_get_address(host->socket, &bound);
  std::printf("listening on 127.0.0.1:%u\n", bound.port);
  std::fflush(stdout);
  std::vector<ENetPeer*> byIndex(peers, nullptr);
  signal(SIGTERM, [](int) { _exit(0); });
  ENetEvent e;
  for (;;) {
    int rc = enet_host_service(host, &e, 1);
    while (rc > 0) {
      if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        const auto* d = e.packet->data;
        if (e.packet->dataLength > 1 && d[0] == 'H') {
          const size_t index = std::strtoul(reinterpret_cast<const char*>(d + 1), nullptr, 10);
          if (index < byIndex.size()) {
            byIndex[index] = e.peer;
            e.peer->data = reinterpret_cast<void*>(index + 1);
          }
          enet_packet_destroy(e.packet);
        } else if (e.peer->data) {
          ENetPeer* partner = byIndex[(reinterpret_cast<size_t>(e.peer->data) - 1) ^ 1];
          if (!partner || enet_peer_send(partner, e.channelID, e.packet) != 0)
            enet_packet_destroy(e.packet);
        } else {
          enet_packet_destroy(e.packet);
        }
      }
      rc = enet_host_check_events(host, &e);
      if (rc == 0) rc = enet_host_service(host, &e, 0);
    }
    enet_host_flush(host);
  }
}

// ---------------------------------------------------------------------------------------------
// One client process: its share of the rooms on one ENet host, both players of each room, all
// sending on one schedule. Commands on stdin, figures on stdout.

// Arrival times from send, in 10 µs buckets up to 100 ms (the last bucket: later).
constexpr size_t kBuckets = 10001;
constexpr int64_t kBucketUs = 10;

struct Player;

// One ENet connection of a player: to the server it signs in at, or to the relay its room was
// placed on.
struct Link {
  Player* player = nullptr;
  ENetPeer* peer = nullptr;
  std::unique_ptr<link::ClientHandshake> hello;
  std::optional<link::Session> session;
  bool toRelay = false;
};

struct Player {
  size_t index = 0;  // over every player of the run: room * 2 + side
  Link front, relay;
  bool connected = false, signedIn = false, inRoom = false;
  std::string roomId, ticket;
  int64_t step = 0;
  // Where room messages go: the relay once the room lives on one.
  Link& RoomLink() { return relay.peer ? relay : front; }
};

class Driver {
 public:
  Driver(bool sealed, std::vector<uint16_t> ports, size_t firstRoom, size_t rooms,
         std::vector<std::string> tokens)
      : sealed_(sealed), ports_(std::move(ports)), players_(rooms * 2), tokens_(std::move(tokens)) {
    for (size_t i = 0; i < players_.size(); ++i) {
      Player& p = players_[i];
      p.index = firstRoom * 2 + i;
      p.front.player = p.relay.player = &p;
      p.relay.toRelay = true;
    }
  }
  ~Driver() {
    if (host_) enet_host_destroy(host_);
  }

  bool Ready() {
    ENetAddress local{};
    enet_address_set_host_ip(&local, "127.0.0.1");
    host_ = enet_host_create(&local, players_.size() * 2 + 4, w::kChannelCount, 0, 0);
    if (!host_) return false;
    DeepBuffers(host_);
    for (auto& p : players_) {
      ENetAddress server{};
      enet_address_set_host_ip(&server, "127.0.0.1");
      server.port = ports_[(p.index / 2) % ports_.size()];
      if (!Connect(p.front, server)) return false;
    }
    // Joining is slow on a loaded machine: every resume and quick match goes through the store.
    const auto until = Clock::now() + 150s;
    auto all = [&](bool Player::*flag) {
      return std::all_of(players_.begin(), players_.end(), [&](const Player& p) { return p.*flag; });
    };
    auto pump = [&](bool Player::*flag) {
      while (!all(flag) && Clock::now() < until) Service(1);
      return all(flag);
    };
    if (!pump(&Player::connected)) return false;
    if (!sealed_) {
      for (auto& p : players_) {
        const std::string h = "H" + std::to_string(p.index);
        SendRaw(p.front, w::Bytes(h.begin(), h.end()), true);
        p.inRoom = true;
      }
      return true;
    }
    if (!pump(&Player::signedIn)) return false;  // the handshake, then a resume by token
    for (auto& p : players_)
      SendRaw(p.front, p.front.session->Seal(w::kChannelReliable,
                                             w::WriteClientPacket(2, w::QuickMatch{static_cast<uint32_t>(p.index / 2)})),
              true);
    return pump(&Player::inRoom);  // on a relay: after its own handshake and the ticket
  }

  // Offers `rate` messages a second for warm + measure seconds; the figures of the messages
  // sent within the measured part.
  void Step(double rate, double warm, double measure) {
    sent_ = received_ = missed_ = 0;
    hist_.assign(kBuckets, 0);
    const int64_t start = NowUs();
    from_ = start + static_cast<int64_t>(warm * 1e6);
    to_ = from_ + static_cast<int64_t>(measure * 1e6);
    const double gapUs = 1e6 / rate;
    double due = static_cast<double>(start);
    size_t next = 0;
    rusage before{}, after{};
    bool began = false, ended = false;
    // The measured seconds, then 300 ms for the last arrivals.
    for (int64_t now = start; now < to_ + 300000; now = NowUs()) {
      if (!began && now >= from_) began = getrusage(RUSAGE_SELF, &before) == 0;
      if (!ended && now >= to_) ended = getrusage(RUSAGE_SELF, &after) == 0;
      bool sentAny = false;
      while (now < to_ && due <= static_cast<double>(now)) {
        if (static_cast<double>(now) - due > 20000) {
          // More than 20 ms behind: this client could not offer the rate. Counted, not caught up.
          if (now >= from_) ++missed_;
        } else {
          Send(players_[next], now);
          sentAny = true;
        }
        next = (next + 1) % players_.size();
        due += gapUs;
      }
      if (sentAny) enet_host_flush(host_);
      // Idle until the next send: a client that spins would look busy when it is not.
      const int64_t wait = now >= to_ ? 200 : static_cast<int64_t>(due) - now;
      if (!Service(0) && wait > 10) std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(200, wait)));
    }
    auto seconds = [](const rusage& r) {
      return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
             static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    std::printf("result %llu %llu %llu %.4f", static_cast<unsigned long long>(sent_),
                static_cast<unsigned long long>(received_), static_cast<unsigned long long>(missed_),
                seconds(after) - seconds(before));
    for (size_t b = 0; b < kBuckets; ++b)
      if (hist_[b]) std::printf(" %zu:%llu", b, static_cast<unsigned long long>(hist_[b]));
    std::printf("\n");
    std::fflush(stdout);
  }

  // Serves the host (through stdin's commands too, between steps).
  void Idle() { Service(1); }

  // " PORT:ROOMS" for each server port the rooms talk to (their relay's, or the one they joined).
  std::string RoomsByPort() const {
    std::map<uint16_t, size_t> rooms;
    for (size_t i = 0; i < players_.size(); i += 2) {
      const Player& p = players_[i];
      ++rooms[(p.relay.peer ? p.relay.peer : p.front.peer)->address.port];
    }
    std::string out;
    for (const auto& [port, n] : rooms) out += " " + std::to_string(port) + ":" + std::to_string(n);
    return out;
  }

 private:
  bool Connect(Link& l, const ENetAddress& to) {
    l.peer = enet_host_connect(host_, &to, w::kChannelCount, 0);
    if (!l.peer) return false;
    l.peer->data = &l;
    enet_peer_timeout(l.peer, 32, 30000, 60000);
    return true;
  }

  void SendRaw(Link& l, const w::Bytes& bytes, bool reliable) {
    ENetPacket* packet =
        enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    enet_peer_send(l.peer, reliable ? w::kChannelReliable : w::kChannelUnreliable, packet);
  }

  void Send(Player& p, int64_t now) {
    const int64_t s = p.step++;
    bool reliable = true;
    std::string text;
    if (s % 600 == 599) text = "3:120:-45:Head";
    else if (s % 120 == 60) text = "4:-620:-180";
    else if (s % 60 == 30) text = "1:4500:87:-620:-180";
    else text = "2:4500:87", reliable = false;
    text += '|';
    text += std::to_string(now);
    w::Bytes data(text.begin(), text.end());
    if (now >= from_ && now < to_) ++sent_;
    const uint8_t channel = reliable ? w::kChannelReliable : w::kChannelUnreliable;
    Link& l = p.RoomLink();
    if (sealed_) SendRaw(l, l.session->Seal(channel, w::WriteClientPacket(0, w::SendToRoom{reliable, data})), reliable);
    else SendRaw(l, data, reliable);
  }

  void Arrived(const w::Bytes& payload) {
    auto bar = std::find(payload.begin(), payload.end(), '|');
    if (bar == payload.end()) return;
    const int64_t sentAt = std::strtoll(std::string(bar + 1, payload.end()).c_str(), nullptr, 10);
    if (sentAt < from_ || sentAt >= to_) return;
    ++received_;
    ++hist_[std::min<size_t>(kBuckets - 1, static_cast<size_t>(std::max<int64_t>(0, NowUs() - sentAt) / kBucketUs))];
  }

  void OnReceive(Link& l, const ENetEvent& e) {
    Player& p = *l.player;
    std::span<const uint8_t> bytes(e.packet->data, e.packet->dataLength);
    if (!sealed_) {
      Arrived(w::Bytes(bytes.begin(), bytes.end()));
      return;
    }
    if (!l.session) {
      auto outcome = l.hello->Finish(bytes, std::nullopt);
      if (!outcome.ok()) return;
      l.session.emplace(std::move(*outcome.session));
      const w::ClientMessage first = l.toRelay ? w::ClientMessage(w::JoinRoom{p.roomId, p.ticket, 0})
                                               : w::ClientMessage(w::Resume{tokens_[p.index]});
      SendRaw(l, l.session->Seal(w::kChannelReliable, w::WriteClientPacket(1, first)), true);
      return;
    }
    auto opened = l.session->Open(e.channelID, bytes);
    if (!opened) return;
    auto read = w::ReadServerPacket(*opened);
    if (!read.ok()) return;
    if (auto* m = std::get_if<w::MessageReceived>(&read.packet.message)) {
      Arrived(m->data);
    } else if (std::holds_alternative<w::SignedIn>(read.packet.message)) {
      p.signedIn = true;
    } else if (std::holds_alternative<w::RoomJoined>(read.packet.message)) {
      p.inRoom = true;
    } else if (auto* r = std::get_if<w::RoomConnected>(&read.packet.message); r && r->success) {
      if (r->relayAddress.empty()) {
        p.inRoom = true;
        return;
      }
      // A front end placed the room on a relay: a link of its own there, then the ticket.
      auto relay = twang::bench::ParseAddress(r->relayAddress);
      if (!relay) return;
      p.roomId = r->roomId;
      p.ticket = r->ticket;
      Connect(p.relay, *relay);
    }
  }

  // Handles what has come; true when anything had.
  bool Service(uint32_t timeoutMs) {
    ENetEvent e;
    bool any = false;
    int rc = enet_host_service(host_, &e, timeoutMs);
    while (rc > 0) {
      any = true;
      Link& l = *static_cast<Link*>(e.peer->data);
      if (e.type == ENET_EVENT_TYPE_CONNECT) {
        l.player->connected = true;
        if (sealed_) {
          l.hello = std::make_unique<link::ClientHandshake>();
          SendRaw(l, l.hello->Hello(), true);
        }
      } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
        OnReceive(l, e);
        enet_packet_destroy(e.packet);
      } else if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
        std::fprintf(stderr, "relay_bench: player %zu was disconnected%s\n", l.player->index,
                     l.toRelay ? " from its relay" : "");
      }
      rc = enet_host_check_events(host_, &e);
      if (rc == 0) rc = enet_host_service(host_, &e, 0);
    }
    return any;
  }

  bool sealed_;
  std::vector<uint16_t> ports_;
  std::vector<Player> players_;
  std::vector<std::string> tokens_;  // by player index over the whole run
  ENetHost* host_ = nullptr;
  int64_t from_ = 0, to_ = 0;
  uint64_t sent_ = 0, received_ = 0, missed_ = 0;
  std::vector<uint64_t> hist_;
};

int Drive(bool sealed, const std::string& ports, size_t first, size_t rooms, const std::string& tokenFile) {
  enet_initialize();
  std::vector<uint16_t> portList;
  for (const auto& p : Split(ports, ',')) portList.push_back(static_cast<uint16_t>(std::stoi(p)));
  std::vector<std::string> tokens;
  if (sealed) {
    std::ifstream in(tokenFile);
    for (std::string t; std::getline(in, t);) tokens.push_back(t);
  }
  prctl(PR_SET_TIMERSLACK, 1UL);  // sleeps of tens of microseconds keep the send schedule
  Driver driver(sealed, portList, first, rooms, std::move(tokens));
  if (!driver.Ready()) return std::fprintf(stderr, "relay_bench: the client could not join its rooms\n"), 1;
  std::printf("ready%s\n", driver.RoomsByPort().c_str());
  std::fflush(stdout);
  fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK);
  std::string buffer;
  for (;;) {
    char chunk[256];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n == 0) return 0;
    if (n > 0) buffer.append(chunk, static_cast<size_t>(n));
    for (size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
      const auto words = Split(buffer.substr(0, nl), ' ');
      buffer.erase(0, nl + 1);
      if (words.empty() || words[0] == "quit") return 0;
      if (words[0] == "step" && words.size() == 4)
        driver.Step(std::stod(words[1]), std::stod(words[2]), std::stod(words[3]));
    }
    driver.Idle();
  }
}

// ---------------------------------------------------------------------------------------------
// The conductor: servers and client processes, the stepped search, the table.

// A child process with its standard input and output on pipes (stderr inherited, or dropped).
class Child {
 public:
  Child(const std::vector<std::string>& args, bool quiet, const std::vector<int>& cores = {}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (!PinTo(0, cores)) std::perror("relay_bench: sched_setaffinity");
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      if (quiet) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
      }
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Child() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void Write(const std::string& line) {
    const std::string l = line + "\n";
    if (::write(in_, l.data(), l.size()) < 0) std::perror("relay_bench: write");
  }
  std::optional<std::string> ReadLine(std::chrono::milliseconds within) {
    const auto until = Clock::now() + within;
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0 || out_ < 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

// User + system CPU seconds of a process so far (all its threads).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  if (close == std::string::npos) return 0;
  const auto fields = Split(all.substr(close + 2), ' ');
  if (fields.size() < 13) return 0;
  return static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string Fixed(double v, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

double LoadAverage() {
  double one = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0;
    std::fclose(f);
  }
  return one;
}

// Password sign-ins of new players at the server's real Argon2id cost, one after another on
// one connection, until `stop`; the times each one was answered go to `done`.
void SignInLoop(uint16_t port, int index, const std::atomic<bool>& stop, std::vector<int64_t>& done) {
  ENetAddress local{}, server{};
  enet_address_set_host_ip(&local, "127.0.0.1");
  enet_address_set_host_ip(&server, "127.0.0.1");
  server.port = port;
  ENetHost* host = enet_host_create(&local, 1, w::kChannelCount, 0, 0);
  if (!host) return;
  ENetPeer* peer = enet_host_connect(host, &server, w::kChannelCount, 0);
  link::ClientHandshake hello;
  std::optional<link::Session> session;
  auto send = [&](const w::Bytes& b) {
    enet_peer_send(peer, w::kChannelReliable, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
  };
  uint32_t k = 0;
  auto next = [&] {
    const std::string name = "signer" + std::to_string(index) + "x" + std::to_string(++k);
    send(session->Seal(w::kChannelReliable, w::WriteClientPacket(k, w::SignIn{name, "a password"})));
  };
  ENetEvent e;
  while (!stop) {
    if (enet_host_service(host, &e, 5) <= 0) continue;
    if (e.type == ENET_EVENT_TYPE_CONNECT) send(hello.Hello());
    if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
    std::span<const uint8_t> bytes(e.packet->data, e.packet->dataLength);
    if (!session) {
      auto outcome = hello.Finish(bytes, std::nullopt);
      if (outcome.ok()) {
        session.emplace(std::move(*outcome.session));
        next();
      }
    } else if (auto opened = session->Open(e.channelID, bytes)) {
      auto read = w::ReadServerPacket(*opened);
      if (read.ok() && std::holds_alternative<w::SignedIn>(read.packet.message)) {
        done.push_back(NowUs());
        send(session->Seal(w::kChannelReliable, w::WriteClientPacket(0, w::SignOut{})));
        next();
      }
    }
    enet_packet_destroy(e.packet);
  }
  enet_host_destroy(host);
}

struct StepFigures {
  double offered = 0;    // messages a second asked of the clients
  double sentRate = 0;   // sent within the measured seconds, a second
  double delivered = 0;  // arrived, a second
  double share = 0;      // arrived of sent
  double p50 = 0, p99 = 0;  // ms
  double serverCores = 0;   // CPU seconds of the servers a second
  std::vector<double> eachServer;  // the same of each server, when there are several
  double clientBusiest = 0;  // the busiest client's CPU seconds a second
  uint64_t missed = 0;      // sends a client was too late for
  double load = 0;
};

struct Setup {
  std::string name;
  bool sealed = true;
  size_t servers = 1;
  // Relays (--role relay) behind one front end over a PostgreSQL database, rather than servers
  // of role all with the rooms spread over them. Only the relays' CPU is counted.
  bool relays = false;
  std::vector<int> cores;  // one for each server measured; empty: not pinned
};

struct Best {
  StepFigures at;  // the highest step kept
  bool found = false;
};

class Conductor {
 public:
  std::string self, services;
  std::filesystem::path masterDb, tokens, work;
  size_t rooms = 600, clients = 12;
  double p99BoundMs = 10, warm = 0.5, measure = 1.5;
  double startRate = 40000, maxRate = 3e6;
  std::vector<int> clientCores;  // shared by every client process; empty: not pinned
  int bisections = 3;
  size_t signInClients = 8;
  // The one relay's sign-in step of each round: sign-ins a second, and the relay meanwhile.
  std::vector<std::pair<double, StepFigures>> signIns;
  // The database server of the relays' set-ups (a fresh database each), when there is one.
  twang::test::TempPostgres* postgres = nullptr;
  std::vector<std::string> tokenList;

 private:
  // One set-up's servers and client processes, and where its search has got to.
  struct Running {
    const Setup* setup = nullptr;
    // Declared so that the clients go first, then the front end, then the servers.
    std::vector<std::unique_ptr<Child>> servers;
    std::unique_ptr<Child> front;  // a relays' set-up's front end, not counted
    std::vector<std::unique_ptr<Child>> drivers;
    std::vector<std::string> ports;
    std::vector<std::string> serverPorts;  // of the servers measured, in their order
    Best best;
    double pass = 0, fail = 0, rate = 0;
    int bisected = 0;
    bool done = false;
  };

  // Starts the set-up's servers and clients and waits until every room is formed; null when
  // something did not start.
  std::unique_ptr<Running> Start(const Setup& setup, int round) {
    auto r = std::make_unique<Running>();
    r->setup = &setup;
    r->rate = startRate;
    const std::vector<std::string> limits = {
        "--host", "127.0.0.1", "--port", "0", "--max-connections", "4095",
        "--max-connections-per-address", "4095", "--new-accounts-per-address", "1000000",
        "--packets-per-second", "1000000", "--packet-burst", "1000000", "--peer-timeout-ms", "30000"};
    auto launch = [&](std::vector<std::string> args, int core) -> std::unique_ptr<Child> {
      if (args[0] == services) args.insert(args.end(), limits.begin(), limits.end());
      auto child = std::make_unique<Child>(args, getenv("RELAY_BENCH_SERVER_LOG") == nullptr,
                                           core < 0 ? std::vector<int>{} : std::vector<int>{core});
      auto line = child->ReadLine(10s);
      if (!line || line->rfind("listening on ", 0) != 0) {
        std::fprintf(stderr, "relay_bench: %s did not start\n", setup.name.c_str());
        return nullptr;
      }
      r->ports.push_back(line->substr(line->rfind(':') + 1));
      return child;
    };
    auto coreOf = [&](size_t s) { return s < setup.cores.size() ? setup.cores[s] : -1; };
    const auto folder = work / ("r" + std::to_string(round) + "-" + std::to_string(setup.servers) +
                                (setup.relays ? "-relays" : "-all"));
    std::filesystem::create_directories(folder);
    if (setup.relays) {
      // The players in a fresh database with the run's tokens; the front end and the relays
      // share it and one key. The password hash keeps its default cost, for the sign-ins.
      const std::string uri = postgres->NewDatabase();
      {
        auto store = twang::services::PostgresServicesStore::Open(uri, 4);
        if (!store) return std::fprintf(stderr, "%s\n", store.error().message.c_str()), nullptr;
        const std::string cheap = *twang::services::HashPassword("pw", 1, 8);
        for (size_t i = 0; i < tokenList.size(); ++i)
          twang::bench::AddPlayerWithSession(**store, "relay" + std::to_string(i), cheap, tokenList[i]);
      }
      const std::string key = (folder / "services-key").string();
      for (size_t s = 0; s < setup.servers; ++s) {
        r->servers.push_back(launch({services, "--role", "relay", "--db", uri, "--key-file", key}, coreOf(s)));
        if (!r->servers.back()) return nullptr;
      }
      r->serverPorts = r->ports;
      r->ports.clear();  // the games reach the front end; it hands out the relays
      r->front = launch({services, "--role", "front", "--db", uri, "--key-file", key}, -1);
      if (!r->front) return nullptr;
      std::this_thread::sleep_for(1s);  // every relay's heartbeat is in
    } else {
      for (size_t s = 0; s < setup.servers; ++s) {
        std::vector<std::string> args = {self, "--serve-forwarder", std::to_string(rooms * 2)};
        if (setup.sealed) {
          const auto db = folder / ("services" + std::to_string(s) + ".db");
          std::filesystem::copy_file(masterDb, db, std::filesystem::copy_options::overwrite_existing);
          args = {services, "--db", db.string(), "--key-file", (folder / ("key" + std::to_string(s))).string()};
        }
        r->servers.push_back(launch(args, coreOf(s)));
        if (!r->servers.back()) return nullptr;
      }
    }
    if (!setup.relays) r->serverPorts = r->ports;
    std::string portList;
    for (const auto& p : r->ports) portList += (portList.empty() ? "" : ",") + p;
    const size_t n = std::min(clients, rooms);
    for (size_t c = 0; c < n; ++c) {
      const size_t first = rooms * c / n, last = rooms * (c + 1) / n;
      r->drivers.push_back(std::make_unique<Child>(
          std::vector<std::string>{self, "--drive", setup.sealed ? "sealed" : "plain", portList,
                                   std::to_string(first), std::to_string(last - first), tokens.string()},
          false, clientCores));
    }
    std::map<std::string, size_t> roomsAt;
    for (auto& d : r->drivers) {
      auto line = d->ReadLine(180s);
      if (!line || line->rfind("ready", 0) != 0) {
        std::fprintf(stderr, "relay_bench: %s: a client did not get its rooms\n", setup.name.c_str());
        return nullptr;
      }
      for (const auto& word : Split(*line, ' ')) {
        const auto colon = word.find(':');
        if (colon != std::string::npos) roomsAt[word.substr(0, colon)] += std::stoul(word.substr(colon + 1));
      }
    }
    // Where the rooms went: every server measured should hold its share.
    std::string spread;
    for (size_t s = 0; s < r->serverPorts.size(); ++s) {
      const auto it = roomsAt.find(r->serverPorts[s]);
      spread += " " + std::to_string(it == roomsAt.end() ? 0 : it->second) + " (core " +
                (s < setup.cores.size() ? std::to_string(setup.cores[s]) : std::string("any")) + ")";
    }
    std::printf("  %s: rooms on each server:%s; load %.1f\n", setup.name.c_str(), spread.c_str(), LoadAverage());
    std::fflush(stdout);
    return r;
  }

  // The search's next step: by half again while kept, then bisecting between the highest kept
  // and the lowest over.
  void Next(Running& r) {
    StepFigures f;
    bool kept = false;
    // A step over the bound is measured once more before it counts: one stall of a loaded
    // machine is not the server's limit. After a step over, the queues it left drain first.
    for (int attempt = 0; attempt < 2 && !kept; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(1s);
      f = Step(r.rate, r.servers, r.drivers);
      kept = f.p99 <= p99BoundMs && f.share >= 0.99;
      Print(r, f, kept);
    }
    if (kept && (!r.best.found || f.delivered > r.best.at.delivered)) r.best = {f, true};
    if (kept) r.pass = r.rate;
    else r.fail = r.rate;
    if (!kept) std::this_thread::sleep_for(1s);
    if (r.fail == 0) {
      r.done = r.rate >= maxRate;
      r.rate = std::min(maxRate, r.rate * 1.5);
    } else if (r.pass == 0) {
      // Even the first step was over the bound: down by half until one is kept.
      r.done = r.rate < 1000;
      r.rate /= 2;
    } else {
      r.done = ++r.bisected > bisections;
      r.rate = (r.pass + r.fail) / 2;
    }
  }

  static void Print(const Running& r, const StepFigures& f, bool kept) {
    std::string each;
    for (double c : f.eachServer) {
      each += each.empty() ? " (" : " ";
      each += Fixed(c, 2);
    }
    if (!each.empty()) each += ")";
    std::printf("    %-12s offered %9.0f  sent %9.0f  arrived %5.1f%%  p50 %7.3f  p99 %7.3f ms"
                "  server %5.2f cores%s  busiest client %4.2f  late %llu  load %5.1f  %s\n",
                r.setup->name.c_str(), f.offered, f.sentRate, 100 * f.share, f.p50, f.p99,
                f.serverCores, each.c_str(), f.clientBusiest, static_cast<unsigned long long>(f.missed), f.load,
                kept ? "kept" : "over");
    std::fflush(stdout);
  }

 public:
  // The set-ups' searches of one round, run side by side: each takes its next step in turn (in
  // the given order), so that all of them meet the machine's load of the same minute.
  std::vector<Best> Round(const std::vector<const Setup*>& order, int round) {
    std::vector<std::unique_ptr<Running>> running;
    for (const Setup* s : order) running.push_back(Start(*s, round));
    for (bool left = true; left;) {
      left = false;
      for (auto& r : running) {
        if (!r || r->done) continue;
        Next(*r);
        left = left || !r->done;
      }
    }
    std::vector<Best> out;
    for (auto& r : running) {
      if (!r) {
        out.push_back({});
        continue;
      }
      if (r->best.found && r->setup->sealed && r->setup->servers == 1 && signInClients > 0)
        signIns.push_back(SignInsWhileRelaying(r->best.at.offered / 2,
                                               static_cast<uint16_t>(std::stoi(r->ports[0])),
                                               r->servers, r->drivers));
      for (auto& d : r->drivers) d->Write("quit");
      if (r->best.found)
        std::printf("  round %d, %s: kept %.0f msg/s at %.2f cores, p99 %.3f ms, load %.1f\n", round + 1,
                    r->setup->name.c_str(), r->best.at.delivered, r->best.at.serverCores, r->best.at.p99,
                    r->best.at.load);
      out.push_back(r->best);
    }
    return out;
  }

 private:
  // New players sign in with their passwords while the relay carries `rate`.
  std::pair<double, StepFigures> SignInsWhileRelaying(double rate, uint16_t port,
                                                      std::vector<std::unique_ptr<Child>>& servers,
                                                      std::vector<std::unique_ptr<Child>>& drivers) {
    std::atomic<bool> stop{false};
    std::vector<std::vector<int64_t>> done(signInClients);
    std::vector<std::thread> signers;
    for (size_t i = 0; i < signInClients; ++i)
      signers.emplace_back([&, i] { SignInLoop(port, static_cast<int>(i), stop, done[i]); });
    const int64_t from = NowUs() + static_cast<int64_t>(warm * 1e6);
    StepFigures f = Step(rate, servers, drivers);
    const int64_t to = from + static_cast<int64_t>(measure * 1e6);
    stop = true;
    for (auto& t : signers) t.join();
    size_t count = 0;
    for (const auto& d : done) count += static_cast<size_t>(std::count_if(d.begin(), d.end(), [&](int64_t t) { return t >= from && t < to; }));
    std::printf("    %-12s %zu clients signing in: %.1f sign-ins/s; relay meanwhile at %.0f offered: "
                "arrived %5.1f%%  p50 %7.3f  p99 %7.3f ms  load %5.1f\n",
                "sign-in", signInClients, static_cast<double>(count) / measure, rate, 100 * f.share,
                f.p50, f.p99, f.load);
    return {static_cast<double>(count) / measure, f};
  }

  StepFigures Step(double rate, std::vector<std::unique_ptr<Child>>& servers,
                   std::vector<std::unique_ptr<Child>>& drivers) {
    char command[96];
    std::snprintf(command, sizeof command, "step %.3f %.3f %.3f", rate / static_cast<double>(drivers.size()), warm, measure);
    for (auto& d : drivers) d->Write(command);
    std::this_thread::sleep_for(std::chrono::duration<double>(warm));
    std::vector<double> before;
    for (auto& s : servers) before.push_back(CpuSeconds(s->pid()));
    std::this_thread::sleep_for(std::chrono::duration<double>(measure));
    StepFigures f;
    for (size_t i = 0; i < servers.size(); ++i) {
      const double cores = (CpuSeconds(servers[i]->pid()) - before[i]) / measure;
      f.serverCores += cores;
      if (servers.size() > 1) f.eachServer.push_back(cores);
    }
    f.offered = rate;
    f.load = LoadAverage();
    std::vector<uint64_t> hist(kBuckets, 0);
    uint64_t sent = 0, received = 0;
    for (auto& d : drivers) {
      auto line = d->ReadLine(30s);
      if (!line) continue;
      const auto words = Split(*line, ' ');
      if (words.size() < 5 || words[0] != "result") continue;
      sent += std::stoull(words[1]);
      received += std::stoull(words[2]);
      f.missed += std::stoull(words[3]);
      f.clientBusiest = std::max(f.clientBusiest, std::stod(words[4]) / measure);
      for (size_t i = 5; i < words.size(); ++i) {
        const auto colon = words[i].find(':');
        hist[std::stoul(words[i].substr(0, colon))] += std::stoull(words[i].substr(colon + 1));
      }
    }
    f.sentRate = static_cast<double>(sent) / measure;
    f.delivered = static_cast<double>(received) / measure;
    // Sends a client was too late for count as not arrived: the rate was not offered.
    f.share = sent + f.missed ? static_cast<double>(received) / static_cast<double>(sent + f.missed) : 0;
    auto quantile = [&](double q) {
      const auto want = static_cast<uint64_t>(std::ceil(q * static_cast<double>(received)));
      uint64_t seen = 0;
      for (size_t b = 0; b < kBuckets; ++b)
        if ((seen += hist[b]) >= want && want > 0) return static_cast<double>((b + 1) * kBucketUs) / 1000.0;
      return 1e9;
    };
    f.p50 = quantile(0.50);
    f.p99 = quantile(0.99);
    return f;
  }
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// What the relay does to each message that the forwarder does not: open the sender's sealed
// packet and seal the copy for the other player. Microseconds a message on this core, the best
// of five batches (the machine's other load only adds to it).
double SealingMicroseconds() {
  const auto server = twang::protocol::GenerateKeyPair();
  link::ClientHandshake client;
  auto answer = link::AnswerHello(client.Hello(), server);
  auto outcome = client.Finish(answer->hello, server.publicKey);
  if (!answer || !outcome.ok()) return 0;
  constexpr size_t kBatch = 20000;
  const std::string aim = "2:4500:87|1767000000000000";
  const w::Bytes up = w::WriteClientPacket(0, w::SendToRoom{false, w::Bytes(aim.begin(), aim.end())});
  w::Bytes down, opened, sealed;
  w::WriteMessageReceived(down, "Aaaaaaaaaaaaaaaaaaaa1", false, w::Bytes(aim.begin(), aim.end()), 0);
  double best = 1e9;
  for (int batch = 0; batch < 5; ++batch) {
    std::vector<w::Bytes> packets;
    for (size_t i = 0; i < kBatch; ++i) packets.push_back(outcome.session->Seal(w::kChannelUnreliable, up));
    const int64_t from = NowUs();
    for (const auto& p : packets) {
      answer->session.OpenInto(w::kChannelUnreliable, p, opened);
      answer->session.SealInto(w::kChannelUnreliable, down, sealed);
    }
    best = std::min(best, static_cast<double>(NowUs() - from) / kBatch);
  }
  return best;
}

int Conduct(int argc, char** argv) {
  const auto began = Clock::now();
  Conductor c;
  size_t rounds = 3, serversMany = 4;
  bool pin = true;
  std::string only;  // one set-up by name (forwarder, relay, relays), for a quick look
  c.self = std::filesystem::canonical("/proc/self/exe").string();
  c.services = (std::filesystem::path(c.self).parent_path() / "../../server/services/twang-services")
                   .lexically_normal()
                   .string();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const std::string v = argv[i + 1];
    if (flag == "--rooms") c.rooms = std::clamp<size_t>(std::stoul(v), 1, 2000);
    else if (flag == "--rounds") rounds = std::clamp<size_t>(std::stoul(v), 1, 9);
    else if (flag == "--servers") serversMany = std::clamp<size_t>(std::stoul(v), 2, 8);
    else if (flag == "--clients") c.clients = std::clamp<size_t>(std::stoul(v), 1, 64);
    else if (flag == "--p99-ms") c.p99BoundMs = std::stod(v);
    else if (flag == "--services") c.services = v;
    else if (flag == "--start-rate") c.startRate = std::stod(v);
    else if (flag == "--only") only = v;
    else if (flag == "--sign-in-clients") c.signInClients = std::clamp<size_t>(std::stoul(v), 0, 64);
    else if (flag == "--measure") c.measure = std::clamp(std::stod(v), 0.5, 30.0);
    else if (flag == "--pin") pin = v != "0";
    else return std::fprintf(stderr, "relay_bench: unknown flag %s\n", flag.c_str()), 2;
  }
  if (!std::filesystem::exists(c.services))
    return std::fprintf(stderr, "relay_bench: no twang-services at %s (--services PATH)\n", c.services.c_str()), 2;

  // Cores: one for each server measured (the forwarder, the relay, each of the relays), a set
  // shared by the client processes (two to a core; each stays under half a core), and the rest
  // for this conductor and what it starts unmeasured (PostgreSQL, a front end, the sign-ins).
  const std::vector<int> allowed = AllowedCores();
  const size_t serverCount = 2 + serversMany;
  const size_t clientCount = std::max<size_t>(1, (c.clients + 1) / 2);
  std::vector<int> forwarderCores, relayCores, relaysCores, rest = allowed;
  if (pin && allowed.size() >= serverCount + clientCount + 1) {
    auto take = [&](size_t n) {
      std::vector<int> out(rest.end() - static_cast<std::ptrdiff_t>(n), rest.end());
      rest.resize(rest.size() - n);
      return out;
    };
    forwarderCores = take(1);
    relayCores = take(1);
    relaysCores = take(serversMany);
    c.clientCores = take(clientCount);
    std::sort(relaysCores.begin(), relaysCores.end());
    std::sort(c.clientCores.begin(), c.clientCores.end());
    PinTo(0, rest);  // inherited by PostgreSQL and the front ends started from here
    std::printf("cores: forwarder %s, relay %s, relays %s, the %zu client processes %s, the rest "
                "(this conductor, PostgreSQL, a front end, the sign-ins) %s\n",
                CoreList(forwarderCores).c_str(), CoreList(relayCores).c_str(),
                CoreList(relaysCores).c_str(), c.clients, CoreList(c.clientCores).c_str(),
                CoreList(rest).c_str());
  } else {
    std::printf("cores: not pinned (%zu allowed, %zu needed)\n", allowed.size(),
                serverCount + clientCount + 1);
  }
  const double sealingUs = SealingMicroseconds();
  std::printf("sealing, which the forwarder does not do: %.3f us a relayed message (open the "
              "sender's packet, seal the copy) on one core, load %.1f\n", sealingUs, LoadAverage());

  // The players exist already (made with a cheap hash straight in the store) and resume by
  // token, so joining the rooms costs no password hashing. Each server takes a fresh copy.
  twang::test::TempDir dir;
  c.work = dir.Path();
  c.masterDb = dir / "master.db";
  c.tokens = dir / "tokens";
  {
    auto opened = twang::services::SqliteServicesStore::Open(c.masterDb);
    if (!opened) return std::fprintf(stderr, "%s\n", opened.error().message.c_str()), 1;
    auto& store = *opened;
    const std::string cheap = *twang::services::HashPassword("pw", 1, 8);
    std::ofstream out(c.tokens);
    for (size_t i = 0; i < c.rooms * 2; ++i) {
      const std::string token = twang::services::NewSessionToken();
      twang::bench::AddPlayerWithSession(*store, "relay" + std::to_string(i), cheap, token);
      out << token << '\n';
      c.tokenList.push_back(token);
    }
  }
  // Relays need a shared database; without a PostgreSQL server installed, the servers of role
  // all stand in, the rooms spread over them.
  twang::test::TempPostgres postgres;
  const bool relays = postgres.Available();
  if (relays) c.postgres = &postgres;

  const std::vector<Setup> setups = {
      {"forwarder", false, 1, false, forwarderCores},
      {"relay", true, 1, relays, relayCores},
      {"relays x" + std::to_string(serversMany), true, serversMany, relays, relaysCores}};
  std::printf("the relays: %s\n", relays ? "processes of role relay behind one front end over PostgreSQL"
                                         : "processes of role all (no PostgreSQL here), the rooms spread over them");
  std::printf("relay capacity: %zu rooms of two, %zu client processes, p99 bound %.1f ms, "
              "%.1f s warm-up + %.1f s measured a step, %zu rounds, %ld cores, load %.1f\n",
              c.rooms, c.clients, c.p99BoundMs, c.warm, c.measure, rounds, sysconf(_SC_NPROCESSORS_ONLN),
              LoadAverage());
  std::vector<std::vector<Best>> results(setups.size());
  for (size_t r = 0; r < rounds; ++r) {
    // Even rounds step the forwarder first, odd ones the relays first.
    std::vector<size_t> order;
    for (size_t k = 0; k < setups.size(); ++k) {
      const size_t i = r % 2 == 0 ? k : setups.size() - 1 - k;
      if (only.empty() || (setups[i].name.rfind(only, 0) == 0 && (only != "relay" || setups[i].servers == 1)))
        order.push_back(i);
    }
    std::vector<const Setup*> these;
    for (size_t i : order) these.push_back(&setups[i]);
    std::printf("round %zu:\n", r + 1);
    std::fflush(stdout);
    const auto found = c.Round(these, static_cast<int>(r));
    for (size_t k = 0; k < order.size(); ++k) results[order[k]].push_back(found[k]);
  }

  std::printf("\nhighest rate kept (p99 <= %.1f ms, >= 99%% arrived), medians of %zu rounds:\n",
              c.p99BoundMs, rounds);
  std::vector<double> medianRate(setups.size()), medianPerCore(setups.size()), medianUnsealed(setups.size());
  for (size_t i = 0; i < setups.size(); ++i) {
    std::vector<double> rate, perCore, unsealed, p99, load;
    for (const auto& b : results[i]) {
      if (!b.found) continue;
      rate.push_back(b.at.delivered);
      perCore.push_back(b.at.serverCores > 0 ? b.at.delivered / b.at.serverCores : 0);
      // The same rate on the CPU left once each message's opening and sealing is taken out.
      const double sealing = setups[i].sealed ? b.at.delivered * sealingUs / 1e6 : 0;
      unsealed.push_back(b.at.serverCores > sealing ? b.at.delivered / (b.at.serverCores - sealing) : 0);
      p99.push_back(b.at.p99);
      load.push_back(b.at.load);
    }
    medianRate[i] = Median(rate);
    medianPerCore[i] = Median(perCore);
    medianUnsealed[i] = Median(unsealed);
    std::printf("  %-12s %3zu process%s %9.0f msg/s  %9.0f a process  %9.0f a core (%9.0f unsealed)"
                "  p99 %6.3f ms  load %5.1f  (%zu of %zu rounds found a rate)\n",
                setups[i].name.c_str(), setups[i].servers, setups[i].servers == 1 ? "  " : "es",
                medianRate[i], medianRate[i] / static_cast<double>(setups[i].servers), medianPerCore[i],
                medianUnsealed[i], Median(p99), Median(load), rate.size(), results[i].size());
  }
  std::printf("  (the forwarder seals nothing; \"unsealed\" is a relay's rate on the CPU left once "
              "%.3f us a message of sealing is taken out)\n", sealingUs);
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
  std::printf("  one relay / forwarder: %.2f (rate), %.2f (a core), %.2f (a core, sealing taken out)\n",
              ratio(medianRate[1], medianRate[0]), ratio(medianPerCore[1], medianPerCore[0]),
              ratio(medianUnsealed[1], medianPerCore[0]));
  std::printf("  %zu relays / one relay: %.2f (rate)\n", serversMany, ratio(medianRate[2], medianRate[1]));
  if (!c.signIns.empty()) {
    std::vector<double> rate, p99;
    for (const auto& [r, f] : c.signIns) rate.push_back(r), p99.push_back(f.p99);
    std::printf("sign-ins at the default Argon2id cost (%zu clients), the one relay at half its rate "
                "meanwhile: %.1f a second, relay p99 %.3f ms (medians)\n",
                c.signInClients, Median(rate), Median(p99));
  }
  std::printf("the run took %.0f s, load %.1f at its end\n",
              std::chrono::duration<double>(Clock::now() - began).count(), LoadAverage());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--serve-forwarder") == 0)
    return ServeForwarder(argc >= 3 ? std::stoul(argv[2]) : 4000);
  if (argc >= 7 && std::strcmp(argv[1], "--drive") == 0)
    return Drive(std::strcmp(argv[2], "sealed") == 0, argv[3], std::stoul(argv[4]), std::stoul(argv[5]), argv[6]);
  return Conduct(argc, argv);
}
