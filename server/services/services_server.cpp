#include "server/services/services_server.h"

#include <pthread.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>

#include "server/services/accounts/presence.h"
#include "server/services/accounts/sessions.h"
#include "server/services/connections/connections.h"
#include "server/services/matchmaking/matchmaking.h"
#include "server/services/matchmaking/shared_matchmaking.h"
#include "server/services/metrics/metrics_listener.h"
#include "server/services/postgres_services_store.h"
#include "server/services/records/records.h"
#include "server/services/rooms/rooms.h"
#include "server/services/services_store.h"

namespace twang::services {

namespace w = protocol::wire;

// The components of a running server, made once its key pair and store are there: the
// connections hand each request to the component of its concern.
// A front end or a relay shares its state with the others; one process of role `all` keeps it
// all in memory.
struct Components final : ConnectionEvents {
  Components(const ServicesSettings& s, const protocol::KeyPair& keys, ServicesStore& store,
             const LogLine& logLine)
      : settings(s),
        shared(store.Shared()),
        connections(s, keys, *this),
        presence(connections),
        sessions(s, keys, store, connections, presence, logLine),
        rooms(s, keys, store, connections, presence, logLine),
        records(s, store, connections, presence, logLine),
        log(logLine) {
    if (s.role == ServicesRole::Front) {
      auto front = std::make_unique<SharedMatchmaking>(s, keys, *shared, connections, presence, logLine);
      frontMatchmaking = front.get();
      matchmaking = std::move(front);
      presence.SetOnline([this](const Player& p, bool online) { frontMatchmaking->Online(p, online); });
    } else {
      matchmaking = std::make_unique<Matchmaking>(s, connections, presence, rooms);
    }
    if (s.role == ServicesRole::Relay) rooms.SetShared(shared);
    presence.SetLeaving([this](Player& p) {
      matchmaking->Leave(p);
      rooms.Leave(p);
    });
    presence.SetBack([this](Player& p) { rooms.TellOthers(p, w::PeerBack{p.id}); });
    sessions.SetRooms(&rooms);
  }
  // The work under way on the workers uses the components; it ends first.
  ~Components() override { connections.Close(); }

  // Where games reach this process, once it listens: its name among the others.
  void SetAddress(const std::string& a) {
    address = a;
    if (frontMatchmaking) frontMatchmaking->SetAddress(a);
  }

  void OnRequest(uint64_t id, Connection& c, uint32_t rid, w::ClientMessage& message) override {
    if (settings.role == ServicesRole::Relay) return OnRelayRequest(id, c, rid, message);
    std::visit(
        [&](auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, w::SignIn>) sessions.OnSignIn(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::Resume>) sessions.OnResume(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::SignOut>) sessions.OnSignOut(id, c, rid);
          else if constexpr (std::is_same_v<M, w::QuickMatch>) matchmaking->OnQuickMatch(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::Invite>) matchmaking->OnInvite(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::AcceptInvitation>) matchmaking->OnAccept(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::DeclineInvitation>) matchmaking->OnDecline(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::LeaveRoom>) rooms.OnLeave(id, c, rid);
          else if constexpr (std::is_same_v<M, w::SendToRoom>) rooms.OnSendToRoom(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::ListOnline>) {
            if (frontMatchmaking) frontMatchmaking->OnListOnline(id, c, rid);
            else presence.OnListOnline(id, c, rid);
          }
          else if constexpr (std::is_same_v<M, w::ListInbox>) matchmaking->OnListInbox(id, c, rid);
          else if constexpr (std::is_same_v<M, w::OpenSavedGame>) records.OnOpen(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::ReadSavedGame>) records.OnRead(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::CommitSavedGame>) records.OnCommit(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::DeleteSavedGame>) records.OnDelete(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::IncrementEvent>) records.OnIncrement(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::GetAchievements>) records.OnAchievements(id, c, rid);
          else if constexpr (std::is_same_v<M, w::GetTopList>) records.OnTopList(id, c, rid);
          else if constexpr (std::is_same_v<M, w::FetchRankedLog>) records.OnFetchRankedLog(id, c, rid, m);
          else if constexpr (std::is_same_v<M, w::KeepSession>) sessions.OnKeepSession(id, c, rid);
          else if constexpr (std::is_same_v<M, w::RenewIdentity>) sessions.OnRenewIdentity(id, c, rid);
          else if constexpr (std::is_same_v<M, w::LocateRoom>) {
            if (frontMatchmaking) frontMatchmaking->OnLocateRoom(id, c, rid, m);
            else connections.Send(id, rid, w::Error{w::ErrorKind::NotFound, "rooms live here"});
          }
          else if constexpr (std::is_same_v<M, w::JoinRoom>)
            connections.Send(id, rid, w::Error{w::ErrorKind::NotFound, "this is no relay"});
          else static_assert(sizeof(M) == 0, "every request has a handler");
        },
        message);
  }

