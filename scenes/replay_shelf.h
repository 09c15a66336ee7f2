// The Replays screen's shelf in the game: where clips are made and exports go first, the
// settings every run started from the screen is given, and the replays themselves. The replays'
// folder code sits above the scenes, so the program lends it: SetReplayShelfFiller is called
// once at start, before any menu is built, and the filler lives for the program.
#pragma once

#include <functional>

#include "platform/runtime.h"
#include "scenes/replays_panel.h"

namespace twang {

// Fills in what the shelf does with the replays (list, star, delete, export, fetch).
using ReplayShelfFiller = std::function<void(Runtime&, ReplayShelf&)>;
void SetReplayShelfFiller(ReplayShelfFiller filler);

ReplayShelf MenuReplayShelf(Runtime& rt);

}  // namespace twang
