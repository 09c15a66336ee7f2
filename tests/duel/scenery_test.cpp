// Scenery: clouds scattered at the start drift right and go past x 11; the spinner turns.
#include "duel/scenery.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "platform/render.h"

namespace twang {
namespace {

// Builds small scenes on a test engine, runs them for a set time and checks where clouds and a
// spinner end up. The template makes a bare object named "Cloud" with only the drift script, and
// the spawner test counts clouds by that name. Each test makes its own engine, so no position or
// time scale carries over.
Prefab CloudTemplate() {
  return [](Scene& s, SceneObject* parent) -> SceneObject& {
    SceneObject& c = s.Create("Cloud", parent);
    c.Add<MoveCloud>();
    return c;
  };
}

TEST(Clouds, RemovedOncePastElevenAfterTheirDrift) {
  auto engine = MakeTestEngine();
  Scene& scene = engine->CurrentScene();
  SceneObject& near = scene.Instantiate(CloudTemplate(), {10, 3, 0}, 0);
  SceneObject& far = scene.Instantiate(CloudTemplate(), {-11, 2, 0}, 0);
  engine->RunSeconds(1.9f);
  EXPECT_TRUE(scene.Contains(&near));
  EXPECT_NEAR(near.Position().x, 10.95f, 0.02f);
  EXPECT_FLOAT_EQ(near.Position().y, 3);
  engine->RunSeconds(0.2f);
  EXPECT_FALSE(scene.Contains(&near)) << "0.5 units a second: past 11 after 2 seconds";
  // The far cloud has drifted 43.6 seconds by now: -11 + 21.8 = 10.8, still short of 11. The next
  // 0.6 seconds take it to 11.1.
  engine->RunSeconds(41.5f);
  EXPECT_TRUE(scene.Contains(&far));
  engine->RunSeconds(0.6f);
  EXPECT_FALSE(scene.Contains(&far));
}

TEST(Clouds, SpawnerPlacesFiveAtWholeUnits) {
  for (uint64_t seed = 1; seed <= 5; ++seed) {
    Settings settings;
    settings.seed = seed;
    auto engine = MakeTestEngine(settings);
    Scene& scene = engine->CurrentScene();
    scene.Create("Clouds").Add<GenCloud>().cloud = {CloudTemplate(), CloudTemplate()};
    engine->RunFrames(1);
    int clouds = 0;
    for (SceneObject* o : scene.AllObjects()) {
      if (o->Name() != "Cloud") continue;
      ++clouds;
      // Adding 0.05 before the floor keeps a value such as 2.9999 from rounding down to 2.
      const Vec3 p = o->Position();
      // Spawned at whole units, then one frame of drift.
      EXPECT_NEAR(p.x - std::floor(p.x + 0.05f), 0, 0.05f);
      EXPECT_GE(p.x, -11);
      EXPECT_LE(p.x, 10.1f);
      EXPECT_TRUE(p.y == 2 || p.y == 3 || p.y == 4) << p.y;
    }
    EXPECT_EQ(clouds, 5);
  }
}

TEST(Clouds, TheyDriftInGameTime) {
  auto engine = MakeTestEngine();
  SceneObject& c = engine->CurrentScene().Instantiate(CloudTemplate(), {0, 3, 0}, 0);
  engine->GameTime().SetTimeScale(0.1f);
  engine->RunFrames(60);  // one real second at a tenth of the speed
  EXPECT_NEAR(c.Position().x, 0.05f, 0.011f);
}

TEST(Spinner, TurnsItsSpeedEveryStep) {
  auto engine = MakeTestEngine();
  SceneObject& s = engine->CurrentScene().Create("Spinner");
  s.Add<rotateloads>().speed = 10;
  // Ten steps of 10 make 100; the tolerance lets one step more or less pass.
  engine->RunSeconds(0.2f);  // ten physics steps
  EXPECT_NEAR(s.LocalRotation(), 100, 10.01f);
}

}  // namespace
}  // namespace twang
