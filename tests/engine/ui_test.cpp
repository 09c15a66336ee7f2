// Interface layout from the 1280x720 reference, hit testing, and taps and typing through the
// frame loop's input.
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/ui/ui_system.h"

namespace twang {
namespace {

// Builds small interfaces in a test engine and checks where rectangles land and which element
// receives a tap. The layout tests set anchors, pivot, position and size in reference units, then
// compare the computed rectangle with one worked out by hand; y grows upwards from the lower left
// corner. The UiTaps tests put pointer, text and key events on the input queue and run a frame
// after them, since the queued input takes effect when the frame runs. The last tests check the
// UTF-8 helpers on their own.
std::unique_ptr<Engine> EngineWithScreen(int w, int h) {
  Settings s;
  s.windowWidth = w;
  s.windowHeight = h;
  return MakeTestEngine(s);
}

// The size is added to the span between the anchors. With equal anchors it is the plain size;
// stretched over 1280 with a size of -20 it gives a width of 1260.
RectTransform& AddRect(SceneObject& o, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 pos,
                       Vec2 size) {
  auto& r = o.Add<RectTransform>();
  r.anchorMin = anchorMin;
  r.anchorMax = anchorMax;
  r.pivot = pivot;
  r.position = pos;
  r.size = size;
  return r;
}

// The small tolerance absorbs float rounding from scaling by factors such as 1.5.
void ExpectRect(const Rect& got, const Rect& want) {
  EXPECT_NEAR(got.x, want.x, 0.01f);
  EXPECT_NEAR(got.y, want.y, 0.01f);
  EXPECT_NEAR(got.w, want.w, 0.01f);
  EXPECT_NEAR(got.h, want.h, 0.01f);
}

// The anchors and pivot are fractions from 0 to 1, while pos and size are in reference units
// whatever the screen size.
struct LayoutCase {
  const char* name;
  int screenW, screenH;
  Vec2 anchorMin, anchorMax, pivot, pos, size;
  Rect screen;  // expected, in screen pixels
};

TEST(UiLayout, AnchorsPivotsAndScale) {
  // Two rows traced: "pivot off centre" anchors at 640,0 and moves up 100; pivot y 1 puts that
  // point on the top edge, so the lower edge is at 100 - 60 = 40. "upper right at 1080p" has x
  // (1280 - 10 - 100) * 1.5 = 1755 and y (720 - 10 - 50) * 1.5 = 990.
  const LayoutCase cases[] = {
      {"centre",
       1280,
       720,
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {0, 0},
       {160, 40},
       {560, 340, 160, 40}},
      {"lower left", 1280, 720, {0, 0}, {0, 0}, {0, 0}, {10, 20}, {100, 50}, {10, 20, 100, 50}},
      {"upper right",
       1280,
       720,
       {1, 1},
       {1, 1},
       {1, 1},
       {-10, -10},
       {100, 50},
       {1170, 660, 100, 50}},
      {"stretched",
       1280,
       720,
       {0, 0},
       {1, 1},
       {0.5f, 0.5f},
       {0, 0},
       {-20, -20},
       {10, 10, 1260, 700}},
      {"pivot off centre",
       1280,
       720,
       {0.5f, 0},
       {0.5f, 0},
       {0, 1},
       {0, 100},
       {200, 60},
       {640, 40, 200, 60}},
      {"centre at 1080p",
       1920,
       1080,
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {0, 0},
       {160, 40},
       {840, 510, 240, 60}},
      {"upper right at 1080p",
       1920,
       1080,
       {1, 1},
       {1, 1},
       {1, 1},
       {-10, -10},
       {100, 50},
       {1755, 990, 150, 75}},
      {"stretched at 1080p",
       1920,
       1080,
       {0, 0},
       {1, 1},
       {0.5f, 0.5f},
       {0, 0},
       {-20, -20},
       {15, 15, 1890, 1050}},
      // A wider screen keeps the scale of its height; the right anchor stays at the real edge.
      {"right edge, wide",
       2560,
       1080,
       {1, 0.5f},
       {1, 0.5f},
       {1, 0.5f},
       {0, 0},
       {100, 40},
       {2410, 510, 150, 60}},
      {"left edge, wide",
       2560,
       1080,
       {0, 0.5f},
       {0, 0.5f},
       {0, 0.5f},
       {20, 0},
       {100, 40},
       {30, 510, 150, 60}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto engine = EngineWithScreen(c.screenW, c.screenH);
    SceneObject& o = engine->CurrentScene().Create("r");
    auto& rt = AddRect(o, c.anchorMin, c.anchorMax, c.pivot, c.pos, c.size);
    ExpectRect(rt.ScreenRect(), c.screen);
    // The smaller ratio sets the scale. For 2560x1080 the ratios are 2 and 1.5, so 1.5 is used and
    // a 100 unit button is 150 pixels wide, starting at 2560 - 150 = 2410.
    const float s = std::min(c.screenW / 1280.0f, c.screenH / 720.0f);
    ExpectRect(rt.ReferenceRect(),
               {c.screen.x / s, c.screen.y / s, c.screen.w / s, c.screen.h / s});
  }
}

TEST(UiLayout, NestedRectanglesFollowTheNearestRectangleAbove) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    auto engine = EngineWithScreen(1280 * scale, 720 * scale);
    Scene& scene = engine->CurrentScene();
    SceneObject& panel = scene.Create("Panel");
    AddRect(panel, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0},
            {400, 200});  // 440,260 .. 840,460
    // A plain object between the two does not take part in layout.
    SceneObject& group = scene.Create("Group", &panel);
    // An offset this large would throw the child far off the panel if the group counted in layout.
    group.SetLocalPosition({1000, 1000, 0});
    SceneObject& child = scene.Create("Child", &group);
    // Hangs from the panel's upper left corner at 440,460: x is 440 + 10 = 450, the top is 460 -
    // 10 = 450, and the lower edge is 20 below that, at 430.
    auto& rt = AddRect(child, {0, 1}, {0, 1}, {0, 1}, {10, -10}, {50, 20});
    ExpectRect(rt.ReferenceRect(), {450, 430, 50, 20});
    const float s = static_cast<float>(scale);
    ExpectRect(rt.ScreenRect(), {450 * s, 430 * s, 50 * s, 20 * s});
    // Fills the panel less 8 in each direction: 400 - 8 = 392 by 200 - 8 = 192, which leaves a
    // margin of 4 on every side.
    SceneObject& fill = scene.Create("Fill", &panel);
    ExpectRect(AddRect(fill, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-8, -8}).ReferenceRect(),
               {444, 264, 392, 192});
  }
}

