/*
 * Pairs players inside one process, either through a queue for each variant or by an invitation to
 * a named player. Both ways end in Match, which clears what the two were waiting on and has rooms_
 * form the room. Four maps hold the state: queues_ is mirrored by waitingVariant_, while
 * invitationOut_ names the one current invitation of an inviter. An entry in invitations_ counts
 * only while invitationOut_ still points at it, so Standing is asked before an invitation is
 * accepted, declined or listed.
 */
#include "server/services/matchmaking/matchmaking.h"

#include <algorithm>

#include "server/services/accounts/accounts.h"

namespace twang::services {

namespace w = protocol::wire;

// Most invitations that may wait for one player.
constexpr size_t kMaxInbox = 32;

void Matchmaking::Leave(const Player& p) {
  if (auto it = waitingVariant_.find(p.id); it != waitingVariant_.end()) {
    auto& q = queues_[it->second];
    // A deque has no erase by value, so remove shifts the other ids forward and erase cuts off the
    // tail. Once the queue is erased below, q dangles and must not be used again.
    q.erase(std::remove(q.begin(), q.end(), p.id), q.end());
    if (q.empty()) queues_.erase(it->second);
    waitingVariant_.erase(it);
  }
  if (auto it = invitationOut_.find(p.id); it != invitationOut_.end()) {
    // The invitation goes first, because its id is read from the entry that the next line erases.
    invitations_.erase(it->second);
    invitationOut_.erase(it);
  }
}

// The ids are gathered before anything is erased, as erasing inside the range-for would invalidate
// its iterator.
void Matchmaking::Expire(Clock::time_point now) {
  std::vector<std::string> expired;
  for (const auto& [id, inv] : invitations_)
    if (inv.expiresAt <= now) expired.push_back(id);
  for (const auto& id : expired) {
    const std::string inviterId = invitations_.at(id).inviterId;
    invitations_.erase(id);
    auto out = invitationOut_.find(inviterId);
    // An inviter who has since sent another invitation, or waits on none, hears nothing: the old
    // entry is just dropped.
    if (out != invitationOut_.end() && out->second == id) {
      invitationOut_.erase(out);
      rooms_.Fail(inviterId, w::RoomFailure::Expired, "the invitation expired");
    }
  }
}

// Only the outgoing links are cleared here. An entry left in invitations_ without its link no
// longer passes Standing, and Expire later removes it silently.
void Matchmaking::Match(Player& a, Player& b, bool ranked) {
  for (const Player* p : {&a, &b}) {
    waitingVariant_.erase(p->id);
    invitationOut_.erase(p->id);
  }
  rooms_.Form(a, b, ranked);
}

void Matchmaking::OnQuickMatch(uint64_t connId, Connection& c, uint32_t rid,
                               const w::QuickMatch& m) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  presence_.Leave(*me);
  presence_.SendTo(me->id, w::RoomSetupProgress{20}, rid);
  auto& q = queues_[m.variant];
  // Somebody already waiting is matched at once, and an id is pushed only onto an empty queue, so
  // a queue holds at most one player. If A waits for variant 3 and B asks for 3, A is popped, the
  // empty queue is erased and the two get a ranked match.
  if (!q.empty()) {
    Player* other = presence_.Find(q.front());
    q.pop_front();
    if (q.empty()) queues_.erase(m.variant);
    waitingVariant_.erase(other->id);
    Match(*other, *me, true);
    return;
  }
  q.push_back(me->id);
  waitingVariant_[me->id] = m.variant;
}

void Matchmaking::OnInvite(uint64_t connId, Connection& c, uint32_t rid, const w::Invite& m) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  presence_.Leave(*me);
  auto name = CleanDisplayName(m.displayName);
  Player* invitee = name ? presence_.OnlineByNameKey(NameKey(*name), me->id) : nullptr;
  if (!invitee) return rooms_.Fail(me->id, w::RoomFailure::NotOnline, "that player is not online", rid);
  size_t inbox = 0;
  for (const auto& [id, inv] : invitations_) inbox += inv.inviteeId == invitee->id;
  // With 32 entries for the invitee, the next one is refused before anything is stored.
  if (inbox >= kMaxInbox) return rooms_.Fail(me->id, w::RoomFailure::TooManyInvitations,
                                             "that player has too many invitations", rid);
  PendingInvitation inv{RandomHex(12), me->id, invitee->id, m.variant,
                        Clock::now() + std::chrono::seconds(settings_.invitationExpirySeconds)};
  invitationOut_[me->id] = inv.id;
  presence_.SendTo(me->id, w::RoomSetupProgress{20}, rid);
  // This has to read inv before the next line moves it into the map.
  presence_.SendTo(invitee->id, w::InvitationArrived{InfoOf(inv)});
  invitations_.emplace(inv.id, std::move(inv));
}

w::InvitationInfo Matchmaking::InfoOf(const PendingInvitation& inv) const {
  // The cast drops fractions, so 59.9 seconds left reads 59. Time overdue is negative and is
  // raised to 0 before it becomes unsigned.
  auto left = std::chrono::duration_cast<std::chrono::seconds>(inv.expiresAt - Clock::now());
  return {inv.id, inv.inviterId, presence_.InfoOf(inv.inviterId).displayName, inv.variant,
          static_cast<uint32_t>(std::max<int64_t>(0, left.count()))};
}

Matchmaking::PendingInvitation* Matchmaking::Standing(const std::string& id,
                                                      const std::string& inviteeId) {
  auto it = invitations_.find(id);
  if (it == invitations_.end() || it->second.inviteeId != inviteeId) return nullptr;
  auto out = invitationOut_.find(it->second.inviterId);
  if (out == invitationOut_.end() || out->second != id) return nullptr;
  return &it->second;
}

void Matchmaking::OnAccept(uint64_t connId, Connection& c, uint32_t rid,
                           const w::AcceptInvitation& m) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  PendingInvitation* inv = Standing(m.invitationId, me->id);
  if (!inv) return rooms_.Fail(me->id, w::RoomFailure::InvitationGone,
                             "the invitation no longer stands", rid);
  Player* inviter = presence_.Find(inv->inviterId);
  // Both erasures come after the inviter is looked up, since inv points into invitations_ and dies
  // with its entry.
  invitationOut_.erase(inv->inviterId);
  invitations_.erase(m.invitationId);
  presence_.Leave(*me);
  Match(*inviter, *me, false);
}

void Matchmaking::OnDecline(uint64_t connId, Connection& c, uint32_t rid,
                            const w::DeclineInvitation& m) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  PendingInvitation* inv = Standing(m.invitationId, me->id);
  if (!inv) return connections_.Send(connId, rid, w::Error{w::ErrorKind::NotFound, "no such invitation"});
  // Copied because erasing the invitation destroys the string that inv refers to.
  const std::string inviterId = inv->inviterId;
  invitations_.erase(m.invitationId);
  invitationOut_.erase(inviterId);
  rooms_.Fail(inviterId, w::RoomFailure::Declined, "the invitation was declined");
  connections_.Send(connId, rid, w::Done{});
}

void Matchmaking::OnListInbox(uint64_t connId, Connection& c, uint32_t rid) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  w::InboxList list;
  for (const auto& [id, inv] : invitations_)
    if (Standing(id, me->id)) list.invitations.push_back(InfoOf(inv));
  connections_.Send(connId, rid, list);
}

}  // namespace twang::services
