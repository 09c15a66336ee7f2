// The game services over the network: a client of twang-services over ENet. It owns its ENet
// host and one connection for the run, polls them only in DeliverPending() on the main thread
// (no threads, no locks), and bounds every wait: connecting, each request, and reconnecting
// with the session token after a drop. Every connection opens a sealed link to a server whose
// key is pinned (set, or kept at first contact), so nothing it sends crosses the wire in clear.
// The token (never the password) is kept in the preferences store so that a later run finds
// the player signed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/ui/services_screens.h"
#include "platform/game_services.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "protocol/secure_link.h"
#include "protocol/services_wire.h"
#include "protocol/signed_statement.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetEvent ENetEvent;

namespace twang {

struct EnetServicesConfig {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  // Several front ends to choose from (host, port): the client starts at the one a hash of
  // signInName picks and moves to the next when one does not answer. Empty: host and port.
  std::vector<std::pair<std::string, uint16_t>> servers;
  // The run's own account (--sign-in, --password-file): Authenticate signs in with it without
  // a screen. Empty name: the sign-in screen asks.
  std::string signInName;
  std::string password;
  double connectSeconds = 2;     // one connection attempt
  double requestSeconds = 5;     // an answer to any request
  // Reconnecting after a drop, when the server has not said how long it keeps a room.
  double graceSeconds = 8;
  // Silence after which the link counts as dropped (ENet's timeout; at least 200 ms).
  double peerTimeoutSeconds = 4;
  // The key the server must sign its handshake with. Unset: the key kept in the preferences for
  // this address, or at first contact the one the server shows (then kept).
  std::optional<protocol::PublicKey> serverKey;
  // False: an unset serverKey is neither kept nor required (another game's own server on
  // loopback, whose key changes with whichever game serves).
  bool pinFirstContact = true;
  // True when the player reads Russian (the refusal reasons and the notice).
  std::function<bool()> russian;
};

// The preferences key of the services key kept for host:port is this and the address.
inline constexpr const char* kServicesKeyPrefix = "gs_key_";

class EnetGameServices : public GameServices {
 public:
  // prefs keeps the token; screens draws the services' own screens (may be null: the invitation
  // picker then invites the first player online and the inbox accepts the first invitation);
  // log gets one line per failure. None is owned; all outlive this client. The client closes
  // the screens it opened when it goes, so none of their callbacks outlives it.
  EnetGameServices(EnetServicesConfig config, Prefs* prefs, ServicesScreens* screens, Log* log);
  ~EnetGameServices() override;
  EnetGameServices(const EnetGameServices&) = delete;
  EnetGameServices& operator=(const EnetGameServices&) = delete;

  // The screens, when they can only be made after this client (they need the engine): the old
  // ones are closed first. Null: none.
  void SetScreens(ServicesScreens* screens);

  // At start: when a token is stored, resumes the session, waiting at most maxSeconds (nothing
  // is delivered to listeners meanwhile). True when signed in.
  bool ResumeAtStart(double maxSeconds);

  void Activate(InvitationHandler* invitations) override { invitations_ = invitations; }
  void SetInvitationHandler(InvitationHandler* invitations) override { invitations_ = invitations; }
  bool IsAuthenticated() const override { return signedIn_; }
  void Authenticate(std::function<void(bool)> done) override;
  void SignOut() override;
  std::string PlayerId() const override { return signedIn_ ? self_.id : std::string(); }
  std::string DisplayName() const override { return signedIn_ ? self_.displayName : std::string(); }
  std::string IdentityStatement() const override { return signedIn_ ? identity_ : std::string(); }

  bool HasRealTimeClient() const override { return true; }
  void SetRoomListener(RoomListener* listener) override { listener_ = listener; }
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
  MatchOutcome MatchResult() const override { return result_; }
  std::string RoomId() const override { return roomId_.empty() ? lastRoomId_ : roomId_; }
  void FetchRankedLog(const std::string& roomId,
                      std::function<void(const RankedMatchLog* log, const std::string& why)> done) override;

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

  // Main thread, between frames: reads the network, runs timeouts and delivers every answer
  // and event that is due; returns how many were delivered.
  size_t DeliverPending();

