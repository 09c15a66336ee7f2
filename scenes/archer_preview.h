// The standing archer of the menus: an avatar item whose children follow the item layout
// (child 0 the body picture; children 1..7 joints holding head, legs and arms).
#pragma once

#include <string>

#include "platform/math.h"
#include "platform/scene.h"

namespace twang::kit {

// Builds the archer under parent at pos; the caller adds the SetSkinScript to the result.
SceneObject& ArcherPreview(Scene& scene, SceneObject* parent, const std::string& name, Vec3 pos,
                           float scale, int baseOrder);

}  // namespace twang::kit
