// Aiming: a drag on the screen turns player 1's bow arm and draws the string; the release
// launches the nocked arrow with the drag's strength after half the measured round trip.
#include "duel/ballistics.h"
#include "engine/ui/services_screens_ui.h"
#include "engine/ui/ui_system.h"
#include "tests/duel/duel_fixture.h"

namespace twang::test {
namespace {

// The arm angle is 90 minus the drag's elevation, taken from the size of its horizontal part:
// {-100, -100} has elevation -45 and gives 135, and {120, 30} has 14.04 and gives 75.96. The angle
// does not go below 20, and the strength stops at 160.
TEST(AimGeometry, DragToArmAngleAndStrength) {
  struct Case {
    const char* what;
    Vec2 drag;
    float armAngle, size;
    bool turns;
  };
  const Case cases[] = {
      {"straight back shoots level", {-100, 0}, 90, 100, true},
      {"down and back shoots upward", {-100, -100}, 135, 141.421f, true},
      {"longer than 160 is full strength", {-300, 0}, 90, 160, true},
      {"up and back near the vertical clamps at 20", {-10, 200}, 20, 160, true},
      {"straight down and back as far as it goes", {-1, -150}, 179.6f, 150, true},
      {"toward the opponent leaves the arm", {120, 30}, 75.96f, 123.69f, false},
      {"no movement", {0, 0}, 20, 0, false},
  };
  for (const Case& c : cases) {
    const duel::DragAim d = duel::AimFromDrag({640, 360}, Vec2{640, 360} + c.drag);
    EXPECT_NEAR(d.armAngle, c.armAngle, 0.05f) << c.what;
    EXPECT_NEAR(d.sizeVector, c.size, 0.01f) << c.what;
    EXPECT_EQ(d.turnsArm, c.turns) << c.what;
  }
  // From rest to full draw the string moves from -0.3 to -0.7 and the arrow from 0.554 to 0.154.
  // Both travel 0.4, so the arrow stays on the string.
  EXPECT_FLOAT_EQ(duel::StringOffset(0), -0.3f);
  EXPECT_FLOAT_EQ(duel::ArrowOffset(0), 0.554f);
  EXPECT_FLOAT_EQ(duel::StringOffset(160), -0.7f);
  EXPECT_NEAR(duel::ArrowOffset(160), 0.154f, 1e-6f);
}

class AimTest : public DuelTest {
 protected:
  void SetUp() override {
    DuelTest::SetUp();
    StartRound(false);
    // Player 2 out of reach, so no shot ends the round.
    C().body2->SetPosition({40, 0, 0});
    WaitForReload();
  }
  InputState& In() { return engine_->InputQueue(); }
  void Frame() { engine_->RunFrames(1); }
};

TEST_F(AimTest, DragsTurnTheArmDrawTheStringAndTheReleaseLaunches) {
  struct Case {
    Vec2 drag;
    float arm;       // arm angle expected while held
    float strength;  // the launched arrow's Force0
  };
  // Strength is the drag's length, capped at 160, divided by 10: {-120, -160} is 200 long, so it
  // counts as 160 and gives 16. The last drag goes toward the opponent: the arm stays at 90, yet
  // the release still shoots with 9.
  const Case cases[] = {{{-100, 0}, 90, 10},
                        {{-120, -160}, 143.13f, 16},
                        {{-60, 150}, 21.8f, 16.0f},
                        {{90, 0}, 90, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "drag " << c.drag.x << "," << c.drag.y);
    const Vec2 press{800, 400};
    In().QueuePointerDown(press);
    Frame();
    // The drag comes in two moves with a frame after each. Size and angle must be measured from
    // the press: taken from the previous move, the first case would give 50 instead of 100.
    In().QueuePointerMove(press + c.drag * 0.5f);
    Frame();
    In().QueuePointerMove(press + c.drag);
    Frame();
    ControlScript& k = C();
    EXPECT_TRUE(k.SendRotate);
    EXPECT_NEAR(WrapDegrees360(k.arm2->LocalRotation()), c.arm, 0.05f);
    const float size = std::min(c.drag.Length(), 160.0f);
    EXPECT_NEAR(k.SizeVector, size, 0.01f);
    if (c.drag.x < 0) {
      EXPECT_NEAR(k.point3->LocalPosition().x, duel::StringOffset(size), 1e-4f);
      EXPECT_NEAR(k.arrow->LocalPosition().x, duel::ArrowOffset(size), 1e-4f);
    } else {
      EXPECT_NEAR(k.point3->LocalPosition().x, -0.3f, 1e-4f)
          << "a drag toward the opponent draws nothing";
    }
    // The arrow and its position are taken before the release, because k.arrow points to a new
    // arrow once this one has left.
    SceneObject* nocked = k.arrow;
    const Vec2 from = nocked->Position().XY();
    In().QueuePointerUp(press + c.drag);
    Frame();
    EXPECT_EQ(k.ztimec, 0);
    EXPECT_FALSE(k.SendRotate);
    Move& m = *nocked->Get<Move>();
    EXPECT_FALSE(m.Enabled()) << "the local launch waits half the round trip";
    // The extra 0.02 seconds carries the run past the frame in which the delayed launch falls due.
    engine_->RunSeconds(GL::TimePing * 0.5f + 0.02f);
    EXPECT_TRUE(m.Enabled());
    EXPECT_NEAR(m.Force0, c.strength, 1e-3f);
    // The flight angle is measured from level, the arm from 90: an arm at 143.13 launches at
    // 53.13, and one at 21.8 launches at -68.2.
    EXPECT_NEAR(m.alfa, c.arm - 90, 0.05f);
    EXPECT_NEAR(m.posStart.x, from.x, 1e-4f);
    EXPECT_NEAR(m.posStart.y, from.y, 1e-4f);
    EXPECT_NE(k.arrow, nocked) << "a new arrow is nocked";
    EXPECT_FALSE(k.arrow->Child(0)->ActiveSelf()) << "and shown only after the reload";
    EXPECT_NEAR(WrapDegrees360(k.arm2->LocalRotation()), 90, 1e-3f);
    // The next case needs a finished reload, since a press made during it would shoot nothing.
    WaitForReload();
    Frame();
    EXPECT_TRUE(k.arrow->Child(0)->ActiveSelf());
  }
}

TEST_F(AimTest, APressDuringTheReloadShootsNothing) {
  In().QueuePointerDown({800, 400});
  Frame();
  In().QueuePointerMove({700, 400});
  Frame();
  In().QueuePointerUp({700, 400});
  Frame();
  // Confirms that the first shot went off and restarted the reload count, so the press below
  // really falls inside the reload.
  ASSERT_EQ(C().ztimec, 0);
  engine_->RunSeconds(0.3f);  // the shot leaves and the next arrow is nocked
  SceneObject* next = C().arrow;
  // Pressed while reloading, released after it: no shot.
  In().QueuePointerDown({800, 400});
  Frame();
  WaitForReload();
  In().QueuePointerUp({700, 400});
  Frame();
  // A shot sets ztimec back to 0, so a count still at its maximum shows that the release was
  // ignored. The same arrow still nocked half a second later rules out a delayed launch too.
  EXPECT_EQ(C().ztimec, C().ztimeMax);
  engine_->RunSeconds(0.5f);
  EXPECT_EQ(C().arrow, next);
  EXPECT_FALSE(next->Get<Move>()->Enabled());
}

// The services' notice comes down over the duel; a tap on it opens it and draws nothing.
TEST_F(AimTest, ATapOnTheInvitationNoticeIsNoDraw) {
  UiServicesScreens screens(*engine_);
  int opens = 0;
  screens.ShowNotice("Invitation from Artemis", [&] { ++opens; });
  engine_->RunFrames(30);  // slid into view
  SceneObject* banner = S().Find("Banner");
  ASSERT_NE(banner, nullptr);
  // The result is dereferenced unchecked, so the banner must already have a place on the screen;
  // the frames run above see to that.
  const Vec2 at = *engine_->Ui().ScreenCenterOf(*banner);
  In().QueuePointerDown(at);
  Frame();
  In().QueuePointerMove(at + Vec2{-2, -1});  // a finger's wobble
  Frame();
  EXPECT_FALSE(C().SendRotate);
  EXPECT_NEAR(WrapDegrees360(C().arm2->LocalRotation()), 90, 1e-3f);
  In().QueuePointerUp(at + Vec2{-2, -1});
  Frame();
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(C().ztimec, C().ztimeMax) << "no shot";

  // The next drag on the field shoots as usual.
  In().QueuePointerDown({800, 400});
  Frame();
  In().QueuePointerMove({700, 400});
  Frame();
  EXPECT_TRUE(C().SendRotate);
  In().QueuePointerUp({700, 400});
  Frame();
  EXPECT_EQ(C().ztimec, 0);
}

// The drag {-150, -100} would turn a living player's arm to about 123.7, so an arm still at 90
// shows that the drag was ignored, not that it happened to be level.
TEST_F(AimTest, NoAimWhileDead) {
  C().SetDeadPlayer1({0, 0}, {5, 0}, "body", false);
  In().QueuePointerDown({800, 400});
  Frame();
  In().QueuePointerMove({650, 300});
  Frame();
  EXPECT_FALSE(C().SendRotate);
  EXPECT_NEAR(WrapDegrees360(C().arm2->LocalRotation()), 90, 1e-3f);
}

}  // namespace
}  // namespace twang::test
