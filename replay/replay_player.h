// Drives an engine through a replay: sets it where the match began (the game's records, the
// random stream, the clock), loads the first round, then plays the recorded frames one by one,
// each with its real time and input, and in an online match the room messages received before
// it. The match is watched as the recorder watched it, so how it came out can be compared.
//
// The engine must have the duel scene ("game") and a "menu" registered (the duel goes there at
// the end; for a replay it may be empty). An online match's replay wants ReplayServices as the
// engine's game services: the player keeps its room as the match saw it. The player takes the engine's frame tap and wraps its
// beforeSceneLoad while it lives.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "engine/core/engine.h"
#include "replay/match_watch.h"
#include "replay/replay_file.h"
#include "replay/replay_services.h"

namespace twang {
class MultiplayerJob1;
}

namespace twang::replay {

class ReplayPlayer : public FrameTap {
 public:
  // Fails (BadData) when the replay's start does not read (its records or random state).
  static Result<std::unique_ptr<ReplayPlayer>> Open(Engine& engine, Replay replay);
  ~ReplayPlayer() override;
  ReplayPlayer(const ReplayPlayer&) = delete;
  ReplayPlayer& operator=(const ReplayPlayer&) = delete;

  // Plays the next frame; false once there is none left or the match has ended.
  bool Step();
  bool Done() const { return ended_ || next_ >= replay_.frames.size(); }
  // Plays every frame left.
  void RunToEnd();
  // Goes to the first frame of a round (1 = the first): from the start again when it lies
  // behind, the frames on the way played undrawn.
  void JumpToRound(int round);
  // The round the match is in now (1-based) and how many the replay holds.
  int CurrentRound() const;
  int RoundCount() const { return static_cast<int>(replay_.rounds.size()); }
  size_t FrameIndex() const { return next_; }
  const Replay& Recorded() const { return replay_; }

  // The match as it came out in this replay, once Done().
  const Summary& Outcome() const { return watch_.Outcome(); }
  const std::vector<Round>& Rounds() const { return watch_.Rounds(); }
  const Ending& End() const { return watch_.End(); }
  // Empty when the replay came out as recorded, else the first difference in words.
  std::string Divergence() const;

  void FrameTime(float& realDt) override;
  void FrameInput(InputState& input) override;

 private:
  ReplayPlayer(Engine& engine, Replay replay);
  Status Restart();
  void OnSceneLoad(Engine& engine, const std::string& name);
  void Deliver(const Frame& frame);
  MultiplayerJob1* Session();
  std::string Opponent() const;

  Engine& engine_;
  Replay replay_;
  ReplayServices* services_;  // the engine's, when it plays a room; else null
  MatchWatch watch_;
  std::function<void(Engine&, const std::string&)> chained_;
  size_t next_ = 0;  // the frame to play next
  bool ended_ = false;
  bool starting_ = false;  // loading the first round: no round ends there
};

}  // namespace twang::replay
