/*
 * Turns an avatar number into a set of colours and details, and paints that look as six separate
 * body-part images for a jointed figure. The first two looks are fixed and the others are drawn
 * from a generator seeded with the number, so the same number gives the same picture. Each part is
 * painted back to front on its own supersampled canvas, in the coordinates of the shared rig, with
 * the figure facing right and y growing downward. The border round a part's whole silhouette comes
 * last, after all its layers are down.
 */
#include "tools/gen_art/archer.h"

#include <array>
#include <cmath>
#include <set>
#include <tuple>

#include "tools/gen_art/palette.h"
#include "tools/gen_art/rig.h"
#include "tools/gen_art/rng.h"

namespace twang::art {

namespace {

// Samples per pixel along each side, handed to the canvas of each part.
constexpr int kSuper = 4;
constexpr double kLine = 2.2;  // lines between shapes inside a part
constexpr double kRim = 3.0;   // the border around a whole part

// ---------------------------------------------------------------------------------------------
// The look table.

const std::array<Color, 9> kSkins = {pal::kSkin0, pal::kSkin1,     pal::kSkin2,
                                     pal::kSkin3, pal::kSkin4,     pal::kSkin5,
                                     pal::kSkin6, pal::kSkinGreen, pal::kSkinBlue};
// The first eight are natural colours and the last two are dyes. SeededLook relies on this split:
// it draws from 0 to 7 and reaches 8 and 9 by a separate rule.
const std::array<Color, 10> kHairs = {
    pal::kHairBlack, pal::kHairDark, pal::kHairBrown, pal::kHairAuburn, pal::kHairGinger,
    pal::kHairBlond, pal::kHairGrey, pal::kHairWhite, pal::kHairBlue,   pal::kHairPink};
// Seeded looks pick from these tables by index, so reordering or resizing one repaints existing
// avatars. The length of this table also sets the range of the trim offset in SeededLook.
const std::array<Color, 17> kCloths = {
    pal::kRed,     pal::kCrimson, pal::kOrange, pal::kYellow,   pal::kLime, pal::kGreen,
    pal::kForest,  pal::kTeal,    pal::kSky,    pal::kBlue,     pal::kNavy, pal::kPurple,
    pal::kMagenta, pal::kBrown,   pal::kTan,    pal::kCharcoal, pal::kWhite};
const std::array<Color, 6> kIrises = {Hex(0x5a3a22), Hex(0x3b6fb0), Hex(0x3f8a4a),
                                      Hex(0x2b2328), Hex(0x8a6a2a), Hex(0x7a4ab0)};
const std::array<Color, 6> kLeathers = {pal::kLeather,  pal::kDarkLeather, pal::kBrown,
                                        pal::kCharcoal, Hex(0x5b3a5e),     Hex(0x3e4d36)};
const std::array<Color, 12> kPants = {pal::kBrown,   pal::kCharcoal, pal::kTan,  pal::kNavy,
                                      pal::kForest,  Hex(0x6a5a4a),  pal::kGrey, Hex(0x5a3f6e),
                                      pal::kCrimson, pal::kBlue,     pal::kTeal, pal::kCream};
const std::array<Color, 8> kBoots = {pal::kLeather, pal::kDarkLeather, pal::kCharcoal,
                                     Hex(0x5b3a5e), Hex(0x3e4d36),     pal::kCrimson,
                                     pal::kGrey,    pal::kTan};

// Avatar 1 is the default archer and 2 the first one players see beside it, so both are set
// by hand; the rest come from the seeded table below.
Look FixedLook(int id) {
  // Fields that a branch doesn't set keep the defaults of Look. The second branch takes whatever
  // is not 1, which through AvatarLook includes zero and negative numbers.
  Look l;
  if (id == 1) {
    l.head = HeadKind::kHood;
    l.pattern = Pattern::kSash;
    l.skin = pal::kSkin1;
    l.hair = pal::kHairBrown;
    l.iris = kIrises[2];
    l.tunic = pal::kGreen;
    l.trim = pal::kForest;
    l.accent = pal::kLeather;
    l.hat = pal::kForest;
    l.hatTrim = pal::kGreen;
    l.pants = pal::kBrown;
    l.boots = pal::kDarkLeather;
    l.belt = pal::kLeather;
    l.glove = pal::kLeather;
  } else {
    l.head = HeadKind::kFeatherHat;
    l.pattern = Pattern::kVest;
    l.skin = pal::kSkin3;
    l.hair = pal::kHairBlack;
    l.iris = kIrises[0];
    l.tunic = pal::kRed;
    l.trim = pal::kYellow;
    l.accent = pal::kLeather;
    l.hat = pal::kRed;
    l.hatTrim = pal::kWhite;
    l.pants = pal::kCharcoal;
    l.boots = pal::kLeather;
    l.belt = pal::kDarkLeather;
    l.glove = pal::kTan;
    l.beard = Beard::kMoustache;
    l.mouth = Mouth::kGrin;
  }
  return l;
}

// Adds up the differences of the three channels and ignores alpha. Colours that differ by 0.1 in
// each channel sum to 0.3 and count as near; 0.2 in each gives 0.6 and they count as distinct.
bool Near(Color a, Color b) {
  return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b) < 0.35f;
}

// All random choices come from one stream, so their order is part of the result: adding, removing
// or moving a draw changes the later details of the seeded avatars. Expects an id of 3 or more,
// since the first two have fixed looks.
Look SeededLook(int id) {
  // Head kinds walk a fixed shuffled order so that neighbours differ and every kind is used
  // two or three times; colours and details are drawn from the avatar's own seed.
  static const std::array<HeadKind, 20> kOrder = {
      HeadKind::kHelmet,   HeadKind::kSpikyHair, HeadKind::kCap,       HeadKind::kLongHair,
      HeadKind::kCrown,    HeadKind::kBandana,   HeadKind::kBun,       HeadKind::kViking,
      HeadKind::kMohawk,   HeadKind::kWizard,    HeadKind::kShortHair, HeadKind::kBeanie,
      HeadKind::kAfro,     HeadKind::kTopHat,    HeadKind::kPonytail,  HeadKind::kTurban,
      HeadKind::kHeadband, HeadKind::kBald,      HeadKind::kHood,      HeadKind::kFeatherHat};
  // The id is mixed into the seed, so an avatar can be drawn alone and still come out the same as
  // in a full run.
  Rng rng(0x7477616e67ull * 131 + uint64_t(id) * 7919);
  Look l;
  // Id 3 takes the first entry, the helmet, and id 22 the last, the feather hat; id 23 starts the
  // round again.
  l.head = kOrder[size_t(id - 3) % kOrder.size()];
  // The draw covers the seven ordinary skins. The id rules below replace its result without
  // skipping the draw, for example green for 7 and 18, and blue for 13 and 30. If both rules
  // match, blue wins because it is tested last.
  size_t skin = size_t(rng.Int(0, 6));
  if (id % 11 == 7) skin = 7;  // a few fantasy folk
  if (id % 17 == 13) skin = 8;
  l.skin = kSkins[skin];
  l.hair = kHairs[size_t(rng.Int(0, 7))];
  // Even ids get the blue and odd ones the pink: 4 gives index 8 and 13 gives index 9.
  if (id % 9 == 4) l.hair = kHairs[size_t(8 + id % 2)];  // the odd dyed head
  l.iris = kIrises[size_t(rng.Int(0, int(kIrises.size()) - 1))];
  size_t cloth = size_t(rng.Int(0, int(kCloths.size()) - 1));
  l.tunic = kCloths[cloth];
  // The offset runs from 3 to 14 in a table of 17, so the trim can't land on the tunic's own entry
  // and stays at least three places away in either direction round the table. Cloth 15 with offset
  // 3 gives 18 % 17 = 1.
  size_t trim = (cloth + size_t(rng.Int(3, int(kCloths.size()) - 3))) % kCloths.size();
  l.trim = kCloths[trim];
  // Different entries can still look alike, such as two dark blues or two reds. A darker tunic
  // shade keeps the trim visible.
  if (Near(l.trim, l.tunic)) l.trim = Shade(l.tunic, -0.35f);
  l.accent = rng.Chance(0.5) ? l.trim : Shade(l.tunic, rng.Chance(0.5) ? 0.45f : -0.3f);
  l.pattern = Pattern(rng.Int(0, int(Pattern::kCount) - 1));
  l.pants = kPants[size_t(rng.Int(0, int(kPants.size()) - 1))];
  // This has to come before the boots are compared, because the boots must stand out from the
  // trousers as they are finally painted.
  if (Near(l.pants, l.tunic)) l.pants = Shade(l.pants, -0.35f);
  l.boots = kBoots[size_t(rng.Int(0, int(kBoots.size()) - 1))];
  if (Near(l.boots, l.pants)) l.boots = Shade(l.boots, -0.4f);
  l.belt = kLeathers[size_t(rng.Int(0, int(kLeathers.size()) - 1))];
  // A glove in the skin colour makes DrawArm paint what looks like a bare forearm.
  l.glove = rng.Chance(0.5) ? l.belt : l.skin;
  l.hat = rng.Chance(0.5) ? l.trim : kCloths[size_t(rng.Int(0, int(kCloths.size()) - 1))];
  l.hatTrim = rng.Chance(0.5) ? l.tunic : kCloths[size_t(rng.Int(0, int(kCloths.size()) - 1))];
  // The hat is fixed first and its trim gives way, so a band, feather or row of dots doesn't
  // disappear into it.
  if (Near(l.hat, l.hatTrim)) l.hatTrim = Shade(l.hat, 0.5f);
  int beardRoll = rng.Int(0, 9);
  // Rolls 0 to 3 leave the face bare. From 4 on, the roll less 4 becomes the Beard value, so 6
  // gives value 2. A result at or past kCount falls back to 0, which keeps the cast within the
  // enum.
  l.beard =
      beardRoll < 4 ? Beard::kNone : Beard(beardRoll - 4 < int(Beard::kCount) ? beardRoll - 4 : 0);
  // Applied after the roll, so the wizard uses up the same draw as the others and the stream stays
  // in step.
  if (l.head == HeadKind::kWizard) l.beard = Beard::kLong;
  l.mouth = Mouth(rng.Int(0, int(Mouth::kCount) - 1));
  l.brow = rng.Int(-1, 1);
  // For the two fantasy skins the test stops at its first half and no random number is used, so
  // the blush takes the draw that would have decided the ears.
  l.pointedEars = skin >= 7 || rng.Chance(0.12);
  l.blush = rng.Chance(0.4);
  l.eyePatch = id % 23 == 19;
  return l;
}

// ---------------------------------------------------------------------------------------------
// Drawing helpers.

struct Pen {
  // Held by reference: a Pen is a short-lived helper that must not outlast the canvas it paints
  // on. Clips set on that canvas apply to what the Pen draws too.
  Canvas& cv;
  void Out(const Shape& s, const Paint& p, double w = kLine) {
    cv.FillOutlined(s, p, pal::kInk, w);
  }
  void Flat(const Shape& s, const Paint& p) { cv.Fill(s, p); }
  void Ink(const std::vector<Vec2>& pts, double w) { cv.Line(pts, w, pal::kInk); }
};

// A limb segment that tapers smoothly from a to b.
Shape Limb(Vec2 a, Vec2 b, double ra, double rb) {
  return TaperCapsule(a, b, ra, rb);
}

// The points guide a smooth closed curve, so the first one isn't repeated at the end. Shapes that
// need sharp corners use Polygon directly.
Shape Blob(std::initializer_list<Vec2> pts) {
  return Polygon(SmoothClosed(std::vector<Vec2>(pts)));
}

// A curved horn or feather-like taper along points, from thick to thin.
Shape Taper(const std::vector<Vec2>& pts, double r0, double r1) {
  // The curve becomes a chain of tapered capsules. Neighbours share a point and the radius there,
  // so the edge shows no steps. The radius follows the point's index, not the length along the
  // curve: from 13 to 5 over five points, the first piece goes from 13 to 11. A path with fewer
  // than two points gives an empty shape.
  std::vector<Vec2> path = SmoothOpen(pts, 6);
  Shape s;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    double t0 = double(i) / double(path.size() - 1), t1 = double(i + 1) / double(path.size() - 1);
    s.Add(TaperCapsule(path[i], path[i + 1], r0 + (r1 - r0) * t0, r0 + (r1 - r0) * t1));
  }
  return s;
}

