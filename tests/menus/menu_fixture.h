// A headless engine with the game's scenes for the menu, shop and advert tests: game services
// and an ads service the test can watch, and taps made through the real input layer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/world_tap.h"
#include "engine/audio/audio_mixer.h"
#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/core/file_log.h"
#include "engine/device/device_desktop.h"
#include "engine/device/env_lookup.h"
#include "engine/http/http_fake.h"
#include "engine/prefs/prefs_memory.h"
#include "engine/render/backend.h"
#include "engine/resources/resource_store.h"
#include "engine/services/ads_house.h"
#include "engine/services/offline_services.h"
#include "engine/ui/ui_system.h"
#include "platform/ui.h"
#include "scenes/scenes.h"
#include "state/globals.h"
#include "tests/support/services_memory.h"

namespace twang::test {

// An ads service whose adverts the test loads, opens and closes by hand.
class WatchedAds : public AdsService {
 public:
  class Ad : public Interstitial {
   public:
    std::vector<AdRequest> requests;
    bool loaded = false;
    int shows = 0;
    bool destroyed = false;
    void LoadAd(const AdRequest& r) override { requests.push_back(r); }
    bool IsLoaded() const override { return loaded; }
    void Show() override { ++shows; }
    void Destroy() override { destroyed = true; }
  };
  std::vector<std::shared_ptr<Ad>> created;
  std::shared_ptr<Interstitial> CreateInterstitial(const std::string&) override {
    created.push_back(std::make_shared<Ad>());
    return created.back();
  }
};

// The game services are one player's client ("Tester") of an in-memory hub that refuses every
// sign-in until SignIn() (as a server that cannot be reached); the hub counts the events.
struct MenuEngineParts {
  bool houseAds = false;  // the game's own ads service instead of the watched one
  std::unique_ptr<ServicesHub> hub;
  MemoryGameServices* services = nullptr;
  WatchedAds* ads = nullptr;
  HouseAds* house = nullptr;
  FakeHttpClient* http = nullptr;
  std::filesystem::path resources;  // empty: the generated resources

  // From now on the player is signed in (as a later run finds itself with a stored session).
  void SignIn() {
    hub->SetReachable(true);
    services->SignInNow();
  }
  uint64_t Counter(const std::string& eventId) const { return hub->Counter("Tester", eventId); }
};

// Every global back at its program-start default, and an engine with the game's scenes.
inline std::unique_ptr<Engine> MakeMenuEngine(MenuEngineParts& out, uint64_t seed = 1) {
  ResetAllGlobals();
  Settings settings;
  settings.seed = seed;
  settings.resourceDir = out.resources;
  settings.dataDir = std::filesystem::temp_directory_path();
  EngineParts parts;
  auto http = std::make_unique<FakeHttpClient>();
  out.http = http.get();
  parts.http = std::move(http);
  out.hub = std::make_unique<ServicesHub>();
  out.hub->SetReachable(false);
  auto services = std::make_unique<MemoryGameServices>(*out.hub, "Tester", "tester-password");
  out.services = services.get();
  MemoryGameServices* sv = services.get();
  FakeHttpClient* hp = out.http;
  parts.pumps.push_back([sv] { sv->DeliverPending(); });
  parts.pumps.push_back([hp] { hp->DeliverCompleted(); });
  if (out.houseAds) {
    auto house =
        std::make_unique<HouseAds>(*out.http, [] { return std::string("http://ads.test/ads/"); });
    out.house = house.get();
    HouseAds* h = out.house;
    parts.pumps.push_back([h] { h->DeliverPending(); });
    parts.ads = std::move(house);
  } else {
    auto ads = std::make_unique<WatchedAds>();
    out.ads = ads.get();
    parts.ads = std::move(ads);
  }
  parts.services = std::move(services);
  auto engine = MakeTestEngine(std::move(settings), {}, std::move(parts));
  if (out.house) out.house->Attach(*engine);
  RegisterScenes(*engine);
  // The duel itself is not under test here: an empty stand-in keeps these tests quick.
  engine->Register("game", [](Scene&) {});
  return engine;
}

// An object by name, or by "parent/child" where a name is not unique.
inline SceneObject& Object(Engine& engine, const std::string& name) {
  SceneObject* o = nullptr;
  if (auto slash = name.find('/'); slash != std::string::npos) {
    if (SceneObject* p = engine.CurrentScene().Find(name.substr(0, slash)))
      o = p->FindChild(name.substr(slash + 1));
  } else {
    o = engine.CurrentScene().Find(name);
  }
  EXPECT_NE(o, nullptr) << name;
  if (!o) throw std::runtime_error("no object " + name);
  return *o;
}

template <typename T>
T& Part(Engine& engine, const std::string& name) {
  T* c = Object(engine, name).Get<T>();
  if (!c) throw std::runtime_error("no such component on " + name);
  return *c;
}

// A press and a release at a screen position, each on its own frame, as a finger makes them.
inline void TapAt(Engine& engine, Vec2 screen) {
  engine.InputQueue().QueuePointerDown(screen);
  engine.RunFrames(1);
  engine.InputQueue().QueuePointerUp(screen);
  engine.RunFrames(1);
}

// A tap on an interface control, at its centre.
inline void Tap(Engine& engine, const std::string& name) {
  auto at = engine.Ui().ScreenCenterOf(Object(engine, name));
  ASSERT_TRUE(at.has_value()) << name << " is not shown";
  TapAt(engine, *at);
}

// A tap on something drawn in the world, at its position moved by offset (scene units).
inline void TapWorld(Engine& engine, const std::string& name, Vec2 offset = {}) {
  SceneObject& o = Object(engine, name);
  TapAt(engine, WorldToScreen(engine, o.TransformPoint(offset)));
}

}  // namespace twang::test
