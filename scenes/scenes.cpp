#include "scenes/scenes.h"

#include "scenes/menu_scenes.h"
#include "scenes/web_scenes.h"

namespace twang {

void RegisterScenes(SceneLoader& loader) {
  RegisterMenuScenes(loader);
  loader.Register("game", BuildGameScene);
  RegisterWebScenes(loader);
}

}  // namespace twang