  // Tests: the connection goes at once (the server is told). stayDown: the client does not come
  // back by itself until RestoreConnectionForTest(); otherwise it reconnects as after any drop.
  void DropConnectionForTest(bool stayDown = true);
  // The largest room message the server relays, as it said when the room opened.
  size_t RoomMessageLimit() const { return roomMessageLimit_; }
  void RestoreConnectionForTest();
  // Tests: the front end or relay this client talks to now (host:port); empty when none.
  std::string ServerAddressForTest() const { return config_.host + ":" + std::to_string(config_.port); }
  std::string RelayAddressForTest() const;

 private:
  using Clock = std::chrono::steady_clock;
  using Answer = std::function<void(const protocol::wire::ServerMessage*)>;  // null: no answer
  struct Request {
    Clock::time_point deadline;  // max(): waits as long as the connection holds
    Answer answer;
  };
  enum class Link { Down, Connecting, Handshaking, Up };
  // The link to the relay of a room that lives on one, beside the front end's.
  struct RelayLink {
    std::string address;  // as the front end named it
    std::string host;
    uint16_t port = 0;
    ENetPeer* peer = nullptr;
    Link link = Link::Down;
    std::optional<protocol::link::ClientHandshake> handshake;
    std::optional<protocol::link::Session> session;
    Clock::time_point deadline;  // of the connection and handshake
    uint32_t joinRequest = 0;    // the JoinRoom on its way
    bool joined = false;
  };

  void Post(std::function<void()> call) { local_.push_back(std::move(call)); }
  uint32_t NextRequestId();
  uint32_t Send(const protocol::wire::ClientMessage& message, Answer answer, bool timed = true);
  void SendUnanswered(const protocol::wire::ClientMessage& message, bool reliable);
  void Connect();
  // Up and known to the server: a resume on its way holds everything else back.
  bool Ready() const { return link_ == Link::Up && resumeRequest_ == 0 && !resumeRetryAt_; }
  // Up, but nothing has come from the server for a while (its pings included): likely a link
  // that has gone dark, long before ENet's timeout says so.
  bool Stalled() const;
  void Queue(bool reliable, protocol::wire::Bytes bytes);
  void FlushOutbox();
  void OnResumed(const protocol::wire::ServerMessage* m);
  void OnHandshakeAnswer(std::span<const uint8_t> bytes);
  // The server showed another key than the pinned one: nothing more is sent to it this run.
  void RefuseKey(const protocol::PublicKey& shown, const protocol::PublicKey& pinned);
  std::string PinPrefsKey() const;
  std::optional<protocol::PublicKey> PinnedKey() const;
  // Seals the packet and hands it to ENet; false when it could not be sent.
  bool SendSealed(bool reliable, const protocol::wire::Bytes& bytes);
  void OnLinkUp();
  void OnLinkDown();
  void FailAll();
  // The room lives on a relay (it came with a ticket).
  bool RelayRoom() const { return !ticket_.empty(); }
  void ConnectRelay(const std::string& address);
  // The relay link goes; lost: the room is looked for again (on the same or the next relay).
  void DropRelay(bool lost);
  // Only the link goes (gently: what is queued on it is sent first).
  void CloseRelayLink(bool gently);
  void OnRelayEvent(const ENetEvent& event);
  void OnRelayJoined(const protocol::wire::ServerMessage& m);
  bool SendOnRelay(bool reliable, const protocol::wire::Bytes& bytes);
  // Asks the front end where the room lives now.
  void LocateRelay();
  void ExpireRelay(Clock::time_point now);
  // The room is over for this client (the server's word, or its relay is gone for good).
  void EndRoom(const std::string& why);
  // The next front end of the list, after one that did not answer; false when every one has been
  // tried since the last link was up.
  bool NextServer();
  // Removes the requests `which` picks and answers each with no answer.
  void FailRequests(const std::function<bool(const Request&)>& which);
  // A request whose packet ENet refused fails at the next delivery.
  void FailRequestLater(uint32_t id);
  void Poll();
  void Expire();
  void Handle(uint32_t requestId, const protocol::wire::ServerMessage& message);
  bool HandleEvent(const protocol::wire::ServerMessage& message);
  void Room(std::function<void(RoomListener&)> event);
  bool IsOtherParticipant(const std::string& id) const;
  void RoomRequest(const protocol::wire::ClientMessage& message);
  void FailRoomLater();
  void TellRoomFailure(protocol::wire::RoomFailure failure);
  void SignInWith(const std::string& name, const std::string& password,
                  protocol::wire::SignInMode mode, bool fromScreen);
  void FinishAuth(bool ok);
  void AskOnScreen(const std::string& reason);
  bool AcceptSignedIn(const protocol::wire::SignedIn& s);
  void SendResume();
  // The identity statement is asked for again before it expires, within the run.
  void ScheduleIdentityRenewal(int64_t expiresAt);
  void RenewIdentity();
  void ForgetSession();
  void ClearRoom();
  std::string Text(const char* en, const char* ru) const;
  std::string RefusalText(const protocol::wire::SignInRefused& refused) const;
  void Note(const std::string& line);

