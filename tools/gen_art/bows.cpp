/*
 * Draws one bow set, a bow, its arrow and its quiver, from a row of a style table. DrawBowSet
 * picks the row and passes it to three painters that each work on a canvas of their own, so the
 * set shares colours and ornament but no drawing state. The upper limb's point list is mirrored
 * for the lower one, widened into a tapered outline and followed again for shading, spikes and
 * runes. Painting is back to front, so call order decides what covers what. The last point of each
 * limb is handed back as the string's tie point.
 */
#include "tools/gen_art/bows.h"

#include <cmath>
#include <vector>

#include "tools/gen_art/palette.h"
#include "tools/gen_art/rig.h"

namespace twang::art {

namespace {

constexpr int kSuper = 4;
constexpr double kLine = 2.0;
constexpr double kRim = 2.6;

enum class BowForm { kLong, kRecurve, kHorse, kCompound };

// One row of kStyles. The rows are filled by position, so a field added, removed or moved here
// shifts the values in all of them. The flags choose separate passes in DrawBow, so a style may
// combine several.
struct BowStyle {
  const char* name;
  BowForm shape;
  Color limb, limbShade, grip, wrap, tip;
  double thick;        // limb half-width at the grip
  bool grain = false;  // wood grain lines
  bool shine = false;  // metal highlight
  bool segments = false;
  bool spikes = false;
  bool runes = false;
  bool curls = false;
  // Optional parts are switched by alpha: the painters test gem.a > 0 and glow.a > 0 instead of a
  // flag. Runes are painted in the glow colour, so a style that sets runes has to set glow too, as
  // the starfall bow does.
  Color gem = kNoColor;
  Color glow = kNoColor;
  // Arrow and quiver.
  Color shaft, head, fletch, fletch2, quiver, quiverBand;
  int headKind = 0;  // 0 plain point, 1 broadhead, 2 leaf, 3 crystal
};

// Fancier with every id: plain wood first, then horn and metal, then ornament and glow.
const BowStyle kStyles[kBowCount] = {
    {"ash longbow",
     BowForm::kLong,
     pal::kPaleWood,
     Shade(pal::kPaleWood, -0.2f),
     pal::kLeather,
     pal::kDarkLeather,
     pal::kPaleWood,
     7.5,
     true,
     false,
     false,
     false,
     false,
     false,
     kNoColor,
     kNoColor,
     pal::kPaleWood,
     pal::kDarkSteel,
     pal::kWhite,
     pal::kRed,
     pal::kLeather,
     pal::kDarkLeather,
     0},
    {"yew longbow",
     BowForm::kLong,
     pal::kDarkWood,
     Shade(pal::kDarkWood, -0.2f),
     pal::kRed,
     pal::kCrimson,
     pal::kBone,
     8,
     true,
     false,
     false,
     false,
     false,
     false,
     kNoColor,
     kNoColor,
     pal::kWood,
     pal::kSteel,
     pal::kGreen,
     pal::kWhite,
     pal::kBrown,
     pal::kTan,
     0},
    {"hunter's recurve",
     BowForm::kRecurve,
     pal::kWood,
     Shade(pal::kWood, -0.25f),
     pal::kDarkLeather,
     pal::kLeather,
     pal::kBone,
     8,
     true,
     false,
     false,
     false,
     false,
     false,
     kNoColor,
     kNoColor,
     pal::kDarkWood,
     pal::kSteel,
     pal::kTan,
     pal::kWhite,
     pal::kDarkLeather,
     pal::kBronze,
     1},
    {"bone bow",
     BowForm::kRecurve,
     pal::kBone,
     Shade(pal::kBone, -0.25f),
     pal::kCharcoal,
     pal::kDarkLeather,
     Shade(pal::kBone, -0.15f),
     8.5,
     false,
     false,
     true,
     false,
     false,
     false,
     kNoColor,
     kNoColor,
     pal::kBone,
     pal::kBone,
     pal::kGrey,
     pal::kCharcoal,
     Hex(0x6b5a48),
     pal::kBone,
     2},
    {"steel recurve",
     BowForm::kRecurve,
     pal::kSteel,
     pal::kDarkSteel,
     pal::kNavy,
     pal::kBlue,
     pal::kDarkSteel,
     7.5,
     false,
     true,
     false,
     false,
     false,
     false,
     kNoColor,
     kNoColor,
     pal::kCharcoal,
     pal::kSteel,
     pal::kSky,
     pal::kBlue,
     pal::kNavy,
     pal::kSteel,
     1},
    {"horse bow",
     BowForm::kHorse,
     pal::kTan,
     pal::kDarkWood,
     pal::kRed,
     pal::kYellow,
     pal::kDarkWood,
     8.5,
     true,
     false,
     false,
     false,
     false,
     false,
     kNoColor,
     kNoColor,
     pal::kWood,
     pal::kDarkSteel,
     pal::kRed,
     pal::kYellow,
     pal::kCrimson,
     pal::kGold,
     1},
    {"elven bow",
     BowForm::kRecurve,
     Hex(0xe4f0d4),
     Hex(0x9fc48a),
     pal::kForest,
     pal::kGreen,
     pal::kGold,
     7,
     false,
     false,
     false,
     false,
     false,
     true,
     pal::kEmerald,
     kNoColor,
     pal::kWhite,
     pal::kGold,
     pal::kGreen,
     pal::kLime,
     pal::kForest,
     pal::kGold,
     2},
    {"hunting compound",
     BowForm::kCompound,
     pal::kCharcoal,
     Hex(0x26252c),
     pal::kOrange,
     pal::kOrange,
     pal::kDarkSteel,
     7,
     false,
     true,
     false,
     false,
     false,
     false,
     kNoColor,
     kNoColor,
     pal::kCharcoal,
     pal::kSteel,
     pal::kOrange,
     pal::kCharcoal,
     pal::kCharcoal,
     pal::kOrange,
     1},
    {"royal bow",
     BowForm::kRecurve,
     pal::kGold,
     pal::kBronze,
     pal::kCrimson,
     pal::kRed,
     pal::kWhite,
     8,
     false,
     true,
     false,
     false,
     false,
     true,
     pal::kRuby,
     kNoColor,
     pal::kGold,
     pal::kGold,
     pal::kRed,
     pal::kWhite,
     pal::kCrimson,
     pal::kGold,
     2},
    {"frost bow",
     BowForm::kRecurve,
     pal::kCrystal,
     Hex(0x4fb0d0),
     pal::kNavy,
     pal::kWhite,
     pal::kWhite,
     8,
     false,
     true,
     false,
     true,
     false,
     false,
     pal::kWhite,
     Hex(0xbff6ff),
     pal::kWhite,
     pal::kCrystal,
     pal::kSky,
     pal::kWhite,
     pal::kNavy,
     pal::kCrystal,
     3},
    {"dragon bow",
     BowForm::kHorse,
     pal::kCrimson,
     Hex(0x5a1020),
     pal::kCharcoal,
     pal::kOrange,
     pal::kBone,
     9,
     false,
     false,
     false,
     true,
     false,
     false,
     pal::kOrange,
     Hex(0xffa040),
     pal::kCharcoal,
     Hex(0x3a2a3a),
     pal::kOrange,
     pal::kRed,
     Hex(0x5a1020),
     pal::kGold,
     1},
    {"starfall bow",
     BowForm::kCompound,
     pal::kPurple,
     Hex(0x4a2a7a),
     pal::kNavy,
     pal::kGold,
     pal::kGold,
     8,
     false,
     true,
     false,
     false,
     true,
     true,
     pal::kAmethyst,
     Hex(0xd8a8ff),
     pal::kNavy,
     pal::kAmethyst,
     pal::kPurple,
     pal::kGold,
     Hex(0x3a2466),
     pal::kGold,
     3},
};

// The handle is placed by kGrip but the limbs are mirrored about kMidY, so the handle sits between
// them only while kGrip.y stays close to kMidY.
const Vec2 kGrip = rig::kBowGrip;
const double kMidY = rig::kBowH / 2.0;

// Points run from the grip end to the tip, and that order matters: Taper thins the limb along it
// and DrawBow takes the last point as the string's tie point. The compound limb starts at y 104,
// well short of the middle, because the riser is painted over the gap.
std::vector<Vec2> TopLimb(BowForm s) {
  switch (s) {
    case BowForm::kLong:
      return {{66, 150}, {64, 108}, {56, 66}, {42, 32}, {24, 8}};
    case BowForm::kRecurve:
      return {{66, 150}, {63, 110}, {54, 72}, {38, 44}, {26, 26}, {26, 12}, {36, 4}};
    case BowForm::kHorse:
      return {{66, 150}, {67, 118}, {60, 84}, {46, 54}, {34, 38}, {40, 20}, {46, 6}};
    case BowForm::kCompound:
      return {{62, 104}, {50, 70}, {38, 44}, {30, 28}};
  }
  // A new form needs a case above: an empty list would leave DrawBow calling back() on an empty
  // vector.
  return {};
}

// Keeps the order of the points, so the lower limb also runs from grip to tip. With the middle at
// 150, a tip at y 8 lands at y 292.
std::vector<Vec2> Mirror(const std::vector<Vec2>& pts) {
  std::vector<Vec2> out;
  for (Vec2 p : pts) out.push_back({p.x, 2 * kMidY - p.y});
  return out;
}

// Joins short capsules along the smoothed path, with the radius going evenly from r0 to r1.
// Neighbours share the radius at their joint, so the edge has no steps: from 8 to 3.2 over five
// path points the radii are 8, 6.8, 5.6, 4.4 and 3.2. A path of fewer than two points gives an
// empty shape, and the loop then never reaches the division by zero.
Shape Taper(const std::vector<Vec2>& pts, double r0, double r1) {
  std::vector<Vec2> path = SmoothOpen(pts, 8);
  Shape s;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    double t0 = double(i) / double(path.size() - 1), t1 = double(i + 1) / double(path.size() - 1);
    s.Add(TaperCapsule(path[i], path[i + 1], r0 + (r1 - r0) * t0, r0 + (r1 - r0) * t1));
  }
  return s;
}

void Out(Canvas& cv, const Shape& s, const Paint& p, double w = kLine) {
  cv.FillOutlined(s, p, pal::kInk, w);
}

// Returns the picture and fills tipTop and tipBottom in that picture's pixels. The tips come
// straight from the limb points, so changing TopLimb moves the string along with the drawing.
Image DrawBow(const BowStyle& st, Vec2& tipTop, Vec2& tipBottom) {
  Canvas cv(rig::kBowW, rig::kBowH, kSuper);
  std::vector<Vec2> top = TopLimb(st.shape), bottom = Mirror(top);
  tipTop = top.back();
  tipBottom = bottom.back();
  if (st.glow.a > 0) {
    // Nested faint ellipses fade out inside the picture instead of ending at its edge.
    for (int i = 0; i < 6; ++i) {
      // The radii shrink from 44 x 146 to 19 x 76 over the six passes, so the layers pile up in
      // the middle and only one reaches the outermost ring.
      cv.Fill(Ellipse({52, kMidY}, 44.0 - i * 5, 146.0 - i * 14), WithAlpha(st.glow, 0.07f));
    }
  }
  double tipR = st.shape == BowForm::kHorse ? 4.5 : 3.2;
  Shape limbs = Taper(top, st.thick, tipR);
  // Both limbs go into one shape so that they are inked together and can serve as a single clip
  // for the shading below.
  limbs.Add(Taper(bottom, st.thick, tipR));
  Out(cv, limbs, st.limb);
  cv.PushClip(limbs);
  // The belly side (toward the archer, left) sits in shade.
  for (const auto* side : {&top, &bottom}) {
    // The limb's own points are shifted sideways and stroked again, so the shade follows the
    // curve. With thick 8 the stroke moves 5.6 pixels left and is 7.2 wide; the clip cuts off what
    // falls outside the limb. Grain and shine use the same method with a shift to the right.
    std::vector<Vec2> shadow;
    for (Vec2 p : *side) shadow.push_back({p.x - st.thick * 0.7, p.y});
    cv.Line(SmoothOpen(shadow, 8), st.thick * 0.9, st.limbShade);
    if (st.grain) {
      std::vector<Vec2> grain;
      for (Vec2 p : *side) grain.push_back({p.x + 1.5, p.y});
      cv.Line(SmoothOpen(grain, 8), 1.2, WithAlpha(st.limbShade, 0.8f));
    }
    if (st.shine) {
      std::vector<Vec2> hl;
      for (Vec2 p : *side) hl.push_back({p.x + st.thick * 0.45, p.y});
      cv.Line(SmoothOpen(hl, 8), 2.0, WithAlpha(pal::kWhite, 0.6f));
    }
    if (st.segments) {
      std::vector<Vec2> path = SmoothOpen(*side, 8);
      // Starting at 6 and stopping 4 short of the end keeps the bands off the grip and the tip,
      // and keeps path[i + 1] in range. Each band reaches 12 pixels to both sides, wider than the
      // limb, and relies on the clip to end at its edge.
      for (size_t i = 6; i + 4 < path.size(); i += 7) {
        Vec2 d = Normalized(path[i + 1] - path[i]), n = Perp(d);
        cv.Line({path[i] - n * 12, path[i] + n * 12}, 1.6, pal::kInk);
      }
    }
  }
  cv.PopClip();
  // Spikes stick out beyond the limb, so they have to come after PopClip.
  if (st.spikes) {
    for (const auto* side : {&top, &bottom}) {
      std::vector<Vec2> path = SmoothOpen(*side, 8);
      for (size_t i = 8; i + 6 < path.size(); i += 8) {
        Vec2 d = Normalized(path[i + 1] - path[i]), n = Perp(d);
        if (n.x < 0) n = n * -1;  // the spikes stand on the back of the bow (right)
        Vec2 base = path[i] + n * (st.thick * 0.6);
        // Here d points from grip to tip, which is up the picture on the top limb and down it on
        // the bottom one. The opposite signs therefore make the spikes of both limbs lean the same
        // way, down the picture.
        Out(cv, Polygon({base - d * 5, base + n * 12 + d * (side == &top ? -4 : 4), base + d * 5}),
            st.tip, 1.6);
      }
    }
  }
  if (st.runes) {
    for (const auto* side : {&top, &bottom}) {
      std::vector<Vec2> path = SmoothOpen(*side, 8);
      for (size_t i = 5; i + 3 < path.size(); i += 6) {
        cv.Fill(Star(path[i], 3.2, 1.4, 4), st.glow);
      }
    }
  }
  // Riser and grip.
  if (st.shape == BowForm::kCompound) {
    // These coordinates are fixed and symmetric about y 150 (92 pairs with 208, 124 with 176),
    // unlike the mirrored limbs, so they fit only while kMidY is 150. The riser is painted after
    // the limbs to cover their inner ends.
    Shape riser = Polygon(SmoothClosed({{58, 92},
                                        {70, 100},
                                        {80, 130},
                                        {80, 170},
                                        {70, 200},
                                        {58, 208},
                                        {62, 176},
                                        {56, 150},
                                        {62, 124}},
                                       6));
    Out(cv, riser, st.limb);
    cv.PushClip(riser);
    cv.Line(SmoothOpen({{64, 100}, {76, 130}, {76, 170}, {64, 200}}, 6), 2,
            WithAlpha(pal::kWhite, 0.5f));
    cv.PopClip();
    Out(cv, Ellipse({68, 114}, 4, 9, -20), Shade(st.limb, -0.4f), 1.4);
    Out(cv, Ellipse({68, 186}, 4, 9, 20), Shade(st.limb, -0.4f), 1.4);
    // The wheels are centred on the tie points, so the string meets them at the hub. They replace
    // the plain tip caps, which are skipped for this form further down.
    for (Vec2 cam : {tipTop, tipBottom}) {
      Out(cv, Circle(cam, 11), st.wrap);
      Out(cv, Circle(cam, 5), st.tip, 1.4);
    }
  }
  Shape grip = RoundRect(kGrip.x - 8, kGrip.y - 22, 17, 44, 6);
  Out(cv, grip, st.grip);
  cv.PushClip(grip);
  // The handle spans 22 pixels above and below kGrip.y. The slanted bands start at -28 and the
  // last one at +21, so the wrapping runs past both ends and the clip trims it to the rounded
  // outline.
  for (double y = kGrip.y - 28; y < kGrip.y + 26; y += 7) {
    cv.Line({{kGrip.x - 10, y}, {kGrip.x + 10, y + 5}}, 2.4, st.wrap);
  }
  cv.PopClip();
  if (st.curls) {
    // One curl above the handle and its mirror image below. Each starts 24 pixels from the centre,
    // just past the handle's end at 22.
    for (double dir : {-1.0, 1.0}) {
      std::vector<Vec2> curl = {{kGrip.x + 2, kGrip.y + dir * 24},
                                {kGrip.x + 12, kGrip.y + dir * 34},
                                {kGrip.x + 8, kGrip.y + dir * 46},
                                {kGrip.x + 2, kGrip.y + dir * 42}};
      Shape c = ThickPolyline(SmoothOpen(curl, 6), 3.2);
      Out(cv, c, pal::kGold, 1.3);
    }
  }
  if (st.gem.a > 0) {
    Out(cv, Ellipse({kGrip.x + 9, kGrip.y}, 6, 8), st.gem, 1.6);
    cv.Fill(Circle({kGrip.x + 10.5, kGrip.y - 3}, 2), WithAlpha(pal::kWhite, 0.8f));
  }
  if (st.shape != BowForm::kCompound) {
    // The cap is a little wider than the limb end it covers: radius 5 for a tip of 3.2, and 6.3
    // for the horse bow's 4.5.
    for (Vec2 t : {tipTop, tipBottom}) Out(cv, Circle(t, tipR + 1.8), st.tip, 1.6);
  }
  // The rim comes last so that it follows the whole silhouette, spikes, wheels and caps included.
  cv.OutlineSilhouette(kRim, pal::kInk);
  return cv.Resolve();
}

Image DrawArrow(const BowStyle& st) {
  Canvas cv(rig::kArrowW, rig::kArrowH, kSuper);
  const double cx = rig::kArrowW / 2.0;
  // Fletching first, the shaft over it.
  for (double side : {-1.0, 1.0}) {
    Shape vane = Polygon({{cx, 134}, {cx + side * 8.5, 150}, {cx + side * 8.5, 172}, {cx, 164}});
    Out(cv, vane, side < 0 ? st.fletch : st.fletch2, 1.2);
  }
  // The shaft runs from y 22 to 176 and covers the inner edges of the vanes. The heads below reach
  // at least to y 22 on the centre line, so no gap shows between head and shaft.
  Out(cv, RoundRect(cx - 2, 22, 4, 154, 2), st.shaft, 1.2);
  Out(cv, RoundRect(cx - 2.6, 168, 5.2, 9, 2), Shade(st.shaft, -0.3f), 1.0);
  // The third vane, seen edge on, is a thin strip and has to be painted over the shaft.
  Out(cv, Polygon({{cx - 1.2, 136}, {cx + 1.2, 136}, {cx + 1.2, 168}, {cx - 1.2, 168}}), st.fletch2,
      0.8);
  switch (st.headKind) {
    case 0:
      Out(cv, Polygon({{cx, 3}, {cx + 5.5, 24}, {cx - 5.5, 24}}), st.head, 1.2);
      break;
    case 1:
      Out(cv, Polygon({{cx, 3}, {cx + 7, 22}, {cx + 3, 26}, {cx, 22}, {cx - 3, 26}, {cx - 7, 22}}),
          st.head, 1.2);
      break;
    case 2:
      Out(cv, Polygon(SmoothClosed({{cx, 2}, {cx + 5.5, 14}, {cx, 28}, {cx - 5.5, 14}}, 6)),
          st.head, 1.2);
      break;
    // Any headKind other than 0, 1 or 2 ends up here as the crystal head, which also gets a pale
    // facet on its right half.
    default:
      Out(cv, Polygon({{cx, 2}, {cx + 6, 12}, {cx + 4, 26}, {cx, 30}, {cx - 4, 26}, {cx - 6, 12}}),
          st.head, 1.2);
      cv.Fill(Polygon({{cx, 4}, {cx + 3, 12}, {cx, 24}}), WithAlpha(pal::kWhite, 0.6f));
      break;
  }
  cv.OutlineSilhouette(1.6, pal::kInk);
  return cv.Resolve();
}

Image DrawQuiver(const BowStyle& st) {
  Canvas cv(rig::kQuiverW, rig::kQuiverH, kSuper);
  // Arrows standing out of the top.
  const double fx[3] = {20, 32, 44};
  for (int i = 0; i < 3; ++i) {
    // The middle arrow stands 8 pixels higher than its neighbours. Its shaft ends at y 58 and
    // theirs at 66, both below the quiver's mouth at 44, so the body painted afterwards hides the
    // lower ends.
    double x = fx[i], y = 8.0 + (i == 1 ? 0 : 8);
    Out(cv, RoundRect(x - 2, y + 10, 4, 40, 2), st.shaft, 1.2);
    Out(cv, Polygon({{x, y + 6}, {x + 7, y + 12}, {x + 7, y + 30}, {x, y + 24}}), st.fletch, 1.2);
    Out(cv, Polygon({{x, y + 6}, {x - 7, y + 12}, {x - 7, y + 30}, {x, y + 24}}), st.fletch2, 1.2);
  }
  Shape body =
      Polygon(SmoothClosed({{12, 44}, {52, 44}, {50, 120}, {46, 164}, {18, 164}, {14, 120}}, 6));
  Out(cv, body, st.quiver);
  cv.PushClip(body);
  // Shade on the left and light on the right make the body look round. The dark ellipse is taller
  // than the body and spills over its side, hence the clip.
  cv.Fill(Ellipse({14, 110}, 10, 80), WithAlpha(pal::kInk, 0.18f));
  cv.Fill(Ellipse({44, 100}, 3, 50), WithAlpha(pal::kWhite, 0.18f));
  cv.PopClip();
  Out(cv, RoundRect(8, 40, 48, 14, 5), st.quiverBand);
  Out(cv, RoundRect(12, 140, 40, 10, 4), st.quiverBand, 1.6);
  Out(cv, RoundRect(12, 88, 40, 8, 3), st.quiverBand, 1.6);
  if (st.gem.a > 0) Out(cv, Circle({32, 116}, 6), st.gem, 1.4);
  cv.OutlineSilhouette(kRim, pal::kInk);
  return cv.Resolve();
}

}  // namespace

// Ids count from 1 and wrap after kBowCount: 1 and 13 both take the first row, 12 the last. An id
// below 1 is not allowed, since the remainder would be negative.
BowImages DrawBowSet(int id) {
  const BowStyle& st = kStyles[(id - 1) % kBowCount];
  BowImages b;
  b.bow = DrawBow(st, b.tipTop, b.tipBottom);
  b.st = DrawArrow(st);
  b.kolchan = DrawQuiver(st);
  b.name = st.name;
  return b;
}

}  // namespace twang::art
