// The real-time rooms: a room formed for two matched players with its signed receipt, the
// relay of room messages between its players (reliable ones held for a player who is away),
// leaving, and the referee of a ranked room, whose verdict is the match's signed result and
// whose log is stored with it. Network thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/services_wire.h"
#include "protocol/signed_statement.h"
#include "server/services/connections/connections.h"
#include "server/services/accounts/presence.h"
#include "server/services/accounts/sessions.h"
#include "server/services/rooms/match_referee.h"
#include "server/services/services_store.h"
#include "server/services/services_settings.h"
#include "server/services/shared_state.h"

namespace twang::services {

// `bytes` random bytes in hex: the ids of rooms and invitations.
std::string RandomHex(size_t bytes);

// One player's numbered reliable traffic in its room: what came from it, and what went to it,
// kept a while so that a resume after a drop brings back what the dropped link lost.
struct Traffic {
  uint32_t relayed = 0;  // its last numbered message relayed
  uint32_t refereed = 0;  // its last numbered message the referee has (a relay's stored log)
  uint32_t sent = 0;     // the last number given to a message for it
  std::deque<std::pair<uint32_t, protocol::wire::Bytes>> window;  // (seq, packet) for it
};

struct Room {
  std::string id;
  std::vector<std::string> players;  // the order both sides see
  std::string receipt;
  std::unordered_map<std::string, Traffic> traffic;  // by player id
  // A ranked room's referee; seats keeps the two players' order after one has left.
  std::unique_ptr<MatchReferee> referee;
  std::array<std::string, 2> seats;
  std::chrono::steady_clock::time_point formedAt;
  bool judged = false;  // the result is out, or the log could not stand
  int64_t logged = 0;   // a relay's room: reliable messages put in its stored log
};

// A ranked match runs to this many wins, as the games play it (its record is kept for the
// settings' matchRecordDays).
inline constexpr int kRankedWins = 5;

class Rooms final : public SeatsOfPlayers {
 public:
  Rooms(const ServicesSettings& settings, const protocol::KeyPair& keys, ServicesStore& store,
        Connections& connections, Presence& presence, LogLine log)
      : settings_(settings),
        keys_(keys),
        store_(store),
        connections_(connections),
        presence_(presence),
        log_(std::move(log)),
        random_(std::random_device{}()) {}

  // A new room of the two; both hear of it and of each other. A ranked room is refereed.
  void Form(Player& a, Player& b, bool ranked);
  // Time passes: the referees count the rounds whose claims can no longer be on their way.
  void Tick();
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
  // A relay: a game takes its seat by its ticket. Rooms are made here at the first join, and a
  // room that lived on another relay is taken over with its stored log.
  void OnJoin(uint64_t connId, Connection& c, uint32_t rid, const protocol::wire::JoinRoom& m);
  // A relay: the state its rooms' logs are stored in (null: none is kept).
  void SetShared(SharedState* shared) { shared_ = shared; }
  void OnSendToRoom(uint64_t connId, Connection& c, uint32_t rid,
                    protocol::wire::SendToRoom& m);

 private:
  // The referee has come to a verdict, or `leaver` goes before it has: the result is signed and
  // sent to both (a leaver gives the other the match), or, when the log shows an impossible
  // claim, the operator's log says why and there is no result. The record is stored either way.
  void Judge(Room& room, const std::string& leaver = {});

  const ServicesSettings& settings_;
  const protocol::KeyPair& keys_;
  ServicesStore& store_;
  Connections& connections_;
  Presence& presence_;
  LogLine log_;
  std::mt19937 random_;
  std::unordered_map<std::string, Room> rooms_;
  std::unordered_map<std::string, std::string> roomOf_;  // player id -> room id
  // A relay: the room of the ticket, made when this relay does not hold it yet (with its stored
  // log replayed to the referee), and the player seated on its connection.
  void Admit(uint64_t connId, uint32_t rid, const protocol::RelayTicketClaim& ticket,
             uint32_t received, const std::vector<RoomLogEntry>* log);
  void Refuse(uint64_t connId, uint32_t rid, const std::string& why);
  // A relay: the room log's new entries go to the database.
  void StoreLogs();
  bool Relay() const { return settings_.role == ServicesRole::Relay; }

  SharedState* shared_ = nullptr;
  std::unordered_map<std::string, std::vector<RoomLogEntry>> unstored_;  // by room id
  std::unordered_map<std::string, int64_t> ended_;  // a relay's finished rooms: until (Unix s)
  protocol::wire::Bytes relayed_;  // an unreliable message on its way out, reused for each
  // The player's traffic in its room; null when it is in none.
  Traffic* TrafficOf(const std::string& playerId);
};

}  // namespace twang::services
