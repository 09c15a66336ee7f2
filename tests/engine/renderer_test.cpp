// Drawing with SDL's software renderer into memory: where sprites land for the camera, their
// mirroring and turning, drawing order, lines, trails and the interface over the world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/core/file_log.h"
#include "engine/render/offscreen_renderer.h"
#include "engine/render/render_prep.h"
#include "engine/render/text_cache.h"
#include "engine/resources/resource_store.h"
#include "platform/ui.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

constexpr Color kRed{220, 30, 30, 255};
constexpr Color kGreen{30, 200, 60, 255};
constexpr Color kBackground{10, 20, 30, 255};

Color PixelAt(const Image& img, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * img.width + x) * 4;
  return {img.rgba[i], img.rgba[i + 1], img.rgba[i + 2], img.rgba[i + 3]};
}

bool Near(Color a, Color b, int tolerance = 12) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string Show(Color c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Largest channel difference, over the whole frame or within [x0, x1) x [y0, y1).
int MaxDiff(const Image& a, const Image& b, int x0 = 0, int y0 = 0, int x1 = 1 << 30,
            int y1 = 1 << 30) {
  int most = 0;
  for (int y = y0; y < std::min(y1, a.height); ++y)
    for (int x = x0; x < std::min(x1, a.width); ++x)
      for (int c = 0; c < 4; ++c) {
        const size_t i = (static_cast<size_t>(y) * a.width + x) * 4 + c;
        most = std::max(most, std::abs(a.rgba[i] - b.rgba[i]));
      }
  return most;
}

class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = MakeTestEngine();
    engine->Register("empty", [](Scene&) {});
    ASSERT_TRUE(engine->LoadSceneNow("empty"));
    // A 20x20 picture: left half red, right half green.
    Image img;
    img.width = img.height = 20;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        const Color c = x < 10 ? kRed : kGreen;
        img.rgba.insert(img.rgba.end(), {c.r, c.g, c.b, 255});
      }
    std::filesystem::create_directories(dir / "art");
    auto png = engine->Dev().EncodePng(img);
    ASSERT_FALSE(png.empty());
    std::ofstream(dir / "art" / "halves.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    store = std::make_unique<ResourceStore>(dir.Path(), log);
    halves = store->GetSprite("art/halves");
    ASSERT_TRUE(halves);
  }

  Camera& MakeCamera(Vec2 pos = {}, float size = 5) {
    SceneObject& o = S().Create("Main Camera");
    o.SetPosition({pos.x, pos.y, -10});
    auto& cam = o.Add<Camera>();
    cam.size = size;
    cam.background = kBackground;
    return cam;
  }

  SceneObject& MakeSprite(const std::string& name, Vec2 pos, Vec2 size = {2, 2}, int order = 0) {
    SceneObject& o = S().Create(name);
    o.SetPosition({pos.x, pos.y, 0});
    auto& sr = o.Add<SpriteRenderer>(halves, order);
    sr.size = size;
    return o;
  }

  Image Draw(const Camera* cam, int w = 320, int h = 180) {
    OffscreenRenderer r(w, h, DefaultResourceDir());
    EXPECT_TRUE(r.Ok());
    r.Draw(S(), cam, engine->Clock().TimeSinceStart());
    return r.Read();
  }

  Scene& S() { return engine->CurrentScene(); }

  test::TempDir dir;
  MemoryLog log;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<ResourceStore> store;
  Sprite halves;
};

struct Probe {
  int x, y;
  Color want;
};

struct SpriteCase {
  const char* name;
  Vec2 pos;
  Vec2 scale;
  float rotation;
  bool flipX;
  Vec2 cameraPos;
  float cameraSize;
  std::vector<Probe> probes;
};