// Plumes are bright whatever the rest of the look: a dark one reads as a smudge.
Color PlumeColour(const Look& l) {
  // The first of hat trim, tunic and trim that exactly equals one of these colours wins. A shaded
  // colour doesn't match.
  const Color bright[] = {pal::kRed,   pal::kYellow,  pal::kSky,
                          pal::kWhite, pal::kMagenta, pal::kLime};
  for (Color c : {l.hatTrim, l.tunic, l.trim}) {
    for (Color b : bright) {
      if (c == b) return c;
    }
  }
  // With no match, the tunic's red and green choose a colour without a random draw, so the look's
  // stream isn't touched. Red 0.5 and green 0.4 give 60.9, cut to 60, and 60 % 6 picks the first
  // entry. The 6 must equal the length of the list.
  return bright[size_t(l.tunic.r * 97 + l.tunic.g * 31) % 6];
}

// These two cover the side of the head where the ear would be, so DrawHead leaves the ear out.
bool HatHidesEar(HeadKind k) {
  return k == HeadKind::kHood || k == HeadKind::kHelmet;
}

// ---------------------------------------------------------------------------------------------
// Head.

const Vec2 kC = rig::kSkull;

// The outline runs from the forehead over the crown and down the back, then returns along the
// hairline past a sideburn. Several hats reuse it as the hair that shows below their edge.
Shape ShortHair() {
  return Blob({{106, 60},
               {110, 46},
               {98, 31},
               {72, 25},
               {46, 30},
               {30, 48},
               {26, 76},
               {31, 100},
               {43, 110},
               {50, 96},
               {56, 80},
               {72, 74},
               {76, 84},
               {80, 66},
               {92, 60}});
}

