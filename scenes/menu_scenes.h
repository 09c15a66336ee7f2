// The builders of the menus' scenes: the main menu, the shop and the test screens (their
// names and the table: scenes/scenes.h).
#pragma once

#include "platform/scene_loader.h"

namespace twang {

void BuildMenuScene(Scene& scene);
void BuildMenu2Scene(Scene& scene);
void BuildTestCloudScene(Scene& scene);
void BuildTest2Scene(Scene& scene);
void BuildTest3Scene(Scene& scene);

}  // namespace twang