TEST_F(Drawing, SpriteLandsWhereTheCameraSays) {
  // 320x180 and camera size 5: 18 pixels a unit, the origin at (160, 90); a 2x2 sprite is 36
  // pixels wide. At (3, 2) its centre is at pixel (214, 54).
  const SpriteCase cases[] = {
      {"plain",
       {3, 2},
       {1, 1},
       0,
       false,
       {0, 0},
       5,
       {{205, 54, kRed}, {223, 54, kGreen}, {160, 90, kBackground}, {214, 80, kBackground}}},
      {"negative scale mirrors",
       {3, 2},
       {-1, 1},
       0,
       false,
       {0, 0},
       5,
       {{205, 54, kGreen}, {223, 54, kRed}}},
      {"flipX mirrors", {3, 2}, {1, 1}, 0, true, {0, 0}, 5, {{205, 54, kGreen}, {223, 54, kRed}}},
      {"flipX of a mirrored sprite",
       {3, 2},
       {-1, 1},
       0,
       true,
       {0, 0},
       5,
       {{205, 54, kRed}, {223, 54, kGreen}}},
      {"turned a quarter",
       {3, 2},
       {1, 1},
       90,
       false,
       {0, 0},
       5,
       {{214, 45, kGreen}, {214, 63, kRed}}},
      {"camera follows", {3, 2}, {1, 1}, 0, false, {3, 2}, 5, {{151, 90, kRed}, {169, 90, kGreen}}},
      // Size 2.5: 36 pixels a unit; (1, 1) is at (196, 54) and the sprite 72 pixels wide.
      {"camera closer",
       {1, 1},
       {1, 1},
       0,
       false,
       {0, 0},
       2.5f,
       {{170, 54, kRed}, {222, 54, kGreen}, {196, 95, kBackground}}},
  };
  for (const SpriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    S().ClearForLoad();
    Camera& cam = MakeCamera(c.cameraPos, c.cameraSize);
    SceneObject& o = MakeSprite("s", c.pos);
    o.SetLocalScale(c.scale);
    o.SetRotation(c.rotation);
    o.Get<SpriteRenderer>()->flipX = c.flipX;
    const Image img = Draw(&cam);
    ASSERT_EQ(img.width, 320);
    for (const Probe& p : c.probes) {
      const Color got = PixelAt(img, p.x, p.y);
      EXPECT_TRUE(Near(got, p.want))
          << "at " << p.x << "," << p.y << " got " << Show(got) << " want " << Show(p.want);
    }
  }
}

// Without a graphics card, unturned pictures are scaled (and tinted) once and then copied,
// opaque ones without blending. A steady frame looks like the first: untinted pictures exactly,
// tinted ones within a few levels (SDL's per-pixel tinting rounds its own way); and a new size
// looks like a renderer drawing it for the first time.
TEST_F(Drawing, SteadyFramesLookLikeTheFirst) {
  Camera& cam = MakeCamera();
  MakeSprite("opaque, partly outside", {-4.3f, 1.1f}, {3.7f, 2.9f});
  MakeSprite("translucent", {1.2f, -0.6f}, {2.3f, 1.7f}).Get<SpriteRenderer>()->color =
      {255, 255, 255, 140};
  MakeSprite("tinted", {3.9f, 2.2f}, {1.3f, 1.9f}).Get<SpriteRenderer>()->color = {120, 200, 255, 255};
  MakeSprite("turned", {-1.0f, -2.0f}, {2.1f, 1.1f}).SetRotation(33);
  MakeSprite("mirrored", {4.5f, -2.5f}, {1.5f, 1.5f}).Get<SpriteRenderer>()->flipX = true;
  OffscreenRenderer r(320, 180, DefaultResourceDir());
  ASSERT_TRUE(r.Ok());
  std::vector<Image> frames;
  for (int i = 0; i < 3; ++i) {
    r.Draw(S(), &cam, 0);
    frames.push_back(r.Read());
  }
  EXPECT_LE(MaxDiff(frames[0], frames[2]), 4);
  EXPECT_EQ(MaxDiff(frames[0], frames[2], 40, 30, 116, 100), 0) << "the untinted opaque one";
  EXPECT_EQ(frames[1].rgba, frames[2].rgba);
  cam.size = 4.1f;  // every picture at a new size
  for (int i = 0; i < 3; ++i) {
    r.Draw(S(), &cam, 0);
    frames.push_back(r.Read());
  }
  const Image fresh = Draw(&cam);
  EXPECT_EQ(frames[3].rgba, fresh.rgba) << "a size seen once is drawn as before";
  EXPECT_LE(MaxDiff(frames[5], fresh), 4);
  EXPECT_GT(MaxDiff(frames[5], frames[2]), 4) << "and the new size is drawn";
}