// A plain polygon, because smoothing would round off the spikes. Outer tips alternate with inner
// notches round the top and back.
Shape SpikyHair() {
  Contour c = {{104, 62}, {112, 50}, {118, 34}, {102, 34}, {106, 16}, {88, 26}, {84, 6},
               {70, 22},  {58, 4},   {50, 24},  {32, 12},  {34, 32},  {14, 32}, {26, 50},
               {12, 62},  {26, 74},  {20, 92},  {32, 100}, {44, 110}, {50, 96}, {56, 80},
               {72, 74},  {76, 84},  {80, 66},  {92, 62}};
  return Polygon(c);
}

// Paints what lies behind the skull. DrawFace follows and covers the inner ends, so these shapes
// can reach into the head without a visible seam. The matching front pieces are in DrawHeadgear,
// and the two must be changed together.
void DrawBackHair(Pen& pen, const Look& l) {
  Color hair = l.hair;
  switch (l.head) {
    case HeadKind::kLongHair:
    case HeadKind::kWizard:
      pen.Out(Blob({{40, 40},
                    {22, 62},
                    {16, 100},
                    {14, 140},
                    {44, 143},
                    {60, 140},
                    {54, 110},
                    {60, 80}}),
              Shade(hair, -0.12f));
      break;
    case HeadKind::kPonytail:
      pen.Out(Taper({{34, 56}, {14, 74}, {10, 102}, {18, 128}}, 13, 5), Shade(hair, -0.08f));
      break;
    case HeadKind::kBun:
      pen.Out(Circle({38, 34}, 16), hair);
      break;
    case HeadKind::kAfro: {
      Shape afro;
      for (int i = 0; i < 14; ++i) {
        // Fourteen circles stand about 26 degrees apart on an oval. Their radius of 17 makes
        // neighbours overlap, which gives a bumpy edge without gaps; the large disc below fills
        // the middle.
        double t = i * 2 * 3.14159265 / 14;
        afro.Add(Circle({62 + std::cos(t) * 42, 62 + std::sin(t) * 40}, 17));
      }
      afro.Add(Circle({62, 62}, 46));
      pen.Out(afro, hair);
      break;
    }
    case HeadKind::kHood:
      pen.Out(Taper({{30, 42}, {14, 60}, {8, 88}, {12, 104}}, 14, 4), Shade(l.hat, -0.15f));
      break;
    case HeadKind::kBandana:
    case HeadKind::kHeadband: {
      Color band = l.hat;
      // The two loose ends of the knot. DrawHeadgear later puts the knot over the point where they
      // start.
      pen.Out(Taper({{32, 60}, {16, 72}, {6, 92}}, 7, 3.5), Shade(band, -0.12f));
      pen.Out(Taper({{32, 62}, {20, 84}, {18, 108}}, 7, 3.5), Shade(band, -0.2f));
      break;
    }
    case HeadKind::kViking:
      // The far horn, shaded and partly hidden by the skull; the near one is drawn over the
      // helmet. Its tip lies at a negative y, which fits on the canvas because of the offset
      // DrawHead sets.
      pen.Out(Taper({{48, 44}, {36, 28}, {30, 12}, {36, -6}}, 9, 3), Shade(pal::kBone, -0.15f));
      break;
    default:
      break;
  }
}

void DrawFace(Pen& pen, const Look& l) {
  Canvas& cv = pen.cv;
  // Neck, then skull and jaw as one outlined silhouette.
  pen.Out(Limb({62, 100}, {62, 140}, 13, 13), Shade(l.skin, -0.2f));
  Shape face = Ellipse(kC, rig::kSkullRx, rig::kSkullRy);
  face.Add(Ellipse({82, 98}, 29, 23));
  pen.Out(face, l.skin);
  // Jaw shade toward the neck keeps the head from looking flat.
  cv.PushClip(face);
  // The shade reaches beyond the face, so without the clip it would spill onto the neck and the
  // empty background.
  cv.Fill(Ellipse({54, 116}, 30, 18), Shade(l.skin, -0.12f));
  cv.PopClip();
  pen.Out(Ellipse({110, 88}, 8, 7.5), l.skin);  // nose
  if (l.blush) cv.Fill(Circle({89, 97}, 7.5), Hex(0xf06a6a, 0.3f));

  // Eye.
  if (l.eyePatch) {
    // The strap goes first so that the patch covers its lower end.
    pen.Ink({{48, 56}, {96, 70}, {104, 76}}, 3.2);
    pen.Out(Ellipse({96, 78}, 9, 10), pal::kCharcoal);
  } else {
    // White, iris, pupil and glint are stacked from largest to smallest, each slightly off centre,
    // so that the eye looks ahead to the right.
    pen.Out(Ellipse(rig::kEye, 7, 9.5), pal::kWhite, 1.8);
    cv.Fill(Ellipse({98, 77}, 4.6, 6.2), l.iris);
    cv.Fill(Ellipse({98.8, 77.6}, 2.6, 3.6), pal::kInk);
    cv.Fill(Circle({100.4, 74.2}, 1.7), pal::kWhite);
  }
  // Brow.
  Color brow = Shade(l.hair, -0.35f);
  // With y growing downward, the negative brow drops from 61 to 66 toward the nose and looks
  // stern, while the positive one arches up to 59.
  if (l.brow < 0) {
    cv.Line({{86, 61}, {104, 66}}, 4.2, brow);
  } else if (l.brow > 0) {
    cv.Line({{86, 64}, {95, 59}, {104, 62}}, 4.0, brow);
  } else {
    cv.Line({{86, 63}, {104, 62}}, 4.2, brow);
  }
}

