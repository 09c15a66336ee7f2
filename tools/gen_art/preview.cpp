/*
 * Composes an archer from separate part pictures. The pose table gives the parts back to front;
 * for each, a transform pins one point of the part to a point of the body picture, turns it there,
 * then scales and moves it into dst. With a bow, the string is blended in just before the string
 * hand, so that hand covers it.
 */
#include "tools/gen_art/preview.h"

#include <algorithm>
#include <cmath>

#include "tools/gen_art/bows.h"
#include "tools/gen_art/palette.h"
#include "tools/gen_art/rig.h"

namespace twang::art {

namespace {

// A thin anti-aliased line straight onto an image (the bowstring).
void DrawLine(Image& dst, Vec2 a, Vec2 b, double width, Color c) {
  int x0 = std::max(0, int(std::floor(std::min(a.x, b.x) - width)));
  int x1 = std::min(dst.width - 1, int(std::ceil(std::max(a.x, b.x) + width)));
  int y0 = std::max(0, int(std::floor(std::min(a.y, b.y) - width)));
  int y1 = std::min(dst.height - 1, int(std::ceil(std::max(a.y, b.y) + width)));
  Vec2 d = b - a;
  double len2 = d.x * d.x + d.y * d.y;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      Vec2 p{x + 0.5, y + 0.5};
      // t is the nearest point along the segment, clamped so that the ends come out round. Equal
      // endpoints would divide by zero, so t stays 0 and a dot results.
      double t =
          len2 > 0 ? std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / len2, 0.0, 1.0) : 0;
      double dist = Length(p - (a + d * t));
      // Coverage fades across one pixel centred on the edge: for width 2 it is 1 up to distance
      // 0.5 and 0 from 1.5 on.
      double cover = std::clamp(width / 2 + 0.5 - dist, 0.0, 1.0);
      if (cover > 0) dst.FillRect(x, y, 1, 1, WithAlpha(c, float(cover) * c.a));
    }
  }
}

}  // namespace

void DrawStandingArcher(Image& dst, Vec2 at, double scale, const AvatarImages& av,
                        const BowImages* bow) {
  // Maps body-picture pixels to dst pixels.
  Xform toDst = Xform::Translate(-rig::kBodyPivot.x, -rig::kBodyPivot.y)
                    .Then(Xform::Scale(scale, scale))
                    .Then(Xform::Translate(at.x, at.y));
  // Puts a part with its point `pivot` on body point `where`, turned ccw degrees as the game
  // turns objects (counter-clockwise on screen).
  auto place = [&](const Image& img, Vec2 pivot, Vec2 where, double ccw) {
    // The pivot moves to the origin first so that the turn leaves it fixed. For "arm", 90 degrees
    // swings the hand from 122 below the shoulder joint to 122 right of it, which is kBowHand.
    Xform m = Xform::Translate(-pivot.x, -pivot.y)
                  .Then(Xform::Rotate(-ccw))
                  .Then(Xform::Translate(where.x, where.y))
                  .Then(toDst);
    dst.Draw(img, m);
  };
  // A null result makes the pose loop skip the part, as it does for bow parts when bow is null.
  auto picture = [&](const std::string& name) -> const Image* {
    if (name == "body") return &av.body;
    if (name == "head") return &av.head;
    if (name == "arm") return &av.arm;
    if (name == "arm1") return &av.arm1;
    if (name == "leg1") return &av.leg1;
    if (name == "leg2") return &av.leg2;
    if (!bow) return nullptr;
    if (name == "bow") return &bow->bow;
    if (name == "st") return &bow->st;
    if (name == "kolchan") return &bow->kolchan;
    return nullptr;
  };
  for (const rig::Placement& p : rig::StandingPose()) {
    if (p.part == "arm1" && bow) {
      // The string runs from each tip to the string hand, under the hand.
      auto bowToBody = [&](Vec2 q) { return q - rig::kBowGrip + rig::kBowHand; };
      Vec2 hand = toDst.Apply(rig::kStringHand), t1 = toDst.Apply(bowToBody(bow->tipTop)),
           t2 = toDst.Apply(bowToBody(bow->tipBottom));
      DrawLine(dst, t1, hand, std::max(1.0, 2.0 * scale), Hex(0xf4f0e0));
      DrawLine(dst, t2, hand, std::max(1.0, 2.0 * scale), Hex(0xf4f0e0));
    }
    if (const Image* img = picture(p.part)) place(*img, p.at, p.onBody, p.rotation);
  }
}

}  // namespace twang::art
