// The two scripts that draw an archer's draw: Bow_arm1 carries the string arm along with the
// hand on the string, and liner draws the bowstring from tip to hand to tip. Both live with
// their rig for one round.
#pragma once

#include "platform/math.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace twang {

class Bow_arm1 : public Script {
 public:
  int IDPlayer = 1;
  SceneObject* arm1 = nullptr;           // the string arm it moves
  SceneObject* pointBaseArm1 = nullptr;  // the point the arm is aimed from
  Vec2 baseVector{0, -1};
  Vec2 pos3;
  float angle = 0;

  void FixedUpdate() override;
  void Update() override;
};

class liner : public Script {
 public:
  SceneObject* arm = nullptr;     // the hand on the string
  SceneObject* point1 = nullptr;  // one tip of the bow
  SceneObject* point2 = nullptr;  // the other tip
  Polyline* lr = nullptr;

  void Start() override;
  void Update() override;
};

}  // namespace twang
