// What the menu's Replays screen does with the data folder's replays: lists them with what each
// match came to, stars, deletes and exports them through the replays' folder code.
#pragma once

#include "platform/runtime.h"
#include "scenes/replays_panel.h"

namespace twang {

void FillReplayShelf(Runtime& rt, ReplayShelf& shelf);

}  // namespace twang
