// Wounds and deaths: which hits kill on which side in bot and online matches, and the head shot
// that knocks the head off its hinge.
#include <cmath>

#include "duel/duel_message.h"
#include "engine/physics/physics_impl.h"
#include "tests/duel/duel_fixture.h"

namespace twang::test {
namespace {

// Where a part's shape sits in the world.
Vec2 CentreOf(SceneObject& part) {
  return part.TransformPoint(part.Get<Body>()->Shapes().front().offset);
}

// Force magnitude / (Force0 * scale) is a whole k in 15..54 when the force was scaled by scale.
bool WholeMultiple(float magnitude, float scale) {
  // With scale 0.428 and k = 20 the magnitude is 136.96, and dividing by 6.848 gives 20 back. The
  // small tolerance absorbs float rounding, and the half-unit margins keep 15 and 54 themselves
  // inside the range.
  const float k = magnitude / (16 * scale);
  return std::fabs(k - std::round(k)) < 0.005f && k > 14.5f && k < 54.5f;
}

// Adds nothing to the fixture; it only groups these tests under their own name.
class WoundTest : public DuelTest {};

TEST_F(WoundTest, WhichHitsKillOnWhichSide) {
  struct Case {
    bool online;
    int shooter;
    const char* part;
    bool kills;
  };
  const Case cases[] = {
      {false, 1, "leg1", false}, {false, 1, "body", true}, {false, 1, "arm", false},
      {false, 2, "leg1", false}, {false, 2, "body", true}, {false, 2, "head", true},
      {true, 1, "leg1", false},  {true, 1, "head", true},  {true, 2, "body", false},
      {true, 2, "head", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.online ? "online" : "bot") << ", player " << c.shooter
                                    << "'s arrow into " << c.part);
    // Each row starts a new round, so a death or a stuck arrow from the row before does not decide
    // this one.
    StartRound(c.online);
    // The target is always the other side's archer: player 1 shoots at body2, player 2 at body1.
    SceneObject* target = c.shooter == 1 ? C().body2 : C().body1;
    SceneObject& part = Part(target, c.part);
    Move& m = FireAt(c.shooter, CentreOf(part));
    engine_->RunFrames(3);
    // Stops the test here if the arrow has not landed, since the checks below all read the result
    // of a hit.
    ASSERT_TRUE(m.stop);
    EXPECT_EQ(m.Object().Parent(), &part)
        << "the arrow sticks in the part, not "
        << (m.Object().Parent() ? m.Object().Parent()->Name() : "nothing");
    EXPECT_EQ(BloodOn(part), 1) << "every hit bleeds";
    const bool dead = c.shooter == 1 ? gl::DeadPlayer2 : gl::DeadPlayer1;
    EXPECT_EQ(dead, c.kills);
    // Both torsos are checked in every row, so a collapse of the wrong archer, or one without its
    // death flag, fails too.
    EXPECT_EQ(C().body1->FindChild("body")->Get<Body>()->Type() == BodyType::Dynamic,
              gl::DeadPlayer1);
    EXPECT_EQ(C().body2->FindChild("body")->Get<Body>()->Type() == BodyType::Dynamic,
              gl::DeadPlayer2);
    // Only a kill by this device's arrow announces itself, and only online.
    EXPECT_EQ(Sent("3:").size(), c.online && c.shooter == 1 && c.kills ? 1u : 0u);
    if (dead) {
      SceneObject* platform = c.shooter == 1 ? C().platform2 : C().platform1;
      EXPECT_EQ(platform->Parent(), nullptr) << "the platform stays behind";
      EXPECT_FALSE((c.shooter == 1 ? C().bow2 : C().bow1)->ActiveSelf());
    }
  }
}

TEST_F(WoundTest, HeadShotScalesTheForceAndKnocksTheHeadOffLater) {
  StartRound(true);
  SceneObject& head = Part(C().body2, "head");
  HingeJoint* hinge = head.Get<HingeJoint>();
  ASSERT_NE(hinge, nullptr);
  Move& m = FireAt(1, CentreOf(head));
  // -1 means not seen yet, so each time is stored once, at the first frame that shows the event.
  double hitAt = -1, releasedAt = -1;
  for (int i = 0; i < 30; ++i) {
    engine_->RunFrames(1);
    if (hitAt < 0 && m.stop) hitAt = Now();
    if (releasedAt < 0 && hinge->Released()) releasedAt = Now();
  }
  ASSERT_GT(hitAt, 0);
  ASSERT_GT(releasedAt, 0);
  // The release is due 0.04 seconds after the hit, but the loop looks only once a frame, so it may
  // be seen up to 1/60 second later: between 0.04 and about 0.0567. The 1e-6 covers rounding.
  EXPECT_GE(releasedAt - hitAt, 0.04 - 1e-6);
  EXPECT_LE(releasedAt - hitAt, 0.04 + 1.0 / 60 + 1e-6);
  EXPECT_TRUE(gl::DeadPlayer2);
  EXPECT_TRUE(C().bloodHead2->ActiveSelf());
  const auto kills = Sent("3:");
  ASSERT_EQ(kills.size(), 1u);
  const auto kill = msg::ReadKill(kills[0]);
  ASSERT_TRUE(kill);
  EXPECT_EQ(kill->part, "head");
  EXPECT_TRUE(WholeMultiple(kill->force.Length(), 0.428f)) << kill->force.Length();
  // No whole k from 15 to 54 fits both scales, so this rules out an unscaled force. For k = 20,
  // the full scale would read 8.56.
  EXPECT_FALSE(WholeMultiple(kill->force.Length(), 1.0f));

  // A second arrow into the loose head pushes with the full force: measure the push from the
  // head's change of speed over the step it lands in.
  struct Probe : Script {
    Body* body = nullptr;
    Move* arrow = nullptr;
    std::vector<std::pair<bool, Vec2>> samples;  // (arrow stopped yet, velocity)
    void FixedUpdate() override { samples.push_back({arrow && arrow->stop, body->Velocity()}); }
  };
  Probe& probe = S().Create("Probe").Add<Probe>();
  // The body must be set before the next frame, because FixedUpdate reads it without a check. The
  // arrow may stay null until the shot.
  probe.body = head.Get<Body>();
  // Gathers samples from before the shot, so that the landing step has an earlier velocity to
  // compare with.
  engine_->RunFrames(1);
  Move& second = FireAt(1, CentreOf(head), 0.3f);
  probe.arrow = &second;
  engine_->RunFrames(4);
  ASSERT_TRUE(second.stop);
  ASSERT_EQ(second.Object().Parent(), &head);
  // Finds the first sample taken with the arrow stopped; the one before it holds the head's speed
  // ahead of the push.
  size_t after = 0;
  while (after < probe.samples.size() && !probe.samples[after].first) ++after;
  // The subtraction below reads the sample at after - 1, so index 0 would run off the front.
  ASSERT_GT(after, 0u);
  ASSERT_LT(after, probe.samples.size());
  const float dt = engine_->GameTime().FixedDeltaTime();
  const float mass = probe.body->Impl()->body->GetMass();
  const Vec2 dv = probe.samples[after].second - probe.samples[after - 1].second;
  // Change of speed over time is the whole acceleration; taking gravity away and multiplying by
  // mass leaves the arrow's force. With mass 1, a step of 0.02 and dv of (6.4, -0.1962), that is
  // (320, 0), or k = 20.
  const Vec2 push = (dv / dt - Vec2{0, -9.81f}) * mass;
  EXPECT_TRUE(WholeMultiple(push.Length(), 1.0f)) << push.Length();
  EXPECT_GT(push.x, 0) << "along the arrow's flight";
}

TEST_F(WoundTest, BotArrowIntoTheHeadKillsAndReleasesPlayerOnesHead) {
  StartRound(false);
  SceneObject& head = Part(C().body1, "head");
  Move& m = FireAt(2, CentreOf(head));
  // Two frames are about 0.033 seconds, less than the 0.04 second delay, so the hinge must still
  // hold below even if the arrow landed at once. The later 0.1 seconds outlast the delay.
  engine_->RunFrames(2);
  ASSERT_TRUE(m.stop);
  EXPECT_TRUE(gl::DeadPlayer1);
  EXPECT_TRUE(C().bloodHead1->ActiveSelf());
  EXPECT_FALSE(head.Get<HingeJoint>()->Released());
  engine_->RunSeconds(0.1f);
  EXPECT_TRUE(head.Get<HingeJoint>()->Released());
  EXPECT_EQ(C().animTimeShift, 0) << "no kill camera for the bot's kill";
}

TEST_F(WoundTest, OpponentLeavingCollapsesPlayerTwoQuietly) {
  StartRound(true);
  // Calls the death directly with no arrow in flight, so the flag and the falling leg come from
  // this call alone, and neither a kill message nor a "Blood" object may appear.
  C().SetDeadPlayer2({0, 0}, {0, 0}, "", true);
  EXPECT_TRUE(gl::DeadPlayer2);
  EXPECT_TRUE(Sent("3:").empty());
  EXPECT_EQ(S().Find("Blood"), nullptr);
  EXPECT_EQ(C().body2->FindChild("leg1")->Get<Body>()->Type(), BodyType::Dynamic);
}

}  // namespace
}  // namespace twang::test
