// Move: the flight of one arrow. Disabled while the arrow is nocked; once the shooter enables it
// the arrow follows the closed-form throw every physics step, casts the segment it covered for
// hits, and stops for good on the first body part or piece of scenery. It lives with its arrow.
#pragma once

#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/scene.h"

namespace twang {

class Move : public Script {
 public:
  int IDPlayer = 1;  // 1 flies to the right, 2 to the left
  LayerMask mask1;   // what player 1's arrows hit: player 2's parts
  LayerMask mask2;   // what player 2's arrows hit: player 1's parts
  LayerMask mask3;   // scenery that stops any arrow
  float Force0 = 10;
  float alfa = 45;
  Vec2 posStart;
  float dtime = 0;
  bool stop = false;
  Vec2 baseVector{0, 1};
  Vec2 posLast;
  Vec2 post;
  float angle = 0;
  std::vector<Sound> va;  // flight sounds
  std::vector<Sound> pa;  // impact sounds
  AudioSource* au = nullptr;

  // The launch: runs once, when the script first lives after being enabled.
  void Start() override;
  void FixedUpdate() override;
  void StopMove();

  // An arrow this far out, moving outward, can meet nothing any more: it keeps flying in
  // principle but is no longer computed.
  static constexpr float kOutOfReachX = 16.0f;
  bool Parked() const { return parked_; }

 private:
  void Hit(const RayHit& hit, Vec2 to);
  void Orient();

  bool parked_ = false;
};

}  // namespace twang
