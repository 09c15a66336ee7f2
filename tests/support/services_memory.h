// Game services held in one process: a ServicesHub plays the server (accounts, quick match,
// invitations, rooms and their relay, saved games, counters, achievements and the top list) and
// every MemoryGameServices is one player's client of it. The hub outlives its clients; a client
// unregisters (and leaves its room) when it goes. Nothing crosses threads: everything a client
// is told waits in its own queue until its DeliverPending() runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/ui/services_screens.h"
#include "platform/game_services.h"
#include "protocol/services_wire.h"

namespace twang {

class MemoryGameServices;

struct ServicesHubOptions {
  double graceSeconds = 10;              // a dropped client keeps its room this long
  double invitationExpirySeconds = 60;   // an unanswered invitation then fails the inviter
  std::string eventCoinsAdded = "event_coins_added";
  std::string eventCoinsSpent = "event_coins_spent";
  size_t maxMessageBytes = protocol::wire::kMaxRoomMessageBytes;  // larger ones are not relayed
  // The relay's link to each receiver, for tests of a bad network. With a delay or a loss set, a
  // relayed message arrives linkDelaySeconds of hub time (AdvanceTime) later; an unreliable one
  // is lost on the way with probability linkLoss; a reliable one lost on the way is sent again
  // linkResendSeconds later, as often as it takes, and reliable messages keep their order.
  double linkDelaySeconds = 0;
  double linkLoss = 0;
  double linkResendSeconds = 0.3;
  uint64_t linkSeed = 1;
};

// Why a sign-in was refused; the ENet client shows the same reasons.
enum class SignInRefusal { None, WrongPassword, BadName, BadPassword, Unreachable };

class ServicesHub {
 public:
  explicit ServicesHub(ServicesHubOptions options = {});
  ~ServicesHub();
  ServicesHub(const ServicesHub&) = delete;
  ServicesHub& operator=(const ServicesHub&) = delete;

  const ServicesHubOptions& Options() const { return options_; }
  // A link delay or loss is set: relayed messages wait for AdvanceTime.
  bool LinkModelled() const { return options_.linkDelaySeconds > 0 || options_.linkLoss > 0; }

  // The hub's own clock (seconds), moved only by the test: grace periods and invitation expiry
  // run out in AdvanceTime.
  double Now() const { return now_; }
  void AdvanceTime(double seconds);
  // The modelled link to the named account stalls until hub time `until`: what is relayed to
  // it meanwhile is lost if unreliable and, if reliable, arrives in order once the stall ends,
  // as a link's resends do after a dark spell.
  void StallLinkTo(const std::string& accountName, double until) { stalls_[accountName] = until; }

  // While unreachable every request of every client fails (sign-in refused, rooms fail, saved
  // games answer NetworkError) and nothing is relayed.
  void SetReachable(bool reachable) { reachable_ = reachable; }
  bool Reachable() const { return reachable_; }

  // What the server stores, for tests.
  bool HasAccount(const std::string& name) const { return accounts_.count(name) != 0; }
  uint64_t Counter(const std::string& accountName, const std::string& eventId) const;
  // Every message the hub relayed: "sender-name>receiver-name:r|u:text".
  const std::vector<std::string>& RelayLog() const { return relayLog_; }

 private:
  friend class MemoryGameServices;

  struct SavedGame {
    std::vector<uint8_t> data;
    uint64_t version = 0;
    double playedSeconds = 0;
    std::string description;
  };
  struct Account {
    std::string name;
    std::string password;
    std::string playerId;
    std::map<std::string, uint64_t> counters;
    std::map<std::string, SavedGame> saves;
  };
  struct Room {
    std::string id;
    std::vector<MemoryGameServices*> members;  // the room's order: first requester first
    bool connected = false;
    uint32_t variant = 0;
  };
  struct PendingInvitation {
    Invitation invitation;
    MemoryGameServices* inviter = nullptr;
    std::string inviteeName;
    double expiresAt = 0;
  };