void DrawBeard(Pen& pen, const Look& l) {
  Canvas& cv = pen.cv;
  Color hair = l.hair;
  switch (l.beard) {
    case Beard::kNone:
      break;
    case Beard::kStubble: {
      // The same two ellipses as the face in DrawFace. If that outline changes, this one must
      // follow, or the stubble will spill past the jaw or stop short of it.
      Shape jaw = Ellipse(kC, rig::kSkullRx, rig::kSkullRy);
      jaw.Add(Ellipse({82, 98}, 29, 23));
      cv.PushClip(jaw);
      cv.Fill(Blob({{70, 90}, {76, 108}, {92, 122}, {114, 116}, {112, 100}, {96, 104}, {80, 92}}),
              WithAlpha(Shade(hair, -0.2f), 0.32f));
      cv.PopClip();
      break;
    }
    case Beard::kFull:
      pen.Out(Blob({{70, 82},
                    {68, 102},
                    {78, 122},
                    {96, 132},
                    {112, 122},
                    {116, 104},
                    {106, 100},
                    {98, 106},
                    {88, 100},
                    {78, 86}}),
              hair);
      break;
    case Beard::kLong:
      pen.Out(Blob({{70, 82},
                    {66, 106},
                    {76, 130},
                    {94, 143},
                    {106, 140},
                    {116, 116},
                    {116, 102},
                    {98, 106},
                    {88, 100},
                    {78, 86}}),
              hair);
      cv.Line({{94, 116}, {98, 132}}, 2, Shade(hair, -0.3f));
      cv.Line({{84, 112}, {88, 128}}, 2, Shade(hair, -0.3f));
      break;
    case Beard::kGoatee:
      pen.Out(Blob({{94, 114}, {96, 128}, {104, 134}, {110, 124}, {108, 114}}), hair);
      break;
    case Beard::kMoustache:
      break;  // drawn over the mouth
    case Beard::kCount:
      break;
  }
  // The two large beards get a moustache too, a shade darker so that it stands out from the beard
  // below. On its own it keeps the plain hair colour.
  if (l.beard == Beard::kMoustache || l.beard == Beard::kFull || l.beard == Beard::kLong) {
    pen.Out(Blob({{98, 98},
                  {104, 96},
                  {114, 98},
                  {118, 104},
                  {110, 104},
                  {104, 102},
                  {96, 106},
                  {90, 104}}),
            Shade(hair, l.beard == Beard::kMoustache ? 0.0f : -0.1f), 1.8);
  }
}

void DrawMouth(Pen& pen, const Look& l) {
  Canvas& cv = pen.cv;
  // The mouth's height; the shapes below are placed relative to it, so changing this value moves
  // each of them.
  const double y = 108;
  switch (l.mouth) {
    case Mouth::kSmile:
      pen.Ink(SmoothOpen({{92, y - 3}, {99, y + 2}, {107, y - 4}}, 6), 3);
      break;
    case Mouth::kGrin: {
      Contour c = {{90, y - 4}};
      QuadTo(c, {99, y + 12}, {108, y - 5});
      pen.Out(Polygon(c), pal::kWhite, 1.8);
      // The line between the lips lies along the straight upper edge of the white shape, making
      // that edge heavier than the curve below.
      cv.Line({{92, y - 3}, {107, y - 4}}, 1.5, pal::kInk);
      break;
    }
    case Mouth::kFlat:
      pen.Ink({{93, y}, {106, y - 1}}, 3);
      break;
    case Mouth::kSmirk:
      pen.Ink(SmoothOpen({{92, y}, {100, y + 1}, {107, y - 5}}, 6), 3);
      break;
    case Mouth::kOpen:
      pen.Out(Ellipse({100, y}, 5, 6), Hex(0x8a2a3a), 1.8);
      cv.Fill(Ellipse({100, y + 3}, 3, 2.2), Hex(0xe86a7a));
      break;
    case Mouth::kCount:
      break;
  }
}

void DrawEar(Pen& pen, const Look& l) {
  // The tip at (40, 58) points up and toward the back of the head, well above the round ear's top
  // at 76.
  if (l.pointedEars) {
    pen.Out(Blob({{52, 98}, {50, 80}, {40, 58}, {58, 74}, {68, 88}, {64, 100}}), l.skin);
  } else {
    pen.Out(Ellipse({60, 88}, 9, 12), l.skin);
  }
  pen.cv.Line(SmoothOpen({{63, 83}, {59, 88}, {62, 94}}, 5), 2.2,
              WithAlpha(Shade(l.skin, -0.45f), 0.7f));
}

// A dome over the top of the skull cut off below a hairline, with a band along the cut.
void Dome(Pen& pen, double rx, double ry, Vec2 centre, const Contour& keep, Color fill) {
  // The clip cuts off the outline along with the fill, so the cut edge has no ink line. The
  // helmet, cap, horned helmet and beanie lay a band over that edge afterwards; its points should
  // follow the lower side of the kept area.
  pen.cv.PushClip(Polygon(keep));
  pen.Out(Ellipse(centre, rx, ry), fill);
  pen.cv.PopClip();
}

