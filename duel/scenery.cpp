/*
 * Scatters clouds at start, drifts them right until they pass kRemoveX, and turns spinning objects
 * by a fixed step.
 */
#include "duel/scenery.h"

#include "platform/runtime.h"

namespace twang {

void GenCloud::Start() {
  if (cloud.empty()) return;
  Runtime& rt = Rt();
  for (int i = 0; i < 5; ++i) {
    const Prefab& pick =
        cloud[static_cast<size_t>(rt.RandomInt(0, static_cast<int>(cloud.size()) - 1))];
    // b / 100 gives heights 2 to 4; c / 10 truncates toward zero and gives x from -11 to 10, so
    // clouds start short of kRemoveX.
    const int b = rt.RandomInt(227, 494);
    const int c = rt.RandomInt(-110, 109);
    // Integer divisions on purpose: clouds stand at whole units.
    Object().GetScene().Instantiate(
        pick, {static_cast<float>(c / 10), static_cast<float>(b / 100), 0}, 0);
  }
}

void MoveCloud::FixedUpdate() {
  Object().Translate({Rt().Clock().FixedDeltaTime() * 0.5f, 0});
  if (Object().Position().x > kRemoveX) Object().GetScene().Destroy(Object());
}

void rotateloads::FixedUpdate() {
  Object().Rotate(speed);
}

}  // namespace twang