  // Client side calls (the client has checked signed-in and reachable where it matters).
  SignInRefusal SignIn(MemoryGameServices* client, const std::string& name,
                       const std::string& password);
  void Register(MemoryGameServices* client);
  void Unregister(MemoryGameServices* client);
  void QuickMatch(MemoryGameServices* client, uint32_t variant);
  bool Invite(MemoryGameServices* inviter, const std::string& inviteeName, uint32_t variant);
  bool Accept(MemoryGameServices* client, const std::string& invitationId);
  void Decline(MemoryGameServices* client, const std::string& invitationId);
  std::vector<Invitation> InboxOf(const MemoryGameServices* client) const;
  std::vector<std::string> OnlineNames(const MemoryGameServices* except) const;
  void Leave(MemoryGameServices* client, bool tellSelf);
  void Relay(MemoryGameServices* sender, bool reliable, const std::vector<uint8_t>& data);
  void Drop(MemoryGameServices* client);
  void Reconnect(MemoryGameServices* client);
  // Queues an event for the members of room but about, leaving out those who are away.
  void TellOthers(Room& room, MemoryGameServices* about, std::function<void(RoomListener&)> event);
  Room* RoomOf(const MemoryGameServices* client);
  const Room* RoomOf(const MemoryGameServices* client) const;
  Account* AccountOf(const MemoryGameServices* client);
  void OpenRoom(std::vector<MemoryGameServices*> members, uint32_t variant);
  // Puts a relayed message on the modelled link to `to`.
  void SendOverLink(MemoryGameServices* to, bool reliable, std::function<void()> deliver);
  void DeliverArrived();
  // The inviter's room fails; its notice reads the invitee's name and then why (one starting
  // with ':' reads "No answer from NAME: ...").
  void FailInvitation(const std::string& id, const std::string& why);
  std::vector<AchievementView> AchievementsOf(const Account& account) const;
  std::vector<TopListEntry> TopList(const Account* self) const;

  ServicesHubOptions options_;
  double now_ = 0;
  bool reachable_ = true;
  uint64_t nextPlayer_ = 1;
  uint64_t nextRoom_ = 1;
  uint64_t nextInvitation_ = 1;
  std::map<std::string, Account> accounts_;
  std::set<MemoryGameServices*> clients_;
  std::vector<std::pair<MemoryGameServices*, uint32_t>> waiting_;  // quick match, first come first
  std::map<std::string, Room> rooms_;
  std::map<std::string, PendingInvitation> invitations_;
  std::map<MemoryGameServices*, double> dropped_;  // client -> end of its grace
  std::vector<std::string> relayLog_;
  struct InFlight {
    double due = 0;
    MemoryGameServices* to = nullptr;
    bool reliable = false;
    std::function<void()> deliver;
  };
  std::vector<InFlight> inFlight_;  // in the order sent
  std::map<MemoryGameServices*, double> lastReliableDue_;
  std::map<std::string, double> stalls_;  // account -> hub time its link stalls until
  std::mt19937_64 linkRandom_;
};

// One player's client of the hub. The account (name and password) is fixed at construction;
// Authenticate signs in with it without a screen. screens, when given, is used for the
// invitation picker and the inbox (and the views) as the network client uses it; without it
// the picker invites the first player online (or InviteName() when set) and the inbox accepts
// the first pending invitation. Neither hub nor screens is owned; both outlive the client.
class MemoryGameServices : public GameServices {
 public:
  MemoryGameServices(ServicesHub& hub, std::string accountName, std::string password,
                     ServicesScreens* screens = nullptr);
  ~MemoryGameServices() override;
  MemoryGameServices(const MemoryGameServices&) = delete;
  MemoryGameServices& operator=(const MemoryGameServices&) = delete;

  void Activate(InvitationHandler* invitations) override;
  void SetInvitationHandler(InvitationHandler* invitations) override;
  bool IsAuthenticated() const override { return signedIn_; }
  void Authenticate(std::function<void(bool)> done) override;
  void SignOut() override;
  std::string PlayerId() const override;
  std::string DisplayName() const override;
  std::string IdentityStatement() const override;

