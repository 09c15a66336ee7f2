#include "engine/services/services_enet.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>
#include <utility>

#include "base/local_time.h"
#include "protocol/player_id.h"
#include "protocol/signed_statement.h"

namespace twang {
namespace wire = protocol::wire;
namespace {

using Clock = std::chrono::steady_clock;

// A relay answers the client's pings four times a second: this long without a word, the duel
// waits; a second, and the client looks for the room again.
constexpr uint32_t kRelayStallMs = 400;
constexpr uint32_t kRelaySilentMs = 1000;
// How long a relay just given up is not tried again while a front end still names it (a front
// end drops a relay 1.5 s after its last heartbeat; a game gives it up after 1 s of silence).
constexpr auto kGivenUpRelayHold = std::chrono::milliseconds(1000);
constexpr auto kGivenUpRelayAskAgain = std::chrono::milliseconds(100);

Clock::time_point After(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(std::max(0.0, seconds)));
}

void InitEnet() {
  static bool done = false;
  if (!done) done = enet_initialize() == 0;
}

bool ResolveAddress(const std::string& host, uint16_t port, ENetAddress& out) {
  out.port = port;
  if (enet_address_set_host_ip(&out, host.c_str()) == 0) return true;
  return enet_address_set_host(&out, host.c_str()) == 0;
}

// Hands one packet to ENet. ENet takes the packet only when it queues it; a refused packet is
// still ours, so it is destroyed here. False when refused.
bool SendPacket(ENetPeer* peer, bool reliable, const wire::Bytes& bytes) {
  ENetPacket* packet =
      enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (!packet) return false;
  const uint8_t channel = reliable ? wire::kChannelReliable : wire::kChannelUnreliable;
  if (enet_peer_send(peer, channel, packet) == 0) return true;
  enet_packet_destroy(packet);
  return false;
}

// Texts from the server are hostile: bounded printable ASCII for ids and tokens.
bool PlainToken(const std::string& s, size_t maxBytes) {
  if (s.empty() || s.size() > maxBytes) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// A display name: valid UTF-8 (the reader checked), bounded, no control characters.
bool ValidName(const std::string& name) {
  if (name.size() > 80) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool ValidPlayer(const wire::PlayerInfo& p) {
  return protocol::IsPlayerId(p.id) && ValidName(p.displayName);
}

// A server's text as one bounded log line: control characters become spaces.
std::string Printable(const std::string& text) {
  std::string out = text.substr(0, 200);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

SavedGameMeta MetaOf(const wire::SavedGameInfo& info) {
  SavedGameMeta meta;
  meta.name = info.name;
  meta.version = info.version;
  meta.playedSeconds = std::isfinite(info.playedSeconds) && info.playedSeconds >= 0
                           ? info.playedSeconds
                           : 0;
  meta.description = info.description;
  meta.valid = true;
  return meta;
}

SavedGameStatus StatusOfError(const wire::Error& e) {
  switch (e.kind) {
    case wire::ErrorKind::NotSignedIn: return SavedGameStatus::NotSignedIn;
    case wire::ErrorKind::NotFound: return SavedGameStatus::NotFound;
    default: return SavedGameStatus::Error;
  }
}

// What a saved-game request's answer means: the stored result, a refusal's kind, or a network
// error when nothing came back. `answer` points at the stored result when there is one.
SavedGameStatus SavedGameStatusOf(const wire::ServerMessage* m,
                                  const wire::SavedGameAnswer*& answer) {
  answer = m ? std::get_if<wire::SavedGameAnswer>(m) : nullptr;
  if (answer) {
    switch (answer->result) {
      case wire::SavedGameResult::Success: return SavedGameStatus::Success;
      case wire::SavedGameResult::NotFound: return SavedGameStatus::NotFound;
      default: return SavedGameStatus::Error;
    }
  }
  if (const auto* e = m ? std::get_if<wire::Error>(m) : nullptr) return StatusOfError(*e);
  return SavedGameStatus::NetworkError;
}

}  // namespace

EnetGameServices::EnetGameServices(EnetServicesConfig config, Prefs* prefs,
                                   ServicesScreens* screens, Log* log)
    : config_(std::move(config)), prefs_(prefs), screens_(screens), log_(log) {
  InitEnet();
  if (!config_.servers.empty()) {
    // Each player starts at a front end of its own (by its name), so that the players of many
    // games spread over the list; the list's order decides where each moves next.
    server_ = wire::PickFrontEnd(config_.signInName, config_.servers.size());
    config_.host = config_.servers[server_].first;
    config_.port = config_.servers[server_].second;
  }
  if (prefs_) {
    token_ = prefs_->GetString(kServicesTokenKey);
    if (!PlainToken(token_, 512)) token_.clear();
  }
}

EnetGameServices::~EnetGameServices() {
  if (screens_) screens_->Close();
  if (peer_) enet_peer_disconnect_now(peer_, 0);
  if (relay_.peer) enet_peer_disconnect_now(relay_.peer, 0);
  if (host_) {
    enet_host_flush(host_);
    enet_host_destroy(host_);
  }
}

void EnetGameServices::SetScreens(ServicesScreens* screens) {
  if (screens_ && screens_ != screens) screens_->Close();
  screens_ = screens;
}

void EnetGameServices::Note(const std::string& line) {
  if (log_) log_->Write("services: " + line);
}

std::string EnetGameServices::Text(const char* en, const char* ru) const {
  return config_.russian && config_.russian() ? ru : en;
}

std::string EnetGameServices::RefusalText(const wire::SignInRefused& refused) const {
  const bool russian = config_.russian && config_.russian();
  switch (refused.kind) {
    case wire::RefusalKind::Banned:
      return Text("This account may not sign in until ", "Этому аккаунту запрещён вход до ") +
             LocalTimeText(refused.until, russian);
    case wire::RefusalKind::WrongPassword: return Text("Wrong password", "Неверный пароль");
    case wire::RefusalKind::NameTaken: return Text("This name is taken", "Это имя занято");
    case wire::RefusalKind::MalformedName:
      return Text("A name has 3 to 20 characters", "В имени от 3 до 20 символов");
    case wire::RefusalKind::MalformedPassword: return Text("Enter a password", "Введите пароль");
    case wire::RefusalKind::NoSuchAccount:
      return Text("No account has this name", "Аккаунта с таким именем нет");
    case wire::RefusalKind::RateLimited:
      return Text("Too many failed sign-ins, try later",
                  "Слишком много неудачных попыток входа, попробуйте позже");
    case wire::RefusalKind::TooManyNewAccounts:
      return Text("Too many new accounts from this computer, try later",
                  "С этого компьютера создано слишком много аккаунтов, попробуйте позже");
    default: return Text("Sign-in failed", "Не удалось войти");
  }
}

// ---------------------------------------------------------------------------------------------
// The link

void EnetGameServices::Connect() {
  if (link_ != Link::Down) return;
  if (keyRefused_) {
    Post([this] { FailAll(); });
    return;
  }
  // The front end and the relay of a room, with room for links that are still closing.
  if (!host_) host_ = enet_host_create(nullptr, 4, wire::kChannelCount, 0, 0);
  ENetAddress address;
  if (!host_ || config_.port == 0 || !ResolveAddress(config_.host, config_.port, address)) {
    Note("cannot reach " + config_.host + ":" + std::to_string(config_.port));
    Post([this] { FailAll(); });
    return;
  }
  peer_ = enet_host_connect(host_, &address, wire::kChannelCount, 0);
  if (!peer_) {
    Post([this] { FailAll(); });
    return;
  }
  // Notice a dead link within a few seconds, well inside the server's grace.
  const auto timeoutMs = static_cast<uint32_t>(std::max(0.2, config_.peerTimeoutSeconds) * 1000);
  enet_peer_timeout(peer_, 32, timeoutMs / 2, timeoutMs);
  link_ = Link::Connecting;
  connectDeadline_ = After(config_.connectSeconds);
}

std::string EnetGameServices::PinPrefsKey() const {
  return kServicesKeyPrefix + config_.host + ":" + std::to_string(config_.port);
}

std::optional<protocol::PublicKey> EnetGameServices::PinnedKey() const {
  if (config_.serverKey) return config_.serverKey;
  if (!config_.pinFirstContact || !prefs_) return std::nullopt;
  return protocol::PublicKeyFromHex(prefs_->GetString(PinPrefsKey()));
}

void EnetGameServices::OnHandshakeAnswer(std::span<const uint8_t> bytes) {
  if (!protocol::link::IsHandshakePacket(bytes)) {
    // Before the link only a refusal comes in clear; the server closes after it.
    auto read = wire::ReadServerPacket(bytes);
    const auto* e = read.ok() ? std::get_if<wire::Error>(&read.packet.message) : nullptr;
    Note(e ? "refused by the server: " + Printable(e->text) : "bad handshake from the server");
    return;
  }
  const auto pinned = PinnedKey();
  auto outcome = handshake_->Finish(bytes, pinned);
  handshake_.reset();
  if (!outcome.ok()) {
    if (outcome.error == protocol::link::HandshakeError::WrongKey) {
      RefuseKey(outcome.serverKey, *pinned);
      return;
    }
    Note(std::string("handshake refused: ") + protocol::link::HandshakeErrorName(outcome.error));
    enet_peer_reset(peer_);
    OnLinkDown();
    return;
  }
  if (!pinned && config_.pinFirstContact && prefs_) {
    prefs_->SetString(PinPrefsKey(), protocol::PublicKeyToHex(outcome.serverKey));
    Note("keeping the key of " + config_.host + ":" + std::to_string(config_.port) + ": " +
         protocol::PublicKeyToHex(outcome.serverKey));
  }
  frontKey_ = outcome.serverKey;
  session_ = std::move(outcome.session);
  OnLinkUp();
}

void EnetGameServices::RefuseKey(const protocol::PublicKey& shown,
                                 const protocol::PublicKey& pinned) {
  Note("refused " + config_.host + ":" + std::to_string(config_.port) + ": it shows the key " +
       protocol::PublicKeyToHex(shown) + ", not " + protocol::PublicKeyToHex(pinned) +
       (config_.serverKey ? " (services-key)" : " (kept at first contact; if its operator "
                                                "changed it, set services-key to the new one)"));
  keyRefused_ = true;
  enet_peer_reset(peer_);
  peer_ = nullptr;
  link_ = Link::Down;
  graceUntil_.reset();
  const bool connected = inRoom_, requested = roomRequested_;
  ClearRoom();
  if (connected) Room([](RoomListener& l) { l.OnLeftRoom(); });
  if (requested) Room([](RoomListener& l) { l.OnRoomConnected(false); });
  FailAll();
  if (screens_) {
    screens_->ShowNotice(
        Text("The game server's key has changed: it may not be your server. The game does not "
             "connect to it.",
             "Ключ игрового сервера изменился: возможно, это чужой сервер. Игра к нему не "
             "подключается."),
        [] {});
  }
}

bool EnetGameServices::SendSealed(bool reliable, const wire::Bytes& bytes) {
  if (!session_ || !peer_) return false;
  wire::Bytes sealed =
      session_->Seal(reliable ? wire::kChannelReliable : wire::kChannelUnreliable, bytes);
  return !sealed.empty() && SendPacket(peer_, reliable, sealed);
}

void EnetGameServices::OnLinkUp() {
  link_ = Link::Up;
  serversTried_ = 0;
  lastHeard_ = Clock::now();
  if (!token_.empty()) {
    // A new connection: the server learns who this is before anything else, and what waits in
    // the outbox goes after the answer (the server would not know whose it was before).
    SendResume();
    return;
  }
  FlushOutbox();
}

void EnetGameServices::OnResumed(const wire::ServerMessage* m) {
  resumeRequest_ = 0;
  authOnResume_ = false;
  const auto* s = m ? std::get_if<wire::SignedIn>(m) : nullptr;
  if (s && AcceptSignedIn(*s)) {
    graceUntil_.reset();
    if (inRoom_ && !RelayRoom() && s->roomId != roomId_) {
      // Back too late: the server's grace ran out and the room went on without this player.
      Note("the room ended while the connection was away");
      ClearRoom();
      outbox_.clear();
      Room([](RoomListener& l) { l.OnLeftRoom(); });
    }
    // What the dropped link lost goes again before anything newer.
    if (inRoom_ && !RelayRoom()) {
      for (const auto& [seq, data] : roomWindow_)
        if (seq > s->roomRelayed)
          SendSealed(true, wire::WriteClientPacket(NextRequestId(),
                                                   wire::SendToRoom{true, data, seq}));
    }
    FlushOutbox();
    if (authRunning_) FinishAuth(true);
    return;
  }
  if (m) {
    // Refused: the session is gone for good. A ban is told on the sign-in screen that follows.
    Note("stored session refused");
    if (const auto* r = std::get_if<wire::SignInRefused>(m); r && r->kind == wire::RefusalKind::Banned)
      screenReason_ = RefusalText(*r);
    bool hadRoom = inRoom_ || roomRequested_;
    ForgetSession();
    outbox_.clear();
    if (hadRoom) {
      ClearRoom();
      Room([](RoomListener& l) { l.OnLeftRoom(); });
    }
    if (authRunning_) {
      authRunning_ = false;
      auto waiting = std::move(authDone_);
      authDone_.clear();
      for (auto& d : waiting) Authenticate(std::move(d));
    }
    return;
  }
  if (graceUntil_ && link_ == Link::Up && peer_) {
    // No answer over a link that still stands (a lossy one): a fresh connection tries again
    // while the grace lasts.
    Note("no answer to the resume; reconnecting");
    enet_peer_disconnect_now(peer_, 0);
    OnLinkDown();
    return;
  }
  FlushOutbox();
  if (authRunning_) FinishAuth(false);
}

void EnetGameServices::Queue(bool reliable, wire::Bytes bytes) {
  // A drop's worth of a duel's reliable messages; more would not be wanted when it is back.
  constexpr size_t kMaxQueued = 1024;
  if (outbox_.size() >= kMaxQueued) {
    Note("the outbox is full; a message is dropped");
    return;
  }
  outbox_.emplace_back(reliable, std::move(bytes));
}

void EnetGameServices::FlushOutbox() {
  while (!outbox_.empty() && link_ == Link::Up) {
    auto [reliable, bytes] = std::move(outbox_.front());
    outbox_.pop_front();
    if (!SendSealed(reliable, bytes)) Note("a queued message could not be sent");
  }
}

void EnetGameServices::SendResume() {
  const uint32_t id = NextRequestId();
  resumeRequest_ = id;
  requests_[id] = {After(config_.requestSeconds), [this](const wire::ServerMessage* m) {
                     resumeRequest_ = 0;
                     const auto* refused = m ? std::get_if<wire::SignInRefused>(m) : nullptr;
                     if (refused && refused->kind == wire::RefusalKind::SessionInUse) {
                       // Our own earlier connection the server has not seen go yet (a crash,
                       // a drop): the token stays good, so ask again shortly.
                       const auto now = Clock::now();
                       if (!resumeRetryUntil_)
                         resumeRetryUntil_ = graceUntil_ ? *graceUntil_ : After(config_.graceSeconds);
                       if (now < *resumeRetryUntil_) {
                         resumeRetryAt_ = now + std::chrono::milliseconds(250);
                         return;
                       }
                       Note("stored session in use elsewhere");
                       resumeRetryUntil_.reset();
                       authOnResume_ = false;
                       if (authRunning_) FinishAuth(false);
                       return;
                     }
                     resumeRetryUntil_.reset();
                     OnResumed(m);
                   }};
  if (!SendSealed(true, wire::WriteClientPacket(id, wire::Resume{token_, roomReceived_})))
    FailRequestLater(id);
}

void EnetGameServices::OnLinkDown() {
  link_ = Link::Down;
  resumeRetryAt_.reset();
  peer_ = nullptr;
  handshake_.reset();
  session_.reset();
  resumeRequest_ = 0;
  if (signedIn_ && !graceUntil_) {
    // The server keeps the room for its hold after the last word it had from us, which is
    // about when we last heard from it; without its word, the configured grace from now.
    graceUntil_ = holdSeconds_ > 0
                      ? lastHeard_ + std::chrono::seconds(std::min<uint32_t>(holdSeconds_, 600))
                      : After(config_.graceSeconds);
  }
  // Answers in flight are lost; a room request waits for the reconnection.
  const bool grace = graceUntil_.has_value();
  FailRequests([grace](const Request& r) {
    return r.deadline != Clock::time_point::max() || !grace;
  });
  if (graceUntil_ && !holdReconnect_ && Clock::now() < *graceUntil_) Connect();
}

void EnetGameServices::FailAll() {
  if (authOnResume_) {
    // The stored session never reached the server.
    authOnResume_ = false;
    FinishAuth(false);
  }
  outbox_.clear();
  auto all = std::move(requests_);
  requests_.clear();
  resumeRequest_ = 0;
  for (auto& [id, request] : all)
    if (request.answer) request.answer(nullptr);
}

uint32_t EnetGameServices::NextRequestId() {
  uint32_t id = nextRequest_++;
  if (id == 0) id = nextRequest_++;
  return id;
}

uint32_t EnetGameServices::Send(const wire::ClientMessage& message, Answer answer, bool timed) {
  const uint32_t id = NextRequestId();
  requests_[id] = {timed ? After(config_.requestSeconds) : Clock::time_point::max(),
                   std::move(answer)};
  wire::Bytes bytes = wire::WriteClientPacket(id, message);
  if (Ready()) {
    if (!SendSealed(true, bytes)) FailRequestLater(id);
  } else {
    Queue(true, std::move(bytes));
    if (!holdReconnect_) Connect();
  }
  return id;
}

void EnetGameServices::SendUnanswered(const wire::ClientMessage& message, bool reliable) {
  wire::Bytes bytes = wire::WriteClientPacket(NextRequestId(), message);
  if (Ready()) {
    if (!SendSealed(reliable, bytes)) Note("a message could not be sent");
    // Out now rather than at the next frame's poll: a duel message sent from a physics step
    // would otherwise wait most of a frame before it leaves.
    enet_host_flush(host_);
  } else if (reliable) {
    Queue(true, std::move(bytes));
    if (!holdReconnect_) Connect();
  }
}

void EnetGameServices::Poll() {
  if (!host_) return;
  ENetEvent event;
  while (host_ && enet_host_service(host_, &event, 0) > 0) {
    if (relay_.peer && event.peer == relay_.peer) {
      OnRelayEvent(event);
      continue;
    }
    if (event.peer == peer_) lastHeard_ = Clock::now();
    if (event.type == ENET_EVENT_TYPE_CONNECT) {
      if (event.peer == peer_ && link_ == Link::Connecting) {
        // Nothing but the handshake goes out until the link is sealed.
        handshake_.emplace();
        link_ = Link::Handshaking;
        if (!SendPacket(peer_, true, handshake_->Hello())) Note("the handshake could not be sent");
      }
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      if (event.peer == peer_) {
        Note("connection lost");
        OnLinkDown();
      }
    } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      const bool ours = event.peer == peer_;
      const std::span<const uint8_t> bytes(event.packet->data, event.packet->dataLength);
      if (ours && link_ == Link::Handshaking) {
        OnHandshakeAnswer(bytes);
        enet_packet_destroy(event.packet);
        continue;
      }
      std::optional<wire::Bytes> opened;
      if (ours && link_ == Link::Up && session_) opened = session_->Open(event.channelID, bytes);
      enet_packet_destroy(event.packet);
      if (!ours || link_ != Link::Up) continue;
      if (!opened) {
        // A lost unreliable packet may fall out of the window; a reliable one out of its seal
        // means the stream is forged or broken.
        if (event.channelID != wire::kChannelReliable) continue;
        Note("a packet from the server fails its seal");
        enet_peer_reset(peer_);
        OnLinkDown();
        continue;
      }
      auto read = wire::ReadServerPacket(*opened);
      if (!read.ok()) {
        Note(std::string("bad packet from the server: ") + wire::ReadErrorName(read.error));
        continue;
      }
      Handle(read.packet.requestId, read.packet.message);
    }
  }
  if (host_) enet_host_flush(host_);
}

void EnetGameServices::Expire() {
  auto now = Clock::now();
  if ((link_ == Link::Connecting || link_ == Link::Handshaking) && now >= connectDeadline_) {
    Note("no answer from " + config_.host + ":" + std::to_string(config_.port));
    enet_peer_reset(peer_);
    peer_ = nullptr;
    link_ = Link::Down;
    // Another front end of the list not tried since the last link: the requests wait for it.
    const bool another = NextServer();
    if (another && !holdReconnect_) {
      FailRequests([now](const Request& r) { return r.deadline <= now; });
      Connect();
    } else if (graceUntil_ && now < *graceUntil_ && !holdReconnect_) {
      // Keep trying within the grace; requests made meanwhile fail at their own deadline.
      FailRequests([now](const Request& r) { return r.deadline <= now; });
      Connect();
    } else {
      FailAll();
    }
  }
  if (graceUntil_ && now >= *graceUntil_ && link_ != Link::Up) {
    graceUntil_.reset();
    // A room on a relay does not hang on the front end's link.
    bool connected = inRoom_ && !RelayRoom(), requested = roomRequested_;
    if (connected || requested) ClearRoom();
    if (connected) Room([](RoomListener& l) { l.OnLeftRoom(); });
    if (requested) Room([](RoomListener& l) { l.OnRoomConnected(false); });
    FailAll();
  }
  FailRequests([now](const Request& r) { return r.deadline <= now; });
  if (resumeRetryAt_ && now >= *resumeRetryAt_) {
    resumeRetryAt_.reset();
    if (link_ == Link::Up && (!signedIn_ || graceUntil_) && !token_.empty() && !resumeRequest_)
      SendResume();
  }
  if (signedIn_ && link_ == Link::Up && !renewingIdentity_ && now >= identityRenewAt_)
    RenewIdentity();
  ExpireRelay(now);
}

void EnetGameServices::FailRequests(const std::function<bool(const Request&)>& which) {
  std::vector<Answer> failed;
  for (auto it = requests_.begin(); it != requests_.end();) {
    if (which(it->second)) {
      failed.push_back(std::move(it->second.answer));
      if (it->first == resumeRequest_) resumeRequest_ = 0;
      it = requests_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& answer : failed)
    if (answer) answer(nullptr);
}

void EnetGameServices::FailRequestLater(uint32_t id) {
  Note("a request could not be sent");
  Post([this, id] {
    auto it = requests_.find(id);
    if (it == requests_.end()) return;
    Answer answer = std::move(it->second.answer);
    if (id == resumeRequest_) resumeRequest_ = 0;
    requests_.erase(it);
    if (answer) answer(nullptr);
  });
}

size_t EnetGameServices::DeliverPending() {
  delivered_ = 0;
  Poll();
  Expire();
  auto calls = std::move(local_);
  local_.clear();
  for (auto& call : calls) {
    call();
    ++delivered_;
  }
  if (host_) enet_host_flush(host_);
  // ENet's own traffic (pings, acks) counts as hearing from the server too.
  if (peer_ && link_ == Link::Up && peer_->lastReceiveTime != lastReceiveSeen_) {
    lastReceiveSeen_ = peer_->lastReceiveTime;
    lastHeard_ = Clock::now();
  }
  return delivered_;
}

bool EnetGameServices::ResumeAtStart(double maxSeconds) {
  if (token_.empty() || signedIn_) return signedIn_;
  Connect();
  auto until = After(maxSeconds);
  while (Clock::now() < until) {
    Poll();
    Expire();
    if (signedIn_ || (link_ == Link::Down && requests_.empty()) ||
        (link_ == Link::Up && resumeRequest_ == 0 && !resumeRetryAt_))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return signedIn_;
}

// ---------------------------------------------------------------------------------------------
// What the server says

void EnetGameServices::Handle(uint32_t requestId, const wire::ServerMessage& message) {
  auto it = requestId ? requests_.find(requestId) : requests_.end();
  if (HandleEvent(message)) {
    if (it != requests_.end() && (std::holds_alternative<wire::RoomConnected>(message) ||
                                  std::holds_alternative<wire::LeftRoom>(message)))
      requests_.erase(it);
    return;
  }
  if (it == requests_.end()) {
    if (const auto* r = std::get_if<wire::SignInRefused>(&message)) {
      // An operator banned the account while it was signed in: the server has signed it out
      // and ended its room; the sign-in screen that follows says until when.
      if (r->kind != wire::RefusalKind::Banned || !signedIn_) return;
      Note("signed out: the account is banned");
      screenReason_ = RefusalText(*r);
      bool hadRoom = inRoom_ || roomRequested_;
      ForgetSession();
      outbox_.clear();
      ClearRoom();
      if (hadRoom) Room([](RoomListener& l) { l.OnLeftRoom(); });
      return;
    }
    const auto* e = std::get_if<wire::Error>(&message);
    if (!e) return;
    Note("server error: " + Printable(e->text));
    if (e->kind == wire::ErrorKind::SessionRevoked) {
      // Someone presented a token of this session that was used already: it is ended for
      // both, and this player signs in with the password again.
      bool hadRoom = inRoom_ || roomRequested_;
      ForgetSession();
      ClearRoom();
      if (hadRoom) Room([](RoomListener& l) { l.OnLeftRoom(); });
      return;
    }
    if (e->kind == wire::ErrorKind::NotSignedIn && signedIn_) {
      // The same player signed in elsewhere: this run lets that session be and stays out.
      bool hadRoom = inRoom_ || roomRequested_;
      signedIn_ = false;
      token_.clear();
      identity_.clear();
      graceUntil_.reset();
      ClearRoom();
      if (hadRoom) Room([](RoomListener& l) { l.OnLeftRoom(); });
    }
    return;
  }
  Answer answer = std::move(it->second.answer);
  requests_.erase(it);
  if (answer) answer(&message);
}

bool EnetGameServices::IsOtherParticipant(const std::string& id) const {
  return std::any_of(participants_.begin(), participants_.end(),
                     [&](const Participant& p) { return !p.isSelf && p.id == id; });
}

void EnetGameServices::Room(std::function<void(RoomListener&)> event) {
  ++delivered_;
  // Looked up now: a listener cleared before this delivery is never called.
  if (listener_) event(*listener_);
}

bool EnetGameServices::HandleEvent(const wire::ServerMessage& message) {
  if (const auto* p = std::get_if<wire::RoomSetupProgress>(&message)) {
    float percent = static_cast<float>(std::min<uint8_t>(p->percent, 100));
    Room([percent](RoomListener& l) { l.OnRoomSetupProgress(percent); });
    return true;
  }
  if (const auto* c = std::get_if<wire::RoomConnected>(&message)) {
    bool ok = c->success && signedIn_ && c->selfId == self_.id && !c->participants.empty() &&
              c->participants.size() <= 8 && PlainToken(c->roomId, 128) &&
              c->receipt.size() <= wire::kMaxTextBytes;
    bool selfListed = false;
    if (ok) {
      for (const auto& p : c->participants) {
        if (!ValidPlayer(p)) ok = false;
        if (p.id == self_.id) selfListed = true;
      }
    }
    ok = ok && selfListed;
    if (c->success && !ok) Note("room answer refused: malformed");
    if (!c->success && !c->reason.empty()) Note("room failed: " + Printable(c->reason));
    if (!c->success) TellRoomFailure(c->failure);
    roomRequested_ = false;
    if (!ok) {
      earlyPeers_.clear();
      Room([](RoomListener& l) { l.OnRoomConnected(false); });
      return true;
    }
    inRoom_ = true;
    roomId_ = c->roomId;
    roomSent_ = roomReceived_ = 0;
    roomWindow_.clear();
    lastRoomId_ = c->roomId;
    receipt_ = c->receipt;
    result_ = {};
    // The server says how large a message it relays; larger ones would be dropped there.
    roomMessageLimit_ = c->maxMessageBytes > 0 && c->maxMessageBytes < wire::kMaxRoomMessageBytes
                            ? c->maxMessageBytes
                            : wire::kMaxRoomMessageBytes;
    participants_.clear();
    for (const auto& p : c->participants)
      participants_.push_back({p.id, p.displayName, p.id == self_.id});
    DropRelay(false);
    ticket_.clear();
    if (!c->relayAddress.empty()) {
      // The room lives on a relay: this client joins it there with its ticket.
      if (!PlainToken(c->ticket, protocol::kMaxTokenLength) || !PlainToken(c->relayAddress, 255)) {
        Note("room answer refused: a malformed relay or ticket");
        inRoom_ = false;
        Room([](RoomListener& l) { l.OnRoomConnected(false); });
        return true;
      }
      ticket_ = c->ticket;
      ConnectRelay(c->relayAddress);
    }
    Room([](RoomListener& l) { l.OnRoomConnected(true); });
    std::vector<std::string> early;
    for (const auto& id : earlyPeers_)
      if (std::any_of(participants_.begin(), participants_.end(),
                      [&](const Participant& p) { return p.id == id && !p.isSelf; }))
        early.push_back(id);
    earlyPeers_.clear();
    if (!early.empty()) Room([early](RoomListener& l) { l.OnPeersConnected(early); });
    return true;
  }
  if (std::holds_alternative<wire::LeftRoom>(message)) {
    // A room asked for after the leave that this answers stays asked for.
    inRoom_ = false;
    roomId_.clear();
    participants_.clear();
    Room([](RoomListener& l) { l.OnLeftRoom(); });
    return true;
  }
  if (const auto* left = std::get_if<wire::ParticipantLeft>(&message)) {
    if (!inRoom_ || !ValidPlayer(left->participant) || left->participant.id == self_.id)
      return true;
    Participant gone{left->participant.id, left->participant.displayName, false};
    std::erase_if(participants_, [&](const Participant& p) { return p.id == gone.id; });
    Room([gone](RoomListener& l) { l.OnParticipantLeft(gone); });
    return true;
  }
  if (const auto* peers = std::get_if<wire::PeersConnected>(&message)) {
    std::vector<std::string> ids;
    for (const auto& id : peers->ids)
      if (protocol::IsPlayerId(id) && id != self_.id && ids.size() < 8) ids.push_back(id);
    // The server may name the peers before the room itself: they are told after it, so every
    // listener sees progress, connected, peers connected in that order.
    if (!inRoom_) {
      if (roomRequested_) earlyPeers_ = ids;
      return true;
    }
    if (!ids.empty()) Room([ids](RoomListener& l) { l.OnPeersConnected(ids); });
    return true;
  }
  if (const auto* peers = std::get_if<wire::PeersDisconnected>(&message)) {
    if (!inRoom_) return true;
    std::vector<std::string> ids;
    for (const auto& id : peers->ids)
      if (protocol::IsPlayerId(id) && id != self_.id) ids.push_back(id);
    std::erase_if(participants_, [&](const Participant& p) {
      return std::find(ids.begin(), ids.end(), p.id) != ids.end();
    });
    if (!ids.empty()) Room([ids](RoomListener& l) { l.OnPeersDisconnected(ids); });
    return true;
  }
  if (const auto* away = std::get_if<wire::PeerAway>(&message)) {
    if (!inRoom_ || !IsOtherParticipant(away->id)) return true;
    // The server's grace, bounded: a countdown of an hour would only mislead.
    const float seconds = static_cast<float>(std::min<uint32_t>(away->graceSeconds, 600));
    const std::string id = away->id;
    Room([id, seconds](RoomListener& l) { l.OnPeerAway(id, seconds); });
    return true;
  }
  if (const auto* back = std::get_if<wire::PeerBack>(&message)) {
    if (!inRoom_ || !IsOtherParticipant(back->id)) return true;
    const std::string id = back->id;
    Room([id](RoomListener& l) { l.OnPeerBack(id); });
    return true;
  }
  if (const auto* m = std::get_if<wire::MessageReceived>(&message)) {
    // Only from another participant of this room, and no larger than the relay allows.
    const bool known = IsOtherParticipant(m->senderId);
    if (!inRoom_ || !known || m->data.size() > wire::kMaxRoomMessageBytes) return true;
    if (m->reliable && m->seq != 0) {
      // Sent again after a resume: applied once.
      if (m->seq <= roomReceived_) return true;
      roomReceived_ = m->seq;
    }
    Room([m](RoomListener& l) { l.OnMessageReceived(m->reliable, m->senderId, m->data); });
    return true;
  }
  if (const auto* r = std::get_if<wire::MatchResult>(&message)) {
    const bool ours = !lastRoomId_.empty() && r->roomId == lastRoomId_;
    const uint32_t most = protocol::kMaxScore;
    if (ours && protocol::IsPlayerId(r->winnerId) &&
        PlainToken(r->statement, protocol::kMaxTokenLength) && r->winnerScore <= most &&
        r->loserScore <= most) {
      result_ = {r->winnerId, static_cast<int>(r->winnerScore), static_cast<int>(r->loserScore),
                 r->statement};
    }
    return true;
  }
  if (const auto* arrived = std::get_if<wire::InvitationArrived>(&message)) {
    const wire::InvitationInfo& info = arrived->invitation;
    if (!signedIn_ || !PlainToken(info.id, 128) || !protocol::IsPlayerId(info.inviterId) ||
        !ValidName(info.inviterName))
      return true;
    Invitation inv{info.id, info.inviterId, info.inviterName, info.variant};
    ++delivered_;
    if (invitations_) invitations_->OnGetInvite(inv, false);
    if (screens_) {
      screens_->ShowNotice(Text("Invitation from ", "Приглашение от ") + inv.inviterName,
                           [this, inv] {
                             if (invitations_) invitations_->OnGetInvite(inv, true);
                           });
    }
    return true;
  }
  return false;
}

// The player hears why an invitation came to nothing, in a notice that outlasts the return to
// the menu that a failed room brings.
void EnetGameServices::TellRoomFailure(wire::RoomFailure failure) {
  if (!screens_) return;
  const std::string who = invitedName_.empty() ? "?" : invitedName_;
  std::string text;
  switch (failure) {
    case wire::RoomFailure::Declined:
      text = Text("", "Приглашение отклонено: ") + who + Text(" declined the invitation", "");
      break;
    case wire::RoomFailure::Expired:
      text = Text("No answer from ", "Нет ответа от ") + who +
             Text(": the invitation expired", ": приглашение истекло");
      break;
    case wire::RoomFailure::NotOnline:
      text = who + Text(" is not online", " сейчас не в сети");
      break;
    case wire::RoomFailure::TooManyInvitations:
      text = who + Text(" has too many invitations", ": слишком много приглашений");
      break;
    case wire::RoomFailure::InvitationGone:
      text = Text("This invitation has expired", "Это приглашение уже недействительно");
      break;
    case wire::RoomFailure::None:
      return;
  }
  screens_->ShowNotice(text, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Sign-in

bool EnetGameServices::AcceptSignedIn(const wire::SignedIn& s) {
  if (!ValidPlayer(s.player) || s.player.displayName.empty() || !PlainToken(s.sessionToken, 512) ||
      s.identityToken.size() > wire::kMaxTextBytes) {
    Note("sign-in answer refused: malformed");
    return false;
  }
  signedIn_ = true;
  holdSeconds_ = s.holdSeconds;
  self_ = {s.player.id, s.player.displayName, true};
  token_ = s.sessionToken;
  identity_ = s.identityToken;
  ScheduleIdentityRenewal(s.identityExpiresAt);
  // Each token resumes once. The server is told the new one is kept only once it is on disk:
  // until then the one before stays good, so a run that dies in between comes back with it.
  if (prefs_) {
    prefs_->SetString(kServicesTokenKey, token_);
    if (Error failed = prefs_->Flush()) {
      Note("the session token could not be stored: " + failed.message);
      return true;
    }
  }
  Send(wire::KeepSession{}, nullptr);
  return true;
}

void EnetGameServices::ScheduleIdentityRenewal(int64_t expiresAt) {
  // At three quarters of its life, so a slow answer still comes before it expires.
  const int64_t left = expiresAt - static_cast<int64_t>(std::time(nullptr));
  identityRenewAt_ = Clock::now() + std::chrono::seconds(std::max<int64_t>(left, 4) * 3 / 4);
  renewingIdentity_ = false;
}

void EnetGameServices::RenewIdentity() {
  renewingIdentity_ = true;
  Send(wire::RenewIdentity{}, [this](const wire::ServerMessage* m) {
    const auto* r = m ? std::get_if<wire::IdentityRenewed>(m) : nullptr;
    if (!signedIn_) return;
    if (!r || r->identityToken.empty() || r->identityToken.size() > wire::kMaxTextBytes) {
      // Tried again a little later; the old statement holds until it expires.
      identityRenewAt_ = Clock::now() + std::chrono::seconds(5);
      renewingIdentity_ = false;
      return;
    }
    identity_ = r->identityToken;
    ScheduleIdentityRenewal(r->identityExpiresAt);
  });
}

void EnetGameServices::ForgetSession() {
  signedIn_ = false;
  token_.clear();
  identity_.clear();
  self_ = {};
  graceUntil_.reset();
  if (prefs_) prefs_->DeleteKey(kServicesTokenKey);
}

void EnetGameServices::FinishAuth(bool ok) {
  authRunning_ = false;
  auto waiting = std::move(authDone_);
  authDone_.clear();
  for (auto& done : waiting)
    Post([done = std::move(done), ok] {
      if (done) done(ok);
    });
}

void EnetGameServices::Authenticate(std::function<void(bool)> done) {
  if (signedIn_) {
    Post([done = std::move(done)] {
      if (done) done(true);
    });
    return;
  }
  authDone_.push_back(std::move(done));
  if (authRunning_) return;
  authRunning_ = true;
  if (!token_.empty()) {
    // The stored session's answer carries on from here (see OnLinkUp).
    if (link_ == Link::Down) Connect();
    if (link_ != Link::Up || resumeRequest_) {
      authOnResume_ = true;
      return;
    }
  }
  if (!config_.signInName.empty()) {
    SignInWith(config_.signInName, config_.password, wire::SignInMode::Either, false);
  } else if (screens_) {
    // Only a server that answers gets a sign-in screen; any answer will do.
    Send(wire::ListOnline{}, [this](const wire::ServerMessage* m) {
      if (!m) return FinishAuth(false);
      AskOnScreen(std::exchange(screenReason_, std::string()));
    });
  } else {
    FinishAuth(false);
  }
}

void EnetGameServices::AskOnScreen(const std::string& reason) {
  screens_->ShowSignIn(
      reason,
      [this](const std::string& name, const std::string& password, bool newAccount) {
        screens_->ShowSignInBusy();
        SignInWith(name, password,
                   newAccount ? wire::SignInMode::NewAccount : wire::SignInMode::Existing, true);
      },
      [this] { FinishAuth(false); });
}

void EnetGameServices::SignInWith(const std::string& name, const std::string& password,
                                  wire::SignInMode mode, bool fromScreen) {
  Send(wire::SignIn{name, password, mode}, [this, fromScreen](const wire::ServerMessage* m) {
    if (const auto* s = m ? std::get_if<wire::SignedIn>(m) : nullptr; s && AcceptSignedIn(*s)) {
      if (fromScreen) screens_->Close();
      return FinishAuth(true);
    }
    if (const auto* r = m ? std::get_if<wire::SignInRefused>(m) : nullptr) {
      Note("sign-in refused: " + Printable(r->text));
      if (fromScreen) return AskOnScreen(RefusalText(*r));
    }
    if (fromScreen) screens_->Close();
    FinishAuth(false);
  });
}

void EnetGameServices::SignOut() {
  if (!signedIn_) return;
  if (link_ == Link::Up) SendUnanswered(wire::SignOut{}, true);
  ClearRoom();
  ForgetSession();
}

// ---------------------------------------------------------------------------------------------
// Rooms

void EnetGameServices::ClearRoom() {
  DropRelay(false);
  ticket_.clear();
  earlyPeers_.clear();
  inRoom_ = false;
  roomRequested_ = false;
  roomId_.clear();
  participants_.clear();
  roomSent_ = roomReceived_ = 0;
  roomWindow_.clear();
}

void EnetGameServices::FailRoomLater() {
  Post([this] { Room([](RoomListener& l) { l.OnRoomConnected(false); }); });
}

void EnetGameServices::RoomRequest(const wire::ClientMessage& message) {
  if (!signedIn_) return FailRoomLater();
  ClearRoom();
  roomRequested_ = true;
  Send(
      message,
      [this](const wire::ServerMessage* m) {
        // Room events are handled as events; only a refusal or a lost link ends up here.
        if (m) {
          if (const auto* e = std::get_if<wire::Error>(m)) Note("room refused: " + Printable(e->text));
        }
        if (!roomRequested_) return;
        roomRequested_ = false;
        Room([](RoomListener& l) { l.OnRoomConnected(false); });
      },
      false);
}

void EnetGameServices::CreateQuickGame(int, int, uint32_t variant) {
  RoomRequest(wire::QuickMatch{variant});
}

void EnetGameServices::CreateWithInvitationScreen(int, int, uint32_t variant) {
  if (!signedIn_) return FailRoomLater();
  Send(wire::ListOnline{}, [this, variant](const wire::ServerMessage* m) {
    const auto* online = m ? std::get_if<wire::OnlinePlayers>(m) : nullptr;
    if (!online) return Room([](RoomListener& l) { l.OnRoomConnected(false); });
    std::vector<std::string> names;
    for (const auto& p : online->players)
      if (ValidPlayer(p) && !p.displayName.empty() && p.id != self_.id &&
          names.size() < wire::kMaxListItems)
        names.push_back(p.displayName);
    auto invite = [this, variant](const std::string& name) {
      invitedName_ = name;
      RoomRequest(wire::Invite{name, variant});
    };
    if (!screens_) {
      if (names.empty()) return Room([](RoomListener& l) { l.OnRoomConnected(false); });
      return invite(names.front());
    }
    screens_->ShowInvitePicker(names, invite, [this] { FailRoomLater(); });
  });
}

void EnetGameServices::AcceptFromInbox() {
  if (!signedIn_) return FailRoomLater();
  Send(wire::ListInbox{}, [this](const wire::ServerMessage* m) {
    const auto* inbox = m ? std::get_if<wire::InboxList>(m) : nullptr;
    if (!inbox) return Room([](RoomListener& l) { l.OnRoomConnected(false); });
    std::vector<Invitation> invitations;
    for (const auto& i : inbox->invitations)
      if (PlainToken(i.id, 128) && protocol::IsPlayerId(i.inviterId) && ValidName(i.inviterName))
        invitations.push_back({i.id, i.inviterId, i.inviterName, i.variant});
    auto accept = [this](const std::string& id) { AcceptInvitation(id); };
    if (!screens_) {
      if (invitations.empty()) return Room([](RoomListener& l) { l.OnRoomConnected(false); });
      return accept(invitations.front().id);
    }
    screens_->ShowInbox(
        invitations, accept,
        [this](const std::string& id) {
          Send(wire::DeclineInvitation{id}, nullptr);
        },
        [this] { FailRoomLater(); });
  });
}

void EnetGameServices::AcceptInvitation(const std::string& invitationId) {
  if (!PlainToken(invitationId, 128)) return FailRoomLater();
  RoomRequest(wire::AcceptInvitation{invitationId});
}

void EnetGameServices::LeaveRoom() {
  if (!inRoom_ && !roomRequested_) return;
  if (RelayRoom()) {
    // The relay hears of it (the other player gets the match); its link goes with the room.
    if (relay_.joined)
      SendOnRelay(true, wire::WriteClientPacket(NextRequestId(), wire::LeaveRoom{}));
    ClearRoom();
    Post([this] { Room([](RoomListener& l) { l.OnLeftRoom(); }); });
    return;
  }
  ClearRoom();
  if (link_ == Link::Up) {
    Send(wire::LeaveRoom{}, nullptr);
  } else {
    Post([this] { Room([](RoomListener& l) { l.OnLeftRoom(); }); });
  }
}

bool EnetGameServices::IsRoomConnected() const {
  return signedIn_ && inRoom_ && (RelayRoom() ? relay_.joined : Ready());
}

bool EnetGameServices::Stalled() const {
  if (link_ != Link::Up || !peer_) return false;
  const auto stallMs = static_cast<uint32_t>(std::min(1.5, config_.peerTimeoutSeconds / 2) * 1000);
  return ENET_TIME_DIFFERENCE(enet_time_get(), peer_->lastReceiveTime) > stallMs;
}

bool EnetGameServices::IsReconnecting() const {
  if (!signedIn_ || !inRoom_) return false;
  // Until the relay has taken this player in (first, or again after it went), and while it has
  // not answered a few pings: what the other side sends meanwhile may be lost with it.
  if (RelayRoom())
    return !relay_.joined ||
           ENET_TIME_DIFFERENCE(enet_time_get(), relay_.peer->lastReceiveTime) > kRelayStallMs;
  return (graceUntil_.has_value() && !Ready()) || Stalled();
}

std::vector<Participant> EnetGameServices::Participants() const {
  return inRoom_ ? participants_ : std::vector<Participant>{};
}

Participant EnetGameServices::Self() const { return signedIn_ ? self_ : Participant{}; }

void EnetGameServices::SendMessageToAll(bool reliable, const std::vector<uint8_t>& data) {
  if (!(IsRoomConnected() || IsReconnecting()) || data.size() > roomMessageLimit_) return;
  if (RelayRoom()) {
    if (!reliable) {
      if (relay_.joined) SendOnRelay(false, wire::WriteClientPacket(0, wire::SendToRoom{false, data}));
      return;
    }
  } else if (!reliable) {
    if (Ready()) SendUnanswered(wire::SendToRoom{false, data}, false);
    return;
  }
  // Numbered and kept a while: a message the link loses in a drop goes again on the resume.
  constexpr size_t kWindowMessages = 512;
  const uint32_t seq = ++roomSent_;
  roomWindow_.emplace_back(seq, data);
  if (roomWindow_.size() > kWindowMessages) roomWindow_.pop_front();
  if (RelayRoom()) {
    // Not joined: it goes with the rest of the window once the relay has this player again.
    if (relay_.joined)
      SendOnRelay(true, wire::WriteClientPacket(NextRequestId(), wire::SendToRoom{true, data, seq}));
    return;
  }
  if (Ready()) SendUnanswered(wire::SendToRoom{true, data, seq}, true);
}

// ---------------------------------------------------------------------------------------------
// Saved games, counters and views

void EnetGameServices::Open(const std::string& name,
                            std::function<void(SavedGameStatus, SavedGameMeta)> done) {
  if (!signedIn_) {
    return Post([done = std::move(done)] {
      if (done) done(SavedGameStatus::NotSignedIn, {});
    });
  }
  Send(wire::OpenSavedGame{name}, [this, name, done = std::move(done)](const wire::ServerMessage* m) {
    const wire::SavedGameAnswer* a = nullptr;
    SavedGameStatus status = SavedGameStatusOf(m, a);
    SavedGameMeta meta;
    if (status == SavedGameStatus::Success) {
      meta = MetaOf(a->meta);
      if (meta.name != name) status = SavedGameStatus::Error, meta = {};
    }
    Post([done, status, meta] {
      if (done) done(status, meta);
    });
  });
}

void EnetGameServices::Read(const SavedGameMeta& meta,
                            std::function<void(SavedGameStatus, std::vector<uint8_t>)> done) {
  if (!signedIn_ || !meta.valid) {
    SavedGameStatus status = signedIn_ ? SavedGameStatus::Error : SavedGameStatus::NotSignedIn;
    return Post([done = std::move(done), status] {
      if (done) done(status, {});
    });
  }
  Send(wire::ReadSavedGame{meta.name}, [this, done = std::move(done)](const wire::ServerMessage* m) {
    const wire::SavedGameAnswer* a = nullptr;
    const SavedGameStatus status = SavedGameStatusOf(m, a);
    std::vector<uint8_t> data;
    if (status == SavedGameStatus::Success) data = a->data;
    Post([done, status, data = std::move(data)]() mutable {
      if (done) done(status, std::move(data));
    });
  });
}

void EnetGameServices::Commit(const SavedGameMeta& meta, const std::vector<uint8_t>& data,
                              const std::string& description, double playedSeconds,
                              std::function<void(SavedGameStatus, SavedGameMeta)> done) {
  if (!signedIn_ || !meta.valid || data.size() > wire::kMaxDataBytes ||
      description.size() > wire::kMaxTextBytes || !std::isfinite(playedSeconds) ||
      playedSeconds < 0) {
    SavedGameStatus status = signedIn_ ? SavedGameStatus::Error : SavedGameStatus::NotSignedIn;
    return Post([done = std::move(done), status] {
      if (done) done(status, {});
    });
  }
  wire::CommitSavedGame commit{meta.name, meta.version, description, playedSeconds, data};
  Send(commit, [this, done = std::move(done)](const wire::ServerMessage* m) {
    const wire::SavedGameAnswer* a = nullptr;
    SavedGameStatus status = SavedGameStatusOf(m, a);
    SavedGameMeta stored;
    if (status == SavedGameStatus::Success) {
      stored = MetaOf(a->meta);
      if (a->conflict == wire::ConflictOutcome::KeptStored) status = SavedGameStatus::Conflict;
    }
    Post([done, status, stored] {
      if (done) done(status, stored);
    });
  });
}

void EnetGameServices::Delete(const SavedGameMeta& meta, std::function<void(SavedGameStatus)> done) {
  if (!signedIn_) {
    return Post([done = std::move(done)] {
      if (done) done(SavedGameStatus::NotSignedIn);
    });
  }
  Send(wire::DeleteSavedGame{meta.name}, [this, done = std::move(done)](const wire::ServerMessage* m) {
    const wire::SavedGameAnswer* a = nullptr;
    const SavedGameStatus status = m && std::holds_alternative<wire::Done>(*m)
                                       ? SavedGameStatus::Success
                                       : SavedGameStatusOf(m, a);
    Post([done, status] {
      if (done) done(status);
    });
  });
}

void EnetGameServices::IncrementEvent(const std::string& eventId, uint32_t steps) {
  if (!signedIn_ || eventId.empty() || eventId.size() > wire::kMaxEventIdBytes || steps == 0)
    return;
  SendUnanswered(wire::IncrementEvent{eventId, steps}, true);
}

void EnetGameServices::ShowAchievements() {
  if (!signedIn_) return;
  Send(wire::GetAchievements{}, [this](const wire::ServerMessage* m) {
    const auto* a = m ? std::get_if<wire::Achievements>(m) : nullptr;
    if (!a || !screens_) return;
    screens_->ShowAchievements(AchievementViewsOf(a->achievements));
  });
}

void EnetGameServices::FetchRankedLog(
    const std::string& roomId,
    std::function<void(const RankedMatchLog* log, const std::string& why)> done) {
  if (!signedIn_) return done(nullptr, "not signed in");
  auto got = std::make_shared<RankedMatchLog>();
  got->roomId = roomId;
  // One part after another; each answer asks for the next from where it ends.
  auto next = std::make_shared<std::function<void()>>();
  *next = [this, got, next, done] {
    Send(wire::FetchRankedLog{got->roomId, static_cast<uint32_t>(got->log.size())},
         [this, got, next, done](const wire::ServerMessage* m) {
           const auto* part = m ? std::get_if<wire::RankedLogPart>(m) : nullptr;
           if (!part) {
             const auto* error = m ? std::get_if<wire::Error>(m) : nullptr;
             *next = nullptr;
             return done(nullptr, error ? error->text : "no answer from the game services");
           }
           // A bounded log that grows with each part as it said it would.
           constexpr size_t kMaxLog = 4u << 20;
           if (part->roomId != got->roomId || part->offset != got->log.size() ||
               part->total > kMaxLog || got->log.size() + part->data.size() > part->total ||
               (part->data.empty() && got->log.size() < part->total)) {
             *next = nullptr;
             return done(nullptr, "the game services sent a log that does not add up");
           }
           got->log.insert(got->log.end(), part->data.begin(), part->data.end());
           if (got->log.size() < part->total) return (*next)();
           *next = nullptr;
           got->winnerId = part->winnerId;
           got->loserId = part->loserId;
           got->winnerScore = static_cast<int>(std::min<uint32_t>(part->winnerScore, 1000));
           got->loserScore = static_cast<int>(std::min<uint32_t>(part->loserScore, 1000));
           got->finishedAt = part->finishedAt;
           got->statement = part->statement;
           // The log is the one its result was judged from, and the result is these services'.
           auto claim = frontKey_ ? protocol::VerifyMatchResult(got->statement, *frontKey_)
                                  : std::nullopt;
           if (!claim || claim->roomId != got->roomId)
             return done(nullptr, "the match's result is not signed by these game services");
           if (protocol::Sha256Hex(got->log) != claim->logHash)
             return done(nullptr, "the log is not the one the match's result was judged from");
           done(got.get(), {});
         });
  };
  (*next)();
}

void EnetGameServices::ShowLeaderboard() {
  if (!signedIn_) return;
  Send(wire::GetTopList{}, [this](const wire::ServerMessage* m) {
    const auto* t = m ? std::get_if<wire::TopList>(m) : nullptr;
    if (!t || !screens_) return;
    std::vector<TopListEntry> entries;
    for (const auto& e : t->entries) {
      if (!ValidName(e.player.displayName)) continue;
      TopListEntry entry;
      entry.position = static_cast<int>(std::min<uint32_t>(e.rank, 1u << 30));
      entry.displayName = e.player.displayName;
      entry.coins = e.coinsWon;
      entry.isSelf = e.player.id == self_.id;
      entries.push_back(std::move(entry));
    }
    screens_->ShowTopList(entries);
  });
}

// ---------------------------------------------------------------------------------------------
// A room's relay

bool EnetGameServices::NextServer() {
  if (config_.servers.size() < 2) return false;
  if (++serversTried_ >= config_.servers.size()) {
    // Each has been tried once: the next attempt (a reconnection, a request) starts the round
    // again from the next one.
    serversTried_ = 0;
    server_ = (server_ + 1) % config_.servers.size();
    config_.host = config_.servers[server_].first;
    config_.port = config_.servers[server_].second;
    return false;
  }
  server_ = (server_ + 1) % config_.servers.size();
  config_.host = config_.servers[server_].first;
  config_.port = config_.servers[server_].second;
  Note("trying the next front end, " + config_.host + ":" + std::to_string(config_.port));
  return true;
}

void EnetGameServices::ConnectRelay(const std::string& address) {
  // A room being looked for stays looked for (its grace runs on) until this relay takes it.
  CloseRelayLink(false);
  const size_t colon = address.rfind(':');
  unsigned port = 0;
  if (colon != std::string::npos && colon > 0) {
    for (size_t i = colon + 1; i < address.size() && port <= 65535; ++i)
      port = std::isdigit(static_cast<unsigned char>(address[i])) ? port * 10 + (address[i] - '0')
                                                                  : 65536;
  }
  std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  ENetAddress to;
  if (!host_) host_ = enet_host_create(nullptr, 4, wire::kChannelCount, 0, 0);
  if (port == 0 || port > 65535 || !host_ || !ResolveAddress(host, static_cast<uint16_t>(port), to)) {
    Note("cannot reach the relay " + Printable(address));
    return DropRelay(true);
  }
  relay_.address = address;
  relay_.host = host;
  relay_.port = static_cast<uint16_t>(port);
  relay_.peer = enet_host_connect(host_, &to, wire::kChannelCount, 0);
  if (!relay_.peer) return DropRelay(true);
  // A relay that dies is noticed within a second: ours pings it four times a second.
  enet_peer_ping_interval(relay_.peer, 250);
  enet_peer_timeout(relay_.peer, 32, 1000, 2000);
  relay_.link = Link::Connecting;
  relay_.deadline = After(std::min(config_.connectSeconds, 1.0));
}

void EnetGameServices::CloseRelayLink(bool gently) {
  if (relay_.peer) {
    if (gently) enet_peer_disconnect_later(relay_.peer, 0);
    else enet_peer_reset(relay_.peer);
  }
  relay_.peer = nullptr;
  relay_.address.clear();
  relay_.link = Link::Down;
  relay_.handshake.reset();
  relay_.session.reset();
  relay_.joinRequest = 0;
  relay_.joined = false;
}

void EnetGameServices::DropRelay(bool lost) {
  if (lost && !relay_.address.empty()) {
    givenUpRelay_ = relay_.address;
    givenUpAt_ = Clock::now();
  }
  CloseRelayLink(!lost);
  if (!lost) {
    relayLost_ = false;
    relayGraceUntil_.reset();
    return;
  }
  if (!RelayRoom() || !inRoom_) return;
  relayLost_ = true;
  // The relay keeps a seat for the grace after its last word, and a new relay for as long.
  if (!relayGraceUntil_)
    relayGraceUntil_ = After(holdSeconds_ > 0 ? std::min<uint32_t>(holdSeconds_, 600)
                                              : config_.graceSeconds);
  relayRetryAt_ = Clock::now();
}

bool EnetGameServices::SendOnRelay(bool reliable, const wire::Bytes& bytes) {
  if (relay_.link != Link::Up || !relay_.session || !relay_.peer) return false;
  wire::Bytes sealed =
      relay_.session->Seal(reliable ? wire::kChannelReliable : wire::kChannelUnreliable, bytes);
  const bool sent = !sealed.empty() && SendPacket(relay_.peer, reliable, sealed);
  // Out now rather than at the next frame's poll.
  if (sent) enet_host_flush(host_);
  return sent;
}

void EnetGameServices::OnRelayEvent(const ENetEvent& event) {
  if (event.type == ENET_EVENT_TYPE_CONNECT) {
    if (relay_.link != Link::Connecting) return;
    relay_.handshake.emplace();
    relay_.link = Link::Handshaking;
    if (!SendPacket(relay_.peer, true, relay_.handshake->Hello()))
      Note("the handshake could not be sent to the relay");
    return;
  }
  if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
    Note("the relay's connection is lost");
    relay_.peer = nullptr;  // ENet has let it go
    DropRelay(true);
    return;
  }
  if (event.type != ENET_EVENT_TYPE_RECEIVE) return;
  const std::span<const uint8_t> bytes(event.packet->data, event.packet->dataLength);
  std::optional<wire::Bytes> opened;
  if (relay_.link == Link::Handshaking) {
    const bool handshake = protocol::link::IsHandshakePacket(bytes);
    // The relay must sign with the key the front end showed: the deployment's one key.
    auto outcome = handshake ? relay_.handshake->Finish(bytes, frontKey_ ? frontKey_ : PinnedKey())
                             : protocol::link::ClientHandshake::Outcome{};
    enet_packet_destroy(event.packet);
    if (!handshake || !outcome.ok()) {
      Note(handshake ? std::string("the relay's handshake is refused: ") +
                           protocol::link::HandshakeErrorName(outcome.error)
                     : "the relay refused the link");
      DropRelay(true);
      return;
    }
    relay_.handshake.reset();
    relay_.session = std::move(outcome.session);
    relay_.link = Link::Up;
    relay_.joinRequest = NextRequestId();
    if (!SendOnRelay(true, wire::WriteClientPacket(relay_.joinRequest,
                                                   wire::JoinRoom{roomId_, ticket_, roomReceived_})))
      DropRelay(true);
    return;
  }
  if (relay_.link == Link::Up && relay_.session) opened = relay_.session->Open(event.channelID, bytes);
  enet_packet_destroy(event.packet);
  if (relay_.link != Link::Up) return;
  if (!opened) {
    if (event.channelID != wire::kChannelReliable) return;
    Note("a packet from the relay fails its seal");
    DropRelay(true);
    return;
  }
  auto read = wire::ReadServerPacket(*opened);
  if (!read.ok()) {
    Note(std::string("bad packet from the relay: ") + wire::ReadErrorName(read.error));
    return;
  }
  if (relay_.joinRequest != 0 && read.packet.requestId == relay_.joinRequest) {
    relay_.joinRequest = 0;
    return OnRelayJoined(read.packet.message);
  }
  // A relay knows rooms only: its errors say nothing of the session.
  if (const auto* e = std::get_if<wire::Error>(&read.packet.message))
    return Note("the relay says: " + Printable(e->text));
  Handle(read.packet.requestId, read.packet.message);
}

void EnetGameServices::OnRelayJoined(const wire::ServerMessage& m) {
  const auto* joined = std::get_if<wire::RoomJoined>(&m);
  if (!joined || joined->roomId != roomId_) {
    const auto* e = std::get_if<wire::Error>(&m);
    return EndRoom("the relay refused the room: " + (e ? Printable(e->text) : std::string("?")));
  }
  relay_.joined = true;
  if (relayGraceUntil_) Note("back in the room at the relay " + relay_.host + ":" + std::to_string(relay_.port));
  relayLost_ = false;
  relayGraceUntil_.reset();
  // What the relay does not have yet (all of it, on a relay that took the room over) goes again.
  for (const auto& [seq, data] : roomWindow_)
    if (seq > joined->roomRelayed)
      SendOnRelay(true, wire::WriteClientPacket(NextRequestId(), wire::SendToRoom{true, data, seq}));
}

void EnetGameServices::LocateRelay() {
  if (locating_ || !signedIn_) return;
  locating_ = true;
  Send(wire::LocateRoom{roomId_, ticket_}, [this, roomId = roomId_](const wire::ServerMessage* m) {
    locating_ = false;
    if (!RelayRoom() || roomId != roomId_ || !relayLost_) return;
    const auto* placed = m ? std::get_if<wire::RoomPlaced>(m) : nullptr;
    if (placed && placed->roomId == roomId && PlainToken(placed->relayAddress, 255)) {
      if (placed->relayAddress == givenUpRelay_ && Clock::now() - givenUpAt_ < kGivenUpRelayHold) {
        relayRetryAt_ = Clock::now() + kGivenUpRelayAskAgain;
        return;
      }
      Note("the room is at the relay " + placed->relayAddress);
      ConnectRelay(placed->relayAddress);
      return;
    }
    const auto* e = m ? std::get_if<wire::Error>(m) : nullptr;
    if (e && e->kind == wire::ErrorKind::NotInRoom) return EndRoom("the room's ticket is refused");
    Note(e ? "no relay for the room yet: " + Printable(e->text) : "no answer about the room's relay");
    // No relay live, or no answer: asked again shortly, while the room's grace lasts.
    relayRetryAt_ = Clock::now() + std::chrono::milliseconds(250);
  });
}

void EnetGameServices::ExpireRelay(Clock::time_point now) {
  if (!RelayRoom() || !inRoom_) return;
  if (relay_.peer && relay_.link != Link::Up && now >= relay_.deadline) {
    Note("no answer from the relay " + relay_.host + ":" + std::to_string(relay_.port));
    DropRelay(true);
  } else if (relay_.peer && relay_.link == Link::Up &&
             ENET_TIME_DIFFERENCE(enet_time_get(), relay_.peer->lastReceiveTime) > kRelaySilentMs) {
    // Its pings go unanswered: a relay that died, or a link that went dark.
    Note("the relay is silent");
    DropRelay(true);
  }
  if (!relayLost_) return;
  if (relayGraceUntil_ && now >= *relayGraceUntil_)
    return EndRoom("no relay took the room back within its grace");
  if (!relay_.peer && !locating_ && now >= relayRetryAt_) LocateRelay();
}

void EnetGameServices::EndRoom(const std::string& why) {
  Note(why);
  const bool connected = inRoom_;
  ClearRoom();
  if (connected) Room([](RoomListener& l) { l.OnLeftRoom(); });
}

// ---------------------------------------------------------------------------------------------
// Tests

void EnetGameServices::DropConnectionForTest(bool stayDown) {
  holdReconnect_ = stayDown;
  if (!peer_) return;
  enet_peer_disconnect_now(peer_, 0);
  enet_host_flush(host_);
  OnLinkDown();
}

std::string EnetGameServices::RelayAddressForTest() const {
  return relay_.joined ? relay_.host + ":" + std::to_string(relay_.port) : std::string();
}

void EnetGameServices::RestoreConnectionForTest() {
  holdReconnect_ = false;
  if (link_ == Link::Down && (!token_.empty() || !requests_.empty())) Connect();
}

// ---------------------------------------------------------------------------------------------

std::vector<AchievementView> AchievementViewsOf(
    const std::vector<wire::AchievementInfo>& achievements) {
  std::vector<AchievementView> views;
  for (const auto& i : achievements) {
    AchievementView v;
    v.id = i.id;
    v.nameEn = i.nameEn;
    v.nameRu = i.nameRu;
    v.descriptionEn = i.descriptionEn;
    v.descriptionRu = i.descriptionRu;
    v.goal = std::max<uint64_t>(i.target, 1);
    v.progress = std::min(i.progress, v.goal);
    v.unlocked = i.unlocked;
    views.push_back(std::move(v));
  }
  return views;
}

bool IsTwangServicesServer(const std::string& host, uint16_t port, double waitSeconds) {
  InitEnet();
  ENetHost* probe = enet_host_create(nullptr, 1, wire::kChannelCount, 0, 0);
  if (!probe) return false;
  ENetAddress address;
  bool answered = false;
  ENetPeer* peer = nullptr;
  protocol::link::ClientHandshake hello;
  if (ResolveAddress(host, port, address)) peer = enet_host_connect(probe, &address, wire::kChannelCount, 0);
  auto until = After(waitSeconds);
  while (peer && !answered && Clock::now() < until) {
    ENetEvent event;
    if (enet_host_service(probe, &event, 10) <= 0) continue;
    if (event.type == ENET_EVENT_TYPE_CONNECT) {
      if (!SendPacket(peer, true, hello.Hello())) break;
    } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      // Any key will do here: the game's client checks the key when it connects.
      answered = hello.Finish({event.packet->data, event.packet->dataLength}, std::nullopt).ok();
      enet_packet_destroy(event.packet);
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      break;
    }
  }
  if (peer) enet_peer_disconnect_now(peer, 0);
  enet_host_flush(probe);
  enet_host_destroy(probe);
  return answered;
}

}  // namespace twang