  // A relay holds rooms only: a game joins by its ticket, then talks to its room.
  void OnRelayRequest(uint64_t id, Connection& c, uint32_t rid, w::ClientMessage& message) {
    if (auto* join = std::get_if<w::JoinRoom>(&message)) return rooms.OnJoin(id, c, rid, *join);
    if (auto* send = std::get_if<w::SendToRoom>(&message)) return rooms.OnSendToRoom(id, c, rid, *send);
    if (std::holds_alternative<w::LeaveRoom>(message)) return rooms.OnLeave(id, c, rid);
    connections.Send(id, rid, w::Error{w::ErrorKind::NotFound, "this is a relay: rooms only"});
  }

  void OnDropped(uint64_t id, Connection& c) override {
    if (c.playerId.empty()) return;
    Player* p = presence.Find(c.playerId);
    if (!p || p->connId != id) return;
    p->stalled = false;
    presence.Away(*p, Clock::now() + std::chrono::seconds(settings.graceSeconds));
    // Only a room waits for a player who is away; a pending request would meet a player who
    // never hears of its room.
    if (!rooms.InRoom(p->id)) return presence.Leave(*p);
    rooms.TellOthers(*p, w::PeerAway{p->id, static_cast<uint32_t>(std::max(0, settings.graceSeconds))});
  }

  // A player in a room whose connection has gone silent is told to the others at once, long
  // before the peer timeout calls it dropped, so that their duel waits rather than plays on
  // alone; they hear it is back when it speaks again.
  // A short peer timeout is its own early word: nothing is told before it.
  void WatchSilence() {
    constexpr int kStallMs = 1500;
    const int timeout = settings.peerTimeoutMs;
    if (timeout < 2 * kStallMs) return;
    const uint32_t stallMs = kStallMs;
    presence.ForEachOnline([&](Player& p) {
      if (!rooms.InRoom(p.id)) return;
      const uint32_t silent = connections.SilentMs(p.connId);
      if (!p.stalled && silent > stallMs) {
        p.stalled = true;
        const int waits = (timeout - static_cast<int>(silent)) / 1000 + settings.graceSeconds;
        rooms.TellOthers(p, w::PeerAway{p.id, static_cast<uint32_t>(std::max(0, waits))});
      } else if (p.stalled && silent <= stallMs) {
        p.stalled = false;
        rooms.TellOthers(p, w::PeerBack{p.id});
      }
    });
  }

  // Grace and invitation expiry, the ranked rooms' referees, the sweep of old failure counts.
  void Tick(Clock::time_point now) {
    // The scans of every player run every fifth tick: a stall is told after 1.5 s and a grace
    // is seconds long, so 100 ms later is soon enough, and a relay's ticks cost a fifth.
    if (++ticks % 5 == 0) {
      WatchSilence();
      presence.ForgetExpired(now);
    }
    rooms.Tick();
    matchmaking->Expire(now);
    sessions.Sweep(now);
    sessions.WatchBans(now);
    if (settings.role == ServicesRole::Relay) Beat(now);
  }

  // A relay's heartbeat: the front ends place rooms on it while it beats.
  void Beat(Clock::time_point now) {
    if (beating || now - lastBeat < std::chrono::milliseconds(kHeartbeatMs)) return;
    beating = true;
    lastBeat = now;
    connections.BackgroundWork([this]() -> Finish {
      if (auto beat = shared->Heartbeat("relay", address); !beat) log(beat.error().message);
      return [this] { beating = false; };
    });
  }

  const ServicesSettings& settings;
  SharedState* shared;
  Connections connections;
  Presence presence;
  Sessions sessions;
  Rooms rooms;
  std::unique_ptr<Matchmaker> matchmaking;
  SharedMatchmaking* frontMatchmaking = nullptr;
  Records records;
  LogLine log;
  std::string address;
  Clock::time_point lastBeat;
  bool beating = false;
  uint64_t ticks = 0;
};

Result<std::unique_ptr<ServicesStore>> OpenServicesStore(const ServicesSettings& settings) {
  if (!settings.dbUri.empty()) {
    auto opened = PostgresServicesStore::Open(settings.dbUri, settings.workerThreads);
    if (!opened) return opened.error();
    return std::unique_ptr<ServicesStore>(std::move(*opened));
  }
  auto opened = SqliteServicesStore::Open(settings.dbPath);
  if (!opened) return opened.error();
  return std::unique_ptr<ServicesStore>(std::move(*opened));
}

