// The opponent's kill claims, judged by what this device saw. The other device decides its own
// arrows' hits and says so with a kill message; here that message is taken only when one of
// player 2's arrows, launched this round from a shot message and flying the same closed-form
// path both devices compute, passes the claimed point, and the point lies on player 1's head
// or body. The controller keeps one witness for its round (one load of the duel scene).
#pragma once

#include <string>
#include <vector>

#include "platform/math.h"

namespace twang {

class Body;

namespace duel {

// How far apart the two devices' views of one honest hit may lie, in scene units: the claimed
// point from the arrow's path and from the part's outline. The numbers on the wire carry 7
// significant digits and the line cast meets a part between two steps, so honest hits land
// within a few hundredths; the rest is room for an opponent still walking to its place.
inline constexpr float kClaimTolerance = 0.3f;
// A claim arrives after this device's arrow passed the point by the sender's half round trip
// and the message's own delay (longer while a lossy link resends), or before it when the shot
// message came late: game seconds either way.
inline constexpr double kClaimBehindSeconds = 5;
inline constexpr double kClaimAheadSeconds = 3;

struct ShotSeen {
  Vec2 start;      // launch point, this device's view
  float force = 0;
  float alfa = 0;  // launch angle, degrees from +x
  double launchedAt = 0;  // game clock at the launch
};

class KillWitness {
 public:
  void AddShot(const ShotSeen& shot) { shots_.push_back(shot); }
  const std::vector<ShotSeen>& Shots() const { return shots_; }
  // True when an arrow seen here passes within kClaimTolerance of point (this device's view)
  // at a moment from kClaimBehindSeconds before now to kClaimAheadSeconds after it.
  bool ArrowPasses(Vec2 point, double now) const;

 private:
  std::vector<ShotSeen> shots_;
};

// The distance from a world point to the nearest of a body's shapes (0 inside one).
float DistanceToBody(const Body& body, Vec2 world);

}  // namespace duel
}  // namespace twang
