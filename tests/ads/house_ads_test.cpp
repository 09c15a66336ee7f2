// The house-ads service: where a creative is fetched from, loaded and failed adverts, the
// overlay with its close control, and the whole cycle through the advert manager.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ads/ads_manager_interst.h"
#include "tests/menus/menu_fixture.h"

namespace twang::test {
namespace {

// Reads a real picture from the resources, because the service reports a body that is not an image
// as a failed load. A file that cannot be opened gives an empty string here, not an error.
std::string CreativeBytes() {
  std::ifstream in(DefaultResourceDir() / "ui" / "ad_0.png", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Tallies the callbacks of one or more adverts. NewAd's lambdas hold it by reference, so a test
// declares it before the advert and keeps it until the last frame has run.
struct Seen {
  int loaded = 0, opening = 0, closed = 0, failed = 0;
  std::string why;
};

class HouseAdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parts.houseAds = true;
    engine = MakeMenuEngine(parts);
    // An empty scene, so no menu script sends requests or puts up objects of its own while a test
    // counts them.
    engine->Register("blank", [](Scene&) {});
    engine->LoadSceneNow("blank");
  }
  std::shared_ptr<Interstitial> NewAd(Seen& seen) {
    auto ad = engine->Ads().CreateInterstitial("unit");
    ad->onAdLoaded = [&seen] { ++seen.loaded; };
    ad->onAdOpening = [&seen] { ++seen.opening; };
    ad->onAdClosed = [&seen] { ++seen.closed; };
    ad->onAdFailedToLoad = [&seen](const std::string& why) {
      ++seen.failed;
      seen.why = why;
    };
    return ad;
  }
  SceneObject* Overlay() { return engine->CurrentScene().Find(HouseAds::kOverlayName); }

  // Declared before the engine on purpose: members are destroyed in reverse order, so the engine
  // goes first while its parts still exist.
  MenuEngineParts parts;
  std::unique_ptr<Engine> engine;
};

// Four loads against three creatives: the turn runs 0, 1, 2 and then wraps to 0. The extras do not
// affect the turn, and a request without extras gets no question mark.
TEST_F(HouseAdsTest, CreativesComeInTurnWithTheExtrasAsQuery) {
  Seen seen;
  AdRequest npa;
  npa.extras["npa"] = "1";
  NewAd(seen)->LoadAd(npa);
  NewAd(seen)->LoadAd(AdRequest{});
  AdRequest odd;
  odd.extras["k y"] = "a&b=c";
  NewAd(seen)->LoadAd(odd);
  NewAd(seen)->LoadAd(AdRequest{});
  const auto& sent = parts.http->Requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].url, "http://ads.test/ads/0.png?npa=1");
  EXPECT_EQ(sent[1].url, "http://ads.test/ads/1.png");
  // Key and value are percent-encoded: the space becomes %20, & becomes %26 and = becomes %3D.
  // Left raw, the value "a&b=c" would read as a second parameter.
  EXPECT_EQ(sent[2].url, "http://ads.test/ads/2.png?k%20y=a%26b%3Dc");
  EXPECT_EQ(sent[3].url, "http://ads.test/ads/0.png");
  EXPECT_EQ(sent[0].method, HttpRequest::Method::Get);
}

TEST_F(HouseAdsTest, ARussianGameTakesTheRussianCreatives) {
  auto* house = dynamic_cast<HouseAds*>(&engine->Ads());
  ASSERT_NE(house, nullptr);
  int language = 2;
  // The callback reads the local variable by reference, so the later change to 1 reaches the next
  // load without another SetLanguage call.
  house->SetLanguage([&language] { return language; });
  Seen seen;
  for (int i = 0; i < 4; ++i) NewAd(seen)->LoadAd(AdRequest{});
  language = 1;
  NewAd(seen)->LoadAd(AdRequest{});
  const auto& sent = parts.http->Requests();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].url, "http://ads.test/ads/3.png");
  EXPECT_EQ(sent[1].url, "http://ads.test/ads/4.png");
  EXPECT_EQ(sent[2].url, "http://ads.test/ads/5.png");
  EXPECT_EQ(sent[3].url, "http://ads.test/ads/3.png");
  // Both languages share one turn counter. The four Russian loads used turns 0 to 3, so the
  // English one has turn 4, and 4 modulo 3 picks 1.png. A counter per language would give 0.png.
  EXPECT_EQ(sent[4].url, "http://ads.test/ads/1.png") << "back in English, the turn goes on";
}

TEST_F(HouseAdsTest, LoadedAdvertShowsOverTheSceneUntilClosed) {
  Seen seen;
  auto ad = NewAd(seen);
  ad->LoadAd(AdRequest{});
  EXPECT_FALSE(ad->IsLoaded());
  parts.http->AnswerOk(0, CreativeBytes());
  engine->RunFrames(1);
  EXPECT_EQ(seen.loaded, 1);
  EXPECT_TRUE(ad->IsLoaded());
  ad->Show();
  ASSERT_NE(Overlay(), nullptr);
  // The kept mark is checked here because the overlay must outlive the scene load further down.
  EXPECT_TRUE(engine->CurrentScene().IsKept(*Overlay()));
  EXPECT_EQ(seen.opening, 0) << "events wait for the next delivery";
  engine->RunFrames(1);
  EXPECT_EQ(seen.opening, 1);
  EXPECT_FALSE(ad->IsLoaded()) << "an advert is shown once";
  // The creative covers the screen: a tap anywhere but the close control lands on it.
  EXPECT_EQ(engine->Ui().HitTest(engine->CurrentScene(), {300, 300}), Overlay());
  // A scene load does not take it away, and it stays on top of the new scene.
  engine->LoadSceneNow("menu");
  engine->RunFrames(1);
  ASSERT_NE(Overlay(), nullptr);
  EXPECT_EQ(engine->CurrentScene().Roots().back(), Overlay());
  Tap(*engine, "ButtonCloseAd");
  engine->RunFrames(1);
  EXPECT_EQ(Overlay(), nullptr);
  EXPECT_EQ(seen.closed, 1);
  EXPECT_EQ(seen.failed, 0);
}

