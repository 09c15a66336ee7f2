// Relay benchmark of twang-services on loopback: rooms of two clients sending the duel's message
// mix at 60 Hz (the aim "2:" unreliable every step; now and then a reliable "1:" shot, "4:"
// position or "3:" kill), measured against a plain ENet forwarder of the same shape in the same
// run: messages forwarded per second and the latency from send to arrival (p50/p99). Then the
// rate of password sign-ins at the server's Argon2id cost while the relay keeps running, with
// the relay's latency during it. The services' clients speak the sealed link, as games do; the
// forwarder's speak plain ENet.
//
//   relay_bench [--rooms 500] [--seconds 5] [--sign-in-clients 8]
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/secure_link.h"
#include "protocol/services_wire.h"
#include "server/services/accounts/accounts.h"
#include "server/services/services_server.h"
#include "server/services/services_store.h"
#include "tests/support/temp_dir.h"

namespace {

namespace w = twang::protocol::wire;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The plain forwarder: every packet goes, untouched, to the partner of its sender (partners
// announce themselves with a first packet "H<index>").
class PlainForwarder {
 public:
  uint16_t Start(size_t peers) {
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = 0;
    host_ = enet_host_create(&a, peers + 16, w::kChannelCount, 0, 0);
    ENetAddress bound{};
    enet_socket_get_address(host_->socket, &bound);
    byIndex_.assign(peers, nullptr);
    thread_ = std::thread([this] { Run(); });
    return bound.port;
  }
  void Stop() {
    stop_ = true;
    thread_.join();
    enet_host_destroy(host_);
  }

 private:
  void Run() {
    ENetEvent e;
    while (!stop_) {
      int rc = enet_host_service(host_, &e, 1);
      while (rc > 0) {
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
          const auto* d = e.packet->data;
          if (e.packet->dataLength > 1 && d[0] == 'H') {
            size_t index = std::strtoul(reinterpret_cast<const char*>(d + 1), nullptr, 10);
            if (index < byIndex_.size()) {
              byIndex_[index] = e.peer;
              e.peer->data = reinterpret_cast<void*>(index + 1);
            }
            enet_packet_destroy(e.packet);
          } else if (e.peer->data) {
            size_t index = reinterpret_cast<size_t>(e.peer->data) - 1;
            ENetPeer* partner = byIndex_[index ^ 1];
            if (partner) enet_peer_send(partner, e.channelID, e.packet);
            else enet_packet_destroy(e.packet);
          } else {
            enet_packet_destroy(e.packet);
          }
        }
        rc = enet_host_check_events(host_, &e);
        if (rc == 0) rc = enet_host_service(host_, &e, 0);
      }
      enet_host_flush(host_);
    }
  }

  ENetHost* host_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::vector<ENetPeer*> byIndex_;
};

struct BenchClient {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;
  // The sealed link to twang-services (none to the forwarder).
  std::shared_ptr<twang::protocol::link::ClientHandshake> hello;
  std::shared_ptr<twang::protocol::link::Session> link;
  size_t index = 0;
  bool connected = false;
  bool inRoom = false;
  bool signedIn = false;
  int64_t step = 0;
  Clock::time_point nextSend;
};

// What goes on the wire for a client: sealed when it has a link.
w::Bytes Outgoing(BenchClient& c, bool reliable, const w::Bytes& bytes) {
  if (!c.link) return bytes;
  return c.link->Seal(reliable ? w::kChannelReliable : w::kChannelUnreliable, bytes);
}
std::optional<w::Bytes> Incoming(BenchClient& c, const ENetEvent& e) {
  std::span<const uint8_t> bytes(e.packet->data, e.packet->dataLength);
  if (!c.link) return w::Bytes(bytes.begin(), bytes.end());
  return c.link->Open(e.channelID, bytes);
}

struct Tally {
  std::atomic<bool> measuring{false};
  std::atomic<uint64_t> received{0};
  std::mutex mutex;
  std::vector<int64_t> latencyUs;
};

// Drives a share of the clients: sends on each client's 60 Hz schedule, records arrivals.
class ClientGroup {
 public:
  ClientGroup(std::vector<BenchClient*> clients, bool wrapped, Tally& tally)
      : clients_(std::move(clients)), wrapped_(wrapped), tally_(tally) {}

  void Start() { thread_ = std::thread([this] { Run(); }); }
  void Stop() {
    stop_ = true;
    thread_.join();
  }
  void SetSending(bool on) { sending_ = on; }

