// Per-frame work the drawing relies on that must also happen headless: trails follow their
// objects in game time.
#pragma once

#include "platform/scene.h"

namespace twang {

// Moves below this many scene units add no trail point.
inline constexpr float kTrailMinStep = 0.02f;

// Drops trail points older than their trail's time and adds the object's position when it has
// moved (and the trail is emitting). Called once a frame.
void UpdateTrails(Scene& scene, double gameTime);

}  // namespace twang