class UiTaps : public ::testing::Test {
 protected:
  // The scene is registered empty and each test adds its own elements. A failed assertion here
  // makes gtest skip the test body, so no test runs without its scene.
  void SetUp() override {
    engine = MakeTestEngine();
    engine->Register("ui", [](Scene&) {});
    ASSERT_TRUE(engine->LoadSceneNow("ui"));
  }
  Scene& S() { return engine->CurrentScene(); }
  // The centre is measured from the lower left corner of the parent, or of the screen when there
  // is no parent.
  SceneObject& Element(const std::string& name, Vec2 centre, Vec2 size,
                       SceneObject* parent = nullptr) {
    SceneObject& o = S().Create(name, parent);
    o.Add<RectTransform>(Vec2{0, 0}, centre, size);
    return o;
  }
  // The handler keeps the pointer, so the counter must live as long as the button can still be
  // clicked.
  SceneObject& Button(const std::string& name, Vec2 centre, int* clicks) {
    SceneObject& o = Element(name, centre, {100, 40});
    o.Add<UiImage>();
    o.Add<UiButton>().onClick = [clicks] { ++*clicks; };
    return o;
  }
  void Press(Vec2 p) {
    engine->InputQueue().QueuePointerDown(p);
    engine->RunFrames(1);
  }
  void Release(Vec2 p) {
    engine->InputQueue().QueuePointerUp(p);
    engine->RunFrames(1);
  }
  // The press and the release fall in two separate frames.
  void Tap(Vec2 p) {
    Press(p);
    Release(p);
  }
  void Type(const std::string& text) {
    engine->InputQueue().QueueText(text);
    engine->RunFrames(1);
  }
  // The type is written twang::Key because inside this class the plain name finds the method.
  void Key(twang::Key k) {
    engine->InputQueue().QueueKey(k);
    engine->RunFrames(1);
  }
  std::unique_ptr<Engine> engine;
};

