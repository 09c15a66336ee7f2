// Stand-ins for the game services and the ads service when neither is reachable: nobody is
// signed in, rooms never connect, saved games report "not signed in", and adverts fail to load.
// Their answers wait until the engine calls DeliverPending() on the main thread between frames.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ads.h"
#include "platform/game_services.h"

namespace twang {

// Callbacks held until the next delivery; shared so that adverts can queue into their service.
class PendingCalls {
 public:
  void Post(std::function<void()> call) { calls_.push_back(std::move(call)); }
  // Runs what was queued before this call; calls queued while running wait for the next one.
  size_t RunAll();
  size_t Size() const { return calls_.size(); }

 private:
  std::vector<std::function<void()>> calls_;
};

class OfflineGameServices : public GameServices {
 public:
  void Activate(InvitationHandler* invitations) override { invitations_ = invitations; }
  void SetInvitationHandler(InvitationHandler* invitations) override { invitations_ = invitations; }
  bool IsAuthenticated() const override { return false; }
  void Authenticate(std::function<void(bool)> done) override;
  void SignOut() override {}
  std::string PlayerId() const override { return {}; }
  std::string DisplayName() const override { return {}; }
  std::string IdentityStatement() const override { return {}; }

  bool HasRealTimeClient() const override { return false; }
  void SetRoomListener(RoomListener* listener) override { listener_ = listener; }
  RoomListener* CurrentRoomListener() const override { return listener_; }
  void CreateQuickGame(int, int, uint32_t) override { FailRoom(); }
  void CreateWithInvitationScreen(int, int, uint32_t) override { FailRoom(); }
  void AcceptFromInbox() override { FailRoom(); }
  void AcceptInvitation(const std::string&) override { FailRoom(); }
  void LeaveRoom() override {}
  bool IsRoomConnected() const override { return false; }
  std::vector<Participant> Participants() const override { return {}; }
  Participant Self() const override { return {}; }
  void SendMessageToAll(bool, const std::vector<uint8_t>&) override {}
  std::string RoomReceipt() const override { return {}; }

  void Open(const std::string& name,
            std::function<void(SavedGameStatus, SavedGameMeta)> done) override;
  void Read(const SavedGameMeta& meta,
            std::function<void(SavedGameStatus, std::vector<uint8_t>)> done) override;
  void Commit(const SavedGameMeta& meta, const std::vector<uint8_t>& data,
              const std::string& description, double playedSeconds,
              std::function<void(SavedGameStatus, SavedGameMeta)> done) override;
  void Delete(const SavedGameMeta& meta, std::function<void(SavedGameStatus)> done) override;

  void IncrementEvent(const std::string&, uint32_t) override {}
  void ShowAchievements() override {}
  void ShowLeaderboard() override {}

  // Main thread, between frames: delivers the answers queued so far; returns how many.
  size_t DeliverPending() { return pending_.RunAll(); }

 private:
  void FailRoom();

  RoomListener* listener_ = nullptr;
  InvitationHandler* invitations_ = nullptr;
  PendingCalls pending_;
};

class OfflineAds : public AdsService {
 public:
  OfflineAds() : pending_(std::make_shared<PendingCalls>()) {}
  std::shared_ptr<Interstitial> CreateInterstitial(const std::string& adUnitId) override;
  // Main thread, between frames: delivers the queued load failures; returns how many.
  size_t DeliverPending() { return pending_->RunAll(); }

 private:
  std::shared_ptr<PendingCalls> pending_;
};

}  // namespace twang