// Within a case, hair comes before the hat that sits on it, and bands, jewels and sockets come
// last to cover the joins.
void DrawHeadgear(Pen& pen, const Look& l) {
  Canvas& cv = pen.cv;
  Color hair = l.hair;
  switch (l.head) {
    case HeadKind::kShortHair:
    case HeadKind::kLongHair:
    case HeadKind::kPonytail:
    case HeadKind::kBun:
      pen.Out(ShortHair(), hair);
      // The tie covers the start of the tail that DrawBackHair painted behind the head.
      if (l.head == HeadKind::kPonytail) pen.Out(RoundRect(26, 56, 12, 16, 4), l.hat);
      break;
    case HeadKind::kSpikyHair:
      pen.Out(SpikyHair(), hair);
      break;
    case HeadKind::kAfro:
      // Just the front tuft over the forehead; the large mass of hair is already behind the skull.
      pen.Out(Blob({{104, 58}, {106, 46}, {92, 38}, {80, 44}, {74, 60}, {78, 70}, {90, 62}}), hair);
      break;
    case HeadKind::kMohawk: {
      Shape sides = Ellipse(kC, rig::kSkullRx, rig::kSkullRy);
      // The skull clip keeps the faint tint of the shaved sides from leaving the head.
      cv.PushClip(sides);
      cv.Fill(
          Blob({{100, 52}, {80, 36}, {50, 36}, {30, 60}, {30, 96}, {50, 104}, {60, 76}, {80, 66}}),
          WithAlpha(Shade(hair, -0.2f), 0.35f));
      cv.PopClip();
      // A crest of spikes along the top of the skull, front to back.
      Contour crest;
      const int spikes = 7;
      // The 15 points sweep from -35 to -155 degrees, from front to back over the top. Even points
      // are notches at radius 30 and odd ones are the seven tips. The middle tip, i = 7, reaches
      // 62 and the outer ones, i = 1 and 13, reach 62 - 9 = 53, which rounds the crest.
      for (int i = 0; i <= spikes * 2; ++i) {
        double a = (-35.0 - 120.0 * i / (spikes * 2)) * 3.14159265 / 180;
        double r = i % 2 ? 62.0 - std::fabs(i - spikes) * 1.5 : 30.0;
        crest.push_back({kC.x + std::cos(a) * r, kC.y + 4 + std::sin(a) * r});
      }
      // Two points on the skull lead from the back end to the front again, closing the crest along
      // its base.
      crest.push_back({kC.x - 20, kC.y - 8});
      crest.push_back({kC.x + 10, kC.y - 14});
      pen.Out(Polygon(crest), hair);
      break;
    }
    case HeadKind::kBald:
      // A pale highlight gives the bare scalp some shine. The ring of hair below wraps round the
      // back of the head behind the ear.
      cv.Fill(Ellipse({84, 48}, 10, 5, -25), WithAlpha(pal::kWhite, 0.45f));
      pen.Out(ThickPolyline(SmoothOpen({{50, 72}, {38, 76}, {32, 88}, {36, 100}, {46, 108}}, 6), 9),
              hair, 1.8);
      break;
    case HeadKind::kHood: {
      Color hood = l.hat;
      pen.Out(Polygon(SmoothClosed({{86, 128},
                                    {80, 106},
                                    {80, 86},
                                    {88, 68},
                                    {100, 60},
                                    {114, 56},
                                    {106, 30},
                                    {80, 16},
                                    {50, 16},
                                    {26, 32},
                                    {14, 62},
                                    {16, 98},
                                    {24, 126},
                                    {30, 143},
                                    {90, 143}},
                                   8)),
              hood);
      // The rim around the face opening.
      pen.Out(
          ThickPolyline(
              SmoothOpen({{90, 134}, {82, 108}, {82, 86}, {90, 68}, {104, 60}, {114, 58}}, 6), 7),
          Shade(hood, 0.25f), 1.8);
      cv.Line(SmoothOpen({{56, 30}, {40, 56}, {36, 96}, {44, 130}}, 6), 2.2,
              WithAlpha(Shade(hood, -0.5f), 0.6f));
      // A lock of hair hangs from the opening. It is painted after the rim so that it falls over
      // it.
      pen.Out(Blob({{100, 62}, {110, 60}, {108, 68}, {98, 70}, {92, 66}}), hair, 1.6);
      break;
    }
    case HeadKind::kHelmet: {
      Color steel = pal::kSteel;
      // The kept area steps down from the brow past the cheek, leaving the face open at the front.
      // The dark trim below runs through the same points, (84, 70), (74, 84) and (70, 112), and
      // hides the cut, so both must move together.
      Dome(pen, 44, 43, {66, 76},
           {{0, 0}, {144, 0}, {144, 64}, {104, 64}, {84, 70}, {74, 84}, {70, 112}, {0, 112}},
           steel);
      cv.PushClip(Ellipse({66, 76}, 44, 43));
      cv.Fill(Ellipse({46, 60}, 20, 34, 20), Shade(steel, -0.15f));
      cv.PopClip();
      pen.Out(ThickPolyline({{110, 64}, {84, 70}, {74, 84}, {70, 112}, {40, 116}}, 8),
              pal::kDarkSteel, 1.8);
      pen.Out(Limb({106, 62}, {110, 88}, 4.5, 4), pal::kDarkSteel, 1.8);
      for (Vec2 r : {Vec2{94, 67}, Vec2{80, 76}, Vec2{72, 96}, Vec2{56, 114}}) {
        cv.Fill(Circle(r, 1.8), pal::kInk);
      }
      // Plume: feathers standing up from the crest and sweeping back.
      Color plume = PlumeColour(l);
      // Each feather starts 7 units farther back and 2 lower than the one before, from (64, 34) to
      // (36, 42). Later ones overlap earlier ones, and the darker odd ones keep them apart. The
      // metal socket drawn afterwards covers the front of the row.
      for (int i = 0; i < 5; ++i) {
        pen.Out(Taper({{64.0 - i * 7, 34.0 + i * 2},
                       {56.0 - i * 9, 14.0 + i * 4},
                       {44.0 - i * 10, 8.0 + i * 7}},
                      6, 2.5),
                i % 2 ? Shade(plume, -0.15f) : plume, 1.6);
      }
      pen.Out(RoundRect(58, 28, 14, 10, 3), pal::kDarkSteel, 1.8);
      break;
    }
    case HeadKind::kCap: {
      pen.Out(ShortHair(), hair);
      // The cut slopes from 62 at the back to 56 at the front, and the trim band follows the same
      // slope.
      Dome(pen, 42, 40, {66, 74}, {{0, 0}, {144, 0}, {144, 56}, {0, 62}}, l.hat);
      pen.Out(Blob({{96, 54}, {124, 52}, {138, 58}, {122, 64}, {96, 62}}), Shade(l.hat, -0.2f));
      pen.Out(ThickPolyline({{28, 62}, {70, 58}, {104, 56}}, 6), l.hatTrim, 1.8);
      pen.Out(Circle({64, 34}, 4.5), l.hatTrim, 1.6);
      break;
    }
    case HeadKind::kCrown: {
      pen.Out(ShortHair(), hair);
      Contour crown = {{38, 54}, {36, 26}, {50, 38},  {58, 16}, {68, 36},
                       {82, 16}, {88, 38}, {102, 26}, {100, 52}};
      pen.Out(Polygon(crown), pal::kGold);
      // The band goes over the bottom of the points and before the stones, which sit on it.
      pen.Out(ThickPolyline({{38, 50}, {100, 48}}, 8), Shade(pal::kGold, -0.15f), 1.6);
      pen.Out(Circle({69, 49}, 4), pal::kRuby, 1.4);
      pen.Out(Circle({52, 50}, 3.2), pal::kSapphire, 1.4);
      pen.Out(Circle({86, 48}, 3.2), pal::kEmerald, 1.4);
      for (Vec2 t : {Vec2{36, 26}, Vec2{58, 16}, Vec2{82, 16}, Vec2{102, 26}}) {
        pen.Out(Circle(t, 3.5), pal::kGold, 1.4);
      }
      break;
    }
    case HeadKind::kBandana: {
      pen.Out(ShortHair(), hair);
      Dome(pen, 43, 41, {66, 76}, {{0, 0}, {144, 0}, {144, 58}, {0, 66}}, l.hat);
      // The same ellipse as the dome, so that dots near the edge end at the cloth instead of
      // spilling over its outline.
      cv.PushClip(Ellipse({66, 76}, 43, 41));
      for (Vec2 d : {Vec2{50, 44}, Vec2{72, 40}, Vec2{92, 48}, Vec2{38, 60}, Vec2{62, 56}}) {
        cv.Fill(Circle(d, 3.2), l.hatTrim);
      }
      cv.PopClip();
      pen.Out(Circle({30, 62}, 8), Shade(l.hat, -0.1f));
      break;
    }
    case HeadKind::kHeadband: {
      pen.Out(SpikyHair(), hair);
      // The band crosses the spikes after they are drawn, so it seems to hold the hair down. The
      // knot at its back end covers the roots of the two tails.
      pen.Out(ThickPolyline(SmoothOpen({{30, 64}, {70, 56}, {108, 56}}, 6), 11), l.hat);
      pen.Out(Circle({30, 64}, 6.5), Shade(l.hat, -0.1f), 1.8);
      pen.Out(RoundRect(92, 50, 12, 11, 2), pal::kSteel, 1.6);
      break;
    }
    case HeadKind::kFeatherHat: {
      pen.Out(ShortHair(), hair);
      // The feather is drawn before the crown of the hat, which hides its root and makes it look
      // tucked in behind.
      pen.Out(Taper({{42, 40}, {26, 22}, {10, 4}}, 7, 2.5), l.hatTrim);
      cv.Line(SmoothOpen({{40, 38}, {24, 20}, {12, 6}}, 5), 1.6, Shade(l.hatTrim, -0.4f));
      pen.Out(Blob({{102, 56}, {98, 34}, {78, 18}, {52, 18}, {34, 34}, {30, 56}}), l.hat);
      pen.Out(
          Blob({{132, 56}, {104, 64}, {64, 62}, {26, 66}, {12, 54}, {30, 50}, {70, 52}, {106, 50}}),
          Shade(l.hat, -0.12f));
      // The ribbon covers the seam between crown and brim. It takes the tunic colour, not the hat
      // trim, which the feather already uses.
      pen.Out(ThickPolyline({{34, 50}, {70, 47}, {100, 50}}, 6), l.tunic, 1.6);
      break;
    }
    case HeadKind::kViking: {
      Color steel = pal::kSteel;
      pen.Out(Blob({{104, 66}, {112, 78}, {110, 90}, {102, 92}}), hair);  // sideburn
      Dome(pen, 43, 42, {66, 76}, {{0, 0}, {144, 0}, {144, 62}, {0, 70}}, steel);
      pen.Out(ThickPolyline({{22, 68}, {66, 63}, {110, 61}}, 9), pal::kBronze, 1.8);
      pen.Out(ThickPolyline({{66, 36}, {66, 62}}, 7), pal::kBronze, 1.8);
      // The near horn rises over the dome, and the bronze socket after it hides the thick end.
      pen.Out(Taper({{76, 44}, {94, 30}, {104, 12}, {98, -6}}, 10, 3), pal::kBone);
      pen.Out(RoundRect(66, 40, 16, 12, 4), pal::kBronze, 1.6);
      pen.Out(Blob({{30, 70}, {26, 96}, {36, 112}, {48, 100}, {44, 76}}), hair);
      break;
    }
    case HeadKind::kWizard: {
      pen.Out(Blob({{104, 56},
                    {96, 46},
                    {60, 42},
                    {34, 50},
                    {28, 76},
                    {40, 100},
                    {50, 94},
                    {56, 78},
                    {76, 66},
                    {90, 60}}),
              hair);
      // The cone leans back, with its tip at (18, 2). The brim and the band come next and cover
      // its open base.
      pen.Out(
          Polygon(SmoothClosed(
              {{34, 50}, {40, 30}, {34, 14}, {18, 2}, {46, 6}, {72, 22}, {92, 40}, {100, 48}}, 6)),
          l.hat);
      pen.Out(Ellipse({66, 50}, 56, 9, -5), Shade(l.hat, -0.12f));
      pen.Out(ThickPolyline({{38, 46}, {66, 43}, {96, 42}}, 7), l.hatTrim, 1.6);
      pen.Out(Star({60, 28}, 7, 3, 5), pal::kGold, 1.4);
      pen.Out(Star({44, 16}, 4.5, 2, 5, 20), pal::kGold, 1.2);
      break;
    }
    case HeadKind::kBeanie: {
      pen.Out(ShortHair(), hair);
      Dome(pen, 43, 44, {66, 72}, {{0, 0}, {144, 0}, {144, 58}, {0, 64}}, l.hat);
      cv.PushClip(Ellipse({66, 72}, 43, 44));
      // Seven ribs, from x = 36 to 102. They are clipped to the dome, and the thick cuff drawn
      // next covers their lower ends.
      for (int i = 0; i < 7; ++i) {
        double x = 36 + i * 11;
        cv.Line({{x, 34}, {x + 2, 56}}, 2, WithAlpha(Shade(l.hat, -0.35f), 0.5f));
      }
      cv.PopClip();
      pen.Out(ThickPolyline({{24, 64}, {66, 58}, {108, 56}}, 12), l.hatTrim);
      pen.Out(Circle({60, 26}, 12), l.hatTrim);
      break;
    }
    case HeadKind::kTopHat: {
      pen.Out(ShortHair(), hair);
      // Crown, band and brim are all turned by -4 degrees, the first two about the same point.
      // Changing one angle alone would pull the hat apart.
      Shape hat = Transform(RoundRect(40, 0, 54, 46, 5), Xform::RotateAbout({66, 46}, -4));
      pen.Out(hat, l.hat);
      cv.PushClip(hat);
      cv.Fill(Transform(RoundRect(30, 28, 80, 10, 0), Xform::RotateAbout({66, 46}, -4)), l.hatTrim);
      cv.PopClip();
      pen.Out(Ellipse({66, 47}, 46, 7, -4), Shade(l.hat, -0.1f));
      break;
    }
    case HeadKind::kTurban: {
      Color t = l.hat;
      // Three wraps are stacked from the widest to the narrowest, each lighter than the one below,
      // so the folds show without extra lines.
      pen.Out(Ellipse({64, 50}, 44, 26, -6), Shade(t, -0.1f));
      pen.Out(Ellipse({68, 40}, 38, 20, 8), t);
      pen.Out(Ellipse({62, 30}, 28, 14, -10), Shade(t, 0.15f));
      pen.Out(Ellipse({98, 46}, 6, 8), pal::kGold, 1.6);
      pen.Out(Circle({98, 46}, 3.2), pal::kRuby, 1.2);
      pen.Out(Taper({{96, 38}, {100, 20}, {110, 8}}, 4, 1.5), l.hatTrim, 1.4);
      break;
    }
    case HeadKind::kCount:
      break;
  }
}

