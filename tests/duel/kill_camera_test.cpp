// The kill camera: a slow-motion zoom toward the wound and back, with sound pitches following
// the time scale.
#include "duel/duel_message.h"
#include "platform/audio.h"
#include "tests/duel/duel_fixture.h"

namespace twang::test {
namespace {

// Runs the kill camera frame by frame in the loaded scene and checks that view size, time scale
// and sound pitch all follow from one value, the camera's distance to the wound. The controller's
// animTimeShift holds the phase: 1 on the way in, 2 once it has turned back, 0 at rest. The last
// test enters through a kill in an online round and compares the camera with the flag sent to the
// opponent.
class KillCameraTest : public DuelTest {};

TEST_F(KillCameraTest, SizeAndTimeScaleFollowTheDistanceThereAndBack) {
  StartRound(false);
  ControlScript& c = C();
  Camera& cam = *c.cam;
  AudioSource& arrowSound = *c.arrow->Get<AudioSource>();
  const Vec2 wound{4, -2};
  c.StartKillCamera(wound);
  const float start = Distance({0, 0}, wound);
  EXPECT_NEAR(c.distStart, start, 1e-4f);
  bool closed = false, back = false;
  float lastD = start;
  // The frame limit makes a camera that never comes home fail at the assertion below instead of
  // hanging the test.
  for (int i = 0; i < 20000 && !back; ++i) {
    engine_->RunFrames(1);
    const Vec2 at = cam.Object().Position().XY();
    const float d = Distance(at, wound);
    if (c.animTimeShift == 0) {
      back = true;
      break;
    }
    EXPECT_NEAR(c.dist, d, 1e-4f);
    // At the start d / (start / 2) is 2, giving size 5; at the wound it is 0, giving 3.
    EXPECT_NEAR(cam.size, std::clamp(3 + d / (start / 2), 2.0f, 5.0f), 1e-3f);
    const float scale = engine_->GameTime().TimeScale();
    // Runs from 0.95 + 0.05 = 1 at the start down to 0.05 at the wound, so time never stops
    // entirely and the camera can get back.
    EXPECT_NEAR(scale, d / (start / 0.95f) + 0.05f, 1e-4f);
    EXPECT_FLOAT_EQ(arrowSound.pitch, scale);
    EXPECT_FLOAT_EQ(c.PlaneAU->pitch, scale);
    // The camera stays on the straight line between the centre and the wound.
    EXPECT_NEAR(at.x * wound.y - at.y * wound.x, 0, 1e-3f);
    if (c.animTimeShift == 1) {
      EXPECT_LE(d, lastD + 1e-5f);
    } else if (closed) {
      EXPECT_GE(d, lastD - 1e-5f);
    } else {
      // The first frame after the turn must sit on the wound itself; from then on the distance may
      // only grow.
      closed = true;
      EXPECT_NEAR(d, 0, 1e-5f) << "it turns back at the wound";
    }
    lastD = d;
  }
  EXPECT_TRUE(closed);
  ASSERT_TRUE(back);
  EXPECT_EQ(cam.size, 5);
  EXPECT_EQ(engine_->GameTime().TimeScale(), 1);
  EXPECT_EQ(cam.Object().Position().XY(), (Vec2{0, 0}));
  EXPECT_EQ(arrowSound.pitch, 1);
}

TEST_F(KillCameraTest, AtTheWoundTimeRunsAtOneTwentieth) {
  StartRound(false);
  ControlScript& c = C();
  c.StartKillCamera({1, 0});
  for (int i = 0; i < 20000 && c.animTimeShift == 1; ++i) engine_->RunFrames(1);
  ASSERT_EQ(c.animTimeShift, 2);
  EXPECT_NEAR(engine_->GameTime().TimeScale(), 0.05f, 1e-4f);
  EXPECT_NEAR(c.cam->size, 3, 1e-4f);
}

TEST_F(KillCameraTest, SwitchedOffItNeverMoves) {
  StartRound(false);
  ControlScript& c = C();
  c.TimeShift = false;
  c.StartKillCamera({4, -2});
  engine_->RunSeconds(1);
  EXPECT_EQ(c.cam->Object().Position().XY(), (Vec2{0, 0}));
  EXPECT_EQ(c.cam->size, 5);
  EXPECT_EQ(engine_->GameTime().TimeScale(), 1);
}

TEST_F(KillCameraTest, PlayerOnesKillPlaysItHalfTheTimeAndTellsTheOtherSide) {
  int played = 0, flagged = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    ResetAllGlobals();
    StartRound(true, false, seed);
    C().SetDeadPlayer2({300, 20}, {4, 0}, "body", false);
    const auto kills = Sent("3:");
    // StartRound builds a new hub for each seed, so kills from earlier seeds are not in this log.
    ASSERT_EQ(kills.size(), 1u);
    const auto kill = msg::ReadKill(kills[0]);
    ASSERT_TRUE(kill.has_value()) << kills[0];
    const bool flag = kill->killCamera;
    played += C().animTimeShift == 1;
    flagged += flag;
    EXPECT_EQ(C().animTimeShift == 1, flag);
    if (flag) {
      EXPECT_NEAR(C().coordPoint.y, -1, 1e-5f) << "aimed a unit below the wound";
    }
  }
  // Both outcomes must turn up within the twelve seeds; the exact share is not checked.
  EXPECT_GT(played, 0);
  EXPECT_LT(played, 12);
  EXPECT_EQ(played, flagged);
}

}  // namespace
}  // namespace twang::test
