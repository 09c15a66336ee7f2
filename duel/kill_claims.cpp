/*
 * Two separate read-only tests on a claimed point. ArrowPasses runs each recorded launch through
 * the closed-form path and checks when it comes near the point. DistanceToBody brings the point
 * into each shape's own frame and keeps the smallest distance.
 */
#include "duel/kill_claims.h"

#include <limits>

#include "duel/ballistics.h"
#include "platform/physics.h"

namespace twang::duel {

bool KillWitness::ArrowPasses(Vec2 point, double now) const {
  for (const ShotSeen& shot : shots_) {
    // With a launch at 10 and now at 12, the accepted passes lie from -3 to 5 game seconds after
    // launch, each scaled by kFlightClockRate.
    const double flown = (now - shot.launchedAt) * kFlightClockRate;
    const double latest = flown + kClaimAheadSeconds * kFlightClockRate;
    if (latest <= 0) continue;
    auto when = FirstPassNear(shot.start, shot.force, shot.alfa, point, kClaimTolerance,
                              static_cast<float>(latest));
    if (when && *when >= flown - kClaimBehindSeconds * kFlightClockRate) return true;
  }
  return false;
}

namespace {

// Distance from a point in a shape's own frame (centred, unrotated) to the shape.
float DistanceToShape(const ShapeDef& shape, Vec2 p) {
  switch (shape.kind) {
    case ShapeDef::Kind::Circle:
      return std::max(0.0f, p.Length() - shape.radius);
    case ShapeDef::Kind::Capsule: {
      // Round ends on the longer side: the shorter side is their diameter.
      const bool upright = shape.size.y >= shape.size.x;
      const float r = (upright ? shape.size.x : shape.size.y) / 2;
      // Half the length of the core segment: a 2 by 6 capsule has r 1 and half 2.
      const float half = std::max(0.0f, (upright ? shape.size.y : shape.size.x) / 2 - r);
      const Vec2 axis = upright ? Vec2{0, half} : Vec2{half, 0};
      return std::max(0.0f, DistanceToSegment(p, -axis, axis) - r);
    }
    case ShapeDef::Kind::Box: {
      const float dx = std::max(0.0f, std::fabs(p.x) - shape.size.x / 2);
      const float dy = std::max(0.0f, std::fabs(p.y) - shape.size.y / 2);
      return Vec2{dx, dy}.Length();
    }
  }
  return std::numeric_limits<float>::max();
}

}  // namespace

float DistanceToBody(const Body& body, Vec2 world) {
  const Vec2 local = body.Object().InverseTransformPoint(world);
  float best = std::numeric_limits<float>::max();
  for (const ShapeDef& shape : body.Shapes()) {
    // The offset comes off first because the shape turns about its own centre.
    const Vec2 p = Rotate(local - shape.offset, -shape.angle);
    best = std::min(best, DistanceToShape(shape, p));
  }
  return best;
}

}  // namespace twang::duel