// A picture's scaled copy is freed once it has not been drawn for a while (the sky of a round
// that is over); drawn again, it looks as it did.
TEST_F(Drawing, APictureBackAfterItsScaledCopyWasFreedLooksAsBefore) {
  Camera& cam = MakeCamera();
  SceneObject& sky = MakeSprite("tinted", {0.3f, 0.2f}, {6.1f, 4.3f});
  sky.Get<SpriteRenderer>()->color = {200, 220, 255, 255};
  OffscreenRenderer r(320, 180, DefaultResourceDir());
  ASSERT_TRUE(r.Ok());
  for (int i = 0; i < 3; ++i) r.Draw(S(), &cam, 0);
  const Image before = r.Read();
  sky.SetActive(false);
  for (int i = 0; i < 200; ++i) r.Draw(S(), &cam, 0);
  sky.SetActive(true);
  for (int i = 0; i < 3; ++i) {
    r.Draw(S(), &cam, 0);
    EXPECT_LE(MaxDiff(r.Read(), before), 4) << "frame " << i << " after its return";
  }
  EXPECT_EQ(r.Read().rgba, before.rgba) << "once its copy is made again";
}

// A tinted picture far larger than the screen (the sky under the kill camera's zoom) keeps no
// copy of its own, yet steady frames of it look like a fresh renderer's first.
TEST_F(Drawing, APictureFarLargerThanTheScreenLooksTheSameOnSteadyFrames) {
  Camera& cam = MakeCamera();
  SceneObject& sky = MakeSprite("zoomed sky", {0.7f, -0.4f}, {30.0f, 17.0f});
  sky.Get<SpriteRenderer>()->color = {180, 210, 255, 255};
  OffscreenRenderer r(320, 180, DefaultResourceDir());
  ASSERT_TRUE(r.Ok());
  const Image fresh = Draw(&cam);
  for (int i = 0; i < 4; ++i) {
    r.Draw(S(), &cam, 0);
    EXPECT_EQ(r.Read().rgba, fresh.rgba) << "frame " << i;
  }
}

// A turned picture that stays still is turned once and then copied; it must land exactly where
// turning it every frame puts it, also when its unturned rectangle reaches past the turned one
// (a long thin picture turned near a right angle), translucent or tinted.
TEST_F(Drawing, StillTurnedPicturesLandWhereTurningThemEveryFramePutsThem) {
  Camera& cam = MakeCamera();
  MakeSprite("upright", {-3.1f, 0.3f}, {3.3f, 0.35f}).SetRotation(87);
  MakeSprite("translucent", {0.4f, -1.2f}, {2.7f, 0.5f}).SetRotation(-41.5f);
  S().Find("translucent")->Get<SpriteRenderer>()->color = {255, 255, 255, 140};
  MakeSprite("tinted, mirrored", {3.2f, 1.6f}, {1.9f, 0.7f}).SetRotation(160);
  S().Find("tinted, mirrored")->Get<SpriteRenderer>()->color = {120, 200, 255, 230};
  S().Find("tinted, mirrored")->Get<SpriteRenderer>()->flipX = true;
  SceneObject& spinning = MakeSprite("spinning", {-1.5f, 2.5f}, {1.6f, 0.4f});

  OffscreenRenderer r(320, 180, DefaultResourceDir());
  ASSERT_TRUE(r.Ok());
  for (int frame = 0; frame < 4; ++frame) {
    spinning.SetRotation(20.0f + 17.0f * frame);
    r.Draw(S(), &cam, 0);
    const Image drawn = r.Read();
    const Image fresh = Draw(&cam);  // a new renderer turns every picture afresh
    EXPECT_LE(MaxDiff(drawn, fresh), 2) << "frame " << frame;
  }
}

