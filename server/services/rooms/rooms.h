// The real-time rooms: a room formed for two matched players with its signed receipt, the
// relay of room messages between its players (reliable ones held for a player who is away),
// and leaving. Network thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/services_wire.h"
#include "protocol/signed_statement.h"
#include "server/services/connections/connections.h"
#include "server/services/accounts/presence.h"
#include "server/services/accounts/sessions.h"
#include "server/services/services_settings.h"

namespace twang::services {

// `bytes` random bytes in hex: the ids of rooms and invitations.
std::string RandomHex(size_t bytes);

// One player's numbered reliable traffic in its room: what came from it, and what went to it,
// kept a while so that a resume after a drop brings back what the dropped link lost.
struct Seat {
  uint32_t relayed = 0;  // its last numbered message relayed
  uint32_t sent = 0;     // the last number given to a message for it
  std::deque<std::pair<uint32_t, protocol::wire::Bytes>> window;  // (seq, packet) for it
};

struct Room {
  std::string id;
  std::vector<std::string> players;  // the order both sides see
  std::string receipt;
  std::unordered_map<std::string, Seat> seats;  // by player id
};

class Rooms final : public SeatsOfPlayers {
 public:
  Rooms(const ServicesSettings& settings, const protocol::KeyPair& keys, Connections& connections,
        Presence& presence)
      : settings_(settings),
        keys_(keys),
        connections_(connections),
        presence_(presence),
        random_(std::random_device{}()) {}

  // A new room of the two; both hear of it and of each other.
  void Form(Player& a, Player& b);
  // Tells the player that no room came of its request.
  void Fail(const std::string& playerId, protocol::wire::RoomFailure failure,
            const std::string& reason, uint32_t rid = 0);
  // To the other players of p's room, if it is in one.
  void TellOthers(const Player& p, const protocol::wire::ServerMessage& m);
  bool InRoom(const std::string& playerId) const { return roomOf_.contains(playerId); }
  std::string RoomOf(const std::string& playerId) const override {
    auto it = roomOf_.find(playerId);
    return it == roomOf_.end() ? std::string() : it->second;
  }
  // Takes the player out of its room; the others hear of it.
  void Leave(const Player& p);
  uint32_t Relayed(const std::string& playerId) const override;
  // The window's messages after `received` go to the player again, in order.
  void Resend(const Player& p, uint32_t received) override;

  void OnLeave(uint64_t connId, Connection& c, uint32_t rid);
  void OnSendToRoom(uint64_t connId, Connection& c, uint32_t rid,
                    protocol::wire::SendToRoom& m);

 private:
  const ServicesSettings& settings_;
  const protocol::KeyPair& keys_;
  Connections& connections_;
  Presence& presence_;
  std::mt19937 random_;
  std::unordered_map<std::string, Room> rooms_;
  std::unordered_map<std::string, std::string> roomOf_;  // player id -> room id
  // The seat of the player in its room; null when it is in none.
  Seat* SeatOf(const std::string& playerId);
};

}  // namespace twang::services
