// The bot in the real duel scene: its messages reach player 2 through the handler on "Main",
// player 2 walks to the place the bot drew, and the bot's arrows find player 1.
#include <gtest/gtest.h>

#include "duel/control_script.h"
#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "scenes/game_scene.h"
#include "scenes/scenes.h"
#include "state/globals.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

class BotMatchTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllGlobals(); }
  void TearDown() override { ResetAllGlobals(); }

  void Start(uint64_t seed, int level) {
    Settings settings;
    settings.seed = seed;
    settings.dataDir = dir_.Path();
    engine_ = MakeTestEngine(settings);
    RegisterScenes(*engine_);
    SetUpLadderBotMatch();
    gl::CurrentBot = level;
    ASSERT_TRUE(engine_->LoadSceneNow("game"));
  }
  ControlScript* Control() {
    SceneObject* o = engine_->CurrentScene().Find("Control");
    return o ? o->Get<ControlScript>() : nullptr;
  }

  test::TempDir dir_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(BotMatchTest, Player2WalksToTheBotsPlace) {
  Start(5, 3);
  engine_->RunFrames(1);
  ASSERT_NE(gl::spxPP2, 0);
  ASSERT_NE(gl::spyPP2, 0);
  EXPECT_GE(gl::spxPP2, 302);
  EXPECT_LE(gl::spxPP2, 680);
  engine_->RunSeconds(1.0f);
  ASSERT_NE(Control(), nullptr);
  const Vec3 at = Control()->body2->Position();
  EXPECT_NEAR(at.x, gl::spxPP2 / 100.0f, 1e-3f);
  EXPECT_NEAR(at.y, gl::spyPP2 / 100.0f, 1e-3f);
  EXPECT_EQ(gl::idAvatar2, 3);
  EXPECT_EQ(gl::idWeapon2, 1);
}

TEST_F(BotMatchTest, AnAccurateBotKillsAPlayerWhoDoesNotShoot) {
  // Level 39 misses by at most a degree and shoots every 2 seconds: in 90 seconds it wins a
  // dozen rounds or so, while a bot whose height correction has the wrong sign wins one or two.
  int won = 0;
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    Start(seed, 39);
    engine_->RunSeconds(30.0f);
    won += gl::WinPlayer2;
    EXPECT_EQ(gl::WinPlayer1, 0);
    ResetAllGlobals();
  }
  EXPECT_GE(won, 5);
}

}  // namespace
}  // namespace twang
