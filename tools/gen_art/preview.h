// Assembles generated parts into a standing archer, the way the duel rig places them, for the
// contact sheet that lets a person check the art. Not part of the shipped resources.
#pragma once

#include "tools/gen_art/archer.h"
#include "tools/gen_art/raster.h"

namespace twang::art {

struct BowImages;

// Draws the archer into dst with the body's pivot at `at` (dst pixels) and the given scale.
// bow may be null for an archer without a bow.
void DrawStandingArcher(Image& dst, Vec2 at, double scale, const AvatarImages& avatar,
                        const BowImages* bow);

}  // namespace twang::art
