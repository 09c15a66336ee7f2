// The game services as the game sees them: sign-in, the signed-in player, real-time rooms with
// reliable and unreliable messages, the cloud saved game and event counters. Every callback
// and listener call arrives on the main thread between frames.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace twang {

struct Participant {
  std::string id;
  std::string displayName;
  bool isSelf = false;
};

// Room events of the current room, delivered to the one listener the session manager sets.
class RoomListener {
 public:
  virtual ~RoomListener() = default;
  virtual void OnRoomSetupProgress(float /*percent*/) {}
  virtual void OnRoomConnected(bool /*success*/) {}
  virtual void OnLeftRoom() {}
  virtual void OnParticipantLeft(const Participant& /*p*/) {}
  virtual void OnPeersConnected(const std::vector<std::string>& /*ids*/) {}
  virtual void OnPeersDisconnected(const std::vector<std::string>& /*ids*/) {}
  virtual void OnMessageReceived(bool /*reliable*/, const std::string& /*senderId*/,
                                 const std::vector<uint8_t>& /*data*/) {}
};

enum class SavedGameStatus { Success, NotSignedIn, NotFound, Conflict, Error };

class GameServices {
 public:
  virtual ~GameServices() = default;

  // Configuration and activation, once per run.
  virtual void Activate() = 0;
  virtual bool IsAuthenticated() const = 0;
  // Interactive sign-in; done(true) once signed in.
  virtual void Authenticate(std::function<void(bool)> done) = 0;
  virtual void SignOut() = 0;
  virtual std::string PlayerId() const = 0;
  virtual std::string DisplayName() const = 0;

  // Real-time rooms.
  virtual void SetRoomListener(RoomListener* listener) = 0;
  virtual void CreateQuickGame(int minOpponents, int maxOpponents, uint32_t variant) = 0;
  virtual void CreateWithInvitationScreen(int minOpponents, int maxOpponents, uint32_t variant) = 0;
  virtual void AcceptFromInbox() = 0;
  virtual void AcceptInvitation(const std::string& invitationId) = 0;
  virtual void LeaveRoom() = 0;
  virtual bool IsRoomConnected() const = 0;
  virtual std::vector<Participant> Participants() const = 0;
  virtual Participant Self() const = 0;
  virtual void SendMessageToAll(bool reliable, const std::vector<uint8_t>& data) = 0;

  // The cloud saved game.
  virtual void OpenAndRead(const std::string& name,
                           std::function<void(SavedGameStatus, std::vector<uint8_t>)> done) = 0;
  virtual void Commit(const std::string& name, const std::vector<uint8_t>& data,
                      const std::string& description, double playedSeconds,
                      std::function<void(SavedGameStatus)> done) = 0;
  virtual void Delete(const std::string& name) = 0;

  // Event counters.
  virtual void IncrementEvent(const std::string& eventId, uint32_t steps) = 0;

  // Built-in views.
  virtual void ShowAchievements() = 0;
  virtual void ShowLeaderboard() = 0;
};

}  // namespace twang
