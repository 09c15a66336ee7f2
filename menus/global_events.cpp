/*
 * Button handlers that each load one fixed test scene and keep no state.
 */
#include "menus/global_events.h"

#include "platform/runtime.h"
#include "platform/scene_names.h"

namespace twang {

void GlobalEvents::scene2() {
  Rt().Scenes().LoadScene(kSceneTest2);
}

void GlobalEvents::scene3() {
  Rt().Scenes().LoadScene(kSceneTest3);
}

}  // namespace twang
