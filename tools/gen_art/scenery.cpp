/*
 * Draws the sky, cloud, ground, platform, hill and effect pictures in code. Most functions build
 * shapes from simple primitives, paint them onto a Canvas from back to front, so later fills cover
 * earlier ones, and return what Resolve gives; the sky and the trail write their pixels directly.
 * Variety comes from Rng objects with fixed seeds, so adding, removing or reordering a random draw
 * changes everything drawn after it in that picture. SceneryPictures and EffectPictures pair each
 * image with its resource path, and the two Write functions pass those pairs to the OutputTree as
 * PNG files.
 */
#include "tools/gen_art/scenery.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "tools/gen_art/palette.h"
#include "tools/gen_art/rng.h"

namespace twang::art {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kSuper = 4;

struct Sky {
  uint32_t top, mid, bottom;
  bool stars;
};
// Morning, day, noon, afternoon, sunset, night.
constexpr Sky kSkies[kSkyCount] = {
    {0x7fb6e6, 0xbfe0f1, 0xfbe8c8, false}, {0x4b9be0, 0x92cbf0, 0xdaf1f8, false},
    {0x3987d8, 0x7bbff0, 0xc6e9f8, false}, {0x6a9fd6, 0xb7d5e8, 0xf5e2b5, false},
    {0x4a4b98, 0xd8718a, 0xfcc06a, false}, {0x121840, 0x2c3976, 0x6a5a9a, true},
};

Color Blend3(Color a, Color b, Color c, float t, float midAt) {
  return t < midAt ? Mix(a, b, t / midAt) : Mix(b, c, (t - midAt) / (1 - midAt));
}

// Adds noise of up to half a level either way before rounding, which breaks up visible bands in
// slow gradients while keeping the average. A value of 100.3 becomes 100 about 70 percent of the
// time and 101 the rest. The clamp stops the cast from wrapping at either end, and its bounds are
// long because lround returns long.
uint8_t Dithered(float v, Rng& rng) {
  float noisy = v * 255.0f + float(rng.Unit()) - 0.5f;
  return uint8_t(std::clamp(std::lround(noisy), 0l, 255l));
}

// A cloud: a row of puffs on a flat base, white above and a cool shade underneath.
Image Cloud(int w, int h, uint64_t seed) {
  Rng rng(seed);
  Canvas cv(w, h, kSuper);
  const double base = h * 0.78;
  Shape cloud = RoundRect(w * 0.08, base - h * 0.22, w * 0.84, h * 0.22, h * 0.11);
  int puffs = 4 + rng.Int(0, 2);
  for (int i = 0; i < puffs; ++i) {
    // Centre of puff i's equal share of the width: four puffs give 0.125, 0.375, 0.625 and 0.875.
    // The sine below then makes the middle puffs bigger, about 0.40 of h before the random factor
    // against 0.28 for the outer ones.
    double t = (i + 0.5) / puffs;
    double r = h * (0.2 + 0.22 * std::sin(kPi * t)) * rng.Range(0.85, 1.1);
    double x = w * (0.12 + 0.76 * t) + rng.Range(-6, 6);
    cloud.Add(Circle({x, base - r * 0.75}, r));
  }
  cv.FillOutlined(cloud, pal::kCloud, Hex(0x9db7d3), 2.5);
  cv.PushClip(cloud);
  // This rectangle runs past the cloud and the picture; the clip cuts it to the cloud's shape,
  // leaving shade only in the lowest part.
  cv.Fill(RoundRect(0, base - h * 0.12, w, h, 0), pal::kCloudShade);
  cv.PopClip();
  return cv.Resolve();
}

// Height of the grass top at x, between 14 and 30 with y growing downward. Both waves make a whole
// number of turns (4 and 11) over w, so x = 0 and x = w give the same height, about 24.9, and the
// strip joins itself. The fill, the ink line and the blades all call this, which keeps them on one
// edge.
double GrassEdge(double x, double w) {
  return 22 + 5 * std::sin(2 * kPi * x * 4 / w) + 3 * std::sin(2 * kPi * x * 11 / w + 1.3);
}

Image Ground() {
  const int w = 512, h = 192;
  Canvas cv(w, h, kSuper);
  Rng rng(77);
  // The flat top of the dirt at 30 never shows: the grass starts at 30 or higher and its lower
  // edge lies between 36 and 56.
  cv.Fill(Polygon({{0, 30}, {double(w), 30}, {double(w), double(h)}, {0, double(h)}}), pal::kDirt);
  // Strata and pebbles, repeated across the seam so the strip tiles.
  for (int layer = 0; layer < 3; ++layer) {
    // The outline goes along the upper edge to the right and back along the lower edge to the
    // left, so the points form one closed band. Whole wave counts (layer + 2 and layer + 3) make
    // both edges meet at the seam.
    Contour band;
    double y0 = 80 + layer * 38;
    for (int x = 0; x <= w; x += 8)
      band.push_back({double(x), y0 + 5 * std::sin(2 * kPi * x * (layer + 2) / w)});
    for (int x = w; x >= 0; x -= 8)
      band.push_back({double(x), y0 + 14 + 4 * std::sin(2 * kPi * x * (layer + 3) / w)});
    cv.Fill(Polygon(band), WithAlpha(pal::kDirtDark, 0.35f));
  }
  for (int i = 0; i < 26; ++i) {
    double x = rng.Range(0, w), y = rng.Range(60, h - 10), rx = rng.Range(5, 11), ry = rx * 0.65;
    // Each pebble is drawn three times, one strip width apart, so one cut by an edge continues on
    // the other side. A pebble at x = 508 with rx 10 also appears at -4 and fills the first 6
    // pixels.
    for (double dx : {-double(w), 0.0, double(w)}) {
      cv.FillOutlined(Ellipse({x + dx, y}, rx, ry), pal::kStone, pal::kDirtDark, 1.5);
    }
  }
  // Grass with a dark edge on top and blades along it.
  Contour grass;
  for (int x = 0; x <= w; x += 4) grass.push_back({double(x), GrassEdge(x, w)});
  for (int x = w; x >= 0; x -= 4) {
    grass.push_back(
        {double(x), 46 + 6 * std::sin(2 * kPi * x * 6 / w) + 4 * std::sin(2 * kPi * x * 13 / w)});
  }
  cv.Fill(Polygon(grass), pal::kGrass);
  Contour lower;
  for (int x = 0; x <= w; x += 4)
    lower.push_back({double(x), 38 + 4 * std::sin(2 * kPi * x * 5 / w)});
  for (int x = w; x >= 0; x -= 4) {
    lower.push_back(
        {double(x), 46 + 6 * std::sin(2 * kPi * x * 6 / w) + 4 * std::sin(2 * kPi * x * 13 / w)});
  }
  cv.Fill(Polygon(lower), pal::kGrassDark);
  std::vector<Vec2> edge;
  // Runs 4 pixels past both sides so the ends of the line fall outside the picture instead of
  // showing at the seam.
  for (int x = -4; x <= w + 4; x += 4) edge.push_back({double(x), GrassEdge(x, w)});
  cv.Line(edge, 3, pal::kInk);
  for (int x = 6; x < w; x += 14) {
    double y = GrassEdge(x, w);
    // Cycles through -3, 0 and 3 by integer division: blades at x = 6, 20 and 34 lean left, stand
    // straight and lean right.
    double lean = ((x / 14) % 3 - 1) * 3.0;
    cv.FillOutlined(Polygon({{x - 3.0, y + 1}, {x + lean, y - 9}, {x + 3.0, y + 1}}), pal::kGrass,
                    pal::kInk, 1.2);
  }
  return cv.Resolve();
}

Image Platform() {
  const int w = 320, h = 80;
  Canvas cv(w, h, kSuper);
  Shape base = RoundRect(6, 18, w - 12.0, h - 26.0, 14);
  cv.FillOutlined(base, pal::kStone, pal::kInk, 2.5);
  cv.PushClip(base);
  for (int row = 0; row < 3; ++row) {
    double y = 22 + row * 18;
    cv.Line({{0, y}, {double(w), y}}, 2, pal::kStoneDark);
    // Odd rows start 26 pixels in, half a stone, so the upright joints of neighbouring rows are
    // staggered.
    for (double x = (row % 2) * 26.0; x < w; x += 52)
      cv.Line({{x, y}, {x, y + 18}}, 2, pal::kStoneDark);
  }
  cv.Fill(RoundRect(0, h - 24.0, w, 30, 0), WithAlpha(pal::kInk, 0.18f));
  cv.PopClip();
  // The deck comes after the stone base and overlaps its top, so the base's clip must be popped
  // first or the deck would be cut to the stone's outline.
  Shape deck = RoundRect(2, 4, w - 4.0, 22, 8);
  cv.FillOutlined(deck, pal::kWood, pal::kInk, 2.5);
  cv.PushClip(deck);
  for (double x = 44; x < w; x += 46) cv.Line({{x, 0}, {x, 30}}, 2, pal::kDarkWood);
  cv.Fill(RoundRect(0, 4, w, 5, 0), WithAlpha(pal::kWhite, 0.25f));
  cv.PopClip();
  for (double x = 22; x < w; x += 46) {
    cv.Fill(Circle({x, 15}, 2.2), pal::kInk);
  }
  return cv.Resolve();
}

// Subtracting raises the hill, since y grows downward. The result lies between base - 1.3 * amp
// and base + 0.2 * amp: 113 to 248 for the back hills and 229 to 334 for the front ones, so both
// stay above the bottom edge at 360.
double HillHeight(double x, double phase, double amp, double base) {
  return base - amp * (0.55 + 0.45 * std::sin(x / 160.0 + phase)) -
         amp * 0.3 * std::sin(x / 61.0 + phase * 2);
}

Image Hills() {
  const int w = 1280, h = 360;
  Canvas cv(w, h, 2);
  Rng rng(99);
  Contour back{{0, double(h)}};
  for (int x = 0; x <= w; x += 8) back.push_back({double(x), HillHeight(x, 0.7, 90, 230)});
  back.push_back({double(w), double(h)});
  cv.Fill(Polygon(back), Hex(0x9cc8a4));
  // Distant trees on the back hills.
  for (int i = 0; i < 18; ++i) {
    double x = rng.Range(10, w - 10), y = HillHeight(x, 0.7, 90, 230) + 6;
    cv.Fill(Polygon({{x - 9, y}, {x, y - 34}, {x + 9, y}}), Hex(0x82b48e));
  }
  Contour front{{0, double(h)}};
  for (int x = 0; x <= w; x += 8) front.push_back({double(x), HillHeight(x, 2.4, 70, 320)});
  front.push_back({double(w), double(h)});
  Shape frontShape = Polygon(front);
  // Trees on the front hills, drawn behind the hill line so their trunks sink into it.
  for (int i = 0; i < 14; ++i) {
    double x = rng.Range(20, w - 20), y = HillHeight(x, 2.4, 70, 320) + 10;
    // Both kinds of tree use exactly one more draw after this one, so changing the odds changes
    // the kinds of trees but not where they stand.
    if (rng.Chance(0.5)) {
      cv.FillOutlined(RoundRect(x - 4, y - 30, 8, 34, 3), pal::kDarkWood, Hex(0x3e6a4a), 2);
      cv.FillOutlined(Circle({x, y - 44}, rng.Range(18, 26)), Hex(0x5fa86a), Hex(0x3e6a4a), 2);
    } else {
      double t = rng.Range(50, 80);
      cv.FillOutlined(Polygon({{x - 16, y}, {x, y - t}, {x + 16, y}}), Hex(0x4c9a62), Hex(0x3e6a4a),
                      2);
    }
  }
  cv.FillOutlined(frontShape, Hex(0x78b874), Hex(0x4f8a5a), 2.5);
  return cv.Resolve();
}

// A splat sprayed upward (the game turns its up axis along the hit force): a lumpy pool
// with droplets thrown along rays, smaller the further they fly.
Image Blood(uint64_t seed) {
  const int s = 128;
  Canvas cv(s, s, kSuper);
  Rng rng(seed);
  // The pool sits below the middle of the square to leave room for the drops thrown upward.
  const Vec2 c{64, 82};
  Shape splash = Ellipse(c, rng.Range(15, 18), rng.Range(11, 14));
  for (int i = 0; i < 7; ++i) {
    double ang = rng.Range(0, 2 * kPi);
    double d = rng.Range(8, 14);
    splash.Add(Circle({c.x + std::cos(ang) * d, c.y + std::sin(ang) * d * 0.8}, rng.Range(5, 9)));
  }
  int rays = 7 + rng.Int(0, 3);
  for (int i = 0; i < rays; ++i) {
    // Spreads the rays evenly around straight up, which is -90 degrees here. Seven rays are 20
    // degrees apart, from -150 to -30, before up to 8 degrees of jitter; ten rays are 14 degrees
    // apart.
    double ang = (-90 + (i - (rays - 1) / 2.0) * (140.0 / rays) + rng.Range(-8, 8)) * kPi / 180;
    Vec2 dir{std::cos(ang), std::sin(ang)};
    double dist = rng.Range(24, 34);
    double r = rng.Range(4.5, 6.5);
    // A short streak leaving the pool, then separate drops.
    if (rng.Chance(0.45))
      splash.Add(TaperCapsule(c + dir * 12, c + dir * (dist - 4), r * 0.9, r * 0.35));
    // Up to three drops per ray, ending early at distance 60 or once the radius falls below 1.6.
    // For example, a drop at 30 with radius 5 and a gap of 8 puts the next at 48; with radius 3.25
    // and the same gap the one after would be at 62.5, so it is not drawn.
    for (int k = 0; k < 3 && dist < 60; ++k) {
      Vec2 at = c + dir * dist;
      splash.Add(Ellipse(at, r * 1.25, r, std::atan2(dir.y, dir.x) * 180 / kPi));
      // The step uses the radius just drawn, so it must come before the shrink below; it leaves a
      // gap between neighbouring drops.
      dist += r * 2 + rng.Range(5, 11);
      r *= rng.Range(0.55, 0.75);
      if (r < 1.6) break;
    }
  }
  cv.FillOutlined(splash, pal::kBlood, pal::kBloodDark, 2);
  cv.PushClip(splash);
  cv.Fill(Ellipse({c.x + 4, c.y + 6}, 14, 8), WithAlpha(pal::kBloodDark, 0.35f));
  cv.PopClip();
  cv.Fill(Ellipse({c.x - 6, c.y - 4}, 5, 3, -20), WithAlpha(pal::kWhite, 0.4f));
  return cv.Resolve();
}

Image BloodStuck() {
  Canvas cv(48, 48, kSuper);
  Shape s = Ellipse({24, 22}, 12, 10);
  s.Add(TaperCapsule({22, 26}, {21, 42}, 5, 3.5));
  s.Add(Circle({32, 30}, 5));
  s.Add(Circle({14, 28}, 4));
  cv.FillOutlined(s, pal::kBlood, pal::kBloodDark, 1.8);
  cv.Fill(Circle({20, 18}, 2.5), WithAlpha(pal::kWhite, 0.35f));
  return cv.Resolve();
}

Image HeadWound() {
  Canvas cv(64, 64, kSuper);
  Shape s = Ellipse({32, 30}, 22, 14);
  s.Add(TaperCapsule({24, 36}, {22, 58}, 5, 4));
  s.Add(TaperCapsule({40, 38}, {41, 52}, 4, 3.2));
  cv.FillOutlined(s, pal::kBlood, pal::kBloodDark, 2);
  cv.Fill(Ellipse({32, 30}, 13, 7), pal::kBloodDark);
  cv.Fill(Ellipse({30, 28}, 6, 3), Hex(0xf2e6d2));
  return cv.Resolve();
}

// White throughout, with only the alpha varying: strongest in the two middle columns of the top
// row (242) and zero along the whole bottom row. Pixel centres are used across the width, so the
// left and right halves mirror each other.
Image Trail() {
  const int w = 32, h = 256;
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    double along = 1.0 - double(y) / (h - 1);
    for (int x = 0; x < w; ++x) {
      double across = 1.0 - std::fabs((x + 0.5) - w / 2.0) / (w / 2.0);
      double a = std::pow(std::max(0.0, across), 1.6) * std::pow(along, 1.3);
      uint8_t* p = img.At(x, y);
      p[0] = p[1] = p[2] = 255;
      p[3] = uint8_t(std::lround(std::clamp(a, 0.0, 1.0) * 255));
    }
  }
  return img;
}