Image DrawHead(const Look& l) {
  const rig::PartGeometry& g = rig::Part("head");
  Canvas cv(g.width, g.height, kSuper);
  // Shifts the drawing so that horns and other pieces with negative coordinates still land on the
  // image. The offset comes from the rig, which keeps the head in line with the body.
  cv.SetOffset(rig::kHeadOffset);
  Pen pen{cv};
  // The mouth follows the beard so that hair doesn't cover it, and the ear comes before the
  // headgear so that hats and hair can overlap it.
  DrawBackHair(pen, l);
  DrawFace(pen, l);
  DrawBeard(pen, l);
  DrawMouth(pen, l);
  if (!HatHidesEar(l.head)) DrawEar(pen, l);
  DrawHeadgear(pen, l);
  // Must stay last: it traces whatever has been painted, so a shape added afterwards would lack
  // the border.
  cv.OutlineSilhouette(kRim, pal::kInk);
  return cv.Resolve();
}

// ---------------------------------------------------------------------------------------------
// Torso.

Shape TorsoShape() {
  return Blob({{26, 26},
               {36, 13},
               {50, 9},
               {64, 13},
               {73, 27},
               {77, 52},
               {74, 84},
               {70, 108},
               {76, 140},
               {48, 146},
               {20, 140},
               {26, 108},
               {22, 76},
               {21, 46}});
}

