/*
 * Plays the online services inside one process for tests: accounts, matching, invitations, message
 * relay, saved games and counters. Clients share one hub, which keeps raw pointers to them, so
 * each registers when built and unregisters when destroyed. A client's call changes the hub's
 * state at once, while its callbacks and room events go through Post and run from DeliverPending.
 * AdvanceTime moves the clock, which brings due messages, ends grace periods and expires
 * invitations. Quick matching, inviting and accepting all begin by leaving what the client was in,
 * so it waits, invites or plays, but not two of these together.
 */
#include "tests/support/services_memory.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <iterator>

#include "engine/services/services_enet.h"
#include "protocol/player_id.h"
#include "server/services/records/achievements.h"

namespace twang {
namespace {

// 3 to 20 characters of valid UTF-8, no control characters, no space at either end.
bool ValidAccountName(const std::string& name) {
  // Only the plain space is checked at the ends; the length is counted in characters further down,
  // not in bytes.
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
  size_t chars = 0;
  for (size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // The lead byte's high bits give the sequence length: 0xC3 shifted right by 5 is 6, so two
    // bytes. A stray continuation byte such as 0x80 matches no case and gets 0, which refuses the
    // name.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > name.size()) return false;
    if (len == 1 && (c < 0x20 || c == 0x7F)) return false;
    // Continuation bytes have the form 10xxxxxx. The check above has already made sure that all of
    // them lie inside the string.
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return false;
    i += len;
    ++chars;
  }
  // "Zoë" takes 4 bytes but counts as 3 characters, so it is just long enough.
  return chars >= 3 && chars <= 20;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Hub

ServicesHub::ServicesHub(ServicesHubOptions options)
    : options_(std::move(options)), linkRandom_(options_.linkSeed) {}

// Clients hold a reference to the hub and call Unregister from their destructors, so a client that
// outlived it would reach into a destroyed object.
ServicesHub::~ServicesHub() {
  assert(clients_.empty() && "every MemoryGameServices must go before its hub");
}

// An unknown account or event reads as 0, and looking it up adds no entry.
uint64_t ServicesHub::Counter(const std::string& accountName, const std::string& eventId) const {
  auto a = accounts_.find(accountName);
  if (a == accounts_.end()) return 0;
  auto c = a->second.counters.find(eventId);
  return c == a->second.counters.end() ? 0 : c->second;
}

// The clock moves first, then messages arrive, then grace periods end, then invitations expire. A
// single large step therefore handles everything that fell due within it, but in this order and
// not strictly by due time.
void ServicesHub::AdvanceTime(double seconds) {
  now_ += seconds;
  DeliverArrived();
  // Collected before acting, because the loop below erases from dropped_ and would invalidate the
  // iterator.
  std::vector<MemoryGameServices*> expired;
  for (auto& [client, until] : dropped_)
    if (until <= now_) expired.push_back(client);
  for (MemoryGameServices* client : expired) {
    dropped_.erase(client);
    // Messages held for the client belong to the room it is losing, so they must not reach it
    // after a later Reconnect.
    client->heldWhileDropped_.clear();
    Leave(client, false);
    // The client hears of its lost room once its connection is back.
    client->PostRoom([](RoomListener& l) { l.OnLeftRoom(); });
  }
  // Ids are gathered after the departures above, which may have withdrawn invitations of their
  // own. FailInvitation erases from the map, so it cannot run inside the loop.
  std::vector<std::string> late;
  for (auto& [id, inv] : invitations_)
    if (inv.expiresAt <= now_) late.push_back(id);
  for (const std::string& id : late) FailInvitation(id, ": the invitation expired");
}

// Works out when a message arrives and queues it for DeliverArrived. Unreliable messages can be
// lost; reliable ones are only delayed, and keep their order per recipient. Stalls are looked up
// by the recipient's account name.
void ServicesHub::SendOverLink(MemoryGameServices* to, bool reliable,
                               std::function<void()> deliver) {
  std::uniform_real_distribution<double> chance(0, 1);
  double due = now_ + options_.linkDelaySeconds;
  auto stall = stalls_.find(to->accountName_);
  const bool stalled = stall != stalls_.end() && stall->second > now_;
  if (!reliable) {
    // During a stall an unreliable message is lost outright, without drawing a random number.
    if (stalled || chance(linkRandom_) < options_.linkLoss) return;
  } else {
    // A reliable message sent during a stall counts from the stall's end, and each loss adds one
    // resend interval. With a delay of 0.1, an interval of 0.2 and two losses it is due 0.5
    // seconds after sending. The loop relies on linkLoss being below 1 to finish.
    if (stalled) due = std::max(due, stall->second);
    while (chance(linkRandom_) < options_.linkLoss) due += options_.linkResendSeconds;
    // A message may not overtake an earlier reliable one to the same recipient, whoever sent it.
    // If the previous one is due at 0.5 and this one at 0.1, this one also waits until 0.5.
    double& last = lastReliableDue_[to];
    due = std::max(due, last);
    last = due;
  }
  inFlight_.push_back({due, to, reliable, std::move(deliver)});
}

// Due messages are taken out of the queue before any is delivered, so the queue is already
// consistent when the deliver functions run.
void ServicesHub::DeliverArrived() {
  std::vector<InFlight> arrived;
  // Messages still under way go to the front and stay; due ones go to the back. Both stable
  // algorithms matter: messages due at the same moment keep the order they were sent in, which the
  // ordering of reliable messages depends on.
  auto split = std::stable_partition(inFlight_.begin(), inFlight_.end(),
                                     [this](const InFlight& m) { return m.due > now_; });
  std::move(split, inFlight_.end(), std::back_inserter(arrived));
  inFlight_.erase(split, inFlight_.end());
  std::stable_sort(arrived.begin(), arrived.end(),
                   [](const InFlight& a, const InFlight& b) { return a.due < b.due; });
  for (InFlight& m : arrived) {
    // Whether the recipient is cut off is judged on arrival, not on sending. A reliable message
    // then waits for Reconnect, an unreliable one is lost.
    if (!dropped_.count(m.to)) {
      m.deliver();
    } else if (m.reliable) {
      m.to->heldWhileDropped_.push_back(std::move(m.deliver));
    }
  }
}

void ServicesHub::Register(MemoryGameServices* client) { clients_.insert(client); }

// Removes the pointers to a client that is being destroyed. Leave runs first, while the client's
// id and name can still be read for the events sent to its roommates.
void ServicesHub::Unregister(MemoryGameServices* client) {
  Leave(client, false);
  dropped_.erase(client);
  std::vector<std::string> mine;
  for (auto& [id, inv] : invitations_)
    if (inv.inviter == client) mine.push_back(id);
  for (const std::string& id : mine) invitations_.erase(id);
  // The queued deliver functions capture the recipient as a raw pointer, so they must go with it.
  std::erase_if(inFlight_, [client](const InFlight& m) { return m.to == client; });
  lastReliableDue_.erase(client);
  clients_.erase(client);
}

// A name not seen before creates an account with the given password; a known name must match its
// stored one. On success the hub writes the player id into the client, and SignInNow sets the
// signed-in flag from the result.
SignInRefusal ServicesHub::SignIn(MemoryGameServices* client, const std::string& name,
                                  const std::string& password) {
  if (!reachable_) return SignInRefusal::Unreachable;
  if (!ValidAccountName(name)) return SignInRefusal::BadName;
  auto it = accounts_.find(name);
  if (it == accounts_.end()) {
    if (password.empty()) return SignInRefusal::BadPassword;
    char id[32];
    // Padded to 20 digits, enough for the largest 64-bit number, so all ids have the same length:
    // player 7 gets P00000000000000000007.
    std::snprintf(id, sizeof id, "P%020llu", static_cast<unsigned long long>(nextPlayer_++));
    Account account;
    account.name = name;
    account.password = password;
    account.playerId = id;
    it = accounts_.emplace(name, std::move(account)).first;
  } else if (it->second.password != password) {
    return SignInRefusal::WrongPassword;
  }
  client->playerId_ = it->second.playerId;
  return SignInRefusal::None;
}

ServicesHub::Account* ServicesHub::AccountOf(const MemoryGameServices* client) {
  auto it = accounts_.find(client->accountName_);
  return it == accounts_.end() ? nullptr : &it->second;
}

// Searches the rooms for the client and returns the first one found, or null. That is enough
// because a client is in at most one room. The pointer refers into rooms_ and must not be used
// after that room is erased.
ServicesHub::Room* ServicesHub::RoomOf(const MemoryGameServices* client) {
  for (auto& [id, room] : rooms_)
    if (std::find(room.members.begin(), room.members.end(), client) != room.members.end())
      return &room;
  return nullptr;
}

const ServicesHub::Room* ServicesHub::RoomOf(const MemoryGameServices* client) const {
  // The search itself changes nothing, so casting const away here is only a way to share it.
  return const_cast<ServicesHub*>(this)->RoomOf(client);
}

// Callers make sure that the members have left their earlier rooms.
void ServicesHub::OpenRoom(std::vector<MemoryGameServices*> members, uint32_t variant) {
  Room room;
  room.id = "room-" + std::to_string(nextRoom_++);
  room.members = members;
  room.connected = true;
  room.variant = variant;
  std::string receipt = "memory-receipt:" + room.id;
  // All members get the same receipt, with their web ids in member order.
  for (MemoryGameServices* m : members) receipt += ":" + protocol::WebIdOf(m->playerId_);
  rooms_[room.id] = room;
  for (MemoryGameServices* m : members) {
    m->receipt_ = receipt;
    std::vector<std::string> others;
    for (MemoryGameServices* o : members)
      if (o != m) others.push_back(o->playerId_);
    // The three events are posted in the order a listener sees them: progress, connected, then
    // peers. The peer list leaves out the receiving member itself.
    m->PostRoom([](RoomListener& l) { l.OnRoomSetupProgress(100.0f); });
    m->PostRoom([](RoomListener& l) { l.OnRoomConnected(true); });
    m->PostRoom([others](RoomListener& l) { l.OnPeersConnected(others); });
  }
}

// Pairs the client with the first one waiting for the same variant, or puts it in the queue.
// Leaving first also removes an earlier entry of its own, so asking twice does not queue it twice.
void ServicesHub::QuickMatch(MemoryGameServices* client, uint32_t variant) {
  Leave(client, false);
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (it->second != variant || it->first == client) continue;
    MemoryGameServices* first = it->first;
    // The pointer was copied out beforehand because erasing invalidates the iterator, and the loop
    // returns without using it again.
    waiting_.erase(it);
    OpenRoom({first, client}, variant);
    return;
  }
  waiting_.emplace_back(client, variant);
  client->PostRoom([](RoomListener& l) { l.OnRoomSetupProgress(20.0f); });
}

// Returns false when nobody else online has that name. The inviter has left its room or queue even
// then. Since Leave also withdraws its earlier invitations, an inviter has at most one open.
bool ServicesHub::Invite(MemoryGameServices* inviter, const std::string& inviteeName,
                         uint32_t variant) {
  Leave(inviter, false);
  MemoryGameServices* invitee = nullptr;
  for (MemoryGameServices* c : clients_)
    if (c != inviter && c->Online() && c->accountName_ == inviteeName) invitee = c;
  if (!invitee) return false;
  PendingInvitation pending;
  pending.invitation.id = "inv-" + std::to_string(nextInvitation_++);
  pending.invitation.inviterId = inviter->playerId_;
  pending.invitation.inviterName = inviter->accountName_;
  pending.invitation.variant = variant;
  pending.inviter = inviter;
  pending.inviteeName = inviteeName;
  pending.expiresAt = now_ + options_.invitationExpirySeconds;
  invitations_[pending.invitation.id] = pending;
  inviter->PostRoom([](RoomListener& l) { l.OnRoomSetupProgress(20.0f); });
  invitee->PostInvitation(pending.invitation, false);
  return true;
}

// Ends an invitation that was declined or expired and tells the inviter that no room came about.
// An unknown id is ignored. The needed values are copied before the entry is erased.
void ServicesHub::FailInvitation(const std::string& id, const std::string& why) {
  auto it = invitations_.find(id);
  if (it == invitations_.end()) return;
  MemoryGameServices* inviter = it->second.inviter;
  const std::string who = it->second.inviteeName;
  invitations_.erase(it);
  // As the network client tells the player, in English.
  if (inviter->screens_)
    inviter->screens_->ShowNotice(why.starts_with(":") ? "No answer from " + who + why : who + why,
                                  nullptr);
  inviter->PostRoom([](RoomListener& l) { l.OnRoomConnected(false); });
}

// Only the account the invitation names can accept it. The entry is used up before the inviter is
// checked, so a failed attempt cannot be repeated with the same id.
bool ServicesHub::Accept(MemoryGameServices* client, const std::string& invitationId) {
  auto it = invitations_.find(invitationId);
  if (it == invitations_.end() || it->second.inviteeName != client->accountName_) return false;
  MemoryGameServices* inviter = it->second.inviter;
  uint32_t variant = it->second.invitation.variant;
  invitations_.erase(it);
  if (RoomOf(inviter) || !inviter->Online()) {
    // The inviter has moved on; nothing to join.
    return false;
  }
  // This comes after the checks, so a client whose acceptance fails keeps its present room.
  Leave(client, false);
  OpenRoom({inviter, client}, variant);
  return true;
}

void ServicesHub::Decline(MemoryGameServices* client, const std::string& invitationId) {
  auto it = invitations_.find(invitationId);
  if (it == invitations_.end() || it->second.inviteeName != client->accountName_) return;
  FailInvitation(invitationId, " declined the invitation");
}

std::vector<Invitation> ServicesHub::InboxOf(const MemoryGameServices* client) const {
  std::vector<Invitation> out;
  for (const auto& [id, inv] : invitations_)
    if (inv.inviteeName == client->accountName_) out.push_back(inv.invitation);
  return out;
}

// Gathered in a set, so the names come out sorted and an account with several clients appears
// once. The caller's account is left out by name, not by pointer.
std::vector<std::string> ServicesHub::OnlineNames(const MemoryGameServices* except) const {
  std::set<std::string> names;
  for (const MemoryGameServices* c : clients_)
    if (c->Online() && c->accountName_ != except->accountName_) names.insert(c->accountName_);
  return {names.begin(), names.end()};
}

// Takes the client out of the queue, its open invitations and its room. tellSelf is for leaving at
// the client's own request; it posts OnLeftRoom only if there was something to leave. The calls
// that move a client elsewhere pass false, so the listener does not take the move for a lost room.
void ServicesHub::Leave(MemoryGameServices* client, bool tellSelf) {
  auto w = std::find_if(waiting_.begin(), waiting_.end(),
                        [&](const auto& e) { return e.first == client; });
  bool wasWaiting = w != waiting_.end();
  if (wasWaiting) waiting_.erase(w);
  std::vector<std::string> invs;
  for (auto& [id, inv] : invitations_)
    if (inv.inviter == client) invs.push_back(id);
  for (const std::string& id : invs) invitations_.erase(id);
  bool wasInvited = !invs.empty();

  Room* room = RoomOf(client);
  if (!room) {
    if (tellSelf && (wasWaiting || wasInvited)) client->PostRoom([](RoomListener& l) { l.OnLeftRoom(); });
    return;
  }
  // Copied now, because the events run later, when the client may have signed out or gone.
  Participant gone{client->playerId_, client->accountName_, false};
  // The leaver is removed before the loop, so it gets no event about itself. A room with one
  // member left stays open; only an empty one is erased.
  room->members.erase(std::find(room->members.begin(), room->members.end(), client));
  for (MemoryGameServices* m : room->members) {
    m->PostRoom([gone](RoomListener& l) { l.OnParticipantLeft(gone); });
    m->PostRoom([id = gone.id](RoomListener& l) { l.OnPeersDisconnected({id}); });
  }
  if (room->members.empty()) rooms_.erase(room->id);
  if (tellSelf) client->PostRoom([](RoomListener& l) { l.OnLeftRoom(); });
}

// Sends a message from one member to the others in its room. It is discarded silently when the hub
// is unreachable, the message is too large, or the sender is cut off or has no connected room.
void ServicesHub::Relay(MemoryGameServices* sender, bool reliable,
                        const std::vector<uint8_t>& data) {
  if (!reachable_ || data.size() > options_.maxMessageBytes || dropped_.count(sender)) return;
  Room* room = RoomOf(sender);
  if (!room || !room->connected) return;
  std::string senderId = sender->playerId_;
  for (MemoryGameServices* m : room->members) {
    if (m == sender) continue;
    // Logged before the link or a lost connection can interfere, so the log shows what was sent,
    // not what arrived. A reliable "hi" from Ann to Bob reads "Ann>Bob:r:hi".
    relayLog_.push_back(sender->accountName_ + ">" + m->accountName_ + ":" +
                        (reliable ? "r:" : "u:") + std::string(data.begin(), data.end()));
    auto deliver = [m, reliable, senderId, data] {
      m->PostRoom([reliable, senderId, data](RoomListener& l) {
        l.OnMessageReceived(reliable, senderId, data);
      });
    };
    // With a modelled link, DeliverArrived decides later about a cut-off recipient; without one,
    // the same rule is applied right here.
    if (LinkModelled()) {
      SendOverLink(m, reliable, std::move(deliver));
    } else if (!dropped_.count(m)) {
      deliver();
    } else if (reliable) {
      m->heldWhileDropped_.push_back(deliver);
    }
  }
}

// Starts the grace period, during which the client keeps its place in the room. Without a room
// there is nothing to keep and nothing is recorded. Dropping again sets a new deadline counted
// from now.
void ServicesHub::Drop(MemoryGameServices* client) {
  Room* room = RoomOf(client);
  if (!room) return;
  dropped_[client] = now_ + options_.graceSeconds;
  TellOthers(*room, client, [id = client->playerId_, grace = static_cast<float>(options_.graceSeconds)](
                                RoomListener& l) { l.OnPeerAway(id, grace); });
}

// Members that are cut off themselves are skipped, and the event is not kept for them.
void ServicesHub::TellOthers(Room& room, MemoryGameServices* about,
                             std::function<void(RoomListener&)> event) {
  for (MemoryGameServices* m : room.members)
    if (m != about && !dropped_.count(m)) m->PostRoom(event);
}

// Does nothing if the client was not recorded as dropped, which is also the case once AdvanceTime
// has ended its grace period. Otherwise the others hear of the return first, then the held
// messages are handed over in the order they were stored.
void ServicesHub::Reconnect(MemoryGameServices* client) {
  if (!dropped_.erase(client)) return;
  if (Room* room = RoomOf(client))
    TellOthers(*room, client, [id = client->playerId_](RoomListener& l) { l.OnPeerBack(id); });
  auto held = std::move(client->heldWhileDropped_);
  client->heldWhileDropped_.clear();
  for (auto& deliver : held) deliver();
}

std::vector<AchievementView> ServicesHub::AchievementsOf(const Account& account) const {
  return AchievementViewsOf(services::AchievementsOver(account.counters, options_.eventCoinsAdded,
                                                       options_.eventCoinsSpent));
}

// Lists all accounts, including those without coins. Equal amounts keep the order of accounts_ and
// still get different positions: 50, 50 and 10 coins become 1, 2 and 3.
std::vector<TopListEntry> ServicesHub::TopList(const Account* self) const {
  std::vector<TopListEntry> out;
  for (const auto& [name, account] : accounts_) {
    auto it = account.counters.find(options_.eventCoinsAdded);
    TopListEntry e;
    e.displayName = name;
    e.coins = it == account.counters.end() ? 0 : it->second;
    // Compares addresses, so self must point into accounts_, as the result of AccountOf does; null
    // marks nobody.
    e.isSelf = &account == self;
    out.push_back(e);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const TopListEntry& a, const TopListEntry& b) { return a.coins > b.coins; });
  for (size_t i = 0; i < out.size(); ++i) out[i].position = static_cast<int>(i + 1);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Client

MemoryGameServices::MemoryGameServices(ServicesHub& hub, std::string accountName,
                                       std::string password, ServicesScreens* screens)
    : hub_(hub),
      accountName_(std::move(accountName)),
      password_(std::move(password)),
      screens_(screens) {
  hub_.Register(this);
}

MemoryGameServices::~MemoryGameServices() { hub_.Unregister(this); }

void MemoryGameServices::PostRoom(std::function<void(RoomListener&)> event) {
  // Looked up at delivery: a listener cleared meanwhile is never called.
  Post([this, event = std::move(event)] {
    if (listener_) event(*listener_);
  });
}

// Tells the handler and, unless the invitation is already being accepted, shows a notice. Tapping
// that notice posts the invitation again with autoAccept set, which is why no second notice
// appears.
void MemoryGameServices::PostInvitation(const Invitation& invitation, bool autoAccept) {
  Post([this, invitation, autoAccept] {
    if (invitations_) invitations_->OnGetInvite(invitation, autoAccept);
  });
  if (!autoAccept && screens_) {
    screens_->ShowNotice("Invitation from " + invitation.inviterName,
                         [this, invitation] { PostInvitation(invitation, true); });
  }
}

// The queue is emptied before the calls run, so whatever they post waits for the next
// DeliverPending. The result counts only the calls run now; a test may need several rounds for a
// chain of events.
size_t MemoryGameServices::DeliverPending() {
  auto calls = std::move(pending_);
  pending_.clear();
  for (auto& call : calls) call();
  return calls.size();
}

void MemoryGameServices::Activate(InvitationHandler* invitations) {
  Count("Activate");
  invitations_ = invitations;
}

void MemoryGameServices::SetInvitationHandler(InvitationHandler* invitations) {
  Count("SetInvitationHandler");
  invitations_ = invitations;
}

bool MemoryGameServices::SignInNow() {
  lastRefusal_ = hub_.SignIn(this, accountName_, password_);
  signedIn_ = lastRefusal_ == SignInRefusal::None;
  // An id left over from an earlier session must not survive a refusal.
  if (!signedIn_) playerId_.clear();
  return signedIn_;
}

void MemoryGameServices::Authenticate(std::function<void(bool)> done) {
  Count("Authenticate");
  // An existing session is accepted without asking the hub again. The result is settled here and
  // only reported later, so a sign-out in between does not change what done receives.
  bool ok = signedIn_ || SignInNow();
  Post([done = std::move(done), ok] {
    if (done) done(ok);
  });
}

void MemoryGameServices::SignOut() {
  Count("SignOut");
  if (!signedIn_) return;
  // Leaving has to come before the id is cleared, because the hub puts that id into the events for
  // the other members.
  hub_.Leave(this, false);
  signedIn_ = false;
  playerId_.clear();
  receipt_.clear();
}

std::string MemoryGameServices::PlayerId() const { return signedIn_ ? playerId_ : std::string(); }
std::string MemoryGameServices::DisplayName() const {
  return signedIn_ ? accountName_ : std::string();
}

std::string MemoryGameServices::IdentityStatement() const {
  if (!signedIn_) return {};
  return "memory-identity:" + protocol::WebIdOf(playerId_) + ":" + accountName_;
}

void MemoryGameServices::SetRoomListener(RoomListener* listener) {
  Count("SetRoomListener");
  listener_ = listener;
}

// Posted rather than called directly, so the listener never hears of the failure from inside the
// request it just made.
void MemoryGameServices::FailRoomLater() {
  PostRoom([](RoomListener& l) { l.OnRoomConnected(false); });
}

void MemoryGameServices::CreateQuickGame(int, int, uint32_t variant) {
  Count("CreateQuickGame");
  if (!Online()) return FailRoomLater();
  hub_.QuickMatch(this, variant);
}

void MemoryGameServices::CreateWithInvitationScreen(int, int, uint32_t variant) {
  Count("CreateWithInvitationScreen");
  if (!Online()) return FailRoomLater();
  std::vector<std::string> online = hub_.OnlineNames(this);
  auto invite = [this, variant](const std::string& name) {
    // The picker may answer much later, so being online is checked again at that point.
    if (!Online() || !hub_.Invite(this, name, variant)) FailRoomLater();
  };
  if (screens_) {
    screens_->ShowInvitePicker(online, invite, [this] { FailRoomLater(); });
    return;
  }
  // Without screens the test's chosen name is used, else the first one online. If there is none,
  // the empty name matches no signed-in client and the room fails in the usual way.
  std::string name = !inviteName_.empty() ? inviteName_ : online.empty() ? "" : online.front();
  invite(name);
}

void MemoryGameServices::AcceptFromInbox() {
  Count("AcceptFromInbox");
  if (!Online()) return FailRoomLater();
  std::vector<Invitation> inbox = hub_.InboxOf(this);
  // Used both by the inbox screen and directly below; it checks again because the invitation may
  // have expired or the connection gone since the list was made.
  auto accept = [this](const std::string& id) {
    if (!Online() || !hub_.Accept(this, id)) FailRoomLater();
  };
  if (screens_) {
    screens_->ShowInbox(
        inbox, accept, [this](const std::string& id) { hub_.Decline(this, id); },
        [this] { FailRoomLater(); });
    return;
  }
  // Without screens the first invitation is taken, and an empty inbox counts as a failed room.
  if (inbox.empty()) return FailRoomLater();
  accept(inbox.front().id);
}

void MemoryGameServices::AcceptInvitation(const std::string& invitationId) {
  Count("AcceptInvitation");
  if (!Online()) return FailRoomLater();
  if (!hub_.Accept(this, invitationId)) {
    if (screens_) screens_->ShowNotice("This invitation has expired", nullptr);
    FailRoomLater();
  }
}

void MemoryGameServices::TapInvitationNotice(const std::string& invitationId) {
  // An invitation that is no longer in the inbox is ignored without a word. Acceptance is left to
  // the handler, which is called with autoAccept set.
  for (const Invitation& inv : hub_.InboxOf(this))
    if (inv.id == invitationId) PostInvitation(inv, true);
}

void MemoryGameServices::DeclineInvitation(const std::string& invitationId) {
  hub_.Decline(this, invitationId);
}

std::vector<Invitation> MemoryGameServices::Inbox() const { return hub_.InboxOf(this); }

void MemoryGameServices::LeaveRoom() {
  Count("LeaveRoom");
  hub_.Leave(this, true);
}

bool MemoryGameServices::IsRoomConnected() const {
  // A member within its grace period still has its room, but does not count as connected. The cast
  // is needed because dropped_ is keyed by non-const pointers; the lookup changes nothing.
  if (!Online() || hub_.dropped_.count(const_cast<MemoryGameServices*>(this))) return false;
  const ServicesHub::Room* room = hub_.RoomOf(this);
  return room && room->connected;
}

// True only while the place in the room is still kept; it turns false when the grace period ends,
// even if the connection has not returned.
bool MemoryGameServices::IsReconnecting() const {
  return signedIn_ && hub_.dropped_.count(const_cast<MemoryGameServices*>(this)) &&
         hub_.RoomOf(this) != nullptr;
}

std::vector<Participant> MemoryGameServices::Participants() const {
  std::vector<Participant> out;
  const ServicesHub::Room* room = hub_.RoomOf(this);
  if (!room || !signedIn_) return out;
  for (const MemoryGameServices* m : room->members)
    out.push_back({m->playerId_, m->accountName_, m == this});
  return out;
}

Participant MemoryGameServices::Self() const {
  if (!signedIn_) return {};
  return {playerId_, accountName_, true};
}

void MemoryGameServices::SendMessageToAll(bool reliable, const std::vector<uint8_t>& data) {
  Count("SendMessageToAll");
  if (!Online()) return;
  hub_.Relay(this, reliable, data);
}

void MemoryGameServices::Open(const std::string& name,
                              std::function<void(SavedGameStatus, SavedGameMeta)> done) {
  Count("Open");
  SavedGameStatus status = SavedGameStatus::Success;
  SavedGameMeta meta;
  ServicesHub::Account* account = signedIn_ ? hub_.AccountOf(this) : nullptr;
  if (!signedIn_ || !account) {
    status = SavedGameStatus::NotSignedIn;
  } else if (!Online()) {
    status = SavedGameStatus::NetworkError;
  } else if (name.empty() || name.size() > 100) {
    status = SavedGameStatus::Error;
  } else {
    // Opening a name that does not exist creates an empty save under it. Read and Commit depend on
    // this, as they report NotFound for a save that was never opened.
    ServicesHub::SavedGame& save = account->saves[name];
    meta = {name, save.version, save.playedSeconds, save.description, true};
  }
  Post([done = std::move(done), status, meta] {
    if (done) done(status, meta);
  });
}

void MemoryGameServices::Read(const SavedGameMeta& meta,
                              std::function<void(SavedGameStatus, std::vector<uint8_t>)> done) {
  Count("Read");
  SavedGameStatus status = SavedGameStatus::Success;
  std::vector<uint8_t> data;
  ServicesHub::Account* account = signedIn_ ? hub_.AccountOf(this) : nullptr;
  if (!signedIn_ || !account) {
    status = SavedGameStatus::NotSignedIn;
  } else if (!Online()) {
    status = SavedGameStatus::NetworkError;
  } else if (!meta.valid) {
    status = SavedGameStatus::Error;
  } else if (auto it = account->saves.find(meta.name); it == account->saves.end()) {
    status = SavedGameStatus::NotFound;
  } else {
    data = it->second.data;
  }
  Post([done = std::move(done), status, data = std::move(data)]() mutable {
    if (done) done(status, std::move(data));
  });
}

// Stores a save if it builds on the current version or wins against it. The version in meta tells
// which state the caller started from; one higher than the stored version cannot have come from
// there and is an error.
void MemoryGameServices::Commit(const SavedGameMeta& meta, const std::vector<uint8_t>& data,
                                const std::string& description, double playedSeconds,
                                std::function<void(SavedGameStatus, SavedGameMeta)> done) {
  Count("Commit");
  SavedGameStatus status = SavedGameStatus::Success;
  SavedGameMeta stored;
  ServicesHub::Account* account = signedIn_ ? hub_.AccountOf(this) : nullptr;
  if (!signedIn_ || !account) {
    status = SavedGameStatus::NotSignedIn;
  } else if (!Online()) {
    // Written as a negation so that NaN, which fails every comparison, is refused along with
    // negative times.
    status = SavedGameStatus::NetworkError;
  } else if (!meta.valid || !(playedSeconds >= 0)) {
    status = SavedGameStatus::Error;
  } else if (auto it = account->saves.find(meta.name); it == account->saves.end()) {
    status = SavedGameStatus::NotFound;
  } else if (meta.version > it->second.version) {
    status = SavedGameStatus::Error;
  } else {
    ServicesHub::SavedGame& save = it->second;
    // A commit from an older version competes with what is stored: the longer played time
    // wins, and on a tie the newer commit (this one).
    bool keepIncoming = meta.version == save.version || playedSeconds >= save.playedSeconds;
    if (keepIncoming) {
      save.data = data;
      save.description = description;
      save.playedSeconds = playedSeconds;
      ++save.version;
    } else {
      status = SavedGameStatus::Conflict;
    }
    // Describes what is stored now, also after a conflict, so the caller learns the current
    // version and can commit again on top of it.
    stored = {meta.name, save.version, save.playedSeconds, save.description, true};
  }
  Post([done = std::move(done), status, stored] {
    if (done) done(status, stored);
  });
}

void MemoryGameServices::Delete(const SavedGameMeta& meta,
                                std::function<void(SavedGameStatus)> done) {
  Count("Delete");
  SavedGameStatus status = SavedGameStatus::Success;
  ServicesHub::Account* account = signedIn_ ? hub_.AccountOf(this) : nullptr;
  if (!signedIn_ || !account) {
    status = SavedGameStatus::NotSignedIn;
  } else if (!Online()) {
    status = SavedGameStatus::NetworkError;
  } else if (!account->saves.erase(meta.name)) {
    status = SavedGameStatus::NotFound;
  }
  Post([done = std::move(done), status] {
    if (done) done(status);
  });
}

// Reports nothing back: a call that is signed out, offline, without steps or with an unsuitable id
// leaves the counters as they are.
void MemoryGameServices::IncrementEvent(const std::string& eventId, uint32_t steps) {
  Count("IncrementEvent");
  ServicesHub::Account* account = signedIn_ ? hub_.AccountOf(this) : nullptr;
  if (!account || !Online() || eventId.empty() ||
      eventId.size() > protocol::wire::kMaxEventIdBytes || steps == 0)
    return;
  account->counters[eventId] += steps;
}

void MemoryGameServices::ShowAchievements() {
  Count("ShowAchievements");
  ServicesHub::Account* account = signedIn_ ? hub_.AccountOf(this) : nullptr;
  if (!account || !Online()) return;
  // The list is made now and shown on delivery, so counters raised in between do not appear in it.
  // The records a test reads are filled on delivery as well, with or without screens.
  Post([this, views = hub_.AchievementsOf(*account)] {
    views_.push_back("achievements");
    lastAchievements_ = views;
    if (screens_) screens_->ShowAchievements(views);
  });
}

void MemoryGameServices::ShowLeaderboard() {
  Count("ShowLeaderboard");
  ServicesHub::Account* account = signedIn_ ? hub_.AccountOf(this) : nullptr;
  if (!account || !Online()) return;
  // As with the achievements, the ranking is fixed at the time of the call.
  Post([this, entries = hub_.TopList(account)] {
    views_.push_back("leaderboard");
    lastTopList_ = entries;
    if (screens_) screens_->ShowTopList(entries);
  });
}

void MemoryGameServices::DropConnection() {
  // Recorded even without a room, where Drop itself does nothing, so the client is cut off either
  // way.
  connected_ = false;
  hub_.Drop(this);
}

void MemoryGameServices::Reconnect() {
  connected_ = true;
  hub_.Reconnect(this);
}

// Operations count themselves before they check anything, so refused calls are included; a name
// never called gives 0.
int MemoryGameServices::Calls(const std::string& operation) const {
  auto it = calls_.find(operation);
  return it == calls_.end() ? 0 : it->second;
}

}  // namespace twang
