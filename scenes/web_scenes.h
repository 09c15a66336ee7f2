// The web screens' scenes: the start-up gate ("start", "CheckVersion", "EC") and the global
// chat ("chat"): their builders (their names and the table: scenes/scenes.h).
#pragma once

#include "platform/scene_loader.h"

namespace twang {

void BuildStartScene(Scene& scene);
void BuildCheckVersionScene(Scene& scene);
void BuildECScene(Scene& scene);
void BuildChatScene(Scene& scene);

}  // namespace twang
