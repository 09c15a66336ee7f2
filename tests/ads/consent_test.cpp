// The consent dialog: the two pages' languages (with a layer that is neither), the answers,
// and the long text's drag range by language.
#include <gtest/gtest.h>

#include "ads/switch_enru.h"
#include "scenes/consent_dialog.h"
#include "scenes/ui_kit.h"
#include "tests/menus/menu_fixture.h"

namespace twang::test {
namespace {

// Fixture with a scene that holds only the consent dialog on a canvas. The dialog's finish
// callback counts in done, so a test can tell that it ended, and that it ended once.
class ConsentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = MakeMenuEngine(parts);
    engine->Register("consent", [this](Scene& scene) {
      SceneObject& canvas = kit::Canvas(scene);
      BuildConsentDialog(scene, canvas, [this] { ++done; });
    });
    engine->LoadSceneNow("consent");
    engine->RunFrames(1);
  }
  SwitchENRU& Switch() { return Part<SwitchENRU>(*engine, "ConsentDialog"); }
  // Takes the parents into account: a text whose own flag is on still counts as not shown while
  // its page is hidden.
  bool Shown(const std::string& name) { return Object(*engine, name).ActiveInHierarchy(); }

  MenuEngineParts parts;
  std::unique_ptr<Engine> engine;
  int done = 0;
};

// One row per language layer. Only the English text's visibility is given, as the Russian text
// must be its opposite in every row.
struct LangCase {
  int layer;
  bool enShown;
  const char* yes1;
  const char* no1;
  const char* yes2;
  const char* no2;
};
void PrintTo(const LangCase& c, std::ostream* os) {
  *os << "layer " << c.layer;
}

class ConsentLanguage : public ConsentTest, public ::testing::WithParamInterface<LangCase> {};

TEST_P(ConsentLanguage, SwitchesTextsAndLabelsOfEachPage) {
  const LangCase& c = GetParam();
  SwitchENRU& sw = Switch();
  // Start from Russian, so that English and "leave it alone" can be told apart.
  sw.switchENRU1(1);
  sw.switchENRU2(1);
  // Each page has its own switch, and both are called with the layer under test. For layer 2 they
  // must store the number and leave texts and labels as the Russian calls above set them.
  sw.switchENRU1(c.layer);
  sw.switchENRU2(c.layer);
  EXPECT_EQ(GSLanguage::layer, c.layer);
  // Reads each text's own flag, because page 2 is hidden at this point and its texts would count
  // as not shown in either language.
  EXPECT_EQ(sw.textEN1->ActiveSelf(), c.enShown);
  EXPECT_EQ(sw.textRU1->ActiveSelf(), !c.enShown);
  EXPECT_EQ(sw.textEN2->ActiveSelf(), c.enShown);
  EXPECT_EQ(sw.textRU2->ActiveSelf(), !c.enShown);
  EXPECT_EQ(sw.buttonYes1->text, c.yes1);
  EXPECT_EQ(sw.buttonNo1->text, c.no1);
  EXPECT_EQ(sw.buttonYes2->text, c.yes2);
  EXPECT_EQ(sw.buttonNo2->text, c.no2);
}

INSTANTIATE_TEST_SUITE_P(
    Layers, ConsentLanguage,
    ::testing::Values(LangCase{0, true, "Yes, continue to see relevant ads",
                               "No, see ads that are less relevant", "Agree", "< Back"},
                      LangCase{1, false, "Да, продолжайте видеть релевантные объявления",
                               "Нет, см. Объявления, которые менее релевантны", "Согласен",
                               "< Назад"},
                      // Neither language: stored, and the Russian the dialog showed stays.
                      LangCase{2, false, "Да, продолжайте видеть релевантные объявления",
                               "Нет, см. Объявления, которые менее релевантны", "Согласен",
                               "< Назад"}),
    [](const auto& p) { return "layer" + std::to_string(p.param.layer); });

TEST_F(ConsentTest, OpensInEnglishOnPageOne) {
  EXPECT_EQ(GSLanguage::layer, 0);
  EXPECT_TRUE(Shown("Page1"));
  EXPECT_FALSE(Shown("Page2"));
  EXPECT_TRUE(Shown("TextEN1"));
  EXPECT_FALSE(Shown("TextRU1"));
}

// The dialog opens in the player's language: a Russian player meets it in Russian.
TEST(ConsentOpening, FollowsThePlayersLanguage) {
  for (int lang : {1, 2}) {
    SCOPED_TRACE(lang);
    MenuEngineParts parts;
    // A new engine for each language, so the second pass does not start from the first one's
    // dialog.
    auto engine = MakeMenuEngine(parts);
    gl::lang = lang;
    gl::langSet = true;
    // Starts at the English layer, so in the Russian pass the dialog itself must have moved it to
    // 1.
    GSLanguage::layer = 0;
    engine->Register("consent", [](Scene& scene) {
      SceneObject& canvas = kit::Canvas(scene);
      BuildConsentDialog(scene, canvas, [] {});
    });
    engine->LoadSceneNow("consent");
    engine->RunFrames(1);
    EXPECT_EQ(Object(*engine, "TextRU1").ActiveInHierarchy(), lang == 2);
    EXPECT_EQ(Object(*engine, "TextEN1").ActiveInHierarchy(), lang != 2);
    // The two numberings differ by one: gl::lang 1 is layer 0 (English), and gl::lang 2 is layer 1
    // (Russian).
    EXPECT_EQ(GSLanguage::layer, lang == 2 ? 1 : 0);
    // The language globals outlive the engine; without this reset the Russian pass would leak into
    // whichever test runs next.
    ResetAllGlobals();
  }
}

