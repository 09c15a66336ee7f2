/*
 * Moves the string arm along in each physics step, and in each frame turns it by the line from its
 * base point and redraws the string.
 */
#include "duel/bow_rig.h"

namespace twang {

void Bow_arm1::FixedUpdate() {
  if (arm1) arm1->SetPosition(Object().Position());
}

void Bow_arm1::Update() {
  if (!arm1 || !pointBaseArm1) return;
  pos3 = (Object().Position().XY() - pointBaseArm1->Position().XY()).Normalized();
  angle = UnsignedAngle(baseVector, pos3);
  if (IDPlayer == 1) {
    arm1->SetRotation(angle);
  } else if (IDPlayer == 2) {
    // Player 2 is mirrored: 60 degrees becomes 300.
    arm1->SetRotation(WrapDegrees360(-angle));
  }
}

void liner::Start() {
  lr = Object().Get<Polyline>();
}

void liner::Update() {
  if (!lr || !arm || !point1 || !point2) return;
  const Vec2 hand = arm->Position().XY();
  lr->points.assign({point1->Position().XY(), hand, point2->Position().XY(), hand});
}

}  // namespace twang