// Everything here is clipped to the torso, outlines included, so the shapes can run past its edge.
// A case that sets a clip of its own must pop it again, because the final PopClip is meant for the
// torso's.
void DrawPattern(Pen& pen, const Look& l, const Shape& torso) {
  Canvas& cv = pen.cv;
  Color acc = l.accent;
  cv.PushClip(torso);
  switch (l.pattern) {
    case Pattern::kPlain:
      break;
    case Pattern::kStripes:
      // Stripes at 24, 44, 64 and 84; the last ends at 93, above the belt.
      for (int y = 24; y < 100; y += 20) cv.Fill(RoundRect(0, y, 96, 9, 0), acc);
      break;
    case Pattern::kBand:
      cv.Fill(Polygon({{56, 0}, {70, 0}, {70, 160}, {56, 160}}), acc);
      // Three buttons, at 30, 52 and 74.
      for (int y = 30; y < 96; y += 22) pen.Out(Circle({63, double(y)}, 3), pal::kGold, 1.2);
      break;
    case Pattern::kSash:
      break;  // over the belt, below
    case Pattern::kChevron:
      for (int i = 0; i < 3; ++i) {
        double y = 34 + i * 24;
        cv.Line({{10, y}, {48, y + 18}, {86, y}}, 8, acc);
      }
      break;
    case Pattern::kChecker:
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 7; ++x) {
          // Squares whose row and column add up to an odd number are filled. Seven columns of 14
          // span 98 units, slightly more than the torso needs.
          if ((x + y) % 2)
            cv.Fill(RoundRect(x * 14.0, y * 14.0 + 10, 14, 14, 0), WithAlpha(acc, 0.8f));
        }
      }
      break;
    case Pattern::kDots:
      for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
          // Odd rows are shifted by 7, half the spacing, so the dots are staggered.
          cv.Fill(Circle({14.0 + x * 14 + (y % 2) * 7, 24.0 + y * 16}, 3.6), acc);
        }
      }
      break;
    case Pattern::kPlate: {
      Shape plate =
          Blob({{40, 18}, {62, 16}, {74, 30}, {76, 56}, {72, 88}, {46, 96}, {34, 74}, {34, 40}});
      pen.Out(plate, pal::kSteel);
      cv.PushClip(plate);
      cv.Fill(Ellipse({70, 40}, 8, 30, -10), Shade(pal::kSteel, 0.4f));
      cv.PopClip();
      for (Vec2 r : {Vec2{42, 26}, Vec2{66, 24}, Vec2{44, 86}, Vec2{66, 84}}) {
        cv.Fill(Circle(r, 2), pal::kInk);
      }
      break;
    }
    case Pattern::kVest:
      pen.Out(Blob({{22, 30}, {40, 16}, {54, 22}, {60, 60}, {58, 108}, {30, 114}, {20, 84}}), acc);
      cv.Line({{60, 40}, {66, 46}}, 2, pal::kInk);
      cv.Line({{60, 60}, {67, 66}}, 2, pal::kInk);
      break;
    case Pattern::kEmblem:
      pen.Out(Circle({58, 60}, 15), acc);
      // The accent is often the trim colour itself, and a star in that colour would vanish on its
      // disc; white takes its place.
      pen.Out(Star({58, 60}, 10, 4.5, 5), l.trim == acc ? pal::kWhite : l.trim, 1.4);
      break;
    case Pattern::kCount:
      break;
  }
  // The back half sits in shade.
  cv.Fill(Ellipse({14, 90}, 20, 90), WithAlpha(pal::kInk, 0.14f));
  cv.PopClip();
}

Image DrawBody(const Look& l) {
  const rig::PartGeometry& g = rig::Part("body");
  Canvas cv(g.width, g.height, kSuper);
  Pen pen{cv};
  // One outline serves as silhouette, fill and clip for the layers that follow, so clothes painted
  // over the torso stay within its edge.
  Shape torso = TorsoShape();
  pen.Out(torso, l.tunic);
  DrawPattern(pen, l, torso);
  // Hem of the tunic.
  cv.PushClip(torso);
  pen.Out(Blob({{14, 130}, {48, 136}, {84, 130}, {84, 160}, {10, 160}}), l.trim);
  cv.PopClip();
  // Collar.
  pen.Out(Blob({{34, 14}, {50, 8}, {66, 14}, {62, 24}, {50, 20}, {38, 24}}), l.trim, 1.8);
  // Strap of the quiver across the chest, or the sash.
  if (l.pattern == Pattern::kSash) {
    cv.PushClip(torso);
    // The sash runs from the back shoulder down to the front hip, while the narrow strap in the
    // other branch crosses the opposite way. A look with a sash gets no strap.
    pen.Out(ThickPolyline({{24, 14}, {76, 110}}, 14), l.accent, 1.8);
    cv.PopClip();
    pen.Out(RoundRect(58, 76, 16, 14, 4), Shade(l.accent, -0.2f), 1.6);
  } else {
    cv.PushClip(torso);
    pen.Out(ThickPolyline({{62, 12}, {30, 110}}, 7), pal::kLeather, 1.6);
    cv.PopClip();
  }
  // Belt with buckle.
  cv.PushClip(torso);
  pen.Out(Polygon({{0, 100}, {96, 96}, {96, 112}, {0, 116}}), l.belt, 1.8);
  cv.PopClip();
  pen.Out(RoundRect(62, 96, 14, 16, 3), pal::kGold, 1.6);
  // Belt colour inside the gold leaves a frame 4 units wide, so the buckle looks open.
  cv.Fill(RoundRect(66, 100, 6, 8, 1), l.belt);
  // Pouch at the back of the belt.
  pen.Out(RoundRect(20, 108, 16, 18, 4), Shade(l.belt, 0.15f), 1.8);
  cv.OutlineSilhouette(kRim, pal::kInk);
  return cv.Resolve();
}

// ---------------------------------------------------------------------------------------------
// Limbs. The bow arm and the second leg are the far side of the body and sit a shade darker.

Color Far(Color c) {
  return Shade(c, -0.12f);
}

