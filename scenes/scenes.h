// The one table of the game's scenes: each name (platform/scene_names.h) with the builder that
// sets it up. The table lives for the program; RegisterScenes hands it to a loader.
#pragma once

#include <span>
#include <string_view>

#include "platform/scene_loader.h"
#include "platform/scene_names.h"

namespace twang {

// The scene the program starts in when no --scene is given.
inline constexpr const char* kFirstScene = kSceneStart;

struct SceneEntry {
  const char* name;
  void (*build)(Scene&);
};

// Every scene of the game, in no particular order. The developer previews of the services'
// screens (scenes/screens_preview.h) come on top in builds with developer controls.
std::span<const SceneEntry> SceneTable();

// The table's entry for a name; nullptr for a name no scene has.
const SceneEntry* FindScene(std::string_view name);

void RegisterScenes(SceneLoader& loader);

}  // namespace twang
