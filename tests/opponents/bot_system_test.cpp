// The bot: its ladder tables, its aim rule, what it sends at its start and when it shoots.
#include <gtest/gtest.h>

#include <random>

#include "duel/duel_message.h"
#include "engine/core/clock.h"
#include "opponents_fixture.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

using test::DuelObjects;
using test::DuelOptions;

TEST(BotTables, BowPauseAndErrorByLadderLevel) {
  struct Case {
    int level, bow;
    float pause;
    int bound;
  };
  const Case cases[] = {
      {3, 1, 5.0f, 160},  {5, 1, 5.0f, 160},  {6, 2, 4.0f, 140},  {10, 2, 4.0f, 140},
      {11, 3, 3.0f, 120}, {15, 3, 3.0f, 120}, {16, 4, 2.8f, 100}, {20, 4, 2.8f, 100},
      {21, 5, 2.6f, 80},  {25, 5, 2.6f, 80},  {26, 6, 2.4f, 50},  {30, 6, 2.4f, 50},
      {31, 8, 2.2f, 30},  {35, 8, 2.2f, 30},  {36, 8, 2.2f, 10},  {38, 8, 2.2f, 10},
      {39, 7, 2.0f, 10},  {40, 7, 1.8f, 10},  {41, 7, 1.8f, 10},  {42, 7, 1.6f, 10},
      {50, 7, 1.6f, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BotSystem::LadderBow(c.level), c.bow) << "level " << c.level;
    EXPECT_FLOAT_EQ(BotSystem::LadderPause(c.level), c.pause) << "level " << c.level;
    EXPECT_EQ(BotSystem::LadderErrorBound(c.level), c.bound) << "level " << c.level;
  }
}

TEST(BotAim, CorrectAngleMinusTheHeightAngle) {
  struct Case {
    Vec2 p1, p2;
    float angle;
  };
  const Case cases[] = {
      {{-5, 0}, {5, 0}, 10.0f},
      {{-5, -1}, {5, -1}, 10.0f},  // the same height
      // Player 2 higher: the bot aims lower, by the angle between (dx, y1) and (dx, y2).
      {{-5, -1}, {5, 1}, 10.0f - 2.0f * std::atan(0.1f) * kRadToDeg},
      {{-5, 1}, {5, -1}, 10.0f + 2.0f * std::atan(0.1f) * kRadToDeg},
      {{0, 0}, {0, 1}, 10.0f},  // a zero vector gives no angle
  };
  for (const Case& c : cases) EXPECT_NEAR(BotSystem::AimAngle(10, c.p1, c.p2), c.angle, 1e-4f);
}

class BotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllGlobals();
    gl::OnlineMode = false;
  }
  void TearDown() override { ResetAllGlobals(); }

  void Load(uint64_t seed = 1, DuelOptions options = {}) {
    options.withBot = true;
    engine_ = test::MakeEngine(services_, dir_.Path(), seed);
    engine_->Register("duel",
                      [this, options](Scene& scene) { d_ = test::BuildDuel(scene, options); });
    ASSERT_TRUE(engine_->LoadSceneNow("duel"));
    start_ = engine_->Clock().TimeSinceStart();
  }
  // Game seconds after the bot's start at which each "1:" arrived.
  std::vector<double> ShotTimes() const {
    std::vector<double> out;
    for (const auto& r : d_.job->Starting("1:")) out.push_back(r.time - start_);
    return out;
  }

  test::TempDir dir_;
  test::RecordingServices* services_ = nullptr;
  std::unique_ptr<Engine> engine_;
  DuelObjects d_;
  double start_ = 0;
};

TEST_F(BotTest, LadderBotIntroducesItselfAndTakesAPlace) {
  gl::CurrentBot = 6;
  gl::CurrentRound = 2;
  Load();
  engine_->RunFrames(1);
  ASSERT_GE(d_.job->received.size(), 3u);
  EXPECT_EQ(d_.job->received[0].text, "ping");
  EXPECT_EQ(d_.job->received[1].text, "5:6:2:0:");
  auto pos = msg::ReadPosition(d_.job->received[2].text);
  ASSERT_TRUE(pos);
  EXPECT_GE(pos->x, 302);
  EXPECT_LE(pos->x, 680);
  EXPECT_GE(pos->y, -260);
  EXPECT_LE(pos->y, 173);
  EXPECT_NE(pos->y, 0);
  EXPECT_EQ(pos->round, 2);
  EXPECT_EQ(gl::idAvatar2, 6);
  EXPECT_EQ(gl::idWeapon2, 2);
  EXPECT_FLOAT_EQ(d_.bot->time_delay, 4.0f);
  // Nothing goes out of the device in a bot match.
  EXPECT_TRUE(services_->sent.empty());
}

