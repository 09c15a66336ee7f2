/*
 * Pairs players across front ends that share one database. Handlers check the player on the
 * network thread, hand the database call to a worker, and return a Finish that carries on with the
 * outcome. Since a player may leave or ask again in between, queued_ and inviting_ record what
 * this front end's players still wait for, and a late outcome is compared with them before it is
 * acted on. Form then picks a relay, signs a ticket for each seat and tells both players, directly
 * or by mail. Expire drives the periodic work and has to be called regularly.
 */
#include "server/services/matchmaking/shared_matchmaking.h"

#include <algorithm>
#include <ctime>

#include "protocol/player_id.h"
#include "server/services/accounts/accounts.h"
#include "server/services/rooms/placement.h"
#include "server/services/rooms/rooms.h"

namespace twang::services {

namespace w = protocol::wire;

namespace {

constexpr size_t kMaxInbox = 32;
// These are least intervals: Expire compares them with the time it is given, so the real pace is
// also bounded by how often it is called.
constexpr auto kMailEvery = std::chrono::milliseconds(50);
constexpr auto kBeatEvery = std::chrono::milliseconds(kHeartbeatMs);
constexpr auto kExpiryEvery = std::chrono::milliseconds(500);
constexpr auto kSweepEvery = std::chrono::seconds(10);

// Wall-clock time, because expiry times are stored in the database and compared by other
// processes. For example, 5 s and 250000000 ns give 5250.
int64_t UnixMillis() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// The database is asked only if this front end had the player on record, as erase returns 0
// otherwise. The id is copied into the work, which must not depend on the Player still being
// there.
void SharedMatchmaking::Leave(const Player& p) {
  if (queued_.erase(p.id))
    connections_.Background([this, id = p.id] {
      if (auto gone = shared_.Unqueue(id); !gone) log_(gone.error().message);
    });
  if (inviting_.erase(p.id))
    connections_.Background([this, id = p.id] {
      if (auto gone = shared_.DropInvitationsOf(id); !gone) log_(gone.error().message);
    });
}

void SharedMatchmaking::Online(const Player& p, bool online) {
  // Until SetAddress has run there is no front end name to file the player under.
  if (self_.empty()) return;
  SharedPlayer shared = Shared(p);
  connections_.Background([this, shared, online] {
    auto done = online ? shared_.PutOnline(shared) : shared_.DropOnline(shared.playerId, shared.front);
    if (!done) log_(done.error().message);
  });
}

// Each job but the sweep has a flag that is set here and cleared in its Finish, whether the call
// succeeded or not. A slow database therefore has at most one heartbeat, one mail fetch and one
// expiry check under way, instead of a new one at each interval. Nothing starts before the address
// is known.
void SharedMatchmaking::Expire(Clock::time_point now) {
  if (self_.empty()) return;
  if (!beating_ && now - lastBeat_ >= kBeatEvery) {
    beating_ = true;
    lastBeat_ = now;
    connections_.BackgroundWork([this]() -> Finish {
      if (auto beat = shared_.Heartbeat("front", self_); !beat) log_(beat.error().message);
      auto relays = shared_.Live("relay", kRelayTtlMs);
      if (!relays) log_(relays.error().message);
      return [this, relays = std::move(relays)] {
        beating_ = false;
        // After a failed read the previous list stays in use, so one database error does not leave
        // Form without relays.
        if (relays) relays_ = *relays;
      };
    });
  }
  if (!mailing_ && now - lastMail_ >= kMailEvery) {
    mailing_ = true;
    lastMail_ = now;
    connections_.BackgroundWork([this]() -> Finish {
      auto mail = shared_.TakeMail(self_);
      if (!mail) log_(mail.error().message);
      return [this, mail = std::move(mail)]() mutable {
        mailing_ = false;
        if (mail) Deliver(std::move(*mail));
      };
    });
  }
  if (now - lastSweep_ >= kSweepEvery) {
    lastSweep_ = now;
    connections_.Background([this] {
      if (auto swept = shared_.SweepGone(); !swept) log_(swept.error().message);
    });
  }
  if (!expiring_ && now - lastExpiry_ >= kExpiryEvery) {
    expiring_ = true;
    lastExpiry_ = now;
    connections_.BackgroundWork([this]() -> Finish {
      auto expired = shared_.TakeExpired(self_);
      if (!expired) log_(expired.error().message);
      return [this, expired = std::move(expired)] {
        expiring_ = false;
        if (!expired) return;
        for (const auto& inv : *expired) {
          auto out = inviting_.find(inv.inviter.playerId);
          // The inviter may have left or sent a newer invitation while the worker ran; then the
          // expired one is no longer its concern and no failure is sent.
          if (out == inviting_.end() || out->second != inv.id) continue;
          inviting_.erase(out);
          Fail(inv.inviter.playerId, w::RoomFailure::Expired, "the invitation expired");
        }
      };
    });
  }
}

void SharedMatchmaking::Deliver(std::vector<SharedMail> mail) {
  for (auto& m : mail) {
    auto read = w::ReadServerPacket(m.packet);
    // One unreadable packet is logged and skipped, so the rest of the batch still arrives.
    if (!read.ok()) {
      log_("mail from another front end is unreadable: " +
           std::string(w::ReadErrorName(read.error)));
      continue;
    }
    // A room has come of the player's request: it waits in no queue, on no invitation.
    if (std::holds_alternative<w::RoomConnected>(read.packet.message)) {
      queued_.erase(m.playerId);
      inviting_.erase(m.playerId);
    }
    presence_.SendTo(m.playerId, read.packet.message);
  }
}

void SharedMatchmaking::Tell(const SharedPlayer& to, std::vector<w::ServerMessage> messages) {
  // Mail is only for other front ends; a player signed in here is told without going through the
  // database.
  if (to.front == self_) {
    for (const auto& m : messages) presence_.SendTo(to.playerId, m);
    return;
  }
  std::vector<SharedMail> mail;
  for (const auto& m : messages) mail.push_back({to.playerId, w::WriteServerPacket(0, m)});
  // All messages go into one job that posts them one after another, which keeps their order.
  // Separate jobs could overtake each other. A post that fails is logged and the next is still
  // tried.
  connections_.Background([this, front = to.front, mail = std::move(mail)] {
    for (const auto& m : mail)
      if (auto posted = shared_.PostMail(front, m); !posted) log_(posted.error().message);
  });
}

// A failure travels in the same message type as a formed room, with failure and reason filled in.
// It reaches only players signed in here; for one who may be elsewhere, use Tell.
void SharedMatchmaking::Fail(const std::string& playerId, w::RoomFailure failure,
                             const std::string& reason, uint32_t rid) {
  w::RoomConnected failed;
  failed.failure = failure;
  failed.reason = reason;
  failed.selfId = playerId;
  presence_.SendTo(playerId, failed, rid);
}

// The first player takes seat 0 and the second seat 1. For a quick match that is the one who was
// waiting, then the one who asked; for an invitation, the inviter, then the invitee.
void SharedMatchmaking::Form(const SharedPlayer& a, const SharedPlayer& b, bool ranked) {
  const std::string roomId = RandomHex(12);
  // The choice depends on the room id and the live relays, so OnLocateRoom can work it out again
  // from the id without a stored placement.
  const std::string relay = PlaceRoom(roomId, relays_);
  if (relay.empty()) {
    log_("no relay is live: a match could not be given a room");
    w::RoomConnected failed;
    failed.reason = "no relay is live";
    for (const SharedPlayer* p : {&a, &b}) {
      failed.selfId = p->playerId;
      Tell(*p, {failed});
    }
    return;
  }
  const int64_t nowUnix = static_cast<int64_t>(std::time(nullptr));
  // What both players share is filled in once. The player's own id and ticket are set in the loop
  // below, before each send.
  w::RoomConnected connected{true, roomId, {{a.playerId, a.displayName}, {b.playerId, b.displayName}},
                             "", "", "", w::RoomFailure::None,
                             static_cast<uint32_t>(settings_.limits.maxRoomMessageBytes), relay, ""};
  // Signed once over the room, both players and the time, so the two receive the same receipt.
  connected.receipt = protocol::SignRoomReceipt(
      {roomId, protocol::WebIdOf(a.playerId), protocol::WebIdOf(b.playerId), nowUnix},
      keys_.secretKey);
  protocol::RelayTicketClaim claim{roomId, 0, {a.playerId, b.playerId},
                                   {a.displayName, b.displayName}, ranked, UnixMillis(),
                                   nowUnix + kRelayTicketSeconds};
  for (int seat = 0; seat < 2; ++seat) {
    const SharedPlayer& p = seat == 0 ? a : b;
    const SharedPlayer& other = seat == 0 ? b : a;
    // The seat must be set before signing, as it is part of the signed claim: each ticket admits
    // to its own seat.
    claim.seat = seat;
    connected.selfId = p.playerId;
    connected.ticket = protocol::SignRelayTicket(claim, keys_.secretKey);
    Tell(p, {w::PeersConnected{{other.playerId}}, connected});
  }
  // Reached only when a relay was found, so matches that failed for want of one are not counted.
  connections_.Metrics().RoomPlaced();
}

void SharedMatchmaking::OnQuickMatch(uint64_t connId, Connection& c, uint32_t rid,
                                     const w::QuickMatch& m) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  // Asking again puts the player's one place in the queue anew (the database drops the old
  // one in the same step), so it is not dropped on the way.
  queued_.erase(me->id);
  presence_.Leave(*me);
  presence_.SendTo(me->id, w::RoomSetupProgress{20}, rid);
  // The number tells this request from a later one by the same player. If request 7 is still with
  // the worker when the player asks again, queued_ holds 8, and the Finish of 7 sees that it is
  // out of date.
  const uint64_t request = ++requests_;
  queued_[me->id] = request;
  // The worker gets a copy of the player's data rather than the Player pointer, which belongs to
  // the network thread.
  connections_.Enqueue(connId, [this, self = Shared(*me), variant = m.variant, request, rid]() -> Finish {
    auto matched = shared_.MatchOrQueue(variant, self, kFrontTtlMs);
    if (!matched) log_(matched.error().message);
    return [this, self, variant, request, rid, matched = std::move(matched)] {
      auto it = queued_.find(self.playerId);
      const bool still = it != queued_.end() && it->second == request;
      // Three outcomes are told apart: an error, an empty value (the player now waits in the
      // queue) and a value (the opponent found).
      if (!matched) {
        if (still) queued_.erase(it);
        return Fail(self.playerId, w::RoomFailure::None, "the queue could not be reached", rid);
      }
      if (!*matched) {
        // Queued; a player who has left meanwhile leaves the queue too.
        if (!still)
          connections_.Background([this, id = self.playerId] { (void)shared_.Unqueue(id); });
        return;
      }
      if (!still) {
        // Gone before its match came: the one it was matched with goes back to the queue.
        connections_.Background([this, other = **matched, variant] {
          (void)shared_.MatchOrQueue(variant, other, kFrontTtlMs);
        });
        return;
      }
      // The wait is over before the room is formed, so a later Leave does not go to the database
      // for a place that is gone.
      queued_.erase(it);
      Form(**matched, self, true);
    };
  });
}

w::InvitationInfo SharedMatchmaking::InfoOf(const SharedInvitation& inv) const {
  // Whole seconds, rounded down: 59999 ms left gives 59. An overdue invitation gives 0, not a huge
  // unsigned number.
  const int64_t left = (inv.expiresAtMs - UnixMillis()) / 1000;
  return {inv.id, inv.inviter.playerId, inv.inviter.displayName, inv.variant,
          static_cast<uint32_t>(std::max<int64_t>(0, left))};
}

void SharedMatchmaking::OnInvite(uint64_t connId, Connection& c, uint32_t rid, const w::Invite& m) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  // The new invitation takes the place of an earlier one in the database.
  inviting_.erase(me->id);
  presence_.Leave(*me);
  auto name = CleanDisplayName(m.displayName);
  // A name that cannot be cleaned gets the same answer as an absent player, without a database
  // call.
  if (!name) return Fail(me->id, w::RoomFailure::NotOnline, "that player is not online", rid);
  // The invitee's id stays blank until the worker has found the player by name. An expiry setting
  // of 30 seconds puts the deadline 30000 ms ahead.
  SharedInvitation inv{RandomHex(12), Shared(*me), "", m.variant,
                       UnixMillis() + int64_t{settings_.invitationExpirySeconds} * 1000};
  connections_.Enqueue(connId, [this, inv, key = NameKey(*name), rid]() mutable -> Finish {
    // Starting from Failed means that an error in the lookup, the inbox read or the store needs no
    // branch of its own.
    enum class Outcome { Sent, NotOnline, Full, Failed } outcome = Outcome::Failed;
    std::optional<SharedPlayer> invitee;
    auto found = shared_.OnlineByNameKey(key, kFrontTtlMs);
    // Inviting oneself falls through to NotOnline.
    if (found && *found && (*found)->playerId != inv.inviter.playerId) {
      invitee = **found;
      inv.inviteeId = invitee->playerId;
      auto inbox = shared_.Inbox(inv.inviteeId);
      // An inbox of 31 still takes the invitation, one of 32 does not.
      if (inbox && inbox->size() >= kMaxInbox) outcome = Outcome::Full;
      else if (inbox && shared_.PutInvitation(inv)) outcome = Outcome::Sent;
    } else if (found) {
      outcome = Outcome::NotOnline;
    }
    return [this, inv, invitee, outcome, rid] {
      const std::string& inviter = inv.inviter.playerId;
      switch (outcome) {
        case Outcome::NotOnline:
          return Fail(inviter, w::RoomFailure::NotOnline, "that player is not online", rid);
        case Outcome::Full:
          return Fail(inviter, w::RoomFailure::TooManyInvitations, "that player has too many invitations",
                      rid);
        case Outcome::Failed:
          return Fail(inviter, w::RoomFailure::None, "the invitation could not be stored", rid);
        case Outcome::Sent: break;
      }
      // Recorded only once the invitation is stored. Leave uses the entry to drop it, and Expire
      // to recognise it by id.
      inviting_[inviter] = inv.id;
      presence_.SendTo(inviter, w::RoomSetupProgress{20}, rid);
      Tell(*invitee, {w::InvitationArrived{InfoOf(inv)}});
    };
  });
}