 private:
  void Send(BenchClient& c) {
    const int64_t s = c.step++;
    bool reliable = false;
    std::string text;
    if (s % 600 == 599) text = "3:120:-45:Head", reliable = true;
    else if (s % 120 == 60) text = "4:-620:-180", reliable = true;
    else if (s % 60 == 30) text = "1:4500:87:-620:-180", reliable = true;
    else text = "2:4500:87";
    text += '|';
    text += std::to_string(NowUs());
    w::Bytes data(text.begin(), text.end());
    w::Bytes packet =
        wrapped_ ? Outgoing(c, reliable, w::WriteClientPacket(0, w::SendToRoom{reliable, data})) : data;
    ENetPacket* p = enet_packet_create(packet.data(), packet.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    enet_peer_send(c.peer, reliable ? w::kChannelReliable : w::kChannelUnreliable, p);
  }

  void Arrived(BenchClient& c, const ENetEvent& e) {
    w::Bytes payload;
    if (wrapped_) {
      auto opened = Incoming(c, e);
      if (!opened) return;
      auto read = w::ReadServerPacket(*opened);
      auto* m = read.ok() ? std::get_if<w::MessageReceived>(&read.packet.message) : nullptr;
      if (!m) return;
      payload = std::move(m->data);
    } else {
      payload.assign(e.packet->data, e.packet->data + e.packet->dataLength);
    }
    auto bar = std::find(payload.begin(), payload.end(), '|');
    if (bar == payload.end() || !tally_.measuring) return;
    const int64_t sent = std::strtoll(std::string(bar + 1, payload.end()).c_str(), nullptr, 10);
    tally_.received++;
    latency_.push_back(NowUs() - sent);
  }

  void Run() {
    ENetEvent e;
    while (!stop_) {
      const auto now = Clock::now();
      for (BenchClient* c : clients_) {
        if (sending_ && c->inRoom && now >= c->nextSend) {
          Send(*c);
          c->nextSend += std::chrono::microseconds(16667);
          if (c->nextSend < now) c->nextSend = now;  // never a burst to catch up
        }
        int rc = enet_host_service(c->host, &e, 0);
        while (rc > 0) {
          if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            Arrived(*c, e);
            enet_packet_destroy(e.packet);
          }
          rc = enet_host_check_events(c->host, &e);
        }
      }
      if (!tally_.measuring && !latency_.empty()) Flush();
      std::this_thread::sleep_for(200us);
    }
    Flush();
  }
  void Flush() {
    std::lock_guard lock(tally_.mutex);
    tally_.latencyUs.insert(tally_.latencyUs.end(), latency_.begin(), latency_.end());
    latency_.clear();
  }