TEST_F(BotTest, LadderLevel3ShootsAt5_5SecondsThenEvery5) {
  gl::CurrentBot = 3;
  Load();
  engine_->RunSeconds(16.0f);
  const std::vector<double> shots = ShotTimes();
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_NEAR(shots[0], 5.5, 0.06);
  EXPECT_NEAR(shots[1], 10.5, 0.1);
  EXPECT_NEAR(shots[2], 15.5, 0.15);

  // Each shot: the aim rule plus an error within 16 degrees, full force, from the ready arrow.
  const Vec3 from = d_.pl2_arrow->Position();
  for (const auto& r : d_.job->Starting("1:")) {
    auto shot = msg::ReadShot(r.text);
    ASSERT_TRUE(shot) << r.text;
    EXPECT_GE(shot->angle, 10.0f - 16.0f - 1e-4f);
    EXPECT_LE(shot->angle, 10.0f + 15.9f + 1e-4f);
    EXPECT_FLOAT_EQ(shot->force, 16.0f);
    EXPECT_NEAR(shot->x, from.x, 1e-4f);
    EXPECT_NEAR(shot->y, from.y, 1e-4f);
  }
}

TEST_F(BotTest, LadderBotHoldsTheTargetAndRestsItsArmAfterAShot) {
  gl::CurrentBot = 3;
  Load();
  engine_->RunSeconds(0.9f);
  EXPECT_TRUE(d_.job->Starting("2:").empty()) << "no aiming before the first second";
  engine_->RunSeconds(1.0f);
  auto aims = d_.job->Starting("2:");
  ASSERT_FALSE(aims.empty());
  for (const auto& r : aims) EXPECT_EQ(r.text, "2:10");  // same height: Correct_Angle

  engine_->RunSeconds(4.0f);  // past the first shot at 5.5 s
  const auto& all = d_.job->received;
  size_t shot = 0;
  while (shot < all.size() && !all[shot].text.starts_with("1:")) ++shot;
  ASSERT_LT(shot + 1, all.size());
  EXPECT_EQ(all[shot + 1].text, "2:0");
  // The arm rests for a second after the shot, then aims again.
  for (size_t i = shot + 1; i < all.size(); ++i) {
    if (all[i].time - all[shot].time < 0.95) {
      EXPECT_EQ(all[i].text, "2:0");
    }
  }
}

TEST_F(BotTest, LadderErrorStaysWithinItsBound) {
  // Level 39 misses by at most a degree; many shots over several rounds' worth of time.
  gl::CurrentBot = 39;
  Load(7);
  engine_->RunSeconds(60.0f);
  const auto shots = d_.job->Starting("1:");
  ASSERT_GE(shots.size(), 25u);
  float low = 100, high = -100;
  for (const auto& r : shots) {
    float a = msg::ReadShot(r.text)->angle;
    low = std::min(low, a);
    high = std::max(high, a);
  }
  EXPECT_GE(low, 9.0f - 1e-4f);
  EXPECT_LE(high, 10.9f + 1e-4f);
  EXPECT_LT(low, 9.6f);  // the error is really drawn
  EXPECT_GT(high, 10.4f);
}

TEST_F(BotTest, RandomBotFirstShotLeavesBetween2And3_2Seconds) {
  gl::RandomBot = true;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    Load(seed);
    engine_->RunSeconds(3.5f);
    const auto shots = ShotTimes();
    ASSERT_FALSE(shots.empty()) << "seed " << seed;
    EXPECT_GE(shots[0], 2.0 - 1e-3) << "seed " << seed;
    EXPECT_LE(shots[0], 3.2 + 0.06) << "seed " << seed;
    auto shot = msg::ReadShot(d_.job->Starting("1:")[0].text);
    ASSERT_TRUE(shot);
    EXPECT_GE(shot->angle, 10.0f - 15.9f - 1e-4f);
    EXPECT_LE(shot->angle, 10.0f + 15.8f + 1e-4f);
  }
}

TEST_F(BotTest, RandomBotSwaysAndSettlesBeforeItsShot) {
  gl::RandomBot = true;
  Load(3);
  engine_->RunSeconds(3.5f);
  const auto& all = d_.job->received;
  std::vector<float> aims;
  size_t shot = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].text.starts_with("1:")) {
      shot = i;
      break;
    }
    if (auto aim = msg::ReadAim(all[i].text)) aims.push_back(aim->angle);
  }
  ASSERT_GT(shot, 0u);
  ASSERT_GT(aims.size(), 30u);
  // Smoothed toward the target from 0: it starts low and never jumps by more than a step.
  EXPECT_LT(aims.front(), 2.5f);
  for (size_t i = 1; i < aims.size(); ++i) EXPECT_LT(std::fabs(aims[i] - aims[i - 1]), 2.5f);
  // In the half second before the shot it settles on the target (10 at equal heights).
  EXPECT_NEAR(aims.back(), 10.0f, 0.5f);
}

