// The win report: after the player of this device has won an online match to 5 wins, the duel
// controller tells the web server who beat whom. The report's sequence belongs to the script
// that starts it (the duel controller) and ends with it.
#pragma once

#include "platform/scene.h"
#include "platform/sequence.h"

namespace twang {

class Runtime;

// How long a win report waits for the services' match result: steps of game seconds.
inline constexpr int kResultWaitSteps = 30;
inline constexpr float kResultWaitStep = 0.1f;

// Starts UpdateTLWWW on the given script (ControlScript's UpdateTL).
void UpdateTL(Script& control);

// Waits for the match result (at most kResultWaitSteps steps), sends the scrambled report
// (gl::idGP beat gl::idGP1, with both avatar ids), leaves its answer unread, waits a second.
Sequence UpdateTLWWW(Runtime& rt);

}  // namespace twang
