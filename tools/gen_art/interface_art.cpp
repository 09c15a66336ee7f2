/*
 * Draws the interface pictures in code and writes them as PNG files, with a JSON description
 * beside those of part 0. Each drawing function paints shapes from back to front on a supersampled
 * Canvas and returns the resolved Image; the adverts start from a sunburst, lay bows, avatars or a
 * target over it and put the captions on last. InterfacePictures turns a part number into finished
 * pictures, and WriteInterface saves them and collects their sizes and nine-slice insets. The
 * functions here share constants but no changing state, so the parts need no order of calls.
 */
#include "tools/gen_art/interface_art.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>

#include "tools/gen_art/archer.h"
#include "tools/gen_art/block_text.h"
#include "tools/gen_art/bows.h"
#include "tools/gen_art/palette.h"
#include "tools/gen_art/preview.h"
#include "tools/gen_art/scenery.h"

namespace twang::art {

namespace {

constexpr double kPi = std::numbers::pi;
// Samples along each side of a pixel, so 16 are averaged per pixel; the 1024 x 320 logo is painted
// on 4096 x 1280 samples. The advert layers pass 2 instead, which takes a quarter of the samples.
constexpr int kSuper = 4;

constexpr Color kButtonFace = Hex(0xf5a33c);
constexpr Color kButtonLip = Hex(0xc0621f);
constexpr Color kPanelFace = Hex(0xf7ecd4);
constexpr Color kPanelBorder = Hex(0xd9b57c);

// Insets in pixels of the finished picture, each measured inward from its own edge, so right and
// bottom are distances and not coordinates.
struct Slice {
  int left, top, right, bottom;
};

// Both states end at the same bottom edge. Released, the body spans y 3 to 77 and the face 3 to
// 69, which leaves 8 rows of lip; pressed, the face spans 11 to 77 and hides the lip, so it seems
// to sink by 8. The 3 pixel margin is exactly what the outline takes up outside the shape.
Image Button(bool pressed, Color faceColour = kButtonFace, Color lipColour = kButtonLip) {
  const int w = 192, h = 80;
  Canvas cv(w, h, kSuper);
  const double lip = 8;
  if (pressed) {
    Shape face = RoundRect(3, 3 + lip, w - 6.0, h - 6.0 - lip, 22);
    cv.FillOutlined(face, Shade(faceColour, -0.12f), pal::kInk, 3);
    // The shadow strip has square corners and spans the whole canvas, so the clip is what keeps it
    // inside the rounded face.
    cv.PushClip(face);
    cv.Fill(RoundRect(0, 3 + lip, w, 8, 0), WithAlpha(pal::kInk, 0.15f));
    cv.PopClip();
  } else {
    cv.FillOutlined(RoundRect(3, 3, w - 6.0, h - 6.0, 22), lipColour, pal::kInk, 3);
    Shape face = RoundRect(3, 3, w - 6.0, h - 6.0 - lip, 22);
    // A plain fill, because the body below already has the ink rim; outlining the face too would
    // draw a line between face and lip.
    cv.Fill(face, faceColour);
    cv.PushClip(face);
    cv.Fill(RoundRect(14, 9, w - 28.0, 14, 7), WithAlpha(pal::kWhite, 0.35f));
    cv.PopClip();
  }
  return cv.Resolve();
}

Image Panel() {
  const int s = 256;
  Canvas cv(s, s, kSuper);
  cv.FillOutlined(RoundRect(4, 4, s - 8.0, s - 8.0, 34), kPanelBorder, pal::kInk, 3.5);
  // The inner face starts 12 pixels inside the border shape, and its own 2 pixel outline lies
  // outside it, so 10 pixels of border colour stay visible.
  cv.FillOutlined(RoundRect(16, 16, s - 32.0, s - 32.0, 24), kPanelFace,
                  Shade(kPanelBorder, -0.25f), 2);
  cv.Fill(RoundRect(22, 20, s - 44.0, 10, 5), WithAlpha(pal::kWhite, 0.5f));
  return cv.Resolve();
}

Image Toggle(bool on) {
  const int w = 128, h = 64;
  Canvas cv(w, h, kSuper);
  Color track = on ? pal::kGreen : pal::kGrey;
  cv.FillOutlined(RoundRect(6, 10, w - 12.0, h - 20.0, 22), track, pal::kInk, 3);
  cv.Fill(RoundRect(12, 14, w - 24.0, 8, 4), WithAlpha(pal::kInk, 0.18f));
  // The knob centre is at x 96 when on and 32 when off. The mark goes in the half the knob leaves
  // free: the tick spans x 22 to 44, the cross 84 to 100.
  Vec2 knob{on ? w - 32.0 : 32.0, h / 2.0};
  // Both discs start at y 10, but the shaded one ends at 58 and the white one at 52, so a shaded
  // crescent shows along the bottom alone.
  cv.FillOutlined(Circle({knob.x, knob.y + 2}, 24), Shade(pal::kWhite, -0.2f), pal::kInk, 3);
  cv.Fill(Circle({knob.x, knob.y - 1}, 21), pal::kWhite);
  if (on) {
    cv.Line({{22, 32}, {30, 40}, {44, 24}}, 5, pal::kWhite);
  } else {
    cv.Line({{84, 24}, {100, 40}}, 5, pal::kWhite);
    cv.Line({{100, 24}, {84, 40}}, 5, pal::kWhite);
  }
  return cv.Resolve();
}

Image Input() {
  const int w = 256, h = 64;
  Canvas cv(w, h, kSuper);
  Shape field = RoundRect(3, 3, w - 6.0, h - 6.0, 14);
  cv.FillOutlined(field, pal::kWhite, pal::kInk, 2.5);
  // Trims the square-cornered shadow strip to the field; its strip also runs over part of the
  // outline, which must keep its colour.
  cv.PushClip(field);
  cv.Fill(RoundRect(0, 0, w, 10, 0), WithAlpha(pal::kInk, 0.12f));
  cv.PopClip();
  return cv.Resolve();
}

Image IconBack() {
  Canvas cv(64, 64, kSuper);
  Contour arrow = {{8, 32}, {30, 10}, {30, 22}, {56, 22}, {56, 42}, {30, 42}, {30, 54}};
  cv.FillOutlined(Polygon(arrow), pal::kWhite, pal::kInk, 3);
  return cv.Resolve();
}

Image IconChat() {
  Canvas cv(64, 64, kSuper);
  Shape bubble = RoundRect(6, 8, 52, 38, 14);
  // The tail joins the bubble's shape before the outline is drawn. FillOutlined strokes both
  // contours and then fills their union, which covers the strokes where they cross inside; two
  // separate calls would leave a line between tail and bubble.
  bubble.Add(Polygon({{16, 40}, {30, 44}, {12, 58}}));
  cv.FillOutlined(bubble, pal::kWhite, pal::kInk, 3);
  for (double x : {20.0, 32.0, 44.0}) cv.Fill(Circle({x, 27}, 4), pal::kSky);
  return cv.Resolve();
}

Image IconTrophy() {
  Canvas cv(64, 64, kSuper);
  // The handles go first so that the cup, drawn later, covers their inner ends.
  Shape handles = ThickPolyline(SmoothOpen({{18, 14}, {6, 16}, {8, 28}, {20, 34}}, 6), 5);
  handles.Add(ThickPolyline(SmoothOpen({{46, 14}, {58, 16}, {56, 28}, {44, 34}}, 6), 5));
  cv.FillOutlined(handles, pal::kGold, pal::kInk, 2);
  Contour cup = {{14, 8}, {50, 8}, {48, 28}};
  // QuadTo continues from the last point in the contour, here {48, 28}. The left side needs no
  // point of its own, since a contour closes from its last point to its first.
  QuadTo(cup, {44, 40}, {32, 42});
  QuadTo(cup, {20, 40}, {16, 28});
  Shape body = Polygon(cup);
  body.Add(RoundRect(28, 40, 8, 10, 2));
  body.Add(RoundRect(18, 48, 28, 10, 3));
  cv.FillOutlined(body, pal::kGold, pal::kInk, 2.5);
  cv.Fill(Ellipse({24, 20}, 4, 8), WithAlpha(pal::kWhite, 0.5f));
  cv.Fill(RoundRect(22, 51, 20, 4, 2), Shade(pal::kGold, -0.25f));
  return cv.Resolve();
}

Image IconShop() {
  Canvas cv(64, 64, kSuper);
  // Angles grow from +x towards +y, and y points down, so 180 to 360 runs over the top. The ends
  // lie at y 22, the bag's upper edge, and the bag drawn next covers the lower half of their round
  // caps.
  cv.FillOutlined(Arc({32, 22}, 12, 180, 360, 5), pal::kWhite, pal::kInk, 2);
  Shape bag = Polygon({{10, 22}, {54, 22}, {58, 58}, {6, 58}});
  cv.FillOutlined(bag, pal::kRed, pal::kInk, 3);
  cv.PushClip(bag);
  cv.Fill(RoundRect(0, 22, 64, 7, 0), WithAlpha(pal::kInk, 0.15f));
  cv.PopClip();
  cv.FillOutlined(Star({32, 41}, 10, 4.5, 5), pal::kYellow, pal::kInk, 1.5);
  return cv.Resolve();
}

// The services' screens: a key (sign-in), a player, a sealed letter (invitations), a medal
// (an unlocked achievement) and a padlock (a locked one).
Image IconKey() {
  Canvas cv(64, 64, kSuper);
  Shape shaft = RoundRect(28, 26, 30, 9, 3);
  shaft.Add(RoundRect(44, 33, 6, 12, 2));
  shaft.Add(RoundRect(53, 33, 5, 9, 2));
  cv.FillOutlined(shaft, pal::kGold, pal::kInk, 2.5);
  Shape bow = Circle({20, 30}, 15);
  // A hole winds against the outer circle, so the two cancel and the middle stays transparent. Its
  // edge is outlined as well: 5 of radius less 2.5 of ink leaves an opening of radius 2.5.
  bow.AddHole(Circle({16, 30}, 5).contours[0]);
  cv.FillOutlined(bow, pal::kGold, pal::kInk, 2.5);
  cv.Fill(Ellipse({24, 22}, 5, 3, -30), WithAlpha(pal::kWhite, 0.5f));
  return cv.Resolve();
}

Image IconPerson() {
  Canvas cv(64, 64, kSuper);
  Contour body = {{8, 58}};
  CubicTo(body, {8, 40}, {18, 34}, {32, 34});
  CubicTo(body, {46, 34}, {56, 40}, {56, 58});
  cv.FillOutlined(Polygon(body), pal::kSky, pal::kInk, 3);
  cv.FillOutlined(Circle({32, 20}, 12), pal::kSkin1, pal::kInk, 3);
  // The band covers radii 8.5 to 15.5 and the head's outline 12 to 15, so the hair replaces the
  // ink over the crown. It must come after the head.
  cv.Fill(Arc({32, 20}, 12, 200, 340, 7), pal::kHairBrown);
  cv.Fill(Ellipse({24, 44}, 5, 3, -30), WithAlpha(pal::kWhite, 0.35f));
  return cv.Resolve();
}

Image IconLetter() {
  Canvas cv(64, 64, kSuper);
  Shape paper = RoundRect(4, 14, 56, 38, 5);
  cv.FillOutlined(paper, pal::kCream, pal::kInk, 3);
  // The fold's triangle runs into the paper's bottom corners, which are rounded; without the clip
  // it would paint over the outline there.
  cv.PushClip(paper);
  cv.Fill(Polygon({{4, 52}, {32, 32}, {60, 52}}), Shade(pal::kCream, -0.1f));
  cv.PopClip();
  cv.Line({{6, 16}, {32, 36}, {58, 16}}, 3, pal::kInk);
  cv.FillOutlined(Circle({32, 35}, 7), pal::kRed, pal::kInk, 2);
  cv.Fill(Circle({30, 33}, 2.2), WithAlpha(pal::kWhite, 0.55f));
  return cv.Resolve();
}

Image IconMedal() {
  Canvas cv(64, 64, kSuper);
  // The ribbons come first. The disc's upper edge is at y 25 and their lower ends at 30 to 32, so
  // it hides where they end.
  cv.FillOutlined(Polygon({{18, 4}, {30, 4}, {38, 30}, {28, 32}}), pal::kRed, pal::kInk, 2.5);
  cv.FillOutlined(Polygon({{46, 4}, {34, 4}, {26, 30}, {36, 32}}), pal::kBlue, pal::kInk, 2.5);
  cv.FillOutlined(Circle({32, 42}, 17), pal::kGold, pal::kInk, 3);
  cv.Fill(Circle({32, 42}, 12), Shade(pal::kGold, -0.15f));
  cv.Fill(Star({32, 42}, 9, 4, 5), pal::kYellow);
  cv.Fill(Ellipse({25, 35}, 4, 2.5, -40), WithAlpha(pal::kWhite, 0.6f));
  return cv.Resolve();
}

Image IconLock() {
  Canvas cv(64, 64, kSuper);
  // The shackle's ends stop at y 28, where the body begins, and the body is drawn over their round
  // caps.
  cv.FillOutlined(Arc({32, 28}, 13, 180, 360, 6), pal::kSteel, pal::kInk, 2.5);
  cv.FillOutlined(RoundRect(12, 28, 40, 30, 6), pal::kDarkSteel, pal::kInk, 3);
  cv.Fill(RoundRect(16, 31, 32, 5, 2.5), WithAlpha(pal::kWhite, 0.3f));
  cv.Fill(Circle({32, 41}, 4.5), pal::kInk);
  cv.Fill(RoundRect(30, 42, 4, 9, 2), pal::kInk);
  return cv.Resolve();
}

// An arrow lying across a picture, head to the right.
void DrawLongArrow(Canvas& cv, Vec2 from, Vec2 to, double scale, Color fletch) {
  // d points along the arrow and n across it, and all lengths and outlines are multiples of scale.
  // The head's tip lies 20 * scale beyond `to`, so a caller must aim short: the logo's arrow, at
  // 1.6, reaches 32 pixels past its end point.
  Vec2 d = Normalized(to - from), n = Perp(d);
  Shape fl;
  // Three pairs of vanes start 14 * scale apart but are 22 * scale long, so they overlap;
  // collected in one shape, they get one outline around the union.
  for (int i = 0; i < 3; ++i) {
    Vec2 b = from + d * (i * 14 * scale);
    fl.Add(Polygon({b, b + d * (22 * scale) + n * (2 * scale), b + n * (16 * scale)}));
    fl.Add(Polygon({b, b + d * (22 * scale) - n * (2 * scale), b - n * (16 * scale)}));
  }
  cv.FillOutlined(fl, fletch, pal::kInk, 2.5 * scale);
  // The round cap has radius 4 * scale, so the shaft ends 6 * scale short of `to`, right at the
  // notch of the head drawn over it.
  cv.FillOutlined(Capsule(from, to - d * (10 * scale), 4 * scale), pal::kWood, pal::kInk,
                  2.5 * scale);
  Shape head = Polygon({to + d * (20 * scale), to - d * (14 * scale) + n * (14 * scale),
                        to - d * (6 * scale), to - d * (14 * scale) - n * (14 * scale)});
  cv.FillOutlined(head, pal::kSteel, pal::kInk, 2.5 * scale);
}

TextStyle LogoStyle(double cell, Vec2 top, double height) {
  TextStyle st;
  st.cell = cell;
  // The sizes are fractions of cell, so the lettering keeps its proportions at any size. The
  // gradient's ends share an x, which makes the colour change with height alone.
  st.stroke = cell * 1.6;
  st.rim = cell * 0.36;
  st.depth = cell * 0.65;
  st.slant = 0.12;
  st.fill = Paint::Linear(top, Hex(0xffe066), {top.x, top.y + height}, Hex(0xf07a2a));
  st.rimColor = pal::kInk;
  st.depthColor = Hex(0xa8421e);
  return st;
}

Image Logo() {
  const int w = 1024, h = 320;
  Canvas cv(w, h, kSuper);
  // Drawn before the word, so the letters lie over the shaft.
  DrawLongArrow(cv, {40, 200}, {960, 128}, 1.6, pal::kRed);
  TextStyle st = LogoStyle(28, {0, 60}, 190);
  double tw = BlockTextWidth("TWANG", st), th = BlockTextHeight(st);
  DrawBlockText(cv, "TWANG", {(w - tw) / 2, (h - th) / 2}, st);
  return cv.Resolve();
}

// Studio card: a target with an arrow in the gold.
Image CardBullseye() {
  const int s = 512;
  Canvas cv(s, s, kSuper);
  cv.FillOutlined(RoundRect(8, 8, s - 16.0, s - 16.0, 48), Hex(0x1f2a4e), pal::kInk, 4);
  Vec2 c{256, 200};
  const Color rings[] = {pal::kWhite, pal::kRed, pal::kWhite, pal::kRed, pal::kGold};
  // Largest disc first, as each one covers the middle of the last: the radii are 120, 96, 72, 48
  // and 24.
  for (int i = 0; i < 5; ++i) cv.FillOutlined(Circle(c, 120 - i * 24.0), rings[i], pal::kInk, 3);
  // The arrow is aimed 10 left of and 4 above the centre. The head adds 26 pixels, so its tip
  // lands about 13 right and 9 below, still inside the gold disc of radius 24.
  DrawLongArrow(cv, {c.x - 200, c.y - 110}, {c.x - 10, c.y - 4}, 1.3, pal::kSky);
  TextStyle st;
  st.cell = 11;
  st.stroke = 15;
  st.rim = 4;
  st.fill = pal::kWhite;
  DrawBlockTextCentred(cv, "BULLSEYE", {256, 378}, FitWidth("BULLSEYE", st, 440));
  st.cell = 7;
  st.stroke = 10;
  st.rim = 3;
  st.fill = pal::kGold;
  DrawBlockTextCentred(cv, "STUDIO", {256, 440}, st);
  return cv.Resolve();
}

// Partner card: a geometric owl.
Image CardOwl() {
  const int s = 512;
  Canvas cv(s, s, kSuper);
  cv.FillOutlined(RoundRect(8, 8, s - 16.0, s - 16.0, 48), Hex(0xf3e6c8), pal::kInk, 4);
  Shape head =
      Polygon({{146, 90}, {200, 140}, {312, 140}, {366, 90}, {360, 250}, {256, 320}, {152, 250}});
  cv.FillOutlined(head, pal::kTeal, pal::kInk, 4);
  cv.FillOutlined(Polygon({{176, 250}, {256, 300}, {336, 250}, {300, 330}, {256, 344}, {212, 330}}),
                  Shade(pal::kTeal, -0.25f), pal::kInk, 3);
  // Pupil and glint are shifted by the same amount in both eyes rather than mirrored, so the owl
  // looks one way.
  for (double x : {206.0, 306.0}) {
    cv.FillOutlined(Circle({x, 200}, 48), pal::kOrange, pal::kInk, 3);
    cv.FillOutlined(Circle({x, 200}, 40), pal::kWhite, pal::kInk, 3);
    cv.Fill(Circle({x + 6, 204}, 20), pal::kInk);
    cv.Fill(Circle({x + 12, 196}, 6), pal::kWhite);
  }
  cv.FillOutlined(Polygon({{240, 244}, {272, 244}, {256, 276}}), pal::kOrange, pal::kInk, 3);
  TextStyle st;
  st.cell = 11;
  st.stroke = 15;
  st.rim = 4;
  st.fill = pal::kOrange;
  DrawBlockTextCentred(cv, "PIXEL OWL", {256, 388}, FitWidth("PIXEL OWL", st, 440));
  st.cell = 7;
  st.stroke = 10;
  st.rim = 3;
  st.fill = pal::kTeal;
  DrawBlockTextCentred(cv, "GAMES", {256, 448}, st);
  return cv.Resolve();
}

Image Sunburst(int w, int h, Color a, Color b, Vec2 centre) {
  Canvas cv(w, h, 2);
  cv.Fill(RoundRect(0, 0, w, h, 0), Paint::Radial(centre, Shade(a, 0.25f), w * 0.7, a));
  // Sixteen rays start 22.5 degrees apart and are 11 wide, close to half light and half gap. At
  // 1.2 times the width, 1536 pixels for an advert, they pass the farthest corner, about 766 away,
  // so their outer ends stay out of the picture.
  for (int i = 0; i < 16; ++i) {
    double a0 = (i * 22.5) * kPi / 180, a1 = (i * 22.5 + 11) * kPi / 180, r = w * 1.2;
    cv.Fill(Polygon({centre, centre + Vec2{std::cos(a0) * r, std::sin(a0) * r},
                     centre + Vec2{std::cos(a1) * r, std::sin(a1) * r}}),
            WithAlpha(b, 0.35f));
  }
  return cv.Resolve();
}

TextStyle AdStyle(double cell, Color fill) {
  TextStyle st;
  st.cell = cell;
  st.stroke = cell * 1.5;
  st.rim = cell * 0.4;
  st.depth = cell * 0.5;
  st.slant = 0.08;
  st.fill = fill;
  st.rimColor = pal::kInk;
  // Derived from the fill, so a caption in another colour brings its own darker side.
  st.depthColor = Shade(fill, -0.45f);
  return st;
}

// The headline keeps out of the top corners, where the advert's close control sits whatever
// the screen's shape.
constexpr double kCornerMargin = 210;

Image OverlayText(int w, int h, const char* big, double bigCell, double bigY, const char* small,
                  double smallY, Color bigFill, Color smallFill) {
  Canvas cv(w, h, 2);
  DrawBlockTextCentred(cv, big, {w / 2.0, bigY},
                       FitWidth(big, AdStyle(bigCell, bigFill), w - 2 * kCornerMargin));
  DrawBlockTextCentred(cv, small, {w / 2.0, smallY},
                       FitWidth(small, AdStyle(bigCell * 0.45, smallFill), w - 80));
  return cv.Resolve();
}

Image AdBows(bool ru) {
  const int w = 1280, h = 720;
  Image img = Sunburst(w, h, Hex(0x3b2370), pal::kPurple, {640, 420});
  const int ids[] = {9, 12, 11};
  for (int i = 0; i < 3; ++i) {
    BowImages b = DrawBowSet(ids[i]);
    double x = 400 + i * 230, y = 200;
    // Scaling and turning happen about the picture's top left corner, and the move comes last, so
    // that corner lands on (x, y) at each of the angles -8, 0 and 8. Moving first would scale and
    // turn the position too.
    img.Draw(b.bow, Xform::Scale(1.3, 1.3)
                        .Then(Xform::RotateAbout({0, 0}, -8 + 8.0 * i))
                        .Then(Xform::Translate(x, y)));
    img.Draw(b.st, Xform::Scale(1.3, 1.3).Then(Xform::Translate(x + 110, y + 80)));
  }
  img.Draw(OverlayText(w, h, ru ? "ЛУКИ TWANG PRO" : "TWANG PRO BOWS", 16, 110,
                       ru ? "ИЩИ В МАГАЗИНЕ!" : "GET YOURS IN THE SHOP!", 640, pal::kGold,
                       pal::kWhite),
           Xform{});
  return img;
}

Image AdAvatars(bool ru) {
  const int w = 1280, h = 720;
  Image img = Sunburst(w, h, Hex(0xe0702a), pal::kYellow, {640, 400});
  // ids and bowIds pair up by index, and the index also sets the place: x is 105, 340, 575, 810
  // and 1045. The drawing order below changes who overlaps whom, not who stands where.
  const int ids[] = {7, 24, 1, 13, 38};
  const int bowIds[] = {7, 9, 1, 12, 5};
  for (int i : {0, 4, 1, 3, 2}) {  // the middle one in front
    AvatarImages a = DrawAvatar(AvatarLook(ids[i]));
    BowImages b = DrawBowSet(bowIds[i]);
    DrawStandingArcher(img, {575 + (i - 2) * 235.0, 392}, 0.95, a, &b);
  }
  img.Draw(OverlayText(w, h, ru ? "НОВЫЕ АВАТАРЫ!" : "NEW AVATARS!", 17, 110,
                       ru ? "48 ОБЛИКОВ НА ВЫБОР" : "48 LOOKS TO PICK", 650, pal::kWhite,
                       pal::kYellow),
           Xform{});
  return img;
}

Image AdDuel(bool ru) {
  const int w = 1280, h = 720;
  Image img = Sunburst(w, h, Hex(0x1f6e8a), pal::kSky, {640, 400});
  // The target and arrows need a Canvas, while the background is already a finished Image, so they
  // are painted on a transparent layer and laid over it.
  Canvas cv(w, h, 2);
  Vec2 c{640, 400};
  const Color rings[] = {pal::kWhite, pal::kRed, pal::kWhite, pal::kRed, pal::kGold};
  for (int i = 0; i < 5; ++i) cv.FillOutlined(Circle(c, 170 - i * 34.0), rings[i], pal::kInk, 4);
  // Both arrows stop short of the centre because their heads reach 44 pixels further: the tips
  // land near (648, 402) and (629, 407), inside the gold disc of radius 34.
  DrawLongArrow(cv, {200, 150}, {610, 380}, 2.2, pal::kRed);
  DrawLongArrow(cv, {1080, 160}, {668, 386}, 2.2, pal::kSky);
  img.Draw(cv.Resolve(), Xform{});
  Image coin = CoinPicture(128);
  img.Draw(coin, Xform::Translate(170, 470));
  img.Draw(coin, Xform::Translate(980, 500));
  img.Draw(OverlayText(w, h, ru ? "ДУЭЛЬ ПО СЕТИ" : "DUEL ONLINE", 18, 110,
                       ru ? "ВЫИГРЫВАЙ МОНЕТЫ!" : "WIN COINS - PLAY NOW!", 655, pal::kYellow,
                       pal::kWhite),
           Xform{});
  return img;
}

Image AgeBadge() {
  const int s = 256;
  Canvas cv(s, s, kSuper);
  cv.FillOutlined(Circle({128, 128}, 118), pal::kRed, pal::kInk, 4);
  cv.FillOutlined(Circle({128, 128}, 96), pal::kWhite, pal::kInk, 2.5);
  cv.Fill(Circle({128, 128}, 86), pal::kRed);
  TextStyle st;
  st.cell = 12;
  st.stroke = 17;
  st.rim = 3;
  st.fill = pal::kWhite;
  DrawBlockTextCentred(cv, "18+", {128, 130}, st);
  return cv.Resolve();
}

}  // namespace

// The pictures are drawn anew on each call. A part outside the known range gives an empty list, so
// nothing is written for it.
std::vector<NamedPicture> InterfacePictures(int part) {
  switch (part) {
    case 0:
      return {{"ui/button", Button(false)},
              {"ui/button_pressed", Button(true)},
              {"ui/panel", Panel()},
              {"ui/input", Input()},
              {"ui/toggle_on", Toggle(true)},
              {"ui/toggle_off", Toggle(false)},
              {"ui/icon_coin", CoinPicture(64)},
              {"ui/icon_back", IconBack()},
              {"ui/icon_chat", IconChat()},
              {"ui/icon_trophy", IconTrophy()},
              {"ui/icon_shop", IconShop()},
              {"ui/age18", AgeBadge()},
              {"ui/button_plain", Button(false, pal::kWhite, Shade(pal::kWhite, -0.32f))},
              {"ui/icon_key", IconKey()},
              {"ui/icon_person", IconPerson()},
              {"ui/icon_letter", IconLetter()},
              {"ui/icon_medal", IconMedal()},
              {"ui/icon_lock", IconLock()}};
    case 1:
      return {{"ui/logo", Logo()}, {"ui/logo_c1", CardBullseye()}, {"ui/logo_c2", CardOwl()}};
    default:
      break;
  }
  // The adverts: kAdCount in English, then the same in Russian.
  const int ad = part - 2;
  // With three adverts, parts 2 to 7 give ad 0 to 5. The file number keeps counting through both
  // languages while the remainder picks the picture: part 6 is ad 4, the Russian AdAvatars, saved
  // as ui/ad_4.
  if (ad < 0 || ad >= 2 * kAdCount) return {};
  const bool ru = ad >= kAdCount;
  const std::string path = "ui/ad_" + std::to_string(ad);
  switch (ad % kAdCount) {
    case 0:
      return {{path, AdBows(ru)}};
    case 1:
      return {{path, AdAvatars(ru)}};
    case 2:
      return {{path, AdDuel(ru)}};
    default:
      return {};
  }
}

void WriteInterface(OutputTree& out, int part) {
  using Json = nlohmann::ordered_json;
  // Nine-slice insets: the corners keep their size, the edges and the middle stretch.
  struct Sliced {
    const char* path;
    Slice slice;
  };
  // Paths must match InterfacePictures exactly, or the picture loses its insets. An inset has to
  // clear the corner's curve: the panel's outer curve ends at 4 + 34 = 38 and its inner one at 16
  // + 24 = 40, both within 44. A new radius there needs a new inset here.
  const Sliced kSliced[] = {{"ui/button", {28, 24, 28, 32}},
                            {"ui/button_pressed", {28, 24, 28, 32}},
                            {"ui/button_plain", {28, 24, 28, 32}},
                            {"ui/panel", {44, 44, 44, 44}},
                            {"ui/input", {20, 20, 20, 20}}};
  Json ui = Json::object();
  ui["coordinates"] = "slice insets in pixels from each edge; the corners stay, edges stretch";
  for (const NamedPicture& p : InterfacePictures(part)) {
    out.WritePng(p.path + ".png", p.image);
    Json j = {{"file", p.path + ".png"}, {"width", p.image.width}, {"height", p.image.height}};
    for (const Sliced& s : kSliced) {
      if (p.path == s.path) {
        j["slice"] = {{"left", s.slice.left},
                      {"top", s.slice.top},
                      {"right", s.slice.right},
                      {"bottom", s.slice.bottom}};
      }
    }
    // Drops the leading "ui/", so the key is "button" while "file" keeps the full path. It relies
    // on each path starting with those three characters.
    ui[p.path.substr(3)] = j;
  }
  // One part alone writes the description, so parts running at once never compete for the file. A
  // nine-slice picture must therefore belong to part 0, as the entries built for other parts are
  // dropped.
  if (part == 0) out.WriteText("ui/ui.json", ui.dump(2) + "\n");
}

}  // namespace twang::art
