// SetAvatar: the two archers dressed from the global choices; an opponent set this build does
// not have falls back to set 1 behind the upgrade notice.
#include "menus/set_avatar.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "platform/render.h"
#include "state/globals.h"

namespace twang {
namespace {

// The choices under test are globals, so they are reset both before and after each test. Otherwise
// ids set here would carry over into whichever test runs next in the same process.
class SetAvatarTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllGlobals(); }
  void TearDown() override { ResetAllGlobals(); }

  // The new renderer has no sprite path yet, so Drawn gives "" for a part until the script dresses
  // it.
  SceneObject* PartObject(const std::string& name) {
    SceneObject& o = engine_->CurrentScene().Create(name);
    o.Add<SpriteRenderer>();
    return &o;
  }
  // A scene with both archers' drawing parts and the notice; the script loads with it.
  SetAvatar& Build(bool showcase = false) {
    Scene& s = engine_->CurrentScene();
    notice_ = &s.Create("ImageActualVersion");
    // Hidden before the load, so finding it active afterwards proves that the script raised it.
    notice_->SetActive(false);
    SceneObject& holder = s.Create("SetAvatar");
    SetAvatar& a = holder.Add<SetAvatar>();
    a.ImageActualVersion = notice_;
    a.now = showcase;
    // Addresses of the component's own fields, so the loop below fills the component itself. Both
    // archers have the same thirteen parts.
    SceneObject** parts[] = {
        &a.p1_arm,   &a.p1_arm1,  &a.p1_arm11, &a.p1_body, &a.p1_head, &a.p1_leg1,  &a.p1_leg12,
        &a.p1_leg2,  &a.p1_leg22, &a.p1_bow,   &a.p1_st,   &a.p1_st1,  &a.kolchan1, &a.p2_arm,
        &a.p2_arm1,  &a.p2_arm11, &a.p2_body,  &a.p2_head, &a.p2_leg1, &a.p2_leg12, &a.p2_leg2,
        &a.p2_leg22, &a.p2_bow,   &a.p2_st,    &a.p2_st1,  &a.kolchan2};
    int i = 0;
    for (SceneObject** p : parts) *p = PartObject("part" + std::to_string(i++));
    // The load comes last because it draws at once from the fields and the global ids. Tests
    // therefore set the ids before calling Build. The returned reference belongs to the scene and
    // ends with the current engine.
    s.RunPendingLoads();
    return a;
  }
  // The part must carry a SpriteRenderer, as those from PartObject do; the result of Get is not
  // checked.
  static std::string Drawn(SceneObject* part) { return part->Get<SpriteRenderer>()->sprite.path; }

  std::unique_ptr<Engine> engine_ = MakeTestEngine();
  SceneObject* notice_ = nullptr;
};

// The four ids differ, so a mix-up between the players or between avatar and bow would show in a
// path. Some parts share a picture: p1_leg22 draws "leg2", p1_arm11 draws "arm1" and p1_st1 draws
// "st".
TEST_F(SetAvatarTest, DressesBothArchersWhenItLoads) {
  gl::idAvatar1 = 5;
  gl::idWeapon1 = 3;
  gl::idAvatar2 = 7;
  gl::idWeapon2 = 2;
  SetAvatar& a = Build();
  EXPECT_EQ(Drawn(a.p1_head), "pers/5/head");
  EXPECT_EQ(Drawn(a.p1_leg22), "pers/5/leg2");
  EXPECT_EQ(Drawn(a.p1_arm11), "pers/5/arm1");
  EXPECT_EQ(Drawn(a.p1_st1), "bow/3/st");
  EXPECT_EQ(Drawn(a.kolchan1), "bow/3/kolchan");
  EXPECT_EQ(Drawn(a.p2_body), "pers/7/body");
  EXPECT_EQ(Drawn(a.p2_bow), "bow/2/bow");
  EXPECT_FALSE(notice_->ActiveSelf());
}