struct ServicesServer::Impl {
  Impl(ServicesSettings s, std::unique_ptr<ServicesStore> injected)
      : settings(std::move(s)), store(std::move(injected)) {}

  ServicesSettings settings;
  protocol::KeyPair keys;
  std::unique_ptr<ServicesStore> store;
  // The operators' sign-in bans, in the same database as the accounts.
  std::unique_ptr<moderation::ModerationStore> bans;
  std::unique_ptr<Components> parts;
  std::unique_ptr<MetricsListener> metrics;
  uint16_t port = 0;
  std::string address;  // a front end's or relay's public address
  uint16_t metricsPort = 0;
  std::thread network;
  std::atomic<bool> stopping{false};
  bool started = false;
  bool stopped = false;

  void Log(std::string_view line) const {
    // Workers log too, so the settings.log callback must stand calls from several threads at once.
    if (settings.log) settings.log(line);
    else std::cerr << "twang-services: " << line << '\n';
  }

  void Loop() {
    Clock::time_point lastTick;
    while (!stopping.load(std::memory_order_relaxed)) {
      parts->connections.Serve();
      const auto now = Clock::now();
      if (now - lastTick >= std::chrono::milliseconds(20)) {
        lastTick = now;
        parts->Tick(now);
      }
      parts->connections.Flush();
    }
  }
};

ServicesServer::ServicesServer(ServicesSettings settings)
    : ServicesServer(std::move(settings), nullptr) {}

ServicesServer::ServicesServer(ServicesSettings settings, std::unique_ptr<ServicesStore> store)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(store))) {}

ServicesServer::~ServicesServer() { Stop(); }

uint16_t ServicesServer::Port() const { return impl_->port; }
uint16_t ServicesServer::MetricsPort() const { return impl_->metricsPort; }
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
  if (!s.store) {
    auto store = OpenServicesStore(s.settings);
    if (!store) return store.error();
    s.store = std::move(*store);
    const std::string db = s.settings.dbUri.empty() ? s.settings.dbPath.string() : s.settings.dbUri;
    auto bans = moderation::ModerationStore::Open(db, moderation::ServicesSchema(), false);
    if (!bans) return Error{bans.error().kind, "sign-in bans: " + bans.error().message};
    s.bans = std::move(*bans);
  }
  if (s.settings.role != ServicesRole::All && !s.store->Shared())
    return Error{ErrorKind::BadInput, "front ends and relays share a PostgreSQL database"};
  s.parts = std::make_unique<Components>(s.settings, s.keys, *s.store,
                                         [&s](std::string_view line) { s.Log(line); });
  s.parts->sessions.SetBans(s.bans.get());
  auto port = s.parts->connections.Listen();
  if (!port) return port.error();
  s.port = *port;
  if (s.settings.role != ServicesRole::All) {
    const std::string& host = s.settings.host;
    if (s.settings.publicAddress.empty() && (host == "0.0.0.0" || host == "::" || host.empty())) {
      s.parts.reset();
      return Error{ErrorKind::BadInput,
                   "listening on every address, a front end or relay needs --public-address"};
    }
    s.address = s.settings.publicAddress.empty() ? host + ":" + std::to_string(s.port)
                                                 : s.settings.publicAddress;
    s.parts->SetAddress(s.address);
    // Known to the others from the start, not only at the first tick.
    if (auto beat = s.store->Shared()->Heartbeat(
            s.settings.role == ServicesRole::Relay ? "relay" : "front", s.address);
        !beat)
      return beat.error();
  }
  if (s.settings.metricsPort >= 0) {
    const ServicesMetrics& counted = s.parts->connections.Metrics();
    const char* role = s.settings.role == ServicesRole::Front   ? "front"
                       : s.settings.role == ServicesRole::Relay ? "relay"
                                                                : "all";
    s.metrics = std::make_unique<MetricsListener>([&counted, role] { return counted.Text(role); });
    auto bound = s.metrics->Start(s.settings.host, static_cast<uint16_t>(s.settings.metricsPort));
    if (!bound) {
      s.metrics.reset();
      s.parts.reset();
      return bound.error();
    }
    s.metricsPort = *bound;
  }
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
  if (s.metrics) s.metrics->Stop();
  if (s.network.joinable()) s.network.join();
  // Gone for the others at once: no room is placed on a relay that has stopped.
  if (!s.address.empty()) (void)s.store->Shared()->Unregister(s.address);
  // Work under way finishes (a write that was begun reaches the disk); its answer is dropped.
  s.parts.reset();
  s.bans.reset();
  s.store.reset();
}

}  // namespace twang::services