// Twelve dots 30 degrees apart, clockwise from the top. Each is larger and more opaque than the
// one before, from radius 4.875 at 31 percent to radius 9 at full opacity, so the ring seems to
// have a head and a fading tail.
Image Spinner() {
  Canvas cv(128, 128, kSuper);
  for (int i = 0; i < 12; ++i) {
    double ang = (i * 30.0 - 90) * kPi / 180;
    float t = float(i + 1) / 12.0f;
    Vec2 c{64 + std::cos(ang) * 44, 64 + std::sin(ang) * 44};
    cv.FillOutlined(Circle(c, 4.5 + 4.5 * t), WithAlpha(pal::kWhite, 0.25f + 0.75f * t),
                    WithAlpha(pal::kInk, 0.25f + 0.75f * t), 2);
  }
  return cv.Resolve();
}

}  // namespace

// index must lie in 0..kSkyCount - 1; it is not checked. It also sets the seed, so each sky has
// its own noise. The middle colour falls 62 percent of the way down.
Image SkyGradient(int index) {
  const Sky& sky = kSkies[index];
  const int w = 256, h = 512;
  Image img(w, h);
  Rng rng(1000 + uint64_t(index));
  Color top = Hex(sky.top), mid = Hex(sky.mid), bottom = Hex(sky.bottom);
  for (int y = 0; y < h; ++y) {
    float t = float(y) / float(h - 1);
    Color c = Blend3(top, mid, bottom, t, 0.62f);
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.At(x, y);
      p[0] = Dithered(c.r, rng);
      p[1] = Dithered(c.g, rng);
      p[2] = Dithered(c.b, rng);
      p[3] = 255;
    }
  }
  if (sky.stars) {
    for (int i = 0; i < 90; ++i) {
      // Keeps stars a pixel away from the top and sides so the arms below stay inside the picture,
      // and within the upper 55 percent of the sky. The dithering has already taken three draws
      // per pixel from the same rng, so changing w or h also moves the stars.
      int x = rng.Int(1, w - 2), y = rng.Int(1, int(h * 0.55));
      float b = float(rng.Range(0.4, 1.0));
      img.FillRect(x, y, 1, 1, WithAlpha(pal::kWhite, b));
      // About a quarter of the stars pass this, since b is uniform between 0.4 and 1.0; they get a
      // small cross of faint arms.
      if (b > 0.85f) {
        img.FillRect(x - 1, y, 3, 1, WithAlpha(pal::kWhite, b * 0.4f));
        img.FillRect(x, y - 1, 1, 3, WithAlpha(pal::kWhite, b * 0.4f));
      }
    }
  }
  return img;
}

