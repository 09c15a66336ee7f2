// The advert cycle: requests with and without consent, no second request while one waits,
// the four events, showing on entering the menu, and adverts switched off.
#include <gtest/gtest.h>

#include "ads/ads_manager_interst.h"
#include "tests/menus/menu_fixture.h"

namespace twang::test {
namespace {

// Fixture whose advert service keeps every created advert in parts.ads->created. No advert loads
// or closes by itself here: a test sets its loaded flag and calls its event handlers by hand, in
// the order it wants to try.
class AdvertCycle : public ::testing::Test {
 protected:
  void SetUp() override { engine = MakeMenuEngine(parts); }
  void OpenMenu() {
    engine->LoadSceneNow("menu");
    engine->RunFrames(2);
  }
  // Looked up afresh in the current scene on each call, since tests change scenes. A missing
  // manager throws, which fails the one test instead of crashing the run on a null reference.
  AdsManagerInterst& Manager() {
    AdsManagerInterst* m = AdsManagerInterst::Find(engine->CurrentScene());
    if (!m) throw std::runtime_error("no advert manager");
    return *m;
  }
  // Adverts are numbered in the order they were created, from 0; at() throws when no such advert
  // was made.
  WatchedAds::Ad& Ad(size_t i) { return *parts.ads->created.at(i); }