  EnetServicesConfig config_;
  Prefs* prefs_;
  ServicesScreens* screens_;
  Log* log_;

  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  Link link_ = Link::Down;
  std::optional<protocol::link::ClientHandshake> handshake_;  // while Handshaking
  std::optional<protocol::link::Session> session_;            // while Up
  bool keyRefused_ = false;
  size_t server_ = 0;  // in config_.servers
  size_t serversTried_ = 0;  // since the last link was up
  std::optional<protocol::PublicKey> frontKey_;  // the key the front end showed: relays show it too
  RelayLink relay_;
  std::string ticket_;  // the room's admission ticket; empty: the room lives on the front end
  bool relayLost_ = false;  // the relay stopped answering: looking for the room again
  // The relay given up last, and when: a front end names a dead relay until its heartbeat is
  // stale, so for a moment the game asks again rather than spend a connect attempt on it.
  std::string givenUpRelay_;
  Clock::time_point givenUpAt_;
  bool locating_ = false;
  Clock::time_point relayRetryAt_;
  std::optional<Clock::time_point> relayGraceUntil_;
  Clock::time_point connectDeadline_;
  bool holdReconnect_ = false;
  std::optional<Clock::time_point> graceUntil_;  // reconnecting after a drop until then
  Clock::time_point lastHeard_;                  // the server's last packet
  uint32_t lastReceiveSeen_ = 0;                 // ENet's time of it, as last seen
  uint32_t holdSeconds_ = 0;  // how long the server keeps a room after its last word (0: unsaid)
  std::deque<std::pair<bool, protocol::wire::Bytes>> outbox_;  // (reliable, packet) until up
  uint32_t nextRequest_ = 1;
  std::map<uint32_t, Request> requests_;
  uint32_t resumeRequest_ = 0;  // the Resume on its way, if any
  // The server still had our earlier connection: the Resume goes again then, until the limit.
  std::optional<Clock::time_point> resumeRetryAt_;
  std::optional<Clock::time_point> resumeRetryUntil_;
  Clock::time_point identityRenewAt_ = Clock::time_point::max();
  bool renewingIdentity_ = false;

  bool signedIn_ = false;
  std::string token_;
  std::string identity_;
  Participant self_;
  std::vector<std::function<void(bool)>> authDone_;  // waiting Authenticate answers
  bool authRunning_ = false;
  // What the next sign-in screen opens with: why the stored session was refused (a ban).
  std::string screenReason_;
  bool authOnResume_ = false;  // the running Authenticate waits for the stored session

  // The room as the server last described it.
  bool inRoom_ = false;
  bool roomRequested_ = false;
  std::string roomId_;
  size_t roomMessageLimit_ = protocol::wire::kMaxRoomMessageBytes;
  std::vector<Participant> participants_;
  std::vector<std::string> earlyPeers_;  // named before the room connected
  std::string receipt_;
  // The room's numbered reliable messages: the last number given and the last one received,
  // and those sent lately, for sending again after a drop.
  uint32_t roomSent_ = 0;
  uint32_t roomReceived_ = 0;
  std::deque<std::pair<uint32_t, std::vector<uint8_t>>> roomWindow_;
  std::string lastRoomId_;  // the last connected room, whose result may still come
  MatchOutcome result_;
  std::string invitedName_;  // the player last invited, for the notice of its answer

  RoomListener* listener_ = nullptr;
  InvitationHandler* invitations_ = nullptr;
  std::vector<std::function<void()>> local_;
  size_t delivered_ = 0;
};

// The server's achievements as the screens show them: the goal at least 1, progress within it.
std::vector<AchievementView> AchievementViewsOf(
    const std::vector<protocol::wire::AchievementInfo>& achievements);

// True when a twang-services answers a protocol hello at host:port within the wait.
bool IsTwangServicesServer(const std::string& host, uint16_t port, double waitSeconds);

}  // namespace twang