Image CloudPicture(int index) {
  static const int kSizes[kCloudCount][2] = {{320, 150}, {256, 120}, {384, 160}, {224, 110}};
  return Cloud(kSizes[index][0], kSizes[index][1], 500 + uint64_t(index));
}

// Lengths are given for a 64-pixel coin and scaled by s, so the rim radius is 27 at size 64 and 54
// at size 128.
Image CoinPicture(int size) {
  Canvas cv(size, size, kSuper);
  double s = size / 64.0;
  Vec2 c{size / 2.0, size / 2.0};
  cv.FillOutlined(Circle(c, 27 * s), pal::kGold, pal::kInk, 2.5 * s);
  // A darker disc set slightly lower, then a light one of equal radius over it, leaves a thin dark
  // crescent at the bottom that reads as relief.
  cv.Fill(Circle({c.x, c.y + 2 * s}, 21 * s), Shade(pal::kGold, -0.2f));
  cv.Fill(Circle(c, 21 * s), Hex(0xf8d866));
  cv.FillOutlined(Star(c, 12 * s, 5.5 * s, 5), Shade(pal::kGold, -0.15f), Hex(0xa8741c), 1.2 * s);
  cv.Fill(Ellipse({c.x - 10 * s, c.y - 12 * s}, 6 * s, 3 * s, -35), WithAlpha(pal::kWhite, 0.7f));
  return cv.Resolve();
}