// The bow arm uses the part "arm" and the string arm "arm1". They share joints and sleeve and
// differ in shade and hand.
Image DrawArm(const Look& l, bool bowArm) {
  const rig::PartGeometry& g = rig::Part(bowArm ? "arm" : "arm1");
  Canvas cv(g.width, g.height, kSuper);
  Pen pen{cv};
  // Colours pass through this so that the far arm is evenly darker; a fill that skips it would
  // stand out from its surroundings.
  auto tone = [&](Color c) { return bowArm ? Far(c) : c; };
  const Vec2 s = rig::kShoulderJoint, e = rig::kElbow, h = rig::kHand;
  // Forearm, then the sleeve over it so the elbow seam hides under the cuff.
  pen.Out(Limb(e, {h.x, h.y - 10}, 10.5, 9), tone(l.skin));
  // The glove begins 16 units below the elbow and is wider than the forearm, so it covers the skin
  // there and leaves a bare strip above.
  pen.Out(Limb({e.x, e.y + 16}, {h.x, h.y - 12}, 11.5, 10.5), tone(l.glove));
  Shape sleeve = Limb(s, {e.x, e.y + 4}, 15, 12.5);
  pen.Out(sleeve, tone(l.tunic));
  cv.PushClip(sleeve);
  if (l.pattern == Pattern::kStripes || l.pattern == Pattern::kChevron) {
    // Plain bands for both patterns, because a chevron would hardly read on a sleeve this narrow.
    // The sleeve clip trims their ends.
    for (int y = 26; y < 90; y += 20) cv.Fill(RoundRect(0, y, 44, 8, 0), tone(l.accent));
  }
  cv.Fill(Ellipse({8, 50}, 9, 44), WithAlpha(pal::kInk, 0.12f));
  cv.PopClip();
  // A short capsule lying across the elbow covers the sleeve's rounded end, which reaches 4 units
  // below the joint.
  pen.Out(Limb({e.x - 13, e.y + 2}, {e.x + 13, e.y + 2}, 5, 5), tone(l.trim), 1.8);
  if (l.pattern == Pattern::kPlate) {
    pen.Out(Blob({{6, 10}, {22, 2}, {38, 10}, {40, 34}, {22, 40}, {4, 34}}), tone(pal::kSteel));
  }
  // Hand.
  Color skin = tone(l.skin);
  if (bowArm) {
    // A fist that grips the bow: knuckles toward the front, thumb wrapped over.
    pen.Out(RoundRect(h.x - 12, h.y - 12, 24, 26, 10), skin);
    for (double y : {h.y - 4, h.y + 3, h.y + 10}) {
      cv.Line({{h.x + 4, y}, {h.x + 11, y}}, 1.8, Shade(skin, -0.4f));
    }
    pen.Out(Ellipse({h.x + 6, h.y - 8}, 5, 7, -20), skin, 1.6);
  } else {
    // The string hand: two fingers hooked, thumb tucked.
    pen.Out(RoundRect(h.x - 11, h.y - 12, 22, 22, 9), skin);
    pen.Out(Limb({h.x + 4, h.y + 6}, {h.x + 4, h.y + 14}, 4.2, 3.8), skin, 1.6);
    pen.Out(Limb({h.x - 4, h.y + 6}, {h.x - 4, h.y + 13}, 4.2, 3.8), skin, 1.6);
    pen.Out(Ellipse({h.x + 9, h.y - 4}, 4, 6, -15), skin, 1.6);
  }
  cv.OutlineSilhouette(kRim, pal::kInk);
  return cv.Resolve();
}

// "leg1" is the near leg and "leg2" the far one; they have the same shape and differ in shade.
Image DrawLeg(const Look& l, bool farLeg) {
  const rig::PartGeometry& g = rig::Part(farLeg ? "leg2" : "leg1");
  Canvas cv(g.width, g.height, kSuper);
  Pen pen{cv};
  auto tone = [&](Color c) { return farLeg ? Far(c) : c; };
  const Vec2 hip = rig::kHipJoint, knee = rig::kKnee, ankle = rig::kAnkle;
  // Thigh and shin meet at the knee with the same radius, 13.5, and join into one shape before the
  // outline is drawn, so no ink line crosses the joint.
  Shape leg = Limb(hip, knee, 16, 13.5);
  leg.Add(Limb(knee, ankle, 13.5, 11.5));
  pen.Out(leg, tone(l.pants));
  cv.PushClip(leg);
  cv.Fill(Ellipse({12, 90}, 8, 90), WithAlpha(pal::kInk, 0.12f));
  if (l.pattern == Pattern::kChecker) {
    for (int y = 0; y < 6; ++y)
      cv.Line({{0, 30.0 + y * 20}, {60, 34.0 + y * 20}}, 2.5, WithAlpha(tone(l.accent), 0.7f));
  }
  cv.PopClip();
  // Plate armour gets a knee guard; other looks get a faint crease, which shows where the leg
  // bends.
  if (l.pattern == Pattern::kPlate) {
    pen.Out(Ellipse({knee.x + 4, knee.y}, 11, 13), tone(pal::kSteel));
  } else {
    cv.Line(
        SmoothOpen({{knee.x + 4, knee.y - 4}, {knee.x + 10, knee.y + 1}, {knee.x + 12, knee.y + 6}},
                   5),
        2.0, WithAlpha(pal::kInk, 0.45f));
  }
  // Boot: shaft, foot with the toe to the right, sole, and a folded cuff.
  Color boot = tone(l.boots);
  Shape shoe = Blob(
      {{12, 130}, {40, 130}, {41, 160}, {50, 168}, {58, 178}, {57, 190}, {12, 190}, {10, 160}});
  pen.Out(shoe, boot);
  cv.PushClip(shoe);
  // The strip is wider than the shoe, and the clip cuts it to the shoe's outline, which gives a
  // sole with the right ends.
  cv.Fill(RoundRect(0, 182, 60, 12, 0), tone(Shade(l.boots, -0.35f)));
  cv.Fill(Ellipse({48, 170}, 6, 3, -20), WithAlpha(pal::kWhite, 0.25f));
  cv.PopClip();
  // The cuff goes on last to hide the line where the trousers enter the boot.
  pen.Out(RoundRect(8, 124, 36, 14, 5), tone(Shade(l.boots, 0.2f)), 1.8);
  cv.OutlineSilhouette(kRim, pal::kInk);
  return cv.Resolve();
}

}  // namespace

// Depends on nothing but the id, so callers can ask for a look again instead of storing it.
Look AvatarLook(int id) {
  if (id <= 2) return FixedLook(id);
  return SeededLook(id);
}

std::string Describe(const Look& l) {
  // The three tables are indexed by the enum values, so their order must match the enums, and a
  // new kind needs an entry here. A kCount value would read past the end. Avatar 2 gives
  // "feathered hat, moustache, vest tunic".
  static const char* kHeads[] = {
      "hood",       "helmet",   "cap",      "crown",   "bandana", "feathered hat", "horned helmet",
      "wizard hat", "beanie",   "headband", "top hat", "turban",  "short hair",    "spiky hair",
      "long hair",  "ponytail", "mohawk",   "bun",     "afro",    "bald"};
  static const char* kBeards[] = {"", "stubble", "beard", "goatee", "moustache", "long beard"};
  static const char* kPatterns[] = {"plain",  "stripes", "band",  "sash", "chevrons",
                                    "checks", "dots",    "plate", "vest", "emblem"};
  std::string s = kHeads[int(l.head)];
  if (l.beard != Beard::kNone) s += std::string(", ") + kBeards[int(l.beard)];
  s += std::string(", ") + kPatterns[int(l.pattern)] + " tunic";
  return s;
}

// The flag marks the far side of the body: true for the bow arm and the second leg, false for the
// near limbs.
AvatarImages DrawAvatar(const Look& look) {
  AvatarImages a;
  a.body = DrawBody(look);
  a.head = DrawHead(look);
  a.arm = DrawArm(look, true);
  a.arm1 = DrawArm(look, false);
  a.leg1 = DrawLeg(look, false);
  a.leg2 = DrawLeg(look, true);
  return a;
}

// Has the size of a drawn head, so it can take that part's place without changing the layout.
Image BlankHead() {
  const rig::PartGeometry& g = rig::Part("head");
  return Image(g.width, g.height);
}

}  // namespace twang::art