struct FailCase {
  const char* name;
  HttpResult answer;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in FailCase's namespace.
// Without it a failure message would print the case as raw bytes.
void PrintTo(const FailCase& c, std::ostream* os) {
  *os << c.name;
}

class HouseAdsFailure : public HouseAdsTest, public ::testing::WithParamInterface<FailCase> {};

// Each kind of failure must end the same way: one failure event with a reason, no loaded event,
// and a Show that puts up no overlay.
TEST_P(HouseAdsFailure, ReportsFailedToLoad) {
  Seen seen;
  auto ad = NewAd(seen);
  ad->LoadAd(AdRequest{});
  parts.http->Answer(0, GetParam().answer);
  engine->RunFrames(1);
  EXPECT_EQ(seen.failed, 1);
  EXPECT_EQ(seen.loaded, 0);
  EXPECT_FALSE(seen.why.empty());
  EXPECT_FALSE(ad->IsLoaded());
  ad->Show();
  EXPECT_EQ(Overlay(), nullptr);
}

// The cases are no connection at all (status 0), an error status from the server, and a 200 whose
// body is no picture, which shows that the status alone does not make an advert loaded. The names
// become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, HouseAdsFailure,
    ::testing::Values(
        FailCase{"offline", HttpResult{0, "", {ErrorKind::Connection, "could not connect"}}},
        FailCase{"missing", HttpResult{404, "no such advert", {ErrorKind::Status, ""}}},
        FailCase{"notAPicture", HttpResult{200, "hello", {}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(HouseAdsTest, DestroyedAdvertReportsNothing) {
  Seen seen;
  auto ad = NewAd(seen);
  ad->LoadAd(AdRequest{});
  // Destroyed while its request is still open; the answer below then arrives for an advert nobody
  // wants. The sum of both counters must stay 0, so neither outcome may be reported.
  ad->Destroy();
  parts.http->AnswerOk(0, CreativeBytes());
  engine->RunFrames(2);
  EXPECT_EQ(seen.loaded + seen.failed, 0);
}

// Follows the manager from request to close. While the advert is open, UIMode and LoadPanelFirst
// are both on; closing it turns both off and makes the manager drop its interstitial, so the shown
// advert is not held for another show.
TEST_F(HouseAdsTest, WholeCycleThroughTheMenu) {
  engine->LoadSceneNow("menu");
  engine->RunFrames(2);
  AdsManagerInterst* manager = AdsManagerInterst::Find(engine->CurrentScene());
  ASSERT_NE(manager, nullptr);
  manager->RequestInterstitial();
  ASSERT_EQ(parts.http->Requests().size(), 1u);
  EXPECT_EQ(parts.http->Requests()[0].url, "http://ads.test/ads/0.png?npa=1");
  parts.http->AnswerOk(0, CreativeBytes());
  engine->RunFrames(1);
  EXPECT_TRUE(gl::session_ads);
  gl::session_ads = false;
  manager->ShowADS();
  engine->RunFrames(1);
  EXPECT_TRUE(gl::UIMode);
  EXPECT_TRUE(Object(*engine, "LoadPanelFirst").ActiveSelf());
  Tap(*engine, "ButtonCloseAd");
  engine->RunFrames(1);
  EXPECT_FALSE(gl::UIMode);
  EXPECT_FALSE(Object(*engine, "LoadPanelFirst").ActiveSelf());
  EXPECT_EQ(manager->interstitial, nullptr);
}

TEST_F(HouseAdsTest, TheBackKeyClosesTheAdvertAndGoesNoFurther) {
  engine->LoadSceneNow("menu");
  engine->RunFrames(2);
  AdsManagerInterst* manager = AdsManagerInterst::Find(engine->CurrentScene());
  ASSERT_NE(manager, nullptr);
  manager->RequestInterstitial();
  parts.http->AnswerOk(0, CreativeBytes());
  engine->RunFrames(1);
  gl::session_ads = false;
  manager->ShowADS();
  engine->RunFrames(1);
  ASSERT_NE(Overlay(), nullptr);
  engine->InputQueue().QueueKey(Key::Back);
  engine->RunFrames(2);
  EXPECT_EQ(Overlay(), nullptr);
  EXPECT_EQ(manager->interstitial, nullptr);
  // The menu never saw that press: no exit question behind the advert.
  EXPECT_FALSE(Object(*engine, "PanelQExit").ActiveSelf());
  EXPECT_FALSE(gl::UIMode);
  // The next press is the menu's again.
  engine->InputQueue().QueueKey(Key::Back);
  // This second press also proves the check above means something: the same key in the same scene
  // does open PanelQExit once no advert is in the way.
  engine->RunFrames(2);
  EXPECT_TRUE(Object(*engine, "PanelQExit").ActiveSelf());
}

}  // namespace
}  // namespace twang::test
