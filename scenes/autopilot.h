// The autopilot: plays player 1 of a ladder bot match through the input layer only, the way a
// person would: it waits for the bow to reload, drags back to aim (solving the arrow's path to
// the opponent, with a human-sized error) and lets go. It lives for one run of the game, is
// stepped once a frame from the engine's afterUpdate hook, and reports the match's outcome.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/math.h"

namespace twang {

class Engine;
class ControlScript;

struct MatchSummary {
  bool win = false;
  // The match ended before either side had its wins (an online room that dropped): no result.
  bool unfinished = false;
  int rounds = 0;
  int wins1 = 0;
  int wins2 = 0;
  int currentBot = 0;
  double gameSeconds = 0;
  int refusedKills = 0;  // the opponent's kill claims this side refused, over the match
};

class DuelAutopilot {
 public:
  explicit DuelAutopilot(uint64_t seed);

  void Step(Engine& engine);
  bool Done() const { return done_; }
  // The match did not end within the time limit (something is stuck).
  bool TimedOut() const { return timedOut_; }
  const MatchSummary& Summary() const { return summary_; }
  // The opponent's kill claims refused so far in this match.
  int RefusedKills() const { return refusedEarlier_ + refusedThisRound_; }
  // {"result":"win","rounds":7,"wins":[5,2],"CurrentBot":4,"game_seconds":63.2,
  //  "refused_kills":0}
  std::string Json() const;

  // Longest match the autopilot waits for, in game seconds.
  static constexpr double kTimeLimit = 3600;
  // How long it tries the menu's bot button before setting the match up itself.
  static constexpr double kMenuPatience = 20;

 private:
  enum class Phase { Idle, Reacting, Dragging };
  void StartMatchFromMenu(Engine& engine);
  void PlayRound(Engine& engine, ControlScript& control);
  void PlanShot(Engine& engine, ControlScript& control);
  void Finish(Engine& engine);
  float Uniform(float lo, float hi);
  float Normal(float sigma);

  std::mt19937_64 rng_;
  bool done_ = false;
  bool timedOut_ = false;
  bool inMatch_ = false;
  bool requestedMatch_ = false;
  bool decided_ = false;
  double menuSince_ = -1;
  double nextTap_ = 0;
  double matchStart_ = 0;
  MatchSummary summary_;

  // Refused kill claims of the rounds before the current controller's, and of its round.
  const void* countedControl_ = nullptr;
  int refusedEarlier_ = 0;
  int refusedThisRound_ = 0;

  // Per round.
  const void* roundControl_ = nullptr;
  int round_ = 0;
  Phase phase_ = Phase::Idle;
  double readyAt_ = 0;
  std::vector<Vec2> path_;  // pointer positions still to send: press, moves, release
  size_t next_ = 0;
};

}  // namespace twang