  std::vector<BenchClient*> clients_;
  bool wrapped_;
  Tally& tally_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> sending_{false};
  std::vector<int64_t> latency_;
};

// Connects every client and waits for each (pumping all of them, single-threaded); sealed:
// each opens the sealed link too.
bool ConnectAll(std::vector<BenchClient>& clients, uint16_t port, bool sealed) {
  ENetAddress server{};
  enet_address_set_host_ip(&server, "127.0.0.1");
  server.port = port;
  for (auto& c : clients) {
    ENetAddress local{};
    enet_address_set_host_ip(&local, "127.0.0.1");
    c.host = enet_host_create(&local, 1, w::kChannelCount, 0, 0);
    c.peer = enet_host_connect(c.host, &server, w::kChannelCount, 0);
  }
  auto until = Clock::now() + 20s;
  size_t done = 0;
  while (done < clients.size() && Clock::now() < until) {
    for (auto& c : clients) {
      ENetEvent e;
      while (enet_host_service(c.host, &e, 0) > 0) {
        if (e.type == ENET_EVENT_TYPE_CONNECT && !c.connected) {
          c.connected = true;
          if (!sealed) {
            ++done;
            continue;
          }
          c.hello = std::make_shared<twang::protocol::link::ClientHandshake>();
          w::Bytes hello = c.hello->Hello();
          enet_peer_send(c.peer, w::kChannelReliable,
                         enet_packet_create(hello.data(), hello.size(), ENET_PACKET_FLAG_RELIABLE));
        } else if (e.type == ENET_EVENT_TYPE_RECEIVE) {
          if (c.hello && !c.link) {
            auto outcome = c.hello->Finish({e.packet->data, e.packet->dataLength}, std::nullopt);
            if (outcome.ok()) {
              c.link = std::make_shared<twang::protocol::link::Session>(std::move(*outcome.session));
              ++done;
            }
          }
          enet_packet_destroy(e.packet);
        }
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  return done == clients.size();
}

// Sends one packet to each client's server and pumps until `ready` holds for all of them.
template <class Ready>
bool PumpUntil(std::vector<BenchClient>& clients, Ready ready, std::chrono::seconds limit) {
  auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    size_t ok = 0;
    for (auto& c : clients) {
      ENetEvent e;
      while (enet_host_service(c.host, &e, 0) > 0) {
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
          auto opened = Incoming(c, e);
          auto read = opened ? w::ReadServerPacket(*opened) : w::ReadResult<w::ServerMessage>{};
          if (read.ok()) {
            if (std::holds_alternative<w::SignedIn>(read.packet.message)) c.signedIn = true;
            if (auto* r = std::get_if<w::RoomConnected>(&read.packet.message)) c.inRoom = r->success;
          }
          enet_packet_destroy(e.packet);
        }
      }
      ok += ready(c);
    }
    if (ok == clients.size()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

void SendPacket(BenchClient& c, const w::Bytes& plain) {
  const w::Bytes b = Outgoing(c, true, plain);
  enet_peer_send(c.peer, w::kChannelReliable, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
}

struct Figures {
  double perSecond = 0;
  double p50 = 0, p99 = 0;  // milliseconds
};

Figures Measure(std::vector<std::unique_ptr<ClientGroup>>& groups, Tally& tally, double seconds) {
  for (auto& g : groups) g->SetSending(true);
  std::this_thread::sleep_for(1s);  // warm-up
  tally.received = 0;
  {
    std::lock_guard lock(tally.mutex);
    tally.latencyUs.clear();
  }
  tally.measuring = true;
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  tally.measuring = false;
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::this_thread::sleep_for(50ms);  // groups hand over their samples
  Figures f;
  f.perSecond = tally.received / elapsed;
  std::lock_guard lock(tally.mutex);
  auto& v = tally.latencyUs;
  if (!v.empty()) {
    std::sort(v.begin(), v.end());
    f.p50 = v[v.size() / 2] / 1000.0;
    f.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)] / 1000.0;
  }
  v.clear();
  return f;
}

std::vector<std::unique_ptr<ClientGroup>> MakeGroups(std::vector<BenchClient>& clients, bool wrapped, Tally& tally,
                                    size_t count) {
  std::vector<std::vector<BenchClient*>> shares(count);
  for (size_t i = 0; i < clients.size(); ++i) shares[(i / 2) % count].push_back(&clients[i]);
  std::vector<std::unique_ptr<ClientGroup>> groups;
  for (auto& s : shares) groups.push_back(std::make_unique<ClientGroup>(std::move(s), wrapped, tally));
  for (auto& g : groups) g->Start();
  return groups;
}

void Destroy(std::vector<BenchClient>& clients) {
  for (auto& c : clients) enet_host_destroy(c.host);
}

}  // namespace

int main(int argc, char** argv) {
  size_t rooms = 500, signInClients = 8, groupsCount = 4;
  double seconds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--rooms") rooms = std::stoul(argv[i + 1]);
    else if (flag == "--seconds") seconds = std::stod(argv[i + 1]);
    else if (flag == "--sign-in-clients") signInClients = std::stoul(argv[i + 1]);
    else if (flag == "--client-threads") groupsCount = std::stoul(argv[i + 1]);
  }
  rooms = std::clamp<size_t>(rooms, 1, 1500);
  seconds = std::clamp(seconds, 1.0, 60.0);
  enet_initialize();
  const size_t n = rooms * 2;

  // The plain forwarder.
  Figures plain;
  {
    PlainForwarder forwarder;
    uint16_t port = forwarder.Start(n);
    std::vector<BenchClient> clients(n);
    if (!ConnectAll(clients, port, false)) return std::fprintf(stderr, "forwarder: connect failed\n"), 1;
    for (size_t i = 0; i < n; ++i) {
      clients[i].index = i;
      std::string hello = "H" + std::to_string(i);
      SendPacket(clients[i], w::Bytes(hello.begin(), hello.end()));
      clients[i].inRoom = true;
      clients[i].nextSend = Clock::now();
    }
    Tally tally;
    auto groups = MakeGroups(clients, false, tally, groupsCount);
    std::this_thread::sleep_for(300ms);
    plain = Measure(groups, tally, seconds);
    for (auto& g : groups) g->Stop();
    Destroy(clients);
    forwarder.Stop();
  }

  // twang-services with the default Argon2id cost. The relay's players exist already (made
  // with a cheap hash straight in the store) and resume by token, so only the sign-in phase
  // below pays the real cost.
  twang::test::TempDir dir;
  twang::services::ServicesSettings settings;
  settings.dbPath = dir / "bench.db";
  settings.limits.maxConnectionsPerAddress = 4095;
  settings.limits.maxConnections = 4095;
  settings.limits.newAccountsPerAddress = 1000000;
  settings.log = [](std::string_view) {};
  std::vector<std::string> tokens;
  {
    auto opened = twang::services::SqliteServicesStore::Open(settings.dbPath);
    if (!opened) return std::fprintf(stderr, "%s\n", opened.error().message.c_str()), 1;
    auto& store = *opened;
    const std::string cheap = *twang::services::HashPassword("pw", 1, 8);
    for (size_t i = 0; i < n; ++i) {
      twang::services::Account a{twang::services::NewPlayerId(), "relay" + std::to_string(i),
                                 "relay" + std::to_string(i), cheap};
      store->CreateAccount(a);
      tokens.push_back(twang::services::NewSessionToken());
      store->PutSession({twang::services::HashSessionToken(tokens.back()), a.playerId,
                         static_cast<int64_t>(std::time(nullptr)) + 86400, {},
                         twang::services::TokenState::Current});
    }
  }
  twang::services::ServicesServer server(settings);
  auto started = server.Start();
  if (!started) return std::fprintf(stderr, "%s\n", started.error().message.c_str()), 1;

  std::vector<BenchClient> clients(n);
  if (!ConnectAll(clients, *started, true)) return std::fprintf(stderr, "services: connect failed\n"), 1;
  for (size_t i = 0; i < n; ++i) SendPacket(clients[i], w::WriteClientPacket(1, w::Resume{tokens[i]}));
  if (!PumpUntil(clients, [](const BenchClient& c) { return c.signedIn; }, 30s))
    return std::fprintf(stderr, "services: resume failed\n"), 1;
  for (size_t i = 0; i < n; ++i) {
    SendPacket(clients[i], w::WriteClientPacket(2, w::QuickMatch{static_cast<uint32_t>(i / 2)}));
    clients[i].nextSend = Clock::now();
  }
  if (!PumpUntil(clients, [](const BenchClient& c) { return c.inRoom; }, 30s))
    return std::fprintf(stderr, "services: pairing failed\n"), 1;
  Tally tally;
  auto groups = MakeGroups(clients, true, tally, groupsCount);
  Figures ours = Measure(groups, tally, seconds);

  // Sign-ins of new players at the real cost while the relay runs.
  std::atomic<bool> signing{true};
  std::atomic<uint64_t> signIns{0};
  std::vector<std::thread> signers;
  for (size_t s = 0; s < signInClients; ++s) {
    signers.emplace_back([&, s] {
      BenchClient c;
      std::vector<BenchClient> one(1);
      if (!ConnectAll(one, *started, true)) return;
      c = one[0];
      for (uint32_t k = 0; signing; ++k) {
        std::string name = "signer" + std::to_string(s) + "x" + std::to_string(k);
        SendPacket(c, w::WriteClientPacket(k, w::SignIn{name, "a password"}));
        bool done = false;
        auto until = Clock::now() + 10s;
        while (!done && signing && Clock::now() < until) {
          ENetEvent e;
          if (enet_host_service(c.host, &e, 1) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE) {
            auto opened = Incoming(c, e);
            auto read = opened ? w::ReadServerPacket(*opened) : w::ReadResult<w::ServerMessage>{};
            done = read.ok() && std::holds_alternative<w::SignedIn>(read.packet.message);
            enet_packet_destroy(e.packet);
          }
        }
        if (!done) break;
        if (tally.measuring) signIns++;
        SendPacket(c, w::WriteClientPacket(0, w::SignOut{}));
      }
      enet_host_destroy(c.host);
    });
  }
  Figures during = Measure(groups, tally, seconds);
  const double signInRate = signIns / seconds;
  signing = false;
  for (auto& t : signers) t.join();
  for (auto& g : groups) g->Stop();
  Destroy(clients);
  server.Stop();

  std::printf("relay, %zu rooms of two at 60 Hz, %.0f s each, loopback\n", rooms, seconds);
  std::printf("  plain ENet forwarder : %9.0f msg/s  p50 %6.3f ms  p99 %6.3f ms\n", plain.perSecond, plain.p50, plain.p99);
  std::printf("  twang-services       : %9.0f msg/s  p50 %6.3f ms  p99 %6.3f ms\n", ours.perSecond, ours.p50, ours.p99);
  std::printf("  rate ratio %.3f   added latency p50 %+.3f ms  p99 %+.3f ms\n",
              ours.perSecond / plain.perSecond, ours.p50 - plain.p50, ours.p99 - plain.p99);
  std::printf("sign-in (Argon2id ops %u, %zu KiB, %zu workers), %zu clients, relay running\n",
              settings.hashOpsLimit, settings.hashMemoryKiB, settings.workerThreads, signInClients);
  std::printf("  %.1f sign-ins/s   relay meanwhile: %9.0f msg/s  p50 %6.3f ms  p99 %6.3f ms\n",
              signInRate, during.perSecond, during.p50, during.p99);
  return 0;
}
