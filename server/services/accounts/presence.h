// The signed-in players of the services: who is online on which connection, who is away and
// until when their place is kept, and the reliable traffic held for them while they are away.
// What else a player is part of (a queue, an invitation, a room) is kept by those components,
// which the leaving hook lets go of. Network thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/services_wire.h"
#include "server/services/connections/connections.h"

namespace twang::services {

struct Player {
  std::string id;
  std::string displayName;
  std::string nameKey;
  uint64_t connId = 0;  // 0: away, keeping its place until graceUntil
  bool stalled = false;  // on its connection, which has gone silent for a while
  bool neverHere = false;  // a relay keeps its seat for a player that has not joined yet
  Clock::time_point graceUntil;
  std::vector<protocol::wire::Bytes> held;  // reliable packets for it while it is away
};

class Presence {
 public:
  explicit Presence(Connections& connections) : connections_(connections) {}

  // What takes a player out of its queue, invitation and room.
  void SetLeaving(std::function<void(Player&)> leaving) { leaving_ = std::move(leaving); }
  // What hears of a player entering (on a connection) and of one forgotten.
  void SetOnline(std::function<void(const Player&, bool)> online) { online_ = std::move(online); }
  // What hears of a player who is away coming back within its grace.
  void SetBack(std::function<void(Player&)> back) { back_ = std::move(back); }

  Player* Find(const std::string& playerId);
  // The player of a signed-in connection; otherwise answers NotSignedIn and gives nullptr.
  Player* SignedIn(uint64_t connId, const Connection& c, uint32_t requestId);
  // The player online under this folded name, other than `except`.
  Player* OnlineByNameKey(const std::string& nameKey, const std::string& except);
  // The player's record, made for this account when it has none; `fresh` when made.
  Player& Enter(const std::string& playerId, const std::string& displayName,
                const std::string& nameKey, bool* fresh);
  // The player's connection is gone: it keeps its place for the grace only.
  void Away(Player& p, Clock::time_point graceUntil);
  // The player is on a connection again (connId set); `wasAway` when it came back in its grace.
  void Returned(Player& p, bool wasAway) {
    if (wasAway && back_) back_(p);
  }
  // Takes the player out of everything it is part of; it stays signed in.
  void Leave(Player& p);
  // Leaves everything and forgets the player.
  void Forget(const std::string& playerId);
  // Forgets the players whose grace is over.
  void ForgetExpired(Clock::time_point now);
  // Every player on a connection.
  template <typename F>
  void ForEachOnline(F&& f) {
    for (auto& [id, p] : players_)
      if (p.connId != 0) f(p);
  }

  protocol::wire::PlayerInfo InfoOf(const std::string& playerId) const;

  // To a player's connection. While it is away, reliable traffic is held (up to a bound) and
  // delivered in order when it comes back; unreliable traffic is dropped.
  void SendTo(const std::string& playerId, const protocol::wire::ServerMessage& m,
              uint32_t requestId = 0, bool reliable = true);
  void DeliverHeld(Player& p);

  void OnListOnline(uint64_t connId, const Connection& c, uint32_t requestId);

 private:
  Connections& connections_;
  std::function<void(Player&)> leaving_;
  std::function<void(Player&)> back_;
  std::function<void(const Player&, bool)> online_;
  std::unordered_map<std::string, Player> players_;
};

}  // namespace twang::services