TEST_F(Drawing, MirroredParentMirrorsItsChildren) {
  Camera& cam = MakeCamera();
  SceneObject& rig = S().Create("Player2");
  rig.SetPosition({3, 2, 0});
  rig.SetLocalScale({-1, 1});
  SceneObject& part = MakeSprite("part", {0, 0});
  part.SetParent(&rig, false);
  part.SetLocalPosition({1, 0, 0});  // to the rig's own right, which is the world's left
  const Image img = Draw(&cam);
  // The part sits at world (2, 2): pixel (196, 54), green half on the left.
  EXPECT_TRUE(Near(PixelAt(img, 187, 54), kGreen)) << Show(PixelAt(img, 187, 54));
  EXPECT_TRUE(Near(PixelAt(img, 205, 54), kRed)) << Show(PixelAt(img, 205, 54));
}

TEST_F(Drawing, SortingOrderThenHierarchyOrder) {
  Camera& cam = MakeCamera();
  SceneObject& front = MakeSprite("front", {0, 0}, {2, 2}, 1);
  SceneObject& back = MakeSprite("back", {0, 0}, {2, 2}, 0);
  back.Get<SpriteRenderer>()->color = {0, 0, 255, 255};  // its red half shows as (0, 0, 30)
  // The red half of the front sprite shows although it was made first.
  EXPECT_TRUE(Near(PixelAt(Draw(&cam), 151, 90), kRed));
  front.Get<SpriteRenderer>()->sortingOrder = 0;
  // Same order: the later one in the hierarchy is on top.
  EXPECT_TRUE(Near(PixelAt(Draw(&cam), 151, 90), Color{0, 0, 30, 255}));
  back.SetActive(false);
  EXPECT_TRUE(Near(PixelAt(Draw(&cam), 151, 90), kRed));
}

TEST_F(Drawing, PolylineAndTrail) {
  Camera& cam = MakeCamera();
  SceneObject& line = S().Create("String");
  auto& pl = line.Add<Polyline>();
  pl.points = {{-4, 0}, {4, 0}};
  pl.width = 0.2f;  // 3.6 pixels
  pl.color = kGreen;

  SceneObject& arrow = S().Create("Arrow");
  auto& trail = arrow.Add<Trail>();
  trail.time = 1.0f;
  trail.width = 0.3f;
  trail.color = {255, 255, 255, 255};
  for (int i = 0; i <= 10; ++i) {
    arrow.SetPosition({-4.0f + 0.6f * i, 3, 0});  // along y = 3, pixel row 36
    UpdateTrails(S(), 0.05 * i);
  }
  OffscreenRenderer r(320, 180, DefaultResourceDir());
  ASSERT_TRUE(r.Ok());
  r.Draw(S(), &cam, 0.5);
  const Image img = r.Read();
  EXPECT_TRUE(Near(PixelAt(img, 160, 90), kGreen))
      << Show(PixelAt(img, 160, 90)) << Show(PixelAt(img, 160, 89)) << Show(PixelAt(img, 160, 91));
  EXPECT_TRUE(Near(PixelAt(img, 100, 90), kGreen));
  EXPECT_TRUE(Near(PixelAt(img, 160, 84), kBackground));
  // The trail is brightest at the head (x = 2, pixel 196) and fades toward its tail (x = -4).
  const Color head = PixelAt(img, 190, 36), tail = PixelAt(img, 95, 36);
  EXPECT_GT(head.r, 200) << Show(head);
  EXPECT_GT(head.r, tail.r + 40) << Show(head) << " " << Show(tail);
  EXPECT_TRUE(Near(PixelAt(img, 190, 50), kBackground));
}

TEST_F(Drawing, InterfaceScalesAndDrawsOverTheWorld) {
  Camera& cam = MakeCamera();
  MakeSprite("under", {-6, -3}, {4, 4});  // under the panel's lower-left quarter
  SceneObject& panel = S().Create("Panel");
  auto& rt = panel.Add<RectTransform>();
  rt.anchorMin = rt.anchorMax = rt.pivot = {0, 0};
  rt.size = {640, 360};  // reference pixels: the lower-left quarter of any 16:9 screen
  panel.Add<UiImage>(Sprite{}, Color{200, 180, 40, 255});

  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const Image img = Draw(&cam, 320 * scale, 180 * scale);
    EXPECT_TRUE(Near(PixelAt(img, 40 * scale, 150 * scale), Color{200, 180, 40, 255}));
    EXPECT_TRUE(Near(PixelAt(img, 170 * scale, 150 * scale), kBackground));
    EXPECT_TRUE(Near(PixelAt(img, 240 * scale, 40 * scale), kBackground));
  }
  panel.SetActive(false);
  EXPECT_TRUE(Near(PixelAt(Draw(&cam), 40, 150), kRed));
}

