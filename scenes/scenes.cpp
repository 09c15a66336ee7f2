#include "scenes/scenes.h"

namespace twang {

void RegisterScenes(SceneLoader& loader) {
  loader.Register("menu", BuildMenuScene);
  loader.Register("game", BuildGameScene);
}

}  // namespace twang
