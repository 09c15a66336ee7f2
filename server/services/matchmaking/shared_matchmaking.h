// Matchmaking of a front end that shares it with the other front ends through the database: the
// quick-match queue, the players online and the invitations are there, so players signed in at
// different front ends meet; what one front end has to tell a player signed in at another goes
// as mail. A match becomes a room on a relay, placed by rendezvous hashing over the live relays,
// and each player gets the relay's address and an admission ticket. It also keeps this front
// end's heartbeat and its copy of the live relays. Network thread only; the database is asked on
// the workers.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "protocol/services_wire.h"
#include "protocol/signed_statement.h"
#include "server/services/accounts/presence.h"
#include "server/services/accounts/sessions.h"
#include "server/services/connections/connections.h"
#include "server/services/matchmaking/matchmaking.h"
#include "server/services/services_settings.h"
#include "server/services/shared_state.h"

namespace twang::services {

class SharedMatchmaking final : public Matchmaker {
 public:
  SharedMatchmaking(const ServicesSettings& settings, const protocol::KeyPair& keys,
                    SharedState& shared, Connections& connections, Presence& presence,
                    LogLine log)
      : settings_(settings),
        keys_(keys),
        shared_(shared),
        connections_(connections),
        presence_(presence),
        log_(std::move(log)) {}

  // This front end's public address, once it listens: its name in the shared state.
  void SetAddress(std::string address) { self_ = std::move(address); }

  void Leave(const Player& p) override;
  // The heartbeat, the live relays, the mail and the expired invitations, each at its pace.
  void Expire(Clock::time_point now) override;
  void OnQuickMatch(uint64_t connId, Connection& c, uint32_t rid,
                    const protocol::wire::QuickMatch& m) override;
  void OnInvite(uint64_t connId, Connection& c, uint32_t rid,
                const protocol::wire::Invite& m) override;
  void OnAccept(uint64_t connId, Connection& c, uint32_t rid,
                const protocol::wire::AcceptInvitation& m) override;
  void OnDecline(uint64_t connId, Connection& c, uint32_t rid,
                 const protocol::wire::DeclineInvitation& m) override;
  void OnListInbox(uint64_t connId, Connection& c, uint32_t rid) override;
  // Everyone online at a live front end.
  void OnListOnline(uint64_t connId, const Connection& c, uint32_t rid);
  // Where a room lives now, for the holder of its ticket.
  void OnLocateRoom(uint64_t connId, Connection& c, uint32_t rid,
                    const protocol::wire::LocateRoom& m);
  // The presence hook: the player came online here, or is gone.
  void Online(const Player& p, bool online);

 private:
  SharedPlayer Shared(const Player& p) const { return {p.id, p.displayName, p.nameKey, self_}; }
  // A room on a relay for the two; both hear of it, wherever they are signed in.
  void Form(const SharedPlayer& a, const SharedPlayer& b, bool ranked);
  // To a player here at once, or at its front end by mail, in order.
  void Tell(const SharedPlayer& to, std::vector<protocol::wire::ServerMessage> messages);
  void Fail(const std::string& playerId, protocol::wire::RoomFailure failure,
            const std::string& reason, uint32_t rid = 0);
  void Deliver(std::vector<SharedMail> mail);
  protocol::wire::InvitationInfo InfoOf(const SharedInvitation& inv) const;

  const ServicesSettings& settings_;
  const protocol::KeyPair& keys_;
  SharedState& shared_;
  Connections& connections_;
  Presence& presence_;
  LogLine log_;
  std::string self_;
  std::vector<std::string> relays_;  // live, as last read
  // This front end's players in the shared queue (by the number of their request) and with an
  // invitation out (by its id).
  std::unordered_map<std::string, uint64_t> queued_;
  std::unordered_map<std::string, std::string> inviting_;
  uint64_t requests_ = 0;
  Clock::time_point lastBeat_, lastMail_, lastExpiry_, lastSweep_;
  bool beating_ = false, mailing_ = false, expiring_ = false;
};

}  // namespace twang::services
