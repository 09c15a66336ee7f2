// `twang --replay FILE`: plays a replay in a window (pause, 1x/2x/4x, a frame on, the round
// before or after) or headless to the match's one-line summary. The player's own files are left
// alone: the replay's duel saves into memory and reaches no server.
#pragma once

#include <functional>
#include <iosfwd>

#include "engine/core/engine.h"
#include "platform/settings.h"

namespace twang {

// Exit codes: 0 played as recorded; 1 a window that would not open, or a replay that did not
// come out as its match did (a line on err says where); 2 a file that cannot be read or is
// refused (one line on err naming the file and the reason).
// overrides: parts to use instead of the desktop ones (a clip's off-screen backend).
// onEngine: called once the engine exists, before the first frame.
int RunReplay(Settings settings, EngineParts overrides, std::ostream& out, std::ostream& err,
              const std::function<void(Engine&)>& onEngine = {});

}  // namespace twang
