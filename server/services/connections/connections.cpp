/*
 * Runs the ENet host on the network thread: Serve turns ENet's events into connections, handshakes
 * and requests, then runs what the workers have finished. A packet passes the rate bucket, then
 * the handshake or the seal, then the reader, before it reaches events_; answers are encoded,
 * sealed and queued on the peer. Store work moves from a connection's own queue to the pool one
 * piece at a time, and its result comes back through finished_, guarded by finishedMutex_. Work
 * carries a connection's id, not its pointer, since the connection may be gone when it ends.
 * Listen must succeed before Serve or Flush.
 */
#include "server/services/connections/connections.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <algorithm>

namespace twang::services {

namespace w = protocol::wire;

namespace {

// Requests of one connection waiting for the database or a password hash.
constexpr size_t kMaxWaitingWork = 64;
constexpr int kSocketBufferBytes = 4 << 20;

// The data pointer holds the id itself, put there by OnConnect, and is not to be dereferenced. Ids
// start at 1 and are not reused, so a late result cannot reach a newer connection on the same peer
// slot.
uint64_t IdOf(const ENetPeer* peer) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(peer->data));
}

void SendRaw(ENetPeer* peer, const w::Bytes& bytes, bool reliable) {
  // ENet copies the bytes here, so the caller may reuse its buffer at once. Once queued the packet
  // belongs to ENet; only when the send fails must it be destroyed here.
  ENetPacket* packet =
      enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (!packet) return;
  if (enet_peer_send(peer, reliable ? w::kChannelReliable : w::kChannelUnreliable, packet) != 0)
    enet_packet_destroy(packet);
}

}  // namespace

bool TokenBucket::Take(double rate, double burst, Clock::time_point now) {
  // Refills for the time since the last call, refused calls included, and caps at the burst. At 10
  // a second, 0.5 tokens and 100 ms later make 1.5: one is taken and 0.5 stays.
  tokens = std::min(burst, tokens + rate * std::chrono::duration<double>(now - last).count());
  last = now;
  if (tokens < 1) return false;
  tokens -= 1;
  return true;
}

Connections::Connections(const ServicesSettings& settings, const protocol::KeyPair& keys,
                         ConnectionEvents& events)
    : settings_(settings), keys_(keys), events_(events) {}

void Connections::SendOn(Connection& c, const w::Bytes& bytes, bool reliable) {
  if (!c.link) return SendRaw(c.peer, bytes, reliable);
  const uint8_t channel = reliable ? w::kChannelReliable : w::kChannelUnreliable;
  if (!c.link->SealInto(channel, bytes, sealed_)) {
    // The channel's counters are spent: nothing more may be sent on this link.
    enet_peer_disconnect_later(c.peer, 0);
    c.closing = true;
    return;
  }
  SendRaw(c.peer, sealed_, reliable);
}

Connections::~Connections() { Close(); }

Result<uint16_t> Connections::Listen() {
  if (enet_initialize() != 0) return Error{ErrorKind::Internal, "ENet could not start"};
  ENetAddress address{};
  if (enet_address_set_host_ip(&address, settings_.host.c_str()) != 0)
    return Error{ErrorKind::BadInput, "not an IP address: " + settings_.host};
  address.port = settings_.port;
  // 4095 is the most peers ENet's protocol can number; a larger count would make the host fail to
  // open. The two zeros leave bandwidth unlimited.
  host_ = enet_host_create(&address, std::min<size_t>(settings_.limits.maxConnections, 4095),
                           w::kChannelCount, 0, 0);
  if (!host_)
    return Error{ErrorKind::Unavailable,
                 "cannot listen on " + settings_.host + ":" + std::to_string(settings_.port)};
  // ENet would otherwise reassemble packets of up to 32 MiB per peer; the reader refuses
  // anything over kMaxPacketBytes anyway, so a little above that is all a peer may send.
  host_->maximumPacketSize = w::kMaxPacketBytes + 4096;
  host_->maximumWaitingData = 4 * w::kMaxPacketBytes;
  // A deeper socket queue than the system's default (about 200 KB, a few hundred datagrams)
  // rides out a few milliseconds without the network thread, as when its core is taken, where
  // the default would drop what came meanwhile. The system caps it at its own maximum.
  enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, kSocketBufferBytes);
  enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, kSocketBufferBytes);
  // Asks the socket for its port, since with port 0 in the settings the system picks one.
  ENetAddress bound{};
  enet_socket_get_address(host_->socket, &bound);
  // Started last, so that a failed bind leaves no threads behind.
  pool_.Start(std::max<size_t>(1, settings_.workerThreads));
  return bound.port;
}