TEST_F(UiTaps, HitTestFindsTheTopmostLiveElement) {
  int a = 0, b = 0;
  SceneObject& first = Button("A", {200, 200}, &a);
  SceneObject& second = Button("B", {220, 200}, &b);  // drawn later, overlapping
  UiSystem& ui = engine->Ui();
  // A covers x 150 to 250 and B covers 170 to 270, so 210 lies on both and the later one wins,
  // while 160 lies on A alone.
  EXPECT_EQ(ui.HitTest(S(), {210, 200}), &second);
  EXPECT_EQ(ui.HitTest(S(), {160, 200}), &first);
  EXPECT_EQ(ui.HitTest(S(), {600, 600}), nullptr);

  second.SetActive(false);
  EXPECT_EQ(ui.HitTest(S(), {210, 200}), &first);
  second.SetActive(true);
  // This time the object stays active and only its components are switched off, which must take it
  // out of hit testing too.
  second.Get<UiButton>()->SetEnabled(false);
  second.Get<UiImage>()->SetEnabled(false);
  EXPECT_EQ(ui.HitTest(S(), {210, 200}), &first);

  // An icon on a button passes the tap to the button; a blocking panel on top takes it.
  SceneObject& icon = Element("Icon", {0, 0}, {20, 20}, &first);
  // Moves the anchor from the button's lower left corner to its middle, so that the icon at offset
  // 0,0 covers the point 200,200.
  icon.Get<RectTransform>()->anchorMin = icon.Get<RectTransform>()->anchorMax = {0.5f, 0.5f};
  icon.Add<UiImage>();
  EXPECT_EQ(ui.HitTest(S(), {200, 200}), &first);
  SceneObject& panel = Element("Panel", {200, 200}, {400, 400});
  auto& img = panel.Add<UiImage>();
  // The panel has no button, yet its image stops the tap, because A is not among its parents.
  // Clearing raycastTarget lets the tap through again.
  EXPECT_EQ(ui.HitTest(S(), {200, 200}), &panel);
  img.raycastTarget = false;
  EXPECT_EQ(ui.HitTest(S(), {200, 200}), &first);
}

TEST_F(UiTaps, ButtonClicksOnReleaseOverItOnly) {
  int clicks = 0;
  SceneObject& b = Button("Play", {300, 300}, &clicks);
  const Vec2 inside{310, 305}, outside{600, 600};

  Press(inside);
  EXPECT_TRUE(b.Get<UiButton>()->pressed);
  EXPECT_EQ(clicks, 0) << "nothing happens on the press";
  Release(inside);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(b.Get<UiButton>()->pressed);

  Press(inside);
  // The pointer leaves while still held down, so the button loses its pressed look before the
  // release arrives.
  engine->InputQueue().QueuePointerMove(outside);
  engine->RunFrames(1);
  EXPECT_FALSE(b.Get<UiButton>()->pressed) << "shown released while the pointer is off it";
  Release(outside);
  EXPECT_EQ(clicks, 1) << "released elsewhere";

  // A click needs both halves on the button: the press here lands outside, so the release over it
  // counts for nothing.
  Press(outside);
  Release(inside);
  EXPECT_EQ(clicks, 1) << "pressed elsewhere";

  b.Get<UiButton>()->interactable = false;
  Tap(inside);
  EXPECT_EQ(clicks, 1) << "not interactable";

  b.Get<UiButton>()->interactable = true;
  b.SetActive(false);
  Tap(inside);
  EXPECT_EQ(clicks, 1) << "inactive";
  b.SetActive(true);
  Tap(inside);
  EXPECT_EQ(clicks, 2);
}

TEST_F(UiTaps, ScreenCentreOfAControlTapsIt) {
  int clicks = 0;
  SceneObject& b = Button("Menu", {640, 100}, &clicks);
  // The result is optional: an inactive control has no centre to tap, as the end of this test
  // shows.
  auto centre = engine->Ui().ScreenCenterOf(b);
  ASSERT_TRUE(centre.has_value());
  EXPECT_FLOAT_EQ(centre->x, 640);
  EXPECT_FLOAT_EQ(centre->y, 100);
  Tap(*centre);
  EXPECT_EQ(clicks, 1);
  b.SetActive(false);
  EXPECT_FALSE(engine->Ui().ScreenCenterOf(b).has_value());
}