  bool HasRealTimeClient() const override { return true; }
  void SetRoomListener(RoomListener* listener) override;
  RoomListener* CurrentRoomListener() const override { return listener_; }
  void CreateQuickGame(int minOpponents, int maxOpponents, uint32_t variant) override;
  void CreateWithInvitationScreen(int minOpponents, int maxOpponents, uint32_t variant) override;
  void AcceptFromInbox() override;
  void AcceptInvitation(const std::string& invitationId) override;
  void LeaveRoom() override;
  bool IsRoomConnected() const override;
  bool IsReconnecting() const override;
  std::vector<Participant> Participants() const override;
  Participant Self() const override;
  void SendMessageToAll(bool reliable, const std::vector<uint8_t>& data) override;
  std::string RoomReceipt() const override { return receipt_; }

  void Open(const std::string& name,
            std::function<void(SavedGameStatus, SavedGameMeta)> done) override;
  void Read(const SavedGameMeta& meta,
            std::function<void(SavedGameStatus, std::vector<uint8_t>)> done) override;
  void Commit(const SavedGameMeta& meta, const std::vector<uint8_t>& data,
              const std::string& description, double playedSeconds,
              std::function<void(SavedGameStatus, SavedGameMeta)> done) override;
  void Delete(const SavedGameMeta& meta, std::function<void(SavedGameStatus)> done) override;

  void IncrementEvent(const std::string& eventId, uint32_t steps) override;
  void ShowAchievements() override;
  void ShowLeaderboard() override;

  // Main thread, between frames: delivers what was queued before this call; returns how many.
  size_t DeliverPending();
  size_t PendingCount() const { return pending_.size(); }

  // Test controls.
  // Signs in at once, as a later run finds itself signed in with a stored session.
  bool SignInNow();
  // The connection goes: the room stops being connected for this client at once (it is
  // reconnecting while the room waits for it); the peer hears it is away, and that it is gone
  // when the grace runs out without a Reconnect.
  void DropConnection();
  void Reconnect();
  // The name the invitation picker chooses when no screens are given; empty: the first online.
  void SetInviteName(std::string name) { inviteName_ = std::move(name); }
  // As the player's tap on the services' invitation notice: OnGetInvite(inv, true).
  void TapInvitationNotice(const std::string& invitationId);
  void DeclineInvitation(const std::string& invitationId);
  std::vector<Invitation> Inbox() const;
  // How often each operation of the interface was called, by its name ("CreateQuickGame").
  int Calls(const std::string& operation) const;
  // The views opened: "achievements" or "leaderboard", in order, with what they showed.
  const std::vector<std::string>& ViewsShown() const { return views_; }
  const std::vector<AchievementView>& LastAchievements() const { return lastAchievements_; }
  const std::vector<TopListEntry>& LastTopList() const { return lastTopList_; }
  SignInRefusal LastRefusal() const { return lastRefusal_; }
  const std::string& AccountName() const { return accountName_; }

 private:
  friend class ServicesHub;

  void Post(std::function<void()> call) { pending_.push_back(std::move(call)); }
  // Queues a room event for whatever listener is current when it is delivered.
  void PostRoom(std::function<void(RoomListener&)> event);
  void PostInvitation(const Invitation& invitation, bool autoAccept);
  void Count(const char* operation) { ++calls_[operation]; }
  bool Online() const { return signedIn_ && connected_ && hub_.Reachable(); }
  void FailRoomLater();

  ServicesHub& hub_;
  std::string accountName_;
  std::string password_;
  ServicesScreens* screens_;
  bool signedIn_ = false;
  bool connected_ = true;
  std::string playerId_;
  std::string receipt_;
  std::string inviteName_;
  RoomListener* listener_ = nullptr;
  InvitationHandler* invitations_ = nullptr;
  std::vector<std::function<void()>> pending_;
  std::vector<std::function<void()>> heldWhileDropped_;  // reliable messages for a dropped client
  std::map<std::string, int> calls_;
  std::vector<std::string> views_;
  std::vector<AchievementView> lastAchievements_;
  std::vector<TopListEntry> lastTopList_;
  SignInRefusal lastRefusal_ = SignInRefusal::None;
};

}  // namespace twang
