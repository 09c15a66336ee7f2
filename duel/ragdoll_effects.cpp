/*
 * Reacts to parts that enter a zone or strike scenery, and keeps objects following a target or
 * expiring. The collision sound is gated by use, which ArmAfter sets again after a pause.
 */
#include "duel/ragdoll_effects.h"

#include "platform/physics.h"
#include "platform/runtime.h"

namespace twang {

void Trigger2dGame::OnTriggerEnter(SceneObject& other) {
  Body* body = other.Get<Body>();
  if (!body) return;
  factor = static_cast<float>(Rt().RandomInt(1, 5));
  const Vec2 v = body->Velocity();
  // With factor 3, a torso moving at (2, -1) leaves at (-6, -1); another part leaves at (-2, -1).
  if (other.Name() == "body") {
    body->SetVelocity({-v.x * factor, v.y});
  } else {
    body->SetVelocity({-v.x, v.y});
  }
}

void OnEnterColliderPlane::Start() {
  au = Object().Get<AudioSource>();
  StartSequence(ArmAfter(1));
}

void OnEnterColliderPlane::OnCollisionEnter(SceneObject& other) {
  if (other.Name() == "head" || !au || !use) return;
  // Cleared before the wait starts, so contacts during the next two seconds stay silent.
  use = false;
  if (!ua.empty())
    au->PlayOneShot(ua[static_cast<size_t>(Rt().RandomInt(0, static_cast<int>(ua.size()) - 1))]);
  StartSequence(ArmAfter(2));
}

Sequence OnEnterColliderPlane::ArmAfter(float seconds) {
  co_await Seconds(seconds);
  use = true;
}

void FreezePos::FixedUpdate() {
  if (target) Object().SetPosition(target->Position() + offset);
}

void autoDestroy::Start() {
  Object().GetScene().Destroy(Object(), deadTime);
}

}  // namespace twang
