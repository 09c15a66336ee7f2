// The autopilot of a whole run: from the first scene through the start-up screens and the main
// menu to a match and back, tapping the named controls a player would tap through the input
// layer, with the duel itself played by the duel autopilot. It lives for one run of the game,
// is stepped once a frame from the engine's afterUpdate hook, and reports the match's outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "scenes/autopilot.h"

namespace twang {

class Engine;
class SceneObject;

// The one-line JSON summary of a match (see MenuPilot::Json); result is "win", "loss",
// "unfinished" or "timeout", saveError empty for null.
std::string MatchSummaryLine(const std::string& result, const MatchSummary& summary,
                             const std::string& mode, const std::string& opponent,
                             double timePing, const std::string& saveError);

class MenuPilot {
 public:
  // mode: "bot" (the menu's bot button) or "quick" (the quick-match button).
  MenuPilot(std::string mode, uint64_t seed);
  ~MenuPilot();

  void Step(Engine& engine);
  bool Done() const { return done_; }
  bool TimedOut() const { return timedOut_; }
  // {"result":"win","rounds":7,"wins":[5,2],"CurrentBot":4,"game_seconds":63.2,
  //  "mode":"online","opponent":"Ann","time_ping":0.121,"refused_kills":0,"save_error":null};
  // result is "unfinished" for a match that ended without one (a dropped room), "timeout" when
  // the run gave up; mode is the match played: "bot" (the ladder bot), "online" or "random-bot"
  // (a quick match nobody came to); time_ping the round trip measured online; save_error why
  // the last save could not be written, null when every one was.
  std::string Json() const;

  // Longest run the pilot waits for, in wall seconds, before it gives up.
  static constexpr int kWallLimitSeconds = 600;
  // A player's pause between seeing a screen and tapping on it, in game seconds.
  static constexpr double kReaction = 0.4;
  static constexpr long kTapCycle = 6;

 private:
  // The control to tap next in this scene, if one is shown and nothing covers it.
  SceneObject* NextControl(Engine& engine);
  bool TapIfReachable(Engine& engine, SceneObject& control);
  static bool SigningIn(Engine& engine);
  bool WaitingForPosition();
  bool WaitingForCloud();

  std::string mode_;
  std::unique_ptr<DuelAutopilot> duel_;
  bool done_ = false;
  bool timedOut_ = false;
  bool playedMatch_ = false;
  bool pressedStart_ = false;
  bool releasePending_ = false;
  Vec2 tapAt_;
  std::string lastScene_;
  double sceneSince_ = 0;
  double lastTap_ = -1;
  double matchStart_ = 0;
  double matchEnd_ = 0;
  MatchSummary summary_;
  std::string opponent_;
  double timePing_ = 0;  // the round trip the game measured in its online match
  std::string played_;  // the kind of match played, once it began
  std::optional<std::chrono::steady_clock::time_point> positionWaitSince_;
  std::optional<std::chrono::steady_clock::time_point> cloudWaitSince_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace twang