// A plain panel with no sprite is a flat rectangle; a picture without its image shows nothing,
// whether its sprite was never given or its file is missing.
TEST_F(Drawing, PicturesWithoutTheirImageShowNothing) {
  Camera& cam = MakeCamera();
  struct Case {
    const char* name;
    Sprite sprite;
    bool picture;
    bool drawn;
  } cases[] = {
      {"plain panel", Sprite{}, false, true},
      {"picture never given a sprite", Sprite{}, true, false},
      {"missing file", store->GetSprite("pers/9999/head"), false, false},
      {"missing file on a picture", store->GetSprite("pers/9999/head"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneObject& o = S().Create(c.name);
    auto& rt = o.Add<RectTransform>();
    rt.anchorMin = rt.anchorMax = rt.pivot = {0, 0};
    rt.size = {640, 360};
    auto& img = o.Add<UiImage>(c.sprite, Color{255, 255, 255, 255});
    img.picture = c.picture;
    const Color at = PixelAt(Draw(&cam), 40, 150);
    EXPECT_EQ(Near(at, Color{255, 255, 255, 255}), c.drawn);
    EXPECT_EQ(Near(at, kBackground), !c.drawn);
    o.SetActive(false);
  }
}

TEST_F(Drawing, ButtonImageShowsPressedAndDisabled) {
  SceneObject& b = S().Create("Button");
  b.Add<RectTransform>(Vec2{0.5f, 0.5f}, Vec2{0, 0}, Vec2{400, 200});
  b.Add<UiImage>();
  auto& button = b.Add<UiButton>();
  auto brightness = [&] {
    const Color c = PixelAt(Draw(nullptr), 160, 90);
    return c.r + c.g + c.b;
  };
  const int normal = brightness();
  button.pressed = true;
  const int pressed = brightness();
  button.pressed = false;
  button.interactable = false;
  const int disabled = brightness();
  EXPECT_EQ(normal, 3 * 255);
  EXPECT_LT(pressed, normal - 60);
  EXPECT_LT(disabled, normal - 60);
  EXPECT_NE(disabled, pressed);
}

// Rows of the image (within columns x0..x1) that hold something other than the background.
std::pair<int, int> InkRows(const Image& img, int x0, int x1) {
  int first = -1, last = -1;
  for (int y = 0; y < img.height; ++y)
    for (int x = x0; x < x1; ++x)
      if (!Near(PixelAt(img, x, y), Color{0, 0, 0, 255}, 40)) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

TEST_F(Drawing, TextInEnglishAndRussianWrapsAtItsRectangle) {
  SceneObject& o = S().Create("Label");
  o.Add<RectTransform>(Vec2{0.5f, 0.5f}, Vec2{0, 0}, Vec2{300, 400});
  auto& text = o.Add<UiText>("Привет, лучник!", 32.0f, Color{255, 255, 255, 255});
  const Image one = Draw(nullptr, 1280, 720);
  auto [top, bottom] = InkRows(one, 490, 790);
  if (top < 0) GTEST_SKIP() << "no font to draw with";
  EXPECT_LT(bottom - top, 45) << "one line";
  EXPECT_EQ(InkRows(one, 0, 480).first, -1) << "nothing outside the rectangle";

  text.text = "Hello archer\nВторая строка";
  auto [top2, bottom2] = InkRows(Draw(nullptr, 1280, 720), 490, 790);
  EXPECT_GT(bottom2 - top2, 60) << "two lines";

  text.text = "A long line of words that cannot fit into three hundred pixels";
  auto [top3, bottom3] = InkRows(Draw(nullptr, 1280, 720), 490, 790);
  EXPECT_GT(bottom3 - top3, 60) << "wrapped";
  text.wrap = false;
  const Image unwrapped = Draw(nullptr, 1280, 720);
  auto [top4, bottom4] = InkRows(unwrapped, 0, 1280);
  EXPECT_LT(bottom4 - top4, 45) << "one long line";
}

TEST_F(Drawing, AMaskedFieldShowsHowManyCharactersButNotWhich) {
  SceneObject& o = S().Create("Field");
  o.Add<RectTransform>(Vec2{0.5f, 0.5f}, Vec2{0, 0}, Vec2{600, 60});
  auto& field = o.Add<UiTextInput>();
  field.masked = true;
  auto draw = [&](const std::string& text) {
    field.text = text;
    return Draw(nullptr, 1280, 720).rgba;
  };
  const auto wide = draw("WWWWWW"), narrow = draw("iiiiii"), cyrillic = draw("ЖЖЖЖЖЖ");
  const auto shorter = draw("WWW");
  if (wide == shorter) GTEST_SKIP() << "no font to draw with";
  EXPECT_EQ(wide, narrow);
  EXPECT_EQ(wide, cyrillic) << "one dot a character, not a byte";
  field.masked = false;
  EXPECT_NE(draw("WWWWWW"), draw("iiiiii"));
}

TEST(TextTextures, KeptWhileUsedAndFreedAfterAFewSeconds) {
  OffscreenRenderer r(64, 64, DefaultResourceDir());
  ASSERT_TRUE(r.Ok());
  TextCache& cache = *r.Text();
  if (!cache.HasFont()) GTEST_SKIP() << "no font to draw with";
  TextCache::Request a;
  a.text = "Лук";
  a.color = {255, 255, 255, 255};
  const auto first = cache.Get(a, 1000);
  ASSERT_NE(first.texture, nullptr);
  EXPECT_EQ(cache.Get(a, 1500).texture, first.texture) << "the same text is drawn once";
  TextCache::Request b = a;
  b.color = {255, 0, 0, 255};
  EXPECT_NE(cache.Get(b, 1500).texture, first.texture) << "another colour is another texture";
  EXPECT_EQ(cache.CachedCount(), 2u);
  cache.Get(a, 4000);
  cache.Sweep(4600);  // b unused for 3.1 s
  EXPECT_EQ(cache.CachedCount(), 1u);
  EXPECT_EQ(cache.Get(a, 4700).texture, first.texture);
  cache.Sweep(9000);
  EXPECT_EQ(cache.CachedCount(), 0u);
  EXPECT_EQ(cache.Get(TextCache::Request{}, 9000).texture, nullptr) << "empty text draws nothing";
}

TEST(Trails, PointsFollowTheObjectAndAge) {
  auto engine = MakeTestEngine();
  Scene& scene = engine->CurrentScene();
  SceneObject& o = scene.Create("Arrow");
  auto& t = o.Add<Trail>();
  t.time = 0.25f;
  UpdateTrails(scene, 0.0);
  ASSERT_EQ(t.points.size(), 1u);
  UpdateTrails(scene, 0.05);
  EXPECT_EQ(t.points.size(), 1u) << "standing still adds nothing";
  o.SetPosition({kTrailMinStep / 2, 0, 0});
  UpdateTrails(scene, 0.06);
  EXPECT_EQ(t.points.size(), 1u) << "a tiny move adds nothing";
  o.SetPosition({1, 0, 0});
  UpdateTrails(scene, 0.1);
  ASSERT_EQ(t.points.size(), 2u);
  EXPECT_FLOAT_EQ(t.points.back().pos.x, 1);
  UpdateTrails(scene, 0.3);
  ASSERT_EQ(t.points.size(), 1u) << "the first point is older than the trail's time";
  EXPECT_DOUBLE_EQ(t.points.front().bornAt, 0.1);
  t.emitting = false;
  o.SetPosition({2, 0, 0});
  UpdateTrails(scene, 0.32);
  EXPECT_EQ(t.points.size(), 1u);
  UpdateTrails(scene, 0.5);
  EXPECT_TRUE(t.points.empty());
}

}  // namespace
}  // namespace twang
