#include "scenes/scenes.h"

#include "scenes/menu_scenes.h"

namespace twang {

void RegisterScenes(SceneLoader& loader) {
  RegisterMenuScenes(loader);
  loader.Register("game", BuildGameScene);
}

}  // namespace twang
