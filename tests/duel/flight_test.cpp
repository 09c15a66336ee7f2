// Arrow flight: the closed-form throw, as Move follows it step by step, and the hit test that
// casts the whole segment covered in a step.
#include <gtest/gtest.h>

#include "duel/ballistics.h"
#include "duel/move.h"
#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace twang {
namespace {

// An arrow like the templates make: picture, trail, sound source, disabled flight script.
Move& MakeArrow(Scene& scene, int player, Vec2 from, float force, float alfa) {
  SceneObject& a = scene.Create("Arrow");
  a.SetTag("arrow");
  scene.Create("Picture", &a).Add<SpriteRenderer>();
  SceneObject& trail = scene.Create("Trail", &a);
  trail.Add<Trail>();
  trail.SetActive(false);
  a.Add<AudioSource>();
  Move& m = a.Add<Move>();
  m.IDPlayer = player;
  m.mask1 = LayerMask::Of({9});
  m.mask2 = LayerMask::Of({8});
  m.mask3 = LayerMask::Of({10});
  m.Force0 = force;
  m.alfa = alfa;
  m.posStart = m.posLast = from;
  return m;
}

TEST(FlightFormula, ClosedFormCases) {
  struct Case {
    const char* what;
    float force, alfa, t;
    Vec2 expected;
  };
  const float up = 2 * 16 * 0.70710678f / 9.8f;  // flight time back to the launch height at 45
  const Case cases[] = {
      {"strength 0 falls straight down", 0, 30, 1.0f, {0, -4.9f}},
      {"angle 90 rises and returns on the same x", 10, 90, 20 / 9.8f, {0, 0}},
      {"16 at 45 lands about 26 units away", 16, 45, up, {256 / 9.8f, 0}},
      {"level shot", 10, 0, 0.5f, {5, -1.225f}},
  };
  for (const Case& c : cases) {
    const Vec2 p = duel::FlightPosition({0, 0}, c.force, c.alfa, c.t);
    EXPECT_NEAR(p.x, c.expected.x, 2e-3f) << c.what;
    EXPECT_NEAR(p.y, c.expected.y, 2e-3f) << c.what;
  }
  EXPECT_NEAR(256 / 9.8f, 26.1f, 0.05f);
}

TEST(FlightFormula, MoveFollowsItStepByStepOnAFastClock) {
  auto engine = MakeTestEngine();
  struct Case {
    float force, alfa;
  };
  for (const Case c : {Case{0, 30}, Case{10, 90}, Case{16, 45}, Case{12, -20}}) {
    Move& m = MakeArrow(engine->CurrentScene(), 1, {-2, 1}, c.force, c.alfa);
    m.SetEnabled(true);
    const int steps = 40;
    const double start = engine->GameTime().TimeSinceStart();
    while (m.dtime < steps * 0.02f * 1.5f - 1e-4f) engine->RunFrames(1);
    ASSERT_FALSE(m.stop);
    const float t = m.dtime;
    const Vec2 expect = duel::FlightPosition({-2, 1}, c.force, c.alfa, t);
    const Vec2 at = m.Object().Position().XY();
    EXPECT_NEAR(at.x, expect.x, 1e-3f) << c.force << " at " << c.alfa;
    EXPECT_NEAR(at.y, expect.y, 1e-3f) << c.force << " at " << c.alfa;
    // The flight clock runs 1.5 times game time.
    EXPECT_NEAR(t, (engine->GameTime().TimeSinceStart() - start) * 1.5, 0.04);
    if (c.force == 0) {
      EXPECT_FLOAT_EQ(at.x, -2);
    }
    if (c.alfa == 90) {
      EXPECT_NEAR(at.x, -2, 1e-4f);
    }
    // It points along its path: its up axis follows the last step's direction.
    const Vec2 dir = (duel::FlightPosition({-2, 1}, c.force, c.alfa, t) -
                      duel::FlightPosition({-2, 1}, c.force, c.alfa, t - 0.03f))
                         .Normalized();
    EXPECT_NEAR(Dot(m.Object().Up(), dir), 1.0f, 1e-3f);
    engine->CurrentScene().Destroy(m.Object());
    engine->RunFrames(1);
  }
}

// A part thinner than one step's travel still stops the arrow: the cast covers the segment.
class ThinPartTest : public ::testing::Test {
 protected:
  SceneObject& Wall(const char* name, int layer, float x, float width) {
    SceneObject& w = engine_->CurrentScene().Create(name);
    w.SetPosition({x, 0, 0});
    w.SetLayer(layer);
    auto& b = w.Add<Body>();
    b.SetType(BodyType::Kinematic);
    ShapeDef d;
    d.size = {width, 2};
    b.AddShape(d);
    return w;
  }
  std::unique_ptr<Engine> engine_ = MakeTestEngine();
};

TEST_F(ThinPartTest, ArrowSticksInAPartItWouldStepOver) {
  // Force 16, level: 0.48 units a step, so steps land at 0.48, 0.96, 1.44; the part at
  // 1.2 is 0.05 wide and no step position falls inside it.
  SceneObject& leg = Wall("leg1", 9, 1.2f, 0.05f);
  Move& m = MakeArrow(engine_->CurrentScene(), 1, {0, 0}, 16, 0);
  m.SetEnabled(true);
  engine_->RunSeconds(0.2f);
  ASSERT_TRUE(m.stop);
  EXPECT_EQ(m.Object().Parent(), &leg);
  EXPECT_NEAR(m.Object().Position().x, 1.2f - 0.025f, 0.02f);
  EXPECT_FALSE(m.Enabled());
  EXPECT_FALSE(m.Object().Child(1)->ActiveSelf()) << "the trail goes out when the arrow stops";
  // It moves with the part from now on.
  leg.SetPosition({3, 1, 0});
  EXPECT_NEAR(m.Object().Position().x, 3 - 0.025f, 0.02f);
}

TEST_F(ThinPartTest, SceneryStopsAnArrowWithoutHoldingIt) {
  Wall("Ground", 10, 1.2f, 0.05f);
  Wall("leg1", 8, 0.7f, 0.05f);  // player 1's own part: its arrows pass through
  Move& m = MakeArrow(engine_->CurrentScene(), 1, {0, 0}, 16, 0);
  m.SetEnabled(true);
  engine_->RunSeconds(0.2f);
  ASSERT_TRUE(m.stop);
  EXPECT_EQ(m.Object().Parent(), nullptr);
  EXPECT_GT(m.Object().Position().x, 1.2f) << "it stops where the step ended";
}

TEST_F(ThinPartTest, AnArrowOutOfReachIsKeptButNoLongerComputed) {
  Move& m = MakeArrow(engine_->CurrentScene(), 1, {10, 0}, 16, 30);
  m.SetEnabled(true);
  engine_->RunSeconds(1.0f);
  ASSERT_TRUE(m.Parked());
  EXPECT_FALSE(m.stop);
  const Vec3 at = m.Object().Position();
  engine_->RunSeconds(1.0f);
  EXPECT_EQ(m.Object().Position(), at);
  EXPECT_TRUE(engine_->CurrentScene().Contains(&m.Object()));
  // One that will come back (launched toward the middle) keeps flying.
  Move& back = MakeArrow(engine_->CurrentScene(), 2, {17, 0}, 10, 150);
  back.SetEnabled(true);
  engine_->RunSeconds(0.3f);
  EXPECT_FALSE(back.Parked());
}

}  // namespace
}  // namespace twang
