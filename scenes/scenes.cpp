/*
 * Ties scene names to their builder functions in one constant table. Lookup and registration both
 * walk that table, so a scene added there reaches both without further changes.
 */
#include "scenes/scenes.h"

#include <array>

#include "scenes/game_scene.h"
#include "scenes/menu_scenes.h"
#include "scenes/screens_preview.h"
#include "scenes/menu_widgets.h"
#include "scenes/web_scenes.h"

namespace twang {

namespace {

constexpr std::array kScenes = {
    SceneEntry{kSceneStart, BuildStartScene},
    SceneEntry{kSceneCheckVersion, BuildCheckVersionScene},
    SceneEntry{kSceneEC, BuildECScene},
    SceneEntry{kSceneMenu, BuildMenuScene},
    SceneEntry{kSceneMenu2, BuildMenu2Scene},
    SceneEntry{kSceneGame, BuildGameScene},
    SceneEntry{kSceneChat, BuildChatScene},
    SceneEntry{kSceneTestCloud, BuildTestCloudScene},
    SceneEntry{kSceneTest2, BuildTest2Scene},
    SceneEntry{kSceneTest3, BuildTest3Scene},
};

}  // namespace

std::span<const SceneEntry> SceneTable() { return kScenes; }

// Compares the text of the names, not their pointers; the returned pointer goes into the constant
// table and stays valid.
const SceneEntry* FindScene(std::string_view name) {
  for (const SceneEntry& e : kScenes)
    if (name == e.name) return &e;
  return nullptr;
}

void RegisterScenes(SceneLoader& loader) {
  for (const SceneEntry& e : kScenes) loader.Register(e.name, e.build);
  // The previews go straight to the loader, so FindScene does not know their names.
  if (kit::kDevControls) RegisterScreensPreviews(loader);
}

}  // namespace twang
