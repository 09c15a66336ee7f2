// The game services as the game sees them: sign-in, the signed-in player, real-time rooms with
// reliable and unreliable messages, invitations, the cloud saved games, event counters and the
// services' own views. Every answer, event and listener call arrives on the main thread between
// frames (the engine pumps the services once per frame); none is ever made from inside a call
// of this interface.
//
// Ownership: the services never own a listener or handler. A listener set here is called until
// it is replaced or cleared with nullptr, and its owner must clear it before it goes (the
// Clear* helpers below clear it only if it is still the current one). The services look the
// listener up at delivery time, so an event queued before a clear is never delivered to the old
// listener. A done callback is owned by the services until it runs, exactly once, on the main
// thread; its captures must not assume the scene that asked is still loaded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace twang {

struct Participant {
  std::string id;           // the player id (21 characters, beginning with a letter)
  std::string displayName;  // may be empty
  bool isSelf = false;
};

// The message log of one of the player's own ranked matches, as the game services keep it, with
// its signed result. The log: per message a byte (side << 1 | reliable; side 0 or 1 in the room's
// order), eight bytes of milliseconds since the room formed and two of length (little-endian),
// then the message's bytes.
struct RankedMatchLog {
  std::string roomId;
  std::string winnerId, loserId;  // participant ids
  int winnerScore = 0, loserScore = 0;
  int64_t finishedAt = 0;  // Unix seconds
  std::string statement;   // the signed match result; its log hash is the log's
  std::vector<uint8_t> log;
};

// Room events of the current room.
// A ranked match's result as the game services judged it: who won, by how much, and the signed
// statement that goes with the win report.
struct MatchOutcome {
  std::string winnerId;  // a participant id
  int winnerScore = 0;
  int loserScore = 0;
  std::string statement;
  bool empty() const { return statement.empty(); }
};

class RoomListener {
 public:
  virtual ~RoomListener() = default;
  virtual void OnRoomSetupProgress(float /*percent*/) {}
  virtual void OnRoomConnected(bool /*success*/) {}
  virtual void OnLeftRoom() {}
  virtual void OnParticipantLeft(const Participant& /*p*/) {}
  virtual void OnPeersConnected(const std::vector<std::string>& /*ids*/) {}
  virtual void OnPeersDisconnected(const std::vector<std::string>& /*ids*/) {}
  // A participant's connection dropped: the room waits for it at most graceSeconds, then
  // OnPeersDisconnected follows, unless OnPeerBack comes first.
  virtual void OnPeerAway(const std::string& /*id*/, float /*graceSeconds*/) {}
  virtual void OnPeerBack(const std::string& /*id*/) {}
  virtual void OnMessageReceived(bool /*reliable*/, const std::string& /*senderId*/,
                                 const std::vector<uint8_t>& /*data*/) {}
};

struct Invitation {
  std::string id;
  std::string inviterId;
  std::string inviterName;
  uint32_t variant = 0;
};

// Invitations that arrive for the signed-in player. shouldAutoAccept is true when the player
// chose the invitation from the services' own notification (accept it at once); false when it
// only arrived (the game opens the inbox).
class InvitationHandler {
 public:
  virtual ~InvitationHandler() = default;
  virtual void OnGetInvite(const Invitation& invitation, bool shouldAutoAccept) = 0;
};

enum class SavedGameStatus { Success, NotSignedIn, NotFound, Conflict, NetworkError, Error };

// The name of a status as the log writes it ("Success", "NotSignedIn", ...).
inline const char* SavedGameStatusName(SavedGameStatus s) {
  switch (s) {
    case SavedGameStatus::Success: return "Success";
    case SavedGameStatus::NotSignedIn: return "NotSignedIn";
    case SavedGameStatus::NotFound: return "NotFound";
    case SavedGameStatus::Conflict: return "Conflict";
    case SavedGameStatus::NetworkError: return "NetworkError";
    case SavedGameStatus::Error: return "Error";
  }
  return "Error";
}

// The description of one opened saved game. A commit goes to the saved game (and version) it
// names; the services resolve a commit made from an older version than the stored one by
// keeping the version with the longer played time (ties: the newer commit).
struct SavedGameMeta {
  std::string name;
  uint64_t version = 0;        // 0: opened but never written
  double playedSeconds = 0;
  std::string description;
  bool valid = false;          // false: no saved game is open
};

class GameServices {
 public:
  virtual ~GameServices() = default;

