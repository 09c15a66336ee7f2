// A bare client of twang-services for the server's tests: one ENet connection served by a
// thread of its own (so a client that a test is not looking at still answers the server), the
// sealed link's handshake, packets written and read with the services wire, every wait
// bounded. The game's own client lives elsewhere; this one also sends what a hostile client
// would, sealed or not.
#pragma once

#include <enet/enet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "protocol/secure_link.h"
#include "protocol/services_wire.h"

namespace twang::services::test {

namespace w = protocol::wire;
using namespace std::chrono_literals;

class TestClient {
 public:
  // Connects from bindIp (any loopback address) to the server on 127.0.0.1:port and, when
  // `handshake`, opens the sealed link (taking whatever key the server shows) before it returns.
  explicit TestClient(uint16_t port, const char* bindIp = "127.0.0.1", bool handshake = true)
      : handshake_(handshake) {
    enet_initialize();
    ENetAddress local{};
    enet_address_set_host_ip(&local, bindIp);
    local.port = 0;
    host_ = enet_host_create(&local, 1, w::kChannelCount, 0, 0);
    ENetAddress server{};
    enet_address_set_host_ip(&server, "127.0.0.1");
    server.port = port;
    peer_ = host_ ? enet_host_connect(host_, &server, w::kChannelCount, 0) : nullptr;
    if (!peer_) return;
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 3s, [this] {
      return disconnected_ || (connected_ && (!handshake_ || link_ || refusedInClear_));
    });
  }
  ~TestClient() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (host_) enet_host_destroy(host_);
  }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool connected() {
    std::lock_guard lock(mutex_);
    return connected_ && !disconnected_;
  }
  // The long-term key the server signed its handshake with, once the link is up.
  std::optional<protocol::PublicKey> serverKey() {
    std::lock_guard lock(mutex_);
    return serverKey_;
  }

  // Sealed when the link is up (held until it is), as is.
  void SendRaw(w::Bytes bytes, bool reliable = true) {
    std::lock_guard lock(mutex_);
    outbox_.push_back({std::move(bytes), reliable, handshake_});
  }
  // Never sealed: what a client of the clear protocol, or an attacker on the path, sends.
  void SendUnsealed(w::Bytes bytes, bool reliable = true) {
    std::lock_guard lock(mutex_);
    outbox_.push_back({std::move(bytes), reliable, false});
  }
  // Every sealed packet sent so far, as it went on the wire (for replays).
  std::vector<w::Bytes> sealedSent() {
    std::lock_guard lock(mutex_);
    return sealedSent_;
  }
  uint32_t Send(const w::ClientMessage& m, bool reliable = true) {
    uint32_t id = ++nextRequest_;
    SendRaw(w::WriteClientPacket(id, m), reliable);
    return id;
  }

  // The first received message of type T (earlier ones of other types stay queued).
  template <class T>
  std::optional<T> Wait(std::chrono::milliseconds timeout = 3000ms) {
    std::unique_lock lock(mutex_);
    std::optional<T> out;
    changed_.wait_for(lock, timeout, [&] {
      for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
        if (auto* m = std::get_if<T>(&*it)) {
          out = std::move(*m);
          inbox_.erase(it);
          return true;
        }
      }
      return disconnected_;
    });
    return out;
  }
  // True when no message of type T arrives within the time.
  template <class T>
  bool Quiet(std::chrono::milliseconds time = 300ms) {
    return !Wait<T>(time).has_value();
  }
  bool WaitDisconnected(std::chrono::milliseconds timeout = 3000ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return disconnected_; });
  }
  // Vanishes without a word, as a lost network would.
  void Vanish() { vanish_ = true; }

 private:
  struct Outgoing {
    w::Bytes bytes;
    bool reliable;
    bool seal;
  };

  void Run() {
    while (!stop_) {
      std::deque<Outgoing> out;
      {
        std::lock_guard lock(mutex_);
        // Sealed packets wait for the link; the order of everything is kept.
        while (!outbox_.empty() && (!outbox_.front().seal || link_)) {
          Outgoing o = std::move(outbox_.front());
          outbox_.pop_front();
          if (o.seal) {
            o.bytes = link_->Seal(o.reliable ? w::kChannelReliable : w::kChannelUnreliable,
                                  o.bytes);
            sealedSent_.push_back(o.bytes);
          }
          out.push_back(std::move(o));
        }
      }
      if (vanish_ && peer_) {
        enet_peer_reset(peer_);
        peer_ = nullptr;
        std::lock_guard lock(mutex_);
        disconnected_ = true;
        changed_.notify_all();
      }
      for (auto& o : out) {
        if (!peer_) break;
        ENetPacket* p = enet_packet_create(o.bytes.data(), o.bytes.size(),
                                           o.reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (enet_peer_send(peer_, o.reliable ? w::kChannelReliable : w::kChannelUnreliable, p) != 0)
          enet_packet_destroy(p);
      }
      ENetEvent e;
      int rc = enet_host_service(host_, &e, 2);
      while (rc > 0) {
        std::lock_guard lock(mutex_);
        if (e.type == ENET_EVENT_TYPE_CONNECT) {
          connected_ = true;
          if (handshake_) Handshake();
        }
        if (e.type == ENET_EVENT_TYPE_DISCONNECT) disconnected_ = true;
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
          Receive(e.channelID, std::span(e.packet->data, e.packet->dataLength));
          enet_packet_destroy(e.packet);
        }
        changed_.notify_all();
        rc = enet_host_check_events(host_, &e);
      }
    }
  }

  // The client thread's, under the mutex.
  void Handshake() {
    w::Bytes hello = hello_.Hello();
    ENetPacket* p = enet_packet_create(hello.data(), hello.size(), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer_, w::kChannelReliable, p) != 0) enet_packet_destroy(p);
  }
  void Receive(uint8_t channel, std::span<const uint8_t> bytes) {
    if (link_) {
      auto opened = link_->Open(channel, bytes);
      if (!opened) return;
      auto read = w::ReadServerPacket(*opened);
      if (read.ok()) inbox_.push_back(std::move(read.packet.message));
      return;
    }
    if (handshake_ && protocol::link::IsHandshakePacket(bytes)) {
      auto outcome = hello_.Finish(bytes, std::nullopt);
      if (outcome.ok()) {
        link_ = std::move(outcome.session);
        serverKey_ = outcome.serverKey;
      }
      return;
    }
    // Before a link only a refusal comes in clear.
    auto read = w::ReadServerPacket(bytes);
    if (read.ok()) {
      refusedInClear_ = true;
      inbox_.push_back(std::move(read.packet.message));
    }
  }

  const bool handshake_;
  protocol::link::ClientHandshake hello_;
  std::optional<protocol::link::Session> link_;
  std::optional<protocol::PublicKey> serverKey_;
  bool refusedInClear_ = false;
  std::vector<w::Bytes> sealedSent_;
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;  // the client thread's once it runs
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> vanish_{false};
  std::atomic<uint32_t> nextRequest_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
  bool disconnected_ = false;
  std::deque<Outgoing> outbox_;
  std::deque<w::ServerMessage> inbox_;
};

}  // namespace twang::services::test
