// The bow sets: for each id a bow (upright, without its string), the arrow it shoots and a
// quiver, plus where the bow's tips are so the game can draw the string between them.
#pragma once

#include <string>

#include "tools/gen_art/raster.h"

namespace twang::art {

inline constexpr int kBowCount = 12;

struct BowImages {
  Image bow, st, kolchan;
  Vec2 tipTop, tipBottom;  // bow picture pixels, where the string is tied
  std::string name;        // short description for the manifest
};

BowImages DrawBowSet(int id);

}  // namespace twang::art