// Avatar and bow fall back separately: with avatar 90 and bow 2 only the avatar becomes 1 and the
// bow stays 2. The replacement is also written back to the globals.
TEST_F(SetAvatarTest, UnknownOpponentIdsFallBackToOneBehindTheNotice) {
  struct Case {
    const char* what;
    int avatar, bow;
    const char* body;
    const char* bowSprite;
    int avatarAfter, bowAfter;
  };
  const Case cases[] = {
      {"unknown avatar", 90, 2, "pers/1/body", "bow/2/bow", 1, 2},
      {"unknown bow", 4, 77, "pers/4/body", "bow/1/bow", 4, 1},
      {"both unknown", 95, 96, "pers/1/body", "bow/1/bow", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new engine for each case gives a fresh scene, without the previous case's archers and
    // notice.
    engine_ = MakeTestEngine();
    gl::idAvatar2 = c.avatar;
    gl::idWeapon2 = c.bow;
    SetAvatar& a = Build();
    EXPECT_TRUE(notice_->ActiveSelf());
    EXPECT_EQ(Drawn(a.p2_body), c.body);
    EXPECT_EQ(Drawn(a.p2_bow), c.bowSprite);
    EXPECT_EQ(gl::idAvatar2, c.avatarAfter);
    EXPECT_EQ(gl::idWeapon2, c.bowAfter);
    // Once fallen back, the check is quiet: the ids now match what is drawn.
    notice_->SetActive(false);
    // Long enough for the repeated check to run again; it would show the notice once more if the
    // ids still counted as unknown.
    engine_->RunSeconds(0.1f);
    EXPECT_FALSE(notice_->ActiveSelf());
  }
}

// Zero means the opponent's choice has not arrived, so nothing is drawn for player 2. A later
// change from 9 to 11 is drawn too, so the check goes on after the first drawing.
TEST_F(SetAvatarTest, OpponentIdZeroWaitsAndALateIdIsDrawnAtTheNextStep) {
  gl::idAvatar2 = 0;
  gl::idWeapon2 = 0;
  SetAvatar& a = Build();
  EXPECT_EQ(Drawn(a.p2_head), "") << "left as the scene drew it";
  gl::idAvatar2 = 9;
  gl::idWeapon2 = 4;
  engine_->RunSeconds(0.05f);
  EXPECT_EQ(Drawn(a.p2_head), "pers/9/head");
  EXPECT_EQ(Drawn(a.p2_st), "bow/4/st");
  gl::idAvatar2 = 11;
  engine_->RunSeconds(0.05f);
  EXPECT_EQ(Drawn(a.p2_head), "pers/11/head");
  EXPECT_EQ(Drawn(a.p1_head), "pers/1/head") << "the player's own set is drawn once";
}

// In the showcase both bodies come from the component's own id, here 12, while each bow still
// follows its player's global weapon id. Weapon 0, which makes a normal scene wait, is drawn here
// as it stands.
TEST_F(SetAvatarTest, ShowcaseDrawsItsOwnIdAndStops) {
  gl::idWeapon1 = 2;
  gl::idWeapon2 = 0;
  // The showcase id is set before the script loads.
  Scene& scene = engine_->CurrentScene();
  // Built by hand rather than through Build, because the id has to be in place before the pending
  // loads run. Only four parts are assigned.
  SetAvatar* a = &scene.Create("SetAvatar").Add<SetAvatar>();
  a->now = true;
  a->id = 12;
  a->p1_body = PartObject("b1");
  a->p1_bow = PartObject("w1");
  a->p2_body = PartObject("b2");
  a->p2_bow = PartObject("w2");
  scene.RunPendingLoads();
  EXPECT_EQ(Drawn(a->p1_body), "pers/12/body");
  EXPECT_EQ(Drawn(a->p1_bow), "bow/2/bow");
  EXPECT_EQ(Drawn(a->p2_body), "pers/12/body");
  EXPECT_EQ(Drawn(a->p2_bow), "bow/0/bow") << "the showcase does not check for missing sets";
  engine_->RunSeconds(0.05f);
  EXPECT_FALSE(a->Enabled());
}

}  // namespace
}  // namespace twang
