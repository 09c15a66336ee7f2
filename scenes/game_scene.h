// The duel scene "game": what its set-up builds and the settings other code shares with it
// (physics layers, the ladder match start used when the duel is entered directly).
#pragma once

#include "platform/physics.h"

namespace twang {

class Scene;

// Builds the duel scene.
void BuildGameScene(Scene& scene);

namespace duel_scene {

// Physics layers of the duel scene.
inline constexpr int kPlayer1Parts = 8;
inline constexpr int kPlayer2Parts = 9;
inline constexpr int kScenery = 10;
inline constexpr int kZones = 11;

// The three layer sets of the arrows: what player 1's arrows hit, what player 2's hit, and what
// stops any arrow.
inline LayerMask Mask1() {
  return LayerMask::Of({kPlayer2Parts});
}
inline LayerMask Mask2() {
  return LayerMask::Of({kPlayer1Parts});
}
inline LayerMask Mask3() {
  return LayerMask::Of({kScenery});
}

// Where the archers' feet stand below their root (the torso's centre).
inline constexpr float kFeetBelowRoot = 1.15f;

}  // namespace duel_scene

// The match the menu's bot button starts: the ladder bot, "Bot" + its level, to 5 wins.
void SetUpLadderBotMatch();

}  // namespace twang
