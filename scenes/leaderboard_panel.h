// The main menu's leaderboard: a small loader card that carries GetTLwww while the top list is
// on its way, and the leaderboard panel "PanelTL" it fills and opens. Both belong to the menu
// scene that builds them.
#pragma once

#include "platform/scene.h"

namespace twang {

// Builds the loader (hidden, named "LoaderTL", carrying GetTLwww) and the panel "PanelTL"
// (hidden) under canvas; adds a "TextWinner" label for the player's position when the scene
// has none yet. Returns the loader object.
SceneObject& BuildLeaderboardPanel(Scene& scene, SceneObject& canvas);

// What the menu's leaderboard button does: brings the loader and the panel in front of the
// menu's other controls, shows the loader and asks for the top list.
void OpenLeaderboard(SceneObject& loader);

}  // namespace twang
