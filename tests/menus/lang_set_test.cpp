// Language choice and labels: stored choice, device language, switching, unknown values.
#include "menus/lang_set.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "state/globals.h"

namespace twang {
namespace {

struct LangScene {
  LangSet* lang = nullptr;
  UiToggle* en = nullptr;
  UiToggle* ru = nullptr;
  UiText* quick = nullptr;
  UiText* chatLang = nullptr;
};

// Builds a scene with the two toggles, two labels and a LangSet wired to them.
SceneBuilder LangSceneBuilder(LangScene& out) {
  return [&out](Scene& scene) {
    SceneObject& ui = scene.Create("ui");
    SceneObject& en = scene.Create("check1", &ui);
    out.en = &en.Add<UiToggle>();
    SceneObject& ru = scene.Create("check2", &ui);
    out.ru = &ru.Add<UiToggle>();
    out.quick = &scene.Create("QuickGame", &ui).Add<UiText>();
    out.chatLang = &scene.Create("chat_lang", &ui).Add<UiText>();
    out.lang = &ui.Add<LangSet>();
    out.lang->check1 = &en;
    out.lang->check2 = &ru;
    out.lang->QuickGame = out.quick;
    out.lang->chat_lang = out.chatLang;
  };
}

struct Case {
  const char* name;
  std::optional<int> storedLang;
  const char* deviceLocale;
  int expectLang;
  const char* expectQuick;  // nullptr: label left as the scene had it
  bool expectEnOn, expectRuOn;
};

class LangSetChoice : public ::testing::TestWithParam<Case> {};

TEST_P(LangSetChoice, ChoosesOnceAndWritesLabels) {
  const Case& c = GetParam();
  ResetAllGlobals();
  Settings s;
  auto engine = MakeTestEngine(s, {{"LANG", c.deviceLocale}});
  if (c.storedLang) engine->Store().SetInt("Lang", *c.storedLang);
  LangScene ls;
  engine->Register("m", LangSceneBuilder(ls));
  engine->LoadSceneNow("m");
  EXPECT_EQ(gl::lang, c.expectLang);
  EXPECT_TRUE(gl::langSet);
  EXPECT_EQ(engine->Store().GetInt("Lang"), c.expectLang);
  EXPECT_EQ(ls.quick->text, c.expectQuick ? c.expectQuick : "");
  EXPECT_EQ(ls.en->isOn, c.expectEnOn);
  EXPECT_EQ(ls.ru->isOn, c.expectRuOn);
  ResetAllGlobals();
}

INSTANTIATE_TEST_SUITE_P(
    Table, LangSetChoice,
    ::testing::Values(
        Case{"StoredWinsOverDevice", 1, "ru_RU.UTF-8", 1, "Battle for Leadership", true, false},
        Case{"RussianDevice", std::nullopt, "ru_RU.UTF-8", 2, "Рейтинговая игра", false, true},
        Case{"OtherDeviceLanguage", std::nullopt, "de_DE.UTF-8", 1, "Battle for Leadership", true,
             false},
        Case{"StoredUnknownValue", 3, "en_US.UTF-8", 3, nullptr, false, false}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// A run that starts in a scene without a LangSet (the duel, from the command line) still takes
// the stored choice, or the device's language, once.
TEST(LangSet, ChooseOnceWithoutAScene) {
  struct Start {
    const char* locale;
    int stored;  // 0: nothing stored
    int want;
  } cases[] = {{"ru_RU.UTF-8", 0, 2}, {"en_US.UTF-8", 0, 1}, {"en_US.UTF-8", 2, 2},
               {"ru_RU.UTF-8", 1, 1}};
  for (const Start& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.stored));
    ResetAllGlobals();
    auto engine = MakeTestEngine({}, {{"LANG", c.locale}});
    if (c.stored) engine->Store().SetInt("Lang", c.stored);
    LangSet::ChooseOnce(*engine);
    EXPECT_EQ(gl::lang, c.want);
    EXPECT_TRUE(gl::langSet);
    engine->Store().SetInt("Lang", 3 - c.want);
    LangSet::ChooseOnce(*engine);
    EXPECT_EQ(gl::lang, c.want) << "chosen once a run";
  }
  ResetAllGlobals();
}

TEST(LangSet, SwitchRewritesLabelsAndLaterScenesKeepIt) {
  ResetAllGlobals();
  auto engine = MakeTestEngine({}, {{"LANG", "en_US.UTF-8"}});
  LangScene ls;
  engine->Register("m", LangSceneBuilder(ls));
  engine->LoadSceneNow("m");
  ls.lang->SetCheck(2);
  EXPECT_EQ(ls.quick->text, "Рейтинговая игра");
  EXPECT_EQ(engine->Store().GetInt("Lang"), 2);
  EXPECT_FALSE(ls.en->isOn);
  EXPECT_TRUE(ls.ru->isOn);
  // The store is not read again in this run: a later scene uses gl::lang as it stands.
  engine->Store().SetInt("Lang", 1);
  engine->LoadScene("m");
  engine->RunFrames(1);
  EXPECT_EQ(ls.quick->text, "Рейтинговая игра");
  // The chat's language room is named in the game's language; back in English it is the
  // device language's English name, the room's own name.
  EXPECT_EQ(ls.chatLang->text, "Английский");
  ls.lang->SetCheck(1);
  EXPECT_EQ(ls.chatLang->text, "English");
  ResetAllGlobals();
}

}  // namespace
}  // namespace twang
