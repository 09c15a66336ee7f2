#include "tools/gen_art/app_icon.h"

#include <cmath>

#include "tools/gen_art/output.h"
#include "tools/gen_art/palette.h"

namespace twang::art {
namespace {

constexpr double kDesign = 256;  // the drawing is laid out on a 256-pixel tile

}  // namespace

Image AppIcon(int size) {
  // Small tiles get more supersampling: their edges carry most of the picture.
  Canvas cv(size, size, size <= 48 ? 8 : 4);
  const double k = size / kDesign;
  const Xform toPixels = Xform::Scale(k, k);
  // The bow and arrow are drawn upright, then turned so the arrow points up and to the right.
  const Xform turned = Xform::RotateAbout({128, 128}, -35).Then(toPixels);
  auto px = [&](const Shape& s) { return Transform(s, toPixels); };
  auto tp = [&](const Shape& s) { return Transform(s, turned); };
  // Outlines stay at least one pixel wide on the smallest tiles.
  const double line = std::max(1.0, 7 * k);

  const Shape tile = px(RoundRect(8, 8, 240, 240, 44));
  cv.FillOutlined(tile,
                  Paint::Linear({0, 8 * k}, Shade(pal::kSky, 0.25f), {0, 248 * k},
                                Shade(pal::kSky, -0.15f)),
                  pal::kInk, line * 0.8);
  cv.PushClip(tile);
  cv.Fill(px(Ellipse({128, 250}, 170, 60)), Shade(pal::kGreen, 0.1f));
  cv.PopClip();

  // Bow: a limb curving to the right of the grip at (150, 128), tips at 128 +- 92.
  const Vec2 top{118, 40}, bottom{118, 216}, nock{70, 128};
  std::vector<Vec2> limb = SmoothOpen({top, {150, 70}, {162, 128}, {150, 186}, bottom}, 10);
  cv.FillOutlined(tp(ThickPolyline(limb, 16)), pal::kWood, pal::kInk, line);
  cv.Fill(tp(RoundRect(154, 110, 14, 36, 5)), pal::kDarkLeather);
  // String drawn back to the nock.
  cv.Fill(tp(ThickPolyline({top, nock, bottom}, 5)), pal::kWhite);

  // Arrow on the string: shaft, fletching behind the nock, steel head past the bow.
  Shape fletch;
  for (int i = 0; i < 2; ++i) {
    double x = 50 + i * 16;
    fletch.Add(Polygon({{x, 128}, {x + 24, 128}, {x - 4, 106}}));
    fletch.Add(Polygon({{x, 128}, {x + 24, 128}, {x - 4, 150}}));
  }
  cv.FillOutlined(tp(fletch), pal::kRed, pal::kInk, line * 0.7);
  cv.FillOutlined(tp(Capsule({48, 128}, {206, 128}, 6)), pal::kPaleWood, pal::kInk, line * 0.8);
  cv.FillOutlined(tp(Polygon({{238, 128}, {196, 104}, {206, 128}, {196, 152}})), pal::kSteel,
                  pal::kInk, line * 0.8);
  return cv.Resolve();
}

std::string WriteIcons(const std::string& outDir, const std::string& name) {
  OutputTree out(outDir);
  for (int size : kIconSizes) {
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    out.WritePng("hicolor/" + dim + "/apps/" + name + ".png", AppIcon(size));
  }
  return out.Ok() ? std::string() : out.Error();
}

}  // namespace twang::art
