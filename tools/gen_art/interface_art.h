// Interface pictures (ui/): nine-slice buttons and panels with their insets in ui/ui.json,
// toggles, the text field, icons, the game logo, two studio cards, the house adverts and the
// age badge.
#pragma once

#include <vector>

#include "tools/gen_art/output.h"
#include "tools/gen_art/scenery.h"

namespace twang::art {

// Adverts in each language: ui/ad_0.. in English, then as many in Russian.
inline constexpr int kAdCount = 3;
// The interface art comes in parts that can be drawn at the same time: 0 writes ui/ui.json
// with the nine-slice pictures and icons, 1 the logo and cards, 2.. one advert each.
inline constexpr int kInterfaceParts = 2 + 2 * kAdCount;

void WriteInterface(OutputTree& out, int part);

// The pictures of one part with their paths, for the contact sheet.
std::vector<NamedPicture> InterfacePictures(int part);

}  // namespace twang::art