void SharedMatchmaking::OnAccept(uint64_t connId, Connection& c, uint32_t rid,
                                 const w::AcceptInvitation& m) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  connections_.Enqueue(connId, [this, self = Shared(*me), id = m.invitationId, rid]() -> Finish {
    auto taken = shared_.TakeInvitation(id, self.playerId);
    if (!taken) log_(taken.error().message);
    return [this, self, rid, taken = std::move(taken)] {
      if (!taken || !*taken)
        return Fail(self.playerId, w::RoomFailure::InvitationGone, "the invitation no longer stands",
                    rid);
      // Looked up again by id, because the player may have gone while the worker ran and the
      // earlier pointer could dangle.
      if (Player* p = presence_.Find(self.playerId)) presence_.Leave(*p);
      SharedPlayer inviter = (*taken)->inviter;
      Form(inviter, self, false);
    };
  });
}

void SharedMatchmaking::OnDecline(uint64_t connId, Connection& c, uint32_t rid,
                                  const w::DeclineInvitation& m) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  connections_.Enqueue(connId, [this, connId, self = me->id, id = m.invitationId, rid]() -> Finish {
    auto taken = shared_.TakeInvitation(id, self);
    if (!taken) log_(taken.error().message);
    return [this, connId, rid, taken = std::move(taken)] {
      if (!taken || !*taken)
        return connections_.Send(connId, rid, w::Error{w::ErrorKind::NotFound, "no such invitation"});
      w::RoomConnected declined;
      declined.failure = w::RoomFailure::Declined;
      declined.reason = "the invitation was declined";
      declined.selfId = (*taken)->inviter.playerId;
      // The inviter may be signed in at another front end, so this goes through Tell and not Fail.
      Tell((*taken)->inviter, {declined});
      connections_.Send(connId, rid, w::Done{});
    };
  });
}

