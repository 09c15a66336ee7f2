// The Box2D world as the game uses it: line casts between two arrow positions, held parts that
// follow their rig, ragdoll conversion, hinges that come off, pushes, and contact callbacks.
#include "platform/physics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/physics/physics_world.h"
#include "tests/support/numbered.h"

namespace twang {
namespace {

// Builds small scenes in a headless engine and checks them after a known number of steps. Frame
// time and physics step are both 0.02 s, so RunFrames(25) is half a second and the expected
// distances can be worked out by hand. The tests create objects through the fixture, let the
// engine run so that their bodies enter the world, and then cast lines, push bodies or read
// positions. Removals are also checked after a further frame.
constexpr float kStep = 0.02f;
constexpr int kParts = 8;    // layer of the opponent's body parts
constexpr int kScenery = 9;  // layer of ground and platforms

// Width and height are full sizes, not halves: a box 0.05 wide at x = 0 is hit at x = -0.025 in
// the thin part test.
ShapeDef Box(float w, float h, Vec2 offset = {}, bool sensor = false) {
  ShapeDef s;
  s.kind = ShapeDef::Kind::Box;
  s.size = {w, h};
  s.offset = offset;
  s.sensor = sensor;
  return s;
}

ShapeDef Capsule(float w, float h) {
  ShapeDef s;
  s.kind = ShapeDef::Kind::Capsule;
  s.size = {w, h};
  return s;
}

// No bounce, so a landing is one contact and not a series of hops.
ShapeDef Dead(ShapeDef s) {
  s.restitution = 0;
  return s;
}

// Logs each contact from the receiver's side, so one touch between leg and zone gives "leg trigger
// zone" on the one and "zone trigger leg" on the other. The callbacks use log without a check: it
// must be set before the first step, and the vector must live as long as steps are run.
struct ContactLog : Script {
  std::vector<std::string>* log = nullptr;
  void OnTriggerEnter(SceneObject& other) override {
    log->push_back(Object().Name() + " trigger " + other.Name());
  }
  void OnCollisionEnter(SceneObject& other) override {
    log->push_back(Object().Name() + " collision " + other.Name());
  }
};

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings s;
    s.headlessFrameTime = kStep;  // one physics step per frame
    s.physicsStep = kStep;
    engine = MakeTestEngine(s);
  }

  Scene& S() { return engine->CurrentScene(); }
  PhysicsWorld& W() { return engine->Physics(); }

  // The position is set in world space even when a parent is given, so a child does not inherit an
  // offset from its rig. Type, layer and shape are in place before the next frame runs, and the
  // body therefore enters the world complete.
  SceneObject& Make(const std::string& name, Vec2 pos, BodyType type, const ShapeDef& shape,
                    int layer = kParts, SceneObject* parent = nullptr) {
    SceneObject& o = S().Create(name, parent);
    o.SetPosition({pos.x, pos.y, 0});
    o.SetLayer(layer);
    Body& b = o.Add<Body>();
    b.SetType(type);
    b.AddShape(shape);
    return o;
  }

  // Names of the objects a cast hits, nearest first.
  std::vector<std::string> Cast(Vec2 a, Vec2 b, LayerMask mask, int maxHits = 3) {
    std::vector<std::string> names;
    for (const RayHit& h : W().LineCast(a, b, mask, maxHits)) names.push_back(h.object->Name());
    return names;
  }

  std::unique_ptr<Engine> engine;
};

// ---- line casts ----

TEST_F(PhysicsTest, CastCatchesAThinPartCrossedBetweenTwoSteps) {
  // Arrow positions of two steps lie on either side; neither is inside the part.
  struct Case {
    const char* what;
    Vec2 parentScale;
    ShapeDef shape;
  };
  // All three parts are 0.05 wide in the world, the last one as 0.2 * 0.25, so the same expected
  // numbers serve every case.
  const Case cases[] = {
      {"thin box", {1, 1}, Box(0.05f, 1.0f)},
      {"thin capsule", {1, 1}, Capsule(0.05f, 1.0f)},
      {"box made thin by its parent's scale", {0.25f, 1}, Box(0.2f, 1.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneObject& rig = S().Create("rig");
    rig.SetLocalScale(c.parentScale);
    SceneObject& part = Make("leg", {0, 0}, BodyType::Kinematic, c.shape, kParts, &rig);
    engine->RunFrames(1);

    auto hits = W().LineCast({-0.6f, 0.1f}, {0.6f, 0.1f}, LayerMask::Of({kParts}), 3);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].object, &part);
    // The cast enters through the left face, half of 0.05 from the centre, and the normal points
    // back towards the start. The fraction is the share of the 1.2 long line covered by then:
    // 0.575 / 1.2, about 0.479.
    EXPECT_NEAR(hits[0].point.x, -0.025f, 0.003f);
    EXPECT_NEAR(hits[0].normal.x, -1.0f, 1e-3f);
    EXPECT_NEAR(hits[0].fraction, (0.6f - 0.025f) / 1.2f, 0.003f);

    // Destroying the rig takes the leg along, and the extra frame clears its body out of the
    // world. Without it the next case would find two parts on the line.
    S().Destroy(rig);
    engine->RunFrames(1);
  }
}

