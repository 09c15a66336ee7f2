// What a twang-services process counts for its operator: connections and rooms now, messages
// and bytes relayed, resumes, and refusals by kind. The network thread counts; the metrics
// listener's thread reads, so every figure is an atomic. Owned by the connections and lives as
// long as they do.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/services_wire.h"

namespace twang::services {

class ServicesMetrics {
 public:
  // The kinds of refusal counted apart: every error answer and refused connection by its error
  // kind, every refused sign-in or resume by its refusal kind, and packets dropped for going
  // over a connection's rate.
  static std::string_view ErrorKindName(protocol::wire::ErrorKind kind);
  static std::string_view RefusalKindName(protocol::wire::RefusalKind kind);

  void Refused(protocol::wire::ErrorKind kind);
  void Refused(protocol::wire::RefusalKind kind);
  void DroppedOverRate() { overRate_.fetch_add(1, std::memory_order_relaxed); }
  // A relay ticket that was forged, expired or for another room (also an error answer).
  void TicketRefused() { tickets_.fetch_add(1, std::memory_order_relaxed); }

  void Connected(size_t open) {
    accepted_.fetch_add(1, std::memory_order_relaxed);
    connections_.store(open, std::memory_order_relaxed);
  }
  void Disconnected(size_t open) { connections_.store(open, std::memory_order_relaxed); }
  void RoomFormed(size_t open) {
    formed_.fetch_add(1, std::memory_order_relaxed);
    rooms_.store(open, std::memory_order_relaxed);
  }
  void RoomClosed(size_t open) { rooms_.store(open, std::memory_order_relaxed); }
  // A front end formed a room and placed it on a relay.
  void RoomPlaced() { placed_.fetch_add(1, std::memory_order_relaxed); }
  // One message handed on to `copies` players (held for one who is away counts too).
  // The network thread is the only writer, so a plain load and store does (no locked add for
  // every message relayed).
  void Relayed(size_t copies, size_t bytes) {
    relayedMessages_.store(relayedMessages_.load(std::memory_order_relaxed) + copies,
                           std::memory_order_relaxed);
    relayedBytes_.store(relayedBytes_.load(std::memory_order_relaxed) + copies * bytes,
                        std::memory_order_relaxed);
  }
  // A session taken up again by its token; intoRoom: the player still had its room.
  void Resumed(bool intoRoom) {
    resumes_[intoRoom ? 1 : 0].fetch_add(1, std::memory_order_relaxed);
  }

  // The Prometheus text of everything above; role names the process's part ("all", "front",
  // "relay"), the same families whatever the role.
  std::string Text(std::string_view role) const;

 private:
  static constexpr size_t kErrorKinds = 16;    // wire error kinds are small numbers
  static constexpr size_t kRefusalKinds = 16;  // as are refusal kinds
  std::atomic<uint64_t> connections_{0}, accepted_{0}, rooms_{0}, formed_{0};
  std::atomic<uint64_t> relayedMessages_{0}, relayedBytes_{0};
  std::array<std::atomic<uint64_t>, 2> resumes_{};
  std::array<std::atomic<uint64_t>, kErrorKinds> errors_{};
  std::array<std::atomic<uint64_t>, kRefusalKinds> refusals_{};
  std::atomic<uint64_t> overRate_{0}, tickets_{0}, placed_{0};
};

}  // namespace twang::services
