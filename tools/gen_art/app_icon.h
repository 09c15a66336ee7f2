// The desktop icon: a drawn bow with an arrow on the string over a sky tile. Drawn afresh at
// every size (not scaled from one picture), so the small sizes stay sharp.
#pragma once

#include <string>
#include <vector>

#include "tools/gen_art/raster.h"

namespace twang::art {

// The sizes a desktop looks for in the hicolor theme.
inline const std::vector<int> kIconSizes = {16, 24, 32, 48, 64, 128, 256, 512};

Image AppIcon(int size);

// Writes OUT_DIR/hicolor/NxN/apps/NAME.png for every size; an error text, or empty.
std::string WriteIcons(const std::string& outDir, const std::string& name);

}  // namespace twang::art