// The pool goes first: its jobs write to finished_ and must have ended before the members do. A
// second call finds no threads and no host and does nothing.
void Connections::Close() {
  // Work under way finishes (a write that was begun reaches the disk); its answer is dropped.
  pool_.Shutdown();
  if (!host_) return;
  for (size_t i = 0; i < host_->peerCount; ++i) {
    ENetPeer* peer = &host_->peers[i];
    if (peer->state == ENET_PEER_STATE_CONNECTED) enet_peer_disconnect_now(peer, 0);
  }
  enet_host_destroy(host_);
  host_ = nullptr;
}

void Connections::Serve() {
  ENetEvent event;
  // Waits up to 1 ms for the first event. Later ones are taken from those ENet already holds, and
  // only when these run out is the socket read again, without waiting.
  int rc = enet_host_service(host_, &event, 1);
  // Stops at the pass's bound before taking the next event: one taken and left unhandled would
  // be lost, and a lost reliable packet breaks its link's seal order.
  for (int handled = 0; rc > 0;) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: OnConnect(event.peer); break;
      case ENET_EVENT_TYPE_DISCONNECT: OnDisconnect(event.peer); break;
      case ENET_EVENT_TYPE_RECEIVE:
        OnReceive(event.peer, event.channelID, event.packet);
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_NONE: break;
    }
    if (++handled >= settings_.eventsPerPass) break;
    rc = enet_host_check_events(host_, &event);
    if (rc == 0) rc = enet_host_service(host_, &event, 0);
  }
  RunFinished();
}

void Connections::Flush() { enet_host_flush(host_); }

Connection* Connections::Find(uint64_t connId) {
  auto it = conns_.find(connId);
  return it == conns_.end() ? nullptr : &it->second;
}

void Connections::Send(uint64_t connId, uint32_t requestId, const w::ServerMessage& m,
                       bool reliable) {
  Connection* c = Find(connId);
  if (!c || c->closing) return;
  // Counts refusals sent as answers. Refuse counts its own and goes straight to SendOn, so none is
  // counted twice.
  if (const auto* e = std::get_if<w::Error>(&m)) metrics_.Refused(e->kind);
  else if (const auto* r = std::get_if<w::SignInRefused>(&m)) metrics_.Refused(r->kind);
  w::WriteServerPacket(plain_, requestId, m);
  SendOn(*c, plain_, reliable);
}

uint32_t Connections::SilentMs(uint64_t connId) {
  Connection* c = Find(connId);
  if (!c || !c->peer) return 0;
  // The macro keeps the difference right when ENet's 32-bit millisecond clock wraps round.
  return ENET_TIME_DIFFERENCE(enet_time_get(), c->peer->lastReceiveTime);
}

void Connections::SendPacket(uint64_t connId, const w::Bytes& bytes, bool reliable) {
  if (Connection* c = Find(connId); c && !c->closing) SendOn(*c, bytes, reliable);
}

void Connections::Refuse(uint64_t connId, w::ErrorKind kind, const std::string& text) {
  Connection* c = Find(connId);
  if (!c) return;
  metrics_.Refused(kind);
  SendOn(*c, w::WriteServerPacket(0, w::Error{kind, text}), true);
  // Disconnects only after the queued packets are out, so the client still gets the error. The
  // entry stays in conns_, marked closing, until ENet reports the disconnect.
  enet_peer_disconnect_later(c->peer, 0);
  c->closing = true;
}

void Connections::OnConnect(ENetPeer* peer) {
  const uint64_t id = nextConnId_++;
  peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
  const auto timeout = static_cast<uint32_t>(settings_.peerTimeoutMs);
  enet_peer_timeout(peer, 8, timeout, timeout);
  // A quarter of the timeout, held between 50 and 500 ms, so several pings fit before a silent
  // peer is given up: 1000 gives 250, 10000 gives 500.
  enet_peer_ping_interval(peer, std::max<uint32_t>(50, std::min<uint32_t>(500, timeout / 4)));
  Connection& c = conns_[id];
  c.peer = peer;
  c.ip = peer->address.host;
  c.bucket = {settings_.limits.packetBurst, Clock::now()};
  metrics_.Connected(conns_.size());
  // Counted before the check, so a refused connection counts too until OnDisconnect takes it off
  // again. With a cap of 8, the ninth is refused.
  if (++connsPerIp_[c.ip] > settings_.limits.maxConnectionsPerAddress)
    Refuse(id, w::ErrorKind::Busy, "too many connections from this address");
}

void Connections::OnDisconnect(ENetPeer* peer) {
  const uint64_t id = IdOf(peer);
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  Connection& c = it->second;
  if (auto ip = connsPerIp_.find(c.ip); ip != connsPerIp_.end() && --ip->second == 0)
    connsPerIp_.erase(ip);
  // The handler still gets the live entry; the erase after it also destroys the work that was
  // waiting. Work already on a worker runs on, and its finish must cope with the missing
  // connection.
  events_.OnDropped(id, c);
  conns_.erase(it);
  metrics_.Disconnected(conns_.size());
}

