// The duel's shot geometry as plain functions: the closed-form flight of an arrow, and how a
// drag on the screen becomes a bow-arm angle and a strength. Move, the controller, the tests
// and the autopilot all use these, so there is one formula of each.
#pragma once

#include <optional>

#include "platform/math.h"

namespace twang::duel {

// Flight clock seconds per game second: arrows fly 1.5 times faster than game time.
inline constexpr float kFlightClockRate = 1.5f;
// Half the pull of gravity in the flight formula, scene units per flight second squared.
inline constexpr float kHalfGravity = 4.9f;
// The drag length in pixels that gives full strength; strength is drag / 10.
inline constexpr float kMaxDrag = 160.0f;
// Arm angles the drag can give (the aim angle is the arm angle minus 90).
inline constexpr float kMinArmAngle = 20.0f;
inline constexpr float kMaxArmAngle = 180.0f;
// Positions of the string point and the nocked arrow on the bow arm's axis at rest.
inline constexpr float kStringRest = -0.3f;
inline constexpr float kArrowRest = 0.554f;

// Where an arrow launched from start with strength force at angle alfaDeg (counter-clockwise
// from +x) is after t seconds of flight clock.
inline Vec2 FlightPosition(Vec2 start, float force, float alfaDeg, float t) {
  const float a = alfaDeg * kDegToRad;
  return {start.x + t * force * std::cos(a),
          start.y + force * t * std::sin(a) - kHalfGravity * t * t};
}

// The shortest distance from point to the segment from a to b.
inline float DistanceToSegment(Vec2 point, Vec2 a, Vec2 b) {
  const Vec2 ab = b - a;
  const float len2 = ab.x * ab.x + ab.y * ab.y;
  float t = len2 > 0 ? ((point.x - a.x) * ab.x + (point.y - a.y) * ab.y) / len2 : 0;
  t = std::clamp(t, 0.0f, 1.0f);
  return (point - (a + ab * t)).Length();
}

// The first flight-clock time, up to tMax, at which an arrow launched from start with strength
// force at angle alfaDeg passes within tolerance of point; none when it never does there. The
// path is walked in chords far shorter than a physics step's, each measured as a segment, so a
// point the arrow's own line cast would meet is found.
inline std::optional<float> FirstPassNear(Vec2 start, float force, float alfaDeg, Vec2 point,
                                          float tolerance, float tMax) {
  constexpr float kChord = 0.005f;
  Vec2 from = start;
  for (float t = kChord; t - kChord < tMax; t += kChord) {
    const Vec2 to = FlightPosition(start, force, alfaDeg, std::min(t, tMax));
    if (DistanceToSegment(point, from, to) <= tolerance) return t - kChord;
    from = to;
  }
  return std::nullopt;
}

// Player 1's aim from a drag: the pointer moved from press to now (screen pixels).
struct DragAim {
  float sizeVector = 0;   // drag length, clamped to 0..160
  Vec2 direction;         // normalized drag direction
  float armAngle = 0;     // unsigned angle from (0, 1), clamped to 20..180
  bool turnsArm = false;  // only a drag away from the opponent (x < 0) turns the arm
};

inline DragAim AimFromDrag(Vec2 press, Vec2 now) {
  DragAim d;
  const Vec2 r = now - press;
  d.sizeVector = std::clamp(r.Length(), 0.0f, kMaxDrag);
  d.direction = r.Normalized();
  d.armAngle = std::clamp(UnsignedAngle({0, 1}, d.direction), kMinArmAngle, kMaxArmAngle);
  d.turnsArm = d.direction.x < 0;
  return d;
}

// Local x on the bow arm of the string point and of the nocked arrow for a drag length.
inline float StringOffset(float sizeVector) {
  return sizeVector / -400.0f + kStringRest;
}
inline float ArrowOffset(float sizeVector) {
  return sizeVector / -400.0f + kArrowRest;
}

// Launch angles (degrees, from +x toward the target) that carry an arrow of this strength from
// start through target, measured toward the target's side (mirror them for a shot to the left);
// none when the target is out of reach.
struct Solution {
  float low = 0;
  float high = 0;
};
inline std::optional<Solution> SolveLaunch(Vec2 start, Vec2 target, float force) {
  const float dx = std::fabs(target.x - start.x);
  const float dy = target.y - start.y;
  if (dx < 1e-4f || force <= 0) return std::nullopt;
  // y = dx tan a - g dx^2 / (2 F^2 cos^2 a), with g = 2 * 4.9; solve for tan a.
  const float g = 2 * kHalfGravity;
  const float f2 = force * force;
  const float disc = f2 * f2 - g * (g * dx * dx + 2 * dy * f2);
  if (disc < 0) return std::nullopt;
  const float root = std::sqrt(disc);
  Solution s;
  s.low = std::atan((f2 - root) / (g * dx)) * kRadToDeg;
  s.high = std::atan((f2 + root) / (g * dx)) * kRadToDeg;
  return s;
}

}  // namespace twang::duel
