// Small scripts that serve the ragdolls and the effects of the duel scene: trigger zones that
// bounce falling parts back, collision sounds of solid scenery, objects that follow another
// object, and effects that remove themselves. Each lives with its object.
#pragma once

#include <vector>

#include "platform/audio.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace twang {

// A trigger zone: a part that enters gets its horizontal speed turned back, a torso by up to
// five times.
class Trigger2dGame : public Script {
 public:
  float factor = 1;
  void OnTriggerEnter(SceneObject& other) override;
};

// A collision sound for a solid object; it rests two seconds after each sound.
class OnEnterColliderPlane : public Script {
 public:
  AudioSource* au = nullptr;
  std::vector<Sound> ua;
  bool use = false;

  void Start() override;
  void OnCollisionEnter(SceneObject& other) override;

 private:
  Sequence ArmAfter(float seconds);
};

// Places its object at the target's position plus an offset every physics step.
class FreezePos : public Script {
 public:
  SceneObject* target = nullptr;
  Vec3 offset;
  void FixedUpdate() override;
};

// Removes its object deadTime seconds after it starts.
class autoDestroy : public Script {
 public:
  float deadTime = 2;
  void Start() override;
};

}  // namespace twang
