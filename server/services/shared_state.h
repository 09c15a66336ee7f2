// What the front ends and relays of one deployment share through their database: which
// processes are alive (a heartbeat each), the quick-match queue, the players online at each
// front end, the invitations between them, the mail one front end leaves for a player signed in
// at another, and each relayed room's log of reliable messages (so that a relay taking a room
// over judges it from where the last one stopped). Every call may block on the database: worker
// threads only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "protocol/services_wire.h"

namespace twang::services {

// A player as the other front ends see it: who, under which folded name, signed in where.
struct SharedPlayer {
  std::string playerId;
  std::string displayName;
  std::string nameKey;
  std::string front;  // the front end's public address
};

struct SharedInvitation {
  std::string id;
  SharedPlayer inviter;
  std::string inviteeId;
  uint32_t variant = 0;
  int64_t expiresAtMs = 0;  // Unix milliseconds
};

// A packet for a player signed in at the front end that takes it.
struct SharedMail {
  std::string playerId;
  protocol::wire::Bytes packet;
};

// One reliable message of a relayed room, in the order its relay took them.
struct RoomLogEntry {
  int64_t n = 0;  // its place in the room's log
  int side = 0;
  int64_t ms = 0;  // since the room formed
  uint32_t seq = 0;
  protocol::wire::Bytes data;
};

// How often front ends and relays beat, and how old a heartbeat may be for the process to
// count as live. A relay is given up on soon, so that its rooms move within a second or two; a
// front end's queue entries and players are kept a little longer.
inline constexpr int kHeartbeatMs = 250;
inline constexpr int kRelayTtlMs = 1500;
inline constexpr int kFrontTtlMs = 3000;

class SharedState {
 public:
  virtual ~SharedState() = default;

  // The process at `address` in `role` ("front" or "relay") is alive now.
  virtual Status Heartbeat(const std::string& role, const std::string& address) = 0;
  // It stops: it is no longer live for anyone.
  virtual Status Unregister(const std::string& address) = 0;
  // The addresses of `role` whose heartbeat is at most ttlMs old, sorted.
  virtual Result<std::vector<std::string>> Live(const std::string& role, int ttlMs) = 0;

  // Quick match: takes the longest waiting other player of the variant signed in at a live front
  // end (heartbeat within ttlMs), or, when there is none, puts `me` in the queue (its earlier
  // place there, of any variant, goes either way).
  virtual Result<std::optional<SharedPlayer>> MatchOrQueue(uint32_t variant,
                                                           const SharedPlayer& me, int ttlMs) = 0;
  virtual Status Unqueue(const std::string& playerId) = 0;

  // The player is online at its front end, or no longer (at that front end).
  virtual Status PutOnline(const SharedPlayer& p) = 0;
  virtual Status DropOnline(const std::string& playerId, const std::string& front) = 0;
  // Online at live front ends (heartbeat within ttlMs): at most `most`, by display name.
  virtual Result<std::vector<SharedPlayer>> Online(size_t most, int ttlMs) = 0;
  virtual Result<std::optional<SharedPlayer>> OnlineByNameKey(const std::string& nameKey,
                                                              int ttlMs) = 0;

  // Invitations. Put drops the inviter's earlier one; Take removes the invitation, when it still
  // stands for this invitee, and gives it.
  virtual Status PutInvitation(const SharedInvitation& inv) = 0;
  virtual Result<std::optional<SharedInvitation>> TakeInvitation(const std::string& id,
                                                                 const std::string& inviteeId) = 0;
  virtual Result<std::vector<SharedInvitation>> Inbox(const std::string& inviteeId) = 0;
  virtual Status DropInvitationsOf(const std::string& inviterId) = 0;
  // Removes and gives the invitations of this front end's inviters that expired.
  virtual Result<std::vector<SharedInvitation>> TakeExpired(const std::string& front) = 0;

  virtual Status PostMail(const std::string& front, const SharedMail& mail) = 0;
  // Removes and gives the mail for this front end, oldest first.
  virtual Result<std::vector<SharedMail>> TakeMail(const std::string& front) = 0;

  // What front ends that stopped beating a minute ago or more left behind (their mail, queue
  // places, players online, invitations) goes, and so do their heartbeats and the relays'.
  virtual Status SweepGone() = 0;

  virtual Status AppendRoomLog(const std::string& roomId,
                               const std::vector<RoomLogEntry>& entries) = 0;
  virtual Result<std::vector<RoomLogEntry>> RoomLog(const std::string& roomId) = 0;
};

}  // namespace twang::services