TEST_F(PhysicsTest, CastHitsAreOrderedAlongTheLineAndCapped) {
  // Made out of order, so creation order cannot pass for distance.
  for (int x : {3, 1, 4, 2})
    Make(test::Numbered("p", x), {float(x), 0}, BodyType::Static, Box(0.2f, 1));
  engine->RunFrames(1);
  LayerMask mask = LayerMask::Of({kParts});

  EXPECT_EQ(Cast({0, 0}, {5, 0}, mask, 3), (std::vector<std::string>{"p1", "p2", "p3"}));
  EXPECT_EQ(Cast({0, 0}, {5, 0}, mask, 10), (std::vector<std::string>{"p1", "p2", "p3", "p4"}));
  // Cast from the far end, the order turns round: distance counts from the start of the line, and
  // the cap keeps the nearest hits.
  EXPECT_EQ(Cast({5, 0}, {0, 0}, mask, 2), (std::vector<std::string>{"p4", "p3"}));
  EXPECT_EQ(Cast({0, 0}, {5, 0}, mask, 1), (std::vector<std::string>{"p1"}));
  // A cap of zero means no hits, not "no limit".
  EXPECT_TRUE(Cast({0, 0}, {5, 0}, mask, 0).empty());

  auto hits = W().LineCast({0, 0}, {5, 0}, mask, 4);
  ASSERT_EQ(hits.size(), 4u);
  // The faces lie at x = 0.9, 1.9, 2.9 and 3.9 on a line of length 5, which gives fractions of
  // 0.18, 0.38, 0.58 and 0.78.
  for (size_t i = 1; i < hits.size(); ++i) EXPECT_LT(hits[i - 1].fraction, hits[i].fraction);
}

// Five objects stand before the torso, each left out for a reason of its own: layer, sensor, not
// simulated, inactive object, disabled body. All but the scenery share the torso's layer, so the
// mask alone cannot explain their absence.
TEST_F(PhysicsTest, CastSkipsWhatTakesNoPart) {
  Make("scenery", {1, 0}, BodyType::Static, Box(0.2f, 1), kScenery);
  Make("zone", {2, 0}, BodyType::Static, Box(0.2f, 1, {}, true));
  Make("unsimulated", {3, 0}, BodyType::Dynamic, Box(0.2f, 1)).Get<Body>()->SetSimulated(false);
  SceneObject& hidden = Make("hidden", {4, 0}, BodyType::Static, Box(0.2f, 1));
  SceneObject& off = Make("off", {5, 0}, BodyType::Static, Box(0.2f, 1));
  Make("torso", {6, 0}, BodyType::Kinematic, Capsule(0.4f, 1.2f));  // three fixtures, one hit
  engine->RunFrames(1);
  // Switched off after the step that put the bodies into the world, with no step before the cast:
  // the cast has to respect the change at once.
  hidden.SetActive(false);
  off.Get<Body>()->SetEnabled(false);

  EXPECT_EQ(Cast({0, 0}, {7, 0}, LayerMask::Of({kParts}), 10), (std::vector<std::string>{"torso"}));
  EXPECT_EQ(Cast({0, 0}, {7, 0}, LayerMask::Of({kScenery}), 10),
            (std::vector<std::string>{"scenery"}));
  EXPECT_EQ(Cast({0, 0}, {7, 0}, LayerMask::Of({kParts, kScenery}), 10),
            (std::vector<std::string>{"scenery", "torso"}));

  // Back in play after the next step.
  hidden.SetActive(true);
  off.Get<Body>()->SetEnabled(true);
  engine->RunFrames(1);
  EXPECT_EQ(Cast({0, 0}, {7, 0}, LayerMask::Of({kParts}), 10),
            (std::vector<std::string>{"hidden", "off", "torso"}));
}

