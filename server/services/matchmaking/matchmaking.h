// How two players come to a room: the quick-match queue of each variant, and invitations by
// name (their inboxes and expiry). A match forms its room through Rooms. Network thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>

#include "protocol/services_wire.h"
#include "server/services/connections/connections.h"
#include "server/services/accounts/presence.h"
#include "server/services/rooms/rooms.h"
#include "server/services/services_settings.h"

namespace twang::services {

// The matchmaking of one process (Matchmaking) or of front ends that share it
// (SharedMatchmaking).
class Matchmaker {
 public:
  virtual ~Matchmaker() = default;
  // Takes the player out of its queue and drops the invitation it waits on.
  virtual void Leave(const Player& p) = 0;
  // Expires invitations; their inviters hear of it.
  virtual void Expire(Clock::time_point now) = 0;
  virtual void OnQuickMatch(uint64_t connId, Connection& c, uint32_t rid,
                            const protocol::wire::QuickMatch& m) = 0;
  virtual void OnInvite(uint64_t connId, Connection& c, uint32_t rid,
                        const protocol::wire::Invite& m) = 0;
  virtual void OnAccept(uint64_t connId, Connection& c, uint32_t rid,
                        const protocol::wire::AcceptInvitation& m) = 0;
  virtual void OnDecline(uint64_t connId, Connection& c, uint32_t rid,
                         const protocol::wire::DeclineInvitation& m) = 0;
  virtual void OnListInbox(uint64_t connId, Connection& c, uint32_t rid) = 0;
};

class Matchmaking final : public Matchmaker {
 public:
  Matchmaking(const ServicesSettings& settings, Connections& connections, Presence& presence,
              Rooms& rooms)
      : settings_(settings), connections_(connections), presence_(presence), rooms_(rooms) {}

  // Takes the player out of its queue and drops the invitation it waits on.
  void Leave(const Player& p) override;
  // Expires invitations; their inviters hear of it.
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

 private:
  struct PendingInvitation {
    std::string id;
    std::string inviterId;
    std::string inviteeId;
    uint32_t variant = 0;
    Clock::time_point expiresAt;
  };

  // A ranked match (quick match) is refereed; a friendly one (an invitation) is not.
  void Match(Player& a, Player& b, bool ranked);
  protocol::wire::InvitationInfo InfoOf(const PendingInvitation& inv) const;
  // The invitation to this player, if it still stands.
  PendingInvitation* Standing(const std::string& id, const std::string& inviteeId);

  const ServicesSettings& settings_;
  Connections& connections_;
  Presence& presence_;
  Rooms& rooms_;
  std::map<uint32_t, std::deque<std::string>> queues_;  // quick match, by variant
  std::unordered_map<std::string, uint32_t> waitingVariant_;  // player id -> its queue
  std::unordered_map<std::string, PendingInvitation> invitations_;
  std::unordered_map<std::string, std::string> invitationOut_;  // inviter id -> invitation id
};

}  // namespace twang::services