void Connections::OnHandshake(uint64_t connId, Connection& c, std::span<const uint8_t> bytes) {
  namespace link = protocol::link;
  if (link::IsHandshakePacket(bytes)) {
    if (auto version = link::HandshakeVersion(bytes); version != link::kLinkVersion)
      return Refuse(connId, w::ErrorKind::VersionMismatch,
                    "the client's link is version " + std::to_string(*version) +
                        ", this server's version " + std::to_string(link::kLinkVersion));
    auto answer = link::AnswerHello(bytes, keys_);
    if (!answer) return Refuse(connId, w::ErrorKind::BadPacket, "malformed handshake");
    // The answer goes in clear; once the link is set, SendOn seals and OnReceive opens everything
    // that follows.
    SendRaw(c.peer, answer->hello, true);
    c.link.emplace(std::move(answer->session));
    return;
  }
  // A client of the clear protocol: told which version it reached, and nothing else.
  auto read = w::ReadClientPacket(bytes);
  if (read.error == w::ReadError::VersionMismatch)
    return Refuse(connId, w::ErrorKind::VersionMismatch,
                  "the client speaks protocol version " + std::to_string(read.peerVersion) +
                      ", this server version " + std::to_string(w::kProtocolVersion) +
                      " over a sealed link");
  Refuse(connId, w::ErrorKind::BadPacket, "the link must begin with a handshake");
}

void Connections::OnReceive(ENetPeer* peer, uint8_t channel, const ENetPacket* packet) {
  const uint64_t id = IdOf(peer);
  auto it = conns_.find(id);
  if (it == conns_.end() || it->second.closing) return;
  Connection& c = it->second;
  if (!c.bucket.Take(settings_.limits.packetsPerSecond, settings_.limits.packetBurst,
                     Clock::now())) {
    metrics_.DroppedOverRate();
    // Packets over the rate are dropped quietly at first. The count covers the connection's life,
    // not a window: with a burst of 100, the 401st dropped packet ends it.
    if (++c.refused > static_cast<uint64_t>(4 * settings_.limits.packetBurst))
      Refuse(id, w::ErrorKind::RateLimited, "too many packets");
    return;
  }
  const std::span<const uint8_t> bytes(packet->data, packet->dataLength);
  if (!c.link) return OnHandshake(id, c, bytes);
  if (!c.link->OpenInto(channel, bytes, opened_)) {
    // Unreliable traffic may lose a packet to the window; a reliable one out of its seal means
    // the stream is broken or forged.
    if (channel != w::kChannelReliable) return;
    return Refuse(id, w::ErrorKind::BadPacket, "a packet fails its seal");
  }
  auto read = w::ReadClientPacket(opened_);
  if (!read.ok()) {
    if (read.error == w::ReadError::VersionMismatch)
      return Refuse(id, w::ErrorKind::VersionMismatch,
                    "the client speaks protocol version " + std::to_string(read.peerVersion) +
                        ", this server version " + std::to_string(w::kProtocolVersion));
    return Refuse(id, w::ErrorKind::BadPacket,
                  std::string("malformed packet: ") + w::ReadErrorName(read.error));
  }
  events_.OnRequest(id, c, read.packet.requestId, read.packet.message);
}

void Connections::Background(std::function<void()> job) {
  pool_.Post(std::move(job));
}

void Connections::BackgroundWork(Work work) {
  pool_.Post([this, work = std::move(work)] {
    Finish done = work();
    if (!done) return;
    std::lock_guard lock(finishedMutex_);
    finished_.push_back(std::move(done));
  });
}

// The piece being run has already left the queue, so one connection can have 64 waiting and one
// running; a further one is refused.
void Connections::Enqueue(uint64_t connId, Work work) {
  Connection* c = Find(connId);
  if (!c) return;
  if (c->waiting.size() >= kMaxWaitingWork)
    return Refuse(connId, w::ErrorKind::RateLimited, "too many requests waiting");
  c->waiting.push_back(std::move(work));
  Dispatch(connId);
}

void Connections::Dispatch(uint64_t connId) {
  Connection* c = Find(connId);
  if (!c || c->busy || c->waiting.empty()) return;
  c->busy = true;
  Work work = std::move(c->waiting.front());
  c->waiting.pop_front();
  // busy stays set until the finish has run on the network thread, not merely until the worker is
  // done. The next request's work therefore sees all that this one changed. An empty finish is
  // still queued, as it is what clears busy and starts the next.
  pool_.Post([this, connId, work = std::move(work)] {
    Finish done = work();
    std::lock_guard lock(finishedMutex_);
    finished_.push_back([this, connId, done = std::move(done)] {
      if (done) done();
      Connection* again = Find(connId);
      if (!again) return;
      again->busy = false;
      Dispatch(connId);
    });
  });
}

void Connections::RunFinished() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(finishedMutex_);
    // Swapped out so that the finishes run without the lock and workers are not held up. Results
    // that arrive meanwhile wait for the next pass.
    ready.swap(finished_);
  }
  for (auto& f : ready) f();
}

}  // namespace twang::services
