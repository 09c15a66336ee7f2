// Background scenery of the duel: a cloud spawner that scatters clouds when the scene starts,
// the drift that carries each cloud off to the right and removes it, and a spinner.
#pragma once

#include <vector>

#include "platform/scene.h"

namespace twang {

class GenCloud : public Script {
 public:
  std::vector<Prefab> cloud;  // each template should carry MoveCloud
  void Start() override;
};

class MoveCloud : public Script {
 public:
  // Clouds past this x have left the view for good.
  static constexpr float kRemoveX = 11.0f;
  void FixedUpdate() override;
};

class rotateloads : public Script {
 public:
  float speed = 10;  // degrees per physics step, counter-clockwise
  void FixedUpdate() override;
};

}  // namespace twang