TEST_F(PhysicsTest, ZeroLengthCastFindsNothing) {
  Make("part", {0, 0}, BodyType::Static, Box(1, 1));
  engine->RunFrames(1);
  // Once with the point inside the part and once clear of it. An arrow that has not moved between
  // two steps asks for just such a cast.
  EXPECT_TRUE(W().LineCast({0, 0}, {0, 0}, LayerMask::Of({kParts}), 3).empty());
  EXPECT_TRUE(W().LineCast({2, 0}, {2, 0}, LayerMask::Of({kParts}), 3).empty());
}

// ---- held parts and ragdolls ----

TEST_F(PhysicsTest, HeldPartFollowsItsMovedRig) {
  SceneObject& rig = S().Create("rig");
  SceneObject& arm =
      Make("arm", {0, 0}, BodyType::Kinematic, Box(0.1f, 1, {0, 0.5f}), kParts, &rig);
  engine->RunFrames(5);
  EXPECT_EQ(arm.Position(), (Vec3{0, 0, 0})) << "a held part does not fall";

  // The rig walks and the arm turns between steps: the next cast sees the new pose.
  rig.SetPosition({3, 1, 0});
  arm.SetLocalRotation(-90);  // now points along +x
  // Turned by -90 at (3, 1), the arm covers x from 3 to 4 at a height of 1, so the vertical cast
  // at x = 3.5 crosses it. The second cast runs down x = 3 from 2.5 to 1.2, where an arm still
  // upright would be hit.
  EXPECT_EQ(Cast({3.5f, 2}, {3.5f, 0}, LayerMask::Of({kParts})), (std::vector<std::string>{"arm"}));
  EXPECT_TRUE(Cast({3, 2.5f}, {3, 1.2f}, LayerMask::Of({kParts})).empty());
  engine->RunFrames(3);
  EXPECT_NEAR(arm.Position().x, 3, 1e-5f);
  EXPECT_NEAR(arm.Position().y, 1, 1e-5f);
  // Rotation reads from 0 to 360, so the -90 set above comes back as 270.
  EXPECT_NEAR(arm.Rotation(), 270, 1e-3f);
}

TEST_F(PhysicsTest, SwitchingToDynamicMakesThePartFall) {
  SceneObject& rig = S().Create("rig");
  rig.SetPosition({0, 5, 2});
  rig.SetLocalRotation(90);  // write-back must go through a turned parent
  SceneObject& part = Make("body", {1, 5}, BodyType::Kinematic, Box(0.5f, 0.5f), kParts, &rig);
  // Under a rig turned by 90 degrees, local (0, -1) becomes (1, 0). Added to the rig's (0, 5) that
  // is (1, 5), and the depth is 2 + 0.5 = 2.5, the value checked after the fall.
  part.SetLocalPosition({0, -1, 0.5f});  // world (1, 5) under the turned rig
  engine->RunFrames(10);
  ASSERT_NEAR(part.Position().y, 5, 1e-4f);

  part.Get<Body>()->SetType(BodyType::Dynamic);
  engine->RunFrames(25);  // half a second of free fall
  // About 1.226. Box2D updates the velocity before the position in each step, so 25 steps fall
  // slightly further, 9.81 * 0.02 * 0.02 * 325 = 1.275, which the tolerance of 0.1 covers.
  float expectedDrop = 0.5f * 9.81f * 0.5f * 0.5f;
  EXPECT_NEAR(part.Position().y, 5 - expectedDrop, 0.1f);
  EXPECT_NEAR(part.Position().x, 1, 1e-3f);
  EXPECT_NEAR(part.Position().z, 2.5f, 1e-5f) << "depth is kept";
  EXPECT_LT(part.Get<Body>()->Velocity().y, -4.0f);

  // Not simulated: it stops taking part and stays where it is.
  part.Get<Body>()->SetSimulated(false);
  Vec3 at = part.Position();
  engine->RunFrames(10);
  EXPECT_EQ(part.Position(), at);
}

