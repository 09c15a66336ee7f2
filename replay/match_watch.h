// Watches one match on an engine from the load of its first round to the load that leaves the
// duel: the rounds and who won each, the refused kill claims, the game time it took and where
// things stood on its last frame. The recorder and the replay player both keep one, so what a
// replay is checked against is counted the same way as the match counted it.
#pragma once

#include <string>
#include <vector>

#include "replay/replay_file.h"

namespace twang {
class Engine;
}

namespace twang::replay {

class MatchWatch {
 public:
  // The match's first round is about to load (the records hold its set-up).
  void Begin();
  // Each frame of the match, once the clock has advanced.
  void Frame(Engine& engine);
  // A scene is about to load while the match runs: the next round (the duel again) or the end.
  // Returns true when the match is over.
  bool SceneLoad(Engine& engine, const std::string& name, uint64_t lastFrame);

  const Summary& Outcome() const { return summary_; }
  const std::vector<Round>& Rounds() const { return rounds_; }
  const Ending& End() const { return ending_; }

 private:
  void CountRound(Engine& engine, uint64_t lastFrame);

  Summary summary_;
  std::vector<Round> rounds_;
  Ending ending_;
  int wins1_ = 0, wins2_ = 0;
  bool timed_ = false;
  double firstTime_ = 0, lastTime_ = 0;
};

// Where the objects of the loaded scene stand, as one number (those kept across loads left out).
uint64_t WorldDigest(Engine& engine);

}  // namespace twang::replay