void SharedMatchmaking::OnListInbox(uint64_t connId, Connection& c, uint32_t rid) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  connections_.Enqueue(connId, [this, connId, self = me->id, rid]() -> Finish {
    auto inbox = shared_.Inbox(self);
    if (!inbox) log_(inbox.error().message);
    return [this, connId, rid, inbox = std::move(inbox)] {
      // A failed read is reported as an error, so that the player does not take it for an empty
      // inbox. Invitations beyond kMaxListItems are left off the list.
      if (!inbox)
        return connections_.Send(connId, rid, w::Error{w::ErrorKind::ServerError, "try again"});
      w::InboxList list;
      for (const auto& inv : *inbox)
        if (list.invitations.size() < w::kMaxListItems) list.invitations.push_back(InfoOf(inv));
      connections_.Send(connId, rid, list);
    };
  });
}

void SharedMatchmaking::OnListOnline(uint64_t connId, const Connection& c, uint32_t rid) {
  Player* me = presence_.SignedIn(connId, c, rid);
  if (!me) return;
  connections_.Enqueue(connId, [this, connId, self = me->id, rid]() -> Finish {
    // One more than the list can hold, since the asker may be among them. With a limit of 3, four
    // are read, and three remain once the asker is skipped.
    auto online = shared_.Online(w::kMaxListItems + 1, kFrontTtlMs);
    if (!online) log_(online.error().message);
    return [this, connId, self, rid, online = std::move(online)] {
      if (!online)
        return connections_.Send(connId, rid, w::Error{w::ErrorKind::ServerError, "try again"});
      w::OnlinePlayers list;
      for (const auto& p : *online)
        if (p.playerId != self && list.players.size() < w::kMaxListItems)
          list.players.push_back({p.playerId, p.displayName});
      connections_.Send(connId, rid, list);
    };
  });
}

// The signed ticket is what entitles the caller here; no signed-in player is looked up. It has to
// verify at the present time and name the same room as the request.
void SharedMatchmaking::OnLocateRoom(uint64_t connId, Connection&, uint32_t rid,
                                     const w::LocateRoom& m) {
  auto claim = protocol::VerifyRelayTicket(m.ticket, keys_.publicKey,
                                           static_cast<int64_t>(std::time(nullptr)));
  if (!claim || claim->roomId != m.roomId) {
    log_("a room's location was asked with a ticket that is forged, expired or for another room");
    return connections_.Send(connId, rid, w::Error{w::ErrorKind::NotInRoom, "ticket refused"});
  }
  // Worked out anew from the relays live now, so the answer can differ from the relay first given
  // if that list has changed.
  const std::string relay = PlaceRoom(claim->roomId, relays_);
  if (relay.empty())
    return connections_.Send(connId, rid, w::Error{w::ErrorKind::NotFound, "no relay is live"});
  connections_.Send(connId, rid, w::RoomPlaced{claim->roomId, relay});
}

}  // namespace twang::services
