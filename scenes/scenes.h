// Every scene of the game, registered by name with the builder that sets it up.
#pragma once

#include "platform/scene_loader.h"

namespace twang {

// The scene the program starts in when no --scene is given.
inline constexpr const char* kFirstScene = "start";

void RegisterScenes(SceneLoader& loader);

// Individual builders.
void BuildMenuScene(Scene& scene);
void BuildGameScene(Scene& scene);

}  // namespace twang