TEST_F(PhysicsTest, ReleasedHingeFreesTheHead) {
  // Without gravity the push on the head is the only outside force, so the body can rise only if
  // the hinge pulls it.
  W().SetGravity({0, 0});
  SceneObject& archer = S().Create("archer");
  SceneObject& body = Make("body", {0, 0}, BodyType::Kinematic, Box(0.4f, 1), kParts, &archer);
  // The head hangs below the body in the hierarchy, as the rig has it.
  SceneObject& head = Make("head", {0, 0.75f}, BodyType::Kinematic, Box(0.4f, 0.4f), kParts, &body);
  HingeJoint& neck = head.Add<HingeJoint>(&body, Vec2{0, -0.25f});
  engine->RunFrames(1);
  EXPECT_EQ(W().JointCount(), 1);

  // Death: every part simulated.
  body.Get<Body>()->SetType(BodyType::Dynamic);
  head.Get<Body>()->SetType(BodyType::Dynamic);
  // A force acts for one step, so it is given anew before every frame. Aimed at the head's current
  // centre, it adds no turn of its own.
  auto pushUp = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      head.Get<Body>()->AddForceAtPosition({0, 20}, head.Position().XY());
      engine->RunFrames(1);
    }
  };
  pushUp(20);
  EXPECT_NEAR(Distance(head.Position().XY(), body.Position().XY()), 0.75f, 0.02f)
      << "the hinge drags the body along";
  EXPECT_GT(body.Position().y, 0.2f);

  neck.Release();
  EXPECT_TRUE(neck.Released());
  EXPECT_EQ(W().JointCount(), 0);
  // Both parts keep the speed they had at the release, but only the head is still pushed, so the
  // gap between them must grow.
  pushUp(20);
  EXPECT_GT(Distance(head.Position().XY(), body.Position().XY()), 1.5f);

  neck.Release();  // a second release changes nothing
  // Hiding and showing an end brings an unreleased hinge back, as the next test shows. Doing it
  // here proves that the release outlasts it.
  head.SetActive(false);
  engine->RunFrames(1);
  head.SetActive(true);
  engine->RunFrames(1);
  EXPECT_EQ(W().JointCount(), 0) << "a released hinge never comes back";
}

// A joint needs both of its bodies. Hiding the target removes the joint only for as long as the
// target is hidden; destroying it ends the joint for good, while the head keeps its own body.
TEST_F(PhysicsTest, HingeGoesWithEitherEndAndReturnsUnlessItsTargetIsGone) {
  SceneObject& body = Make("body", {0, 0}, BodyType::Kinematic, Box(0.4f, 1));
  SceneObject& head = Make("head", {0, 0.75f}, BodyType::Kinematic, Box(0.4f, 0.4f));
  head.Add<HingeJoint>(&body, Vec2{0, -0.25f});
  engine->RunFrames(1);
  ASSERT_EQ(W().JointCount(), 1);

  body.SetActive(false);
  engine->RunFrames(1);
  EXPECT_EQ(W().JointCount(), 0);
  body.SetActive(true);
  engine->RunFrames(1);
  EXPECT_EQ(W().JointCount(), 1) << "an unreleased hinge comes back with its bodies";

  S().Destroy(body);
  engine->RunFrames(2);
  EXPECT_EQ(W().JointCount(), 0);
  // The one body left is the head's.
  EXPECT_EQ(W().BodyCount(), 1);
  // Held parts do not fall, so the head is made dynamic to show that nothing ties it to the lost
  // body.
  head.Get<Body>()->SetType(BodyType::Dynamic);
  engine->RunFrames(3);  // the head lives on, attached to nothing
  EXPECT_LT(head.Position().y, 0.75f);
}

// ---- pushes and velocity ----