  // Configuration and activation, once per run. The invitation handler is called for every
  // invitation from then on (see the ownership rule above).
  virtual void Activate(InvitationHandler* invitations) = 0;
  virtual void SetInvitationHandler(InvitationHandler* invitations) = 0;
  virtual bool IsAuthenticated() const = 0;
  // Sign-in: the services' own screen (or the run's configured account without a screen);
  // done(true) once signed in, done(false) when refused, cancelled or unreachable.
  virtual void Authenticate(std::function<void(bool)> done) = 0;
  // Forgets the session on both sides; nothing is signed in afterwards.
  virtual void SignOut() = 0;
  // The signed-in player's id (21 characters, beginning with a letter) and display name.
  virtual std::string PlayerId() const = 0;
  virtual std::string DisplayName() const = 0;
  // A statement signed by the services naming the signed-in player (id as the web server knows
  // it, display name, expiry), sent to the web server with every exchange; empty when none.
  virtual std::string IdentityStatement() const = 0;

  // Real-time rooms. False when this platform has no real-time client at all.
  virtual bool HasRealTimeClient() const = 0;
  virtual void SetRoomListener(RoomListener* listener) = 0;
  void ClearRoomListener(RoomListener* listener) {
    if (CurrentRoomListener() == listener) SetRoomListener(nullptr);
  }
  virtual RoomListener* CurrentRoomListener() const = 0;
  virtual void CreateQuickGame(int minOpponents, int maxOpponents, uint32_t variant) = 0;
  // The services' own screen for choosing a player online to invite.
  virtual void CreateWithInvitationScreen(int minOpponents, int maxOpponents, uint32_t variant) = 0;
  // The services' own screen of pending invitations.
  virtual void AcceptFromInbox() = 0;
  virtual void AcceptInvitation(const std::string& invitationId) = 0;
  virtual void LeaveRoom() = 0;
  virtual bool IsRoomConnected() const = 0;
  // The link dropped during a room and the services are coming back to it within the server's
  // grace: the room still stands, reliable messages sent meanwhile go out once the link is back.
  // OnLeftRoom follows when the grace runs out or the room is found gone.
  virtual bool IsReconnecting() const { return false; }
  // The connected participants in the room's order (the same order on every device).
  virtual std::vector<Participant> Participants() const = 0;
  virtual Participant Self() const = 0;
  virtual void SendMessageToAll(bool reliable, const std::vector<uint8_t>& data) = 0;
  // The services' signed receipt of the current (or last connected) room: room id, both
  // players' ids as the web server knows them, time. Sent with a win report; empty when none.
  virtual std::string RoomReceipt() const = 0;
  // The result of the current (or last connected) room's ranked match, once the services have
  // judged the room's log: empty until then, and for a room whose log showed an impossible claim.
  virtual MatchOutcome MatchResult() const { return {}; }
  // The current (or last connected) room's id; empty when there has been none.
  virtual std::string RoomId() const { return {}; }
  // Fetches the log of one of the signed-in player's own ranked matches, checked before it is
  // handed over: the result's statement is signed by these services and names that room, and
  // the log's SHA-256 is the statement's log hash. done (main thread, between frames) gets the
  // log, or why not: the empty text and no log when these services keep none, else the reason.
  virtual void FetchRankedLog(const std::string& roomId,
                              std::function<void(const RankedMatchLog* log, const std::string& why)> done) {
    (void)roomId;
    done(nullptr, "these game services keep no match logs");
  }

  // Saved games of the signed-in player, by name. Open creates an empty one for a new name.
  virtual void Open(const std::string& name,
                    std::function<void(SavedGameStatus, SavedGameMeta)> done) = 0;
  virtual void Read(const SavedGameMeta& meta,
                    std::function<void(SavedGameStatus, std::vector<uint8_t>)> done) = 0;
  // Durable before it answers; the answer carries the saved game as now stored.
  virtual void Commit(const SavedGameMeta& meta, const std::vector<uint8_t>& data,
                      const std::string& description, double playedSeconds,
                      std::function<void(SavedGameStatus, SavedGameMeta)> done) = 0;
  virtual void Delete(const SavedGameMeta& meta, std::function<void(SavedGameStatus)> done) = 0;

  // Event counters of the signed-in player; ids are settings of the game.
  virtual void IncrementEvent(const std::string& eventId, uint32_t steps) = 0;

  // The services' own views: achievements over the counters, and the top list.
  virtual void ShowAchievements() = 0;
  virtual void ShowLeaderboard() = 0;
};

}  // namespace twang