TEST_F(ConsentTest, ConsentIsStoredAndEndsTheDialog) {
  Tap(*engine, "ButtonYes1");
  EXPECT_TRUE(gl::EClicense);
  // The default of -1 tells a stored answer from a missing one, which matters most for a refusal,
  // stored as 0.
  EXPECT_EQ(engine->Store().GetInt("EClicense", -1), 1);
  EXPECT_EQ(done, 1);
}

// Walks the whole refusal path: No on page 1 stores the answer and opens page 2, No there leads
// back to page 1, and only Yes on page 2 ends the dialog.
TEST_F(ConsentTest, RefusalIsStoredThenExplainedInTheChosenLanguage) {
  // The language is picked on page 1 alone, yet page 2 must open in it as well.
  Tap(*engine, "Page1/ButtonRU");
  Tap(*engine, "ButtonNo1");
  EXPECT_FALSE(gl::EClicense);
  EXPECT_EQ(engine->Store().GetInt("EClicense", -1), 0);
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(Shown("Page2"));
  EXPECT_TRUE(Shown("TextRU2"));
  EXPECT_EQ(Switch().buttonYes2->text, "Согласен");
  Tap(*engine, "ButtonNo2");
  EXPECT_TRUE(Shown("Page1"));
  EXPECT_TRUE(Shown("TextRU1"));
  Tap(*engine, "ButtonNo1");
  // Shown again, page 2 still shows only the lines inside its window.
  int shown = 0, lines = 0;
  for (SceneObject* line : Part<Swipe>(*engine, "Page2").textRU->Children()) {
    ++lines;
    shown += line->ActiveSelf();
  }
  // More than five but fewer than all: rules out both an empty window and a text whose lines are
  // all switched on again when the page reappears.
  EXPECT_GT(shown, 5);
  EXPECT_LT(shown, lines);
  Tap(*engine, "ButtonYes2");
  EXPECT_EQ(done, 1);
  // "Agree" on page 2 accepts the explanation, not the personalised adverts, so the stored refusal
  // must stand.
  EXPECT_FALSE(gl::EClicense);
}

// Where each long text must stand after the big drag. A text that does not belong to the layer is
// expected to stay at 0.
struct DragCase {
  int layer;
  float expectEn;
  float expectRu;
};
void PrintTo(const DragCase& c, std::ostream* os) {
  *os << "layer " << c.layer;
}

class ConsentDrag : public ConsentTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(ConsentDrag, LongTextScrollsWithinItsLanguagesRange) {
  const DragCase& c = GetParam();
  Tap(*engine, "ButtonNo1");
  // Set directly, without the page's switch, because the drag goes by this number and not by which
  // text is visible. Layer 2 therefore moves neither text.
  GSLanguage::layer = c.layer;
  Swipe& swipe = Part<Swipe>(*engine, "Page2");
  // A long drag upwards, then a small one downwards from where it stopped.
  InputState& in = engine->InputQueue();
  in.QueuePointerDown({640, 100});
  engine->RunFrames(1);
  // Twenty steps of 50, a frame for each, raise the pointer by 1000 in all. The text must stop at
  // its language's limit on the way.
  for (int y = 150; y <= 1100; y += 50) {
    in.QueuePointerMove({640, static_cast<float>(y)});
    engine->RunFrames(1);
  }
  in.QueuePointerUp({640, 1100});
  engine->RunFrames(1);
  EXPECT_FLOAT_EQ(swipe.text->Get<RectTransform>()->position.y, c.expectEn);
  EXPECT_FLOAT_EQ(swipe.textRU->Get<RectTransform>()->position.y, c.expectRu);
  in.QueuePointerDown({640, 400});
  engine->RunFrames(1);
  in.QueuePointerMove({640, 380});
  engine->RunFrames(1);
  in.QueuePointerUp({640, 380});
  engine->RunFrames(1);
  // The small drag goes from 400 to 380, so the text must come down exactly 20 from its limit. Had
  // the first drag's excess been kept, it would still stand at the limit. The other language's
  // text stays at 0 and does not go to -20.
  EXPECT_FLOAT_EQ(swipe.text->Get<RectTransform>()->position.y,
                  c.expectEn == 0 ? 0 : c.expectEn - 20);
  EXPECT_FLOAT_EQ(swipe.textRU->Get<RectTransform>()->position.y,
                  c.expectRu == 0 ? 0 : c.expectRu - 20);
}

INSTANTIATE_TEST_SUITE_P(Layers, ConsentDrag,
                         ::testing::Values(DragCase{0, Swipe::kTextMax, 0},
                                           DragCase{1, 0, Swipe::kTextRUMax}, DragCase{2, 0, 0}),
                         [](const auto& p) { return "layer" + std::to_string(p.param.layer); });

}  // namespace
}  // namespace twang::test