TEST_F(PhysicsTest, ForceAtAPointMovesAndSpins) {
  struct Case {
    const char* what;
    Vec2 offset;  // of the point from the centre
    int spin;     // sign of the expected turn
  };
  // A push along +x above the centre turns the part clockwise, which is negative here: the torque
  // is -(0.4 * 50) = -20. Below the centre the sign flips, and through the centre there is no
  // lever arm.
  const Case cases[] = {
      {"at the centre", {0, 0}, 0},
      {"above the centre", {0, 0.4f}, -1},
      {"below the centre", {0, -0.4f}, +1},
  };
  W().SetGravity({0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SceneObject& o = Make("torso", {0, 0}, BodyType::Dynamic, Box(0.4f, 1));
    engine->RunFrames(1);
    Body& b = *o.Get<Body>();
    b.AddForceAtPosition({50, 0}, o.Position().XY() + c.offset);
    engine->RunFrames(10);
    EXPECT_GT(o.Position().x, 0.05f);
    EXPECT_GT(b.Velocity().x, 1.0f);
    if (c.spin == 0) {
      EXPECT_NEAR(b.AngularVelocity(), 0, 1e-3f);
    } else {
      // Multiplying by the expected sign lets one check serve both directions.
      EXPECT_GT(b.AngularVelocity() * c.spin, 10.0f);
      // Folds the 0 to 360 reading into a signed turn: 350 becomes -10. This holds while the part
      // has turned by less than half a circle.
      float turned = o.Rotation() > 180 ? o.Rotation() - 360 : o.Rotation();
      EXPECT_GT(turned * c.spin, 1.0f);
    }
    S().Destroy(o);
    engine->RunFrames(1);
  }
}

TEST_F(PhysicsTest, PushRightAfterTheKillActsOnTheFreedPart) {
  W().SetGravity({0, 0});
  SceneObject& held = Make("body", {0, 0}, BodyType::Kinematic, Box(0.4f, 1));
  SceneObject& fresh = Make("head", {3, 0}, BodyType::Dynamic, Box(0.4f, 0.4f));
  engine->RunFrames(1);

  // Both in one script call: the type change must already hold when the push comes.
  held.Get<Body>()->SetType(BodyType::Dynamic);
  held.Get<Body>()->AddForceAtPosition({40, 0}, {0, 0});
  // A body made this frame gets the push at its first step.
  SceneObject& late = Make("late", {6, 0}, BodyType::Dynamic, Box(0.4f, 0.4f));
  late.Get<Body>()->AddForceAtPosition({40, 0}, {6, 0});
  late.Get<Body>()->SetAngularVelocity(90);
  engine->RunFrames(5);
  EXPECT_GT(held.Position().x, 0.02f);
  EXPECT_GT(late.Position().x, 6.02f);
  // The push went through the centre of "late" and gave it no spin, so the rate set before its
  // body existed must come through nearly unchanged.
  EXPECT_NEAR(late.Get<Body>()->AngularVelocity(), 90, 0.5f);
  // Dynamic but never pushed, and without gravity: it must not move at all, hence the exact
  // comparison.
  EXPECT_EQ(fresh.Position().x, 3);
}

TEST_F(PhysicsTest, VelocityCanBeReadAndTurnedBack) {
  W().SetGravity({0, 0});
  SceneObject& o = Make("body", {0, 0}, BodyType::Dynamic, Box(0.4f, 1));
  Body& b = *o.Get<Body>();
  b.SetVelocity({2, 1});  // before the body exists
  EXPECT_EQ(b.Velocity(), (Vec2{2, 1}));
  engine->RunFrames(10);
  // Ten steps of 0.02 s at a speed of 2 make 0.4.
  EXPECT_NEAR(o.Position().x, 0.4f, 1e-3f);
  Vec2 v = b.Velocity();
  b.SetVelocity({-v.x * 3, v.y});
  engine->RunFrames(10);
  // Tripled and reversed, the speed is -6, which covers -1.2 in the next ten steps. The vertical
  // speed of 1 was passed on unchanged and adds up to 0.4 over all twenty.
  EXPECT_NEAR(o.Position().x, 0.4f - 1.2f, 1e-3f);
  EXPECT_NEAR(o.Position().y, 0.4f, 1e-3f);
}

// ---- contacts ----

TEST_F(PhysicsTest, ContactsReachBothObjectsOnce) {
  std::vector<std::string> log;
  auto withLog = [&log](SceneObject& o) -> SceneObject& {
    o.Add<ContactLog>().log = &log;
    return o;
  };
  withLog(Make("ground", {0, 0}, BodyType::Static, Dead(Box(20, 1)), kScenery));
  // A sensor in the leg's path: the leg must report it, fall through it and still land on the
  // ground below.
  withLog(Make("zone", {-3, 3}, BodyType::Static, Box(2, 1, {}, true), kScenery));
  // Solid, and right under the arm, so only the layer rule set below keeps the two apart.
  withLog(Make("ghost", {3, 3}, BodyType::Static, Box(2, 1), kScenery));
  withLog(
      Make("torso", {0, 3}, BodyType::Dynamic, Dead(Capsule(1, 0.4f))));  // lands on three fixtures
  withLog(Make("leg", {-3, 5}, BodyType::Dynamic, Dead(Box(0.2f, 0.6f))));
  withLog(Make("arm", {3, 5}, BodyType::Dynamic, Box(0.2f, 0.6f), kParts + 1));
  W().SetLayerCollision(kParts + 1, kScenery, false);  // the arm passes through everything
  // 2.4 seconds: enough for the leg and the torso to land, and for the arm to fall far below the
  // ground.
  engine->RunFrames(120);

  auto count = [&log](const std::string& line) { return std::count(log.begin(), log.end(), line); };
  EXPECT_EQ(count("torso collision ground"), 1);
  EXPECT_EQ(count("ground collision torso"), 1);
  EXPECT_EQ(count("leg trigger zone"), 1);
  EXPECT_EQ(count("zone trigger leg"), 1);
  EXPECT_EQ(count("leg collision zone"), 0) << "a sensor does not collide";
  EXPECT_EQ(count("leg collision ground"), 1) << "it fell through the zone";
  for (const std::string& line : log) EXPECT_EQ(line.find("arm"), std::string::npos) << line;
  EXPECT_LT(S().Find("arm")->Position().y, -5.0f);
  // Three touching pairs with two lines each: torso and ground, leg and zone, leg and ground. The
  // exact total also rules out contacts among the static objects.
  EXPECT_EQ(log.size(), 6u);
}

TEST_F(PhysicsTest, LayerRulesCanChangeDuringPlay) {
  SceneObject& ground = Make("ground", {0, 0}, BodyType::Static, Box(20, 1), kScenery);
  // The ground's top is at 0.5 and the leg is 0.6 tall, so at rest its centre sits at 0.5 + 0.3 =
  // 0.8, where it starts.
  SceneObject& part = Make("leg", {0, 0.8f}, BodyType::Dynamic, Box(0.2f, 0.6f));
  engine->RunFrames(30);
  EXPECT_NEAR(part.Position().y, 0.8f, 0.05f) << "rests on the ground";
  EXPECT_TRUE(W().LayersCollide(kParts, kScenery));

  // Given in the opposite order to the query below: a rule holds for the pair, whichever layer is
  // named first. It must also end a contact that already exists, since the leg is lying on the
  // ground.
  W().SetLayerCollision(kScenery, kParts, false);
  EXPECT_FALSE(W().LayersCollide(kParts, kScenery));
  engine->RunFrames(30);
  EXPECT_LT(part.Position().y, 0.0f);

  // Moving the part to another layer brings the contact back.
  part.SetPosition({0, 3, 0});
  // No rule was set for this layer, so it collides with the scenery.
  part.SetLayer(kParts + 2);
  // Clears the speed gathered in the fall, so the part drops from rest at its new height.
  part.Get<Body>()->SetVelocity({0, 0});
  engine->RunFrames(60);
  EXPECT_NEAR(part.Position().y, 0.8f, 0.05f);
  (void)ground;
}

// ---- lifetime ----

TEST_F(PhysicsTest, RemovedObjectsTakeTheirBodiesAlong) {
  SceneObject& rig = S().Create("rig");
  Make("body", {0, 0}, BodyType::Kinematic, Box(0.4f, 1), kParts, &rig);
  Make("head", {0, 1}, BodyType::Kinematic, Box(0.4f, 0.4f), kParts, &rig)
      .Add<HingeJoint>(S().Find("body"), Vec2{0, -0.25f});
  Make("ground", {0, -2}, BodyType::Static, Box(20, 1), kScenery);
  engine->RunFrames(1);
  EXPECT_EQ(W().BodyCount(), 3);
  EXPECT_EQ(W().JointCount(), 1);

  S().Destroy(rig);
  engine->RunFrames(1);
  // Only the ground is left: destroying the rig removed both children's bodies, and the hinge went
  // with them.
  EXPECT_EQ(W().BodyCount(), 1);
  EXPECT_EQ(W().JointCount(), 0);
  EXPECT_TRUE(Cast({0, 3}, {0, -3}, LayerMask::Of({kParts})).empty());
}

TEST_F(PhysicsTest, BodyOutlivingItsWorldIsHarmless) {
  SceneObject& o = Make("body", {0, 0}, BodyType::Dynamic, Box(0.4f, 1));
  {
    // A second world takes up the engine's scene and is gone at the end of the block, while the
    // object and its Body live on. The Body must then hold on to nothing of that world, or the
    // engine's next step and the Destroy below would reach into freed memory.
    PhysicsWorld other(kStep);
    other.SyncBodies(S());
    other.Step(kStep);
    EXPECT_EQ(other.BodyCount(), 1);
  }
  // The engine's own world takes the body over, then the object goes.
  engine->RunFrames(1);
  EXPECT_EQ(W().BodyCount(), 1);
  S().Destroy(o);
  engine->RunFrames(1);
  EXPECT_EQ(W().BodyCount(), 0);
}

}  // namespace
}  // namespace twang