TEST_F(BotTest, StopsShootingWhenEitherArcherIsDead) {
  gl::CurrentBot = 42;  // pause 1.6 s
  Load();
  engine_->RunSeconds(1.2f);
  gl::DeadPlayer1 = true;
  const size_t before = d_.job->received.size();
  engine_->RunSeconds(5.0f);
  EXPECT_TRUE(ShotTimes().empty());
  // The ladder bot rests its arm while player 1 lies dead.
  for (size_t i = before; i < d_.job->received.size(); ++i)
    EXPECT_EQ(d_.job->received[i].text, "2:0");

  gl::DeadPlayer1 = false;
  gl::DeadPlayer2 = true;
  const size_t after = d_.job->received.size();
  engine_->RunSeconds(5.0f);
  EXPECT_EQ(d_.job->received.size(), after) << "a dead bot neither aims nor shoots";
}

TEST_F(BotTest, SwitchedOffItEndsEvenTheShotItHasDecided) {
  gl::CurrentBot = 3;
  Load();
  engine_->RunSeconds(5.2f);  // decided at 5.0 s, the shot would leave at 5.5 s
  ASSERT_TRUE(ShotTimes().empty());
  d_.bot->Object().SetActive(false);
  const size_t before = d_.job->received.size();
  engine_->RunSeconds(3.0f);
  EXPECT_EQ(d_.job->received.size(), before);
}

TEST_F(BotTest, SendsNothingInAnOnlineMatch) {
  gl::OnlineMode = true;
  Load();
  engine_->RunSeconds(8.0f);
  EXPECT_TRUE(d_.job->received.empty());
  EXPECT_TRUE(services_->sent.empty());
}

TEST_F(BotTest, WithoutMainEveryMessageIsDropped) {
  DuelOptions options;
  options.withMain = false;
  Load(1, options);
  engine_->RunSeconds(7.0f);  // a full shot cycle runs without anyone to hand it to
  EXPECT_EQ(gl::spxPP2, 0);
}

TEST_F(BotTest, WithoutControllerTheBotStaysIdleAndSaysSo) {
  DuelOptions options;
  options.withControl = false;
  Load(1, options);
  engine_->RunSeconds(7.0f);
  EXPECT_TRUE(ShotTimes().empty());
  EXPECT_TRUE(d_.job->Starting("4:").empty());
  bool logged = false;
  for (const std::string& line : static_cast<MemoryLog&>(engine_->Logger()).Lines())
    logged = logged || line.find("set-up error") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(BotTest, AStartHeightOfZeroIsDrawnAgain) {
  // Find a seed whose first draws give the bot a height of exactly 0, the way its start draws
  // them (x, then height), with nothing else drawing before it in this scene.
  uint64_t seed = 0;
  int expectedX = 0;
  for (uint64_t s = 1; s < 100000 && seed == 0; ++s) {
    SeededRandom rng(s);
    const int a = rng.RandomInt(-680, -302);
    if (rng.RandomInt(-260, 173) == 0) {
      seed = s;
      expectedX = -a;
    }
  }
  ASSERT_NE(seed, 0u);
  Load(seed);
  engine_->RunFrames(1);
  auto positions = d_.job->Starting("4:");
  ASSERT_EQ(positions.size(), 1u);
  auto pos = msg::ReadPosition(positions[0].text);
  ASSERT_TRUE(pos);
  ASSERT_EQ(pos->x, expectedX) << "the draws are not the ones this test predicted";
  EXPECT_NE(pos->y, 0);
  EXPECT_GE(pos->y, -260);
  EXPECT_LE(pos->y, 173);
}

TEST_F(BotTest, ThroughTheHandlerPlayer2TakesItsPlaceAndShoots) {
  gl::CurrentBot = 3;
  DuelOptions options;
  options.controlEnabled = true;
  Load(1, options);
  d_.job->forward = true;  // the bot starts in the first frame
  engine_->RunFrames(1);
  EXPECT_EQ(gl::idAvatar2, 3);
  EXPECT_NE(gl::spxPP2, 0);
  EXPECT_NE(gl::spyPP2, 0);
  SceneObject* ready = d_.control->pl2_arrow;
  ASSERT_TRUE(d_.control->SetUpOk());
  engine_->RunSeconds(6.0f);
  EXPECT_NE(d_.control->pl2_arrow, ready) << "the bot's shot replaced player 2's ready arrow";
  EXPECT_FLOAT_EQ(d_.control->SizeVector2, 16.0f);
}

}  // namespace
}  // namespace twang