std::vector<NamedPicture> SceneryPictures() {
  std::vector<NamedPicture> out;
  for (int i = 0; i < kSkyCount; ++i)
    out.push_back({"bg/gradient_" + std::to_string(i), SkyGradient(i)});
  for (int i = 0; i < kCloudCount; ++i)
    out.push_back({"bg/cloud_" + std::to_string(i), CloudPicture(i)});
  out.push_back({"bg/ground", Ground()});
  out.push_back({"bg/platform", Platform()});
  out.push_back({"bg/hills", Hills()});
  return out;
}

std::vector<NamedPicture> EffectPictures() {
  std::vector<NamedPicture> out;
  for (int i = 0; i < kBloodCount; ++i)
    out.push_back({"fx/blood_" + std::to_string(i), Blood(900 + uint64_t(i))});
  out.push_back({"fx/blood_stuck", BloodStuck()});
  out.push_back({"fx/head_wound", HeadWound()});
  out.push_back({"fx/trail", Trail()});
  out.push_back({"fx/coin", CoinPicture(64)});
  out.push_back({"fx/spinner", Spinner()});
  return out;
}

// All the pictures are drawn and held in memory before the first is written. The extension is
// added here because the paths in NamedPicture carry none.
void WriteScenery(OutputTree& out) {
  for (const NamedPicture& p : SceneryPictures()) out.WritePng(p.path + ".png", p.image);
}

void WriteEffects(OutputTree& out) {
  for (const NamedPicture& p : EffectPictures()) out.WritePng(p.path + ".png", p.image);
}

}  // namespace twang::art