  // Declared before the engine, so the engine is destroyed first and the parts it was made from
  // outlive it.
  MenuEngineParts parts;
  std::unique_ptr<Engine> engine;
};

struct ConsentCase {
  bool consent;
  std::map<std::string, std::string> extras;
};
void PrintTo(const ConsentCase& c, std::ostream* os) {
  *os << (c.consent ? "consent" : "no consent");
}

class RequestExtras : public AdvertCycle, public ::testing::WithParamInterface<ConsentCase> {};

TEST_P(RequestExtras, NonPersonalisedOnlyWithoutConsent) {
  OpenMenu();
  // Set after the menu has opened and just before the request, so the request is built from this
  // case's consent.
  gl::EClicense = GetParam().consent;
  AdsManagerInterst::RequestForRound(engine->CurrentScene());
  ASSERT_EQ(parts.ads->created.size(), 1u);
  ASSERT_EQ(Ad(0).requests.size(), 1u);
  EXPECT_EQ(Ad(0).requests[0].extras, GetParam().extras);
}

// Without consent the request carries npa=1; with consent the extras must be empty, so an entry
// such as npa=0 would fail too.
INSTANTIATE_TEST_SUITE_P(Consent, RequestExtras,
                         ::testing::Values(ConsentCase{false, {{"npa", "1"}}},
                                           ConsentCase{true, {}}),
                         [](const auto& p) {
                           return std::string(p.param.consent ? "given" : "missing");
                         });

TEST_F(AdvertCycle, WaitingAdvertStopsFurtherRequestsAcrossRoundsAndScenes) {
  OpenMenu();
  Manager().RequestInterstitial();
  // A round that starts while the first is still loading asks afresh.
  Manager().RequestInterstitial();
  // Two direct calls make two adverts: RequestInterstitial replaces one that is still loading and
  // destroys it. Holding back while an advert waits is seen only through RequestForRound, further
  // down.
  ASSERT_EQ(parts.ads->created.size(), 2u);
  EXPECT_TRUE(Ad(0).destroyed);
  // The dropped advert's events no longer count.
  Ad(0).onAdLoaded();
  EXPECT_FALSE(gl::session_ads);
  Ad(1).loaded = true;
  Ad(1).onAdLoaded();
  EXPECT_TRUE(gl::session_ads);
  // Later rounds, in another scene, with the manager kept: no new request.
  engine->LoadSceneNow("game");
  engine->RunFrames(1);
  // session_ads is true by now, so three more rounds must leave the count at 2.
  for (int round = 0; round < 3; ++round)
    AdsManagerInterst::RequestForRound(engine->CurrentScene());
  EXPECT_EQ(parts.ads->created.size(), 2u);
}

TEST_F(AdvertCycle, EventsCoverAndUncoverTheMenu) {
  OpenMenu();
  // The panel has to be up beforehand, or finding it hidden after the close would prove nothing.
  ASSERT_TRUE(Object(*engine, "LoadPanelFirst").ActiveSelf());
  // Starts false, so the true seen after the opening event can only come from that event; the
  // close must then bring it back to false.
  gl::UIMode = false;
  Manager().RequestInterstitial();
  Ad(0).loaded = true;
  Ad(0).onAdLoaded();
  Ad(0).onAdOpening();
  EXPECT_TRUE(gl::UIMode);
  Ad(0).onAdClosed();
  EXPECT_FALSE(gl::session_ads);
  EXPECT_FALSE(gl::UIMode);
  EXPECT_TRUE(Ad(0).destroyed);
  EXPECT_FALSE(Object(*engine, "LoadPanelFirst").ActiveSelf());
  EXPECT_EQ(Manager().interstitial, nullptr);
}

TEST_F(AdvertCycle, FailureFinishesLikeAClose) {
  OpenMenu();
  // Starts true, so that the failure is seen to clear it as a close does.
  gl::UIMode = true;
  Manager().RequestInterstitial();
  Ad(0).onAdFailedToLoad("no fill");
  EXPECT_FALSE(gl::session_ads);
  EXPECT_FALSE(gl::UIMode);
  EXPECT_FALSE(Object(*engine, "LoadPanelFirst").ActiveSelf());
  // The next round asks again.
  AdsManagerInterst::RequestForRound(engine->CurrentScene());
  // One advert that failed and one new: a failure leaves nothing behind that blocks the next
  // round.
  EXPECT_EQ(parts.ads->created.size(), 2u);
}

TEST_F(AdvertCycle, ShowingAnAdvertNoLongerLoadedFinishesAtOnce) {
  OpenMenu();
  gl::UIMode = true;
  Manager().RequestInterstitial();
  // An advert can be held and yet not be ready to show. ShowADS must then skip Show and do the
  // finishing work itself, since no close event will ever come to release the menu.
  Ad(0).loaded = false;
  Manager().ShowADS();
  EXPECT_EQ(Ad(0).shows, 0);
  EXPECT_FALSE(gl::UIMode);
  EXPECT_FALSE(Object(*engine, "LoadPanelFirst").ActiveSelf());
}

struct ShowCase {
  const char* name;
  bool ads;
  int expectShows;
  // The value of gl::session_ads once the menu has opened: showing the advert uses it up, while
  // with adverts off it stays true.
  bool expectWaitingAfter;
};
void PrintTo(const ShowCase& c, std::ostream* os) {
  *os << c.name;
}

class SignedInMenuOpening : public AdvertCycle, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(SignedInMenuOpening, ShowsTheWaitingAdvertOnlyWithAdvertsOn) {
  const ShowCase& c = GetParam();
  // A first visit makes the kept manager; an advert loads during the match that follows.
  OpenMenu();
  Manager().RequestInterstitial();
  Ad(0).loaded = true;
  Ad(0).onAdLoaded();
  engine->LoadSceneNow("game");
  engine->RunFrames(1);
  // Switched only after the advert has loaded, so the "off" case tests the showing and not the
  // request.
  gl::ads = c.ads;
  // The sign-in comes before the menu opens, because it is the opening for a signed-in player that
  // shows the waiting advert.
  parts.SignIn();
  OpenMenu();
  EXPECT_EQ(Ad(0).shows, c.expectShows);
  EXPECT_EQ(gl::session_ads, c.expectWaitingAfter);
  // The game's id is the player id without its first character, cut to at most 20: "g123" would
  // give "123".
  EXPECT_EQ(gl::idGP, parts.services->PlayerId().substr(1, 20));
  // Without an advert to show, the panel goes at once; with one, it goes when it closes.
  EXPECT_EQ(Object(*engine, "LoadPanelFirst").ActiveSelf(), c.expectShows == 1);
}

INSTANTIATE_TEST_SUITE_P(Adverts, SignedInMenuOpening,
                         ::testing::Values(ShowCase{"on", true, 1, false},
                                           ShowCase{"off", false, 0, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(AdvertCycle, AdvertsOffMakeNoRequest) {
  OpenMenu();
  gl::ads = false;
  AdsManagerInterst::RequestForRound(engine->CurrentScene());
  EXPECT_TRUE(parts.ads->created.empty());
}

TEST_F(AdvertCycle, OneManagerForTheRun) {
  OpenMenu();
  AdsManagerInterst* first = &Manager();
  EXPECT_TRUE(AdsManagerInterst::created);
  // Goes through another menu scene and back: the same address each time means the manager was
  // carried over and not built again.
  engine->LoadSceneNow("menu2");
  engine->RunFrames(1);
  EXPECT_EQ(&Manager(), first);
  OpenMenu();
  EXPECT_EQ(&Manager(), first);
  int named = 0;
  // Each comparison adds 0 or 1. A total of 1 shows that the second visit to the menu left no
  // second "ADS" object beside the kept one.
  for (SceneObject* o : engine->CurrentScene().AllObjects()) named += o->Name() == "ADS";
  EXPECT_EQ(named, 1);
}

}  // namespace
}  // namespace twang::test
