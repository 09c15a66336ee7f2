// The stand-in services: every answer is a refusal, and none arrives before the delivery.
#include "engine/services/offline_services.h"

#include <gtest/gtest.h>

namespace twang {
namespace {

// Holds the two offline service classes to a queue model: a request only stores its refusal, and
// DeliverPending later runs the stored answers. The tests fill local vectors from callbacks, check
// that they are still empty, then deliver and compare. Listener keeps one flag for each room
// answer, so a missing or doubled call shows up as a wrong length.
struct Listener : RoomListener {
  std::vector<bool> connected;
  void OnRoomConnected(bool success) override { connected.push_back(success); }
};

TEST(OfflineGameServices, RefusesEverythingAtTheNextDelivery) {
  OfflineGameServices services;
  Listener listener;
  services.SetRoomListener(&listener);
  std::vector<std::string> answers;
  services.Authenticate([&](bool ok) { answers.push_back(ok ? "signed in" : "not signed in"); });
  services.CreateQuickGame(1, 1, 0);
  services.Read(SavedGameMeta{}, [&](SavedGameStatus s, std::vector<uint8_t> data) {
    answers.push_back(s == SavedGameStatus::NotSignedIn && data.empty() ? "read: not signed in"
                                                                        : "read: other");
  });
  services.Commit(SavedGameMeta{}, {1, 2}, "d", 1.0, [&](SavedGameStatus s, SavedGameMeta) {
    answers.push_back(s == SavedGameStatus::NotSignedIn ? "commit: not signed in"
                                                        : "commit: other");
  });
  services.IncrementEvent("event_coins_added", 1);

  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(listener.connected.empty());
  // Four answers are due: sign-in, room, read and commit. The event increment takes no callback
  // and adds nothing to the count.
  EXPECT_EQ(services.DeliverPending(), 4u);
  EXPECT_EQ(answers, (std::vector<std::string>{"not signed in", "read: not signed in",
                                               "commit: not signed in"}));
  EXPECT_EQ(listener.connected, std::vector<bool>{false});
  EXPECT_FALSE(services.IsAuthenticated());
  EXPECT_TRUE(services.PlayerId().empty());
  // The first delivery emptied the queue, so no request is answered twice.
  EXPECT_EQ(services.DeliverPending(), 0u);
}

TEST(OfflineAds, InterstitialsFailToLoadAtTheNextDeliveryUnlessDestroyed) {
  OfflineAds ads;
  std::vector<std::string> events;
  auto ad = ads.CreateInterstitial("unit");
  ad->onAdLoaded = [&] { events.push_back("loaded"); };
  ad->onAdFailedToLoad = [&](const std::string& why) { events.push_back(why); };
  ad->LoadAd(AdRequest{{{"npa", "1"}}});
  auto destroyed = ads.CreateInterstitial("unit");
  destroyed->onAdFailedToLoad = [&](const std::string&) { events.push_back("destroyed one"); };
  destroyed->LoadAd({});
  // Destroyed after LoadAd, while its failure is still waiting: the pending answer must be
  // dropped, or "destroyed one" would appear in events below.
  destroyed->Destroy();

  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(ad->IsLoaded());
  ads.DeliverPending();
  EXPECT_EQ(events, std::vector<std::string>{"failed to load"});
  EXPECT_FALSE(ad->IsLoaded());
}

}  // namespace
}  // namespace twang