TEST_F(UiTaps, ToggleFlipsOnRelease) {
  SceneObject& o = Element("Sound", {100, 100}, {44, 44});
  auto& t = o.Add<UiToggle>();
  std::vector<bool> changes;
  t.onValueChanged = [&](bool on) { changes.push_back(on); };
  Press({100, 100});
  EXPECT_FALSE(t.isOn);
  Release({100, 100});
  EXPECT_TRUE(t.isOn);
  Tap({100, 100});
  EXPECT_FALSE(t.isOn);
  // One call for each flip, carrying the new value; the press alone added none.
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  Press({100, 100});
  Release({300, 300});
  EXPECT_FALSE(t.isOn);
  t.interactable = false;
  Tap({100, 100});
  EXPECT_FALSE(t.isOn);
}

TEST_F(UiTaps, TextInputTakesTypingWhileFocused) {
  SceneObject& a = Element("InputText", {400, 100}, {300, 50});
  auto& field = a.Add<UiTextInput>();
  std::vector<std::string> submitted;
  field.onSubmit = [&](const std::string& t) { submitted.push_back(t); };
  SceneObject& b = Element("Other", {400, 300}, {300, 50});
  auto& other = b.Add<UiTextInput>();

  // Text typed without focus is dropped, not held back: it does not turn up in the field after the
  // tap below.
  Type("ignored");
  EXPECT_EQ(field.text, "") << "no focus yet";

  Tap({400, 100});
  EXPECT_TRUE(field.focused);
  Type("hi ");
  Type("Привет");
  EXPECT_EQ(field.text, "hi Привет");
  Key(Key::Backspace);
  EXPECT_EQ(field.text, "hi Приве") << "a whole Cyrillic letter goes";
  Key(Key::Enter);
  // Enter hands over the text but does not clear the field, which still holds it further down.
  EXPECT_EQ(submitted, (std::vector<std::string>{"hi Приве"}));

  Tap({400, 300});
  EXPECT_FALSE(field.focused);
  EXPECT_TRUE(other.focused);
  Type("x");
  EXPECT_EQ(field.text, "hi Приве");
  EXPECT_EQ(other.text, "x");

  Tap({1000, 600});  // on nothing: no field keeps the focus
  EXPECT_FALSE(other.focused);
  Type("y");
  EXPECT_EQ(other.text, "x");
}

TEST_F(UiTaps, TextInputKeepsItsLengthInCharacters) {
  SceneObject& a = Element("InputText", {400, 100}, {300, 50});
  auto& field = a.Add<UiTextInput>();
  // The limit counts characters. Three Cyrillic letters are already 6 bytes but only 3 characters,
  // so "ab" still fits and the rest of "abcdef" is cut off.
  field.maxLength = 5;
  Tap({400, 100});
  Type("ЖЖЖ");
  Type("abcdef");
  EXPECT_EQ(field.text, "ЖЖЖab");
  Key(Key::Backspace);
  // Backspace left 4 characters, so there is room for one more: the first letter goes in and "z"
  // is dropped.
  Type("Яz");
  EXPECT_EQ(field.text, "ЖЖЖaЯ");
  field.text.clear();
  // Backspace in an empty field must do nothing, as there is no character to step back over.
  Key(Key::Backspace);
  EXPECT_EQ(field.text, "");
}

TEST(Utf8, LengthAndPopBack) {
  EXPECT_EQ(Utf8Length(""), 0u);
  EXPECT_EQ(Utf8Length("abc"), 3u);
  // The four characters take 2, 2, 3 and 4 bytes, 11 in all, so counting bytes would fail here.
  EXPECT_EQ(Utf8Length("Ёж€😀"), 4u);
  std::string s = "a😀";
  // The last character is 4 bytes long and has to go as a whole; removing a single byte would
  // leave broken UTF-8.
  Utf8PopBack(s);
  EXPECT_EQ(s, "a");
}

}  // namespace
}  // namespace twang
