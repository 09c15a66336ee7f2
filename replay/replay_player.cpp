#include "replay/replay_player.h"

#include <cstdio>

#include "engine/render/backend.h"
#include "opponents/multiplayer_job1.h"
#include "platform/scene_names.h"
#include "replay/records.h"
#include "state/globals.h"

namespace twang::replay {

Result<std::unique_ptr<ReplayPlayer>> ReplayPlayer::Open(Engine& engine, Replay replay) {
  std::unique_ptr<ReplayPlayer> player(new ReplayPlayer(engine, std::move(replay)));
  if (Status s = player->Restart(); !s) return s.error();
  return player;
}

ReplayPlayer::ReplayPlayer(Engine& engine, Replay replay)
    : engine_(engine), replay_(std::move(replay)), chained_(engine.beforeSceneLoad) {
  engine_.frameTap = this;
  engine_.beforeSceneLoad = [this](Engine& e, const std::string& name) {
    OnSceneLoad(e, name);
    if (chained_) chained_(e, name);
  };
}

ReplayPlayer::~ReplayPlayer() {
  if (engine_.frameTap == this) engine_.frameTap = nullptr;
  engine_.beforeSceneLoad = std::move(chained_);
}

Status ReplayPlayer::Restart() {
  const Start& s = replay_.start;
  if (Status r = RestoreRecords(s.records); !r) return r;
  if (!engine_.Randomness().SetState(s.randomState))
    return Error{ErrorKind::BadData, "the random state does not read"};
  engine_.GameTime().Restore(s.clock);
  engine_.SetStepCarry(s.stepCarry);
  next_ = 0;
  ended_ = false;
  watch_.Begin();
  // Loaded now, as the match's first round was: the watch sees this load as no round's end.
  starting_ = true;
  engine_.LoadSceneNow(kSceneGame);
  starting_ = false;
  return Ok{};
}

void ReplayPlayer::OnSceneLoad(Engine& engine, const std::string& name) {
  if (starting_ || ended_) return;
  // During the frame being played, whose index next_ still is.
  if (watch_.SceneLoad(engine, name, next_)) ended_ = true;
}

bool ReplayPlayer::Step() {
  if (Done()) return false;
  engine_.RunFrame(replay_.frames[next_].dt);
  ++next_;
  return !Done();
}

void ReplayPlayer::RunToEnd() {
  while (Step()) {
  }
}

void ReplayPlayer::JumpToRound(int round) {
  if (replay_.rounds.empty()) return;
  round = std::clamp(round, 1, RoundCount());
  const uint64_t first = round == 1 ? 0 : replay_.rounds[static_cast<size_t>(round) - 2].endFrame + 1;
  if (first < next_) {
    if (!Restart()) return;
  }
  const bool drawing = engine_.drawFrames;
  engine_.drawFrames = false;
  while (next_ < first && Step()) {
  }
  engine_.drawFrames = drawing;
}

int ReplayPlayer::CurrentRound() const {
  int round = 1;
  for (const Round& r : replay_.rounds)
    if (next_ > r.endFrame) ++round;
  return std::min(round, std::max(1, RoundCount()));
}

void ReplayPlayer::Deliver(const Frame& frame) {
  bool any = false;
  for (const RoomMessage& m : frame.messages) any = any || !m.sent;
  if (!any) return;
  SceneObject* main = engine_.CurrentScene().Find("Main");
  auto* job = main ? main->Get<MultiplayerJob1>() : nullptr;
  if (!job) return;
  for (const RoomMessage& m : frame.messages) {
    if (m.sent) continue;
    job->OnMessageReceived(m.reliable, "opponent", std::vector<uint8_t>(m.text.begin(), m.text.end()));
  }
}

void ReplayPlayer::FrameTime(float& realDt) {
  if (next_ >= replay_.frames.size()) return;
  const Frame& f = replay_.frames[next_];
  realDt = f.dt;
  Deliver(f);
}

void ReplayPlayer::FrameInput(InputState& input) {
  if (next_ >= replay_.frames.size()) return;
  const Frame& f = replay_.frames[next_];
  input.Replace(f.input);
  input.SetScreenSize(f.screen);
  watch_.Frame(engine_);
}

std::string ReplayPlayer::Divergence() const {
  const auto& want = replay_.rounds;
  const auto& got = watch_.Rounds();
  for (size_t i = 0; i < std::min(want.size(), got.size()); ++i) {
    if (want[i].winner != got[i].winner || want[i].endFrame != got[i].endFrame) {
      return "round " + std::to_string(i + 1) + " ended otherwise (frame " +
             std::to_string(got[i].endFrame) + ", winner " + std::to_string(got[i].winner) +
             "; recorded frame " + std::to_string(want[i].endFrame) + ", winner " +
             std::to_string(want[i].winner) + ")";
    }
  }
  if (want.size() != got.size()) {
    return "the match had " + std::to_string(want.size()) + " rounds, the replay " +
           std::to_string(got.size());
  }
  const Summary& a = replay_.summary;
  const Summary& b = watch_.Outcome();
  if (a.result != b.result || a.wins1 != b.wins1 || a.wins2 != b.wins2 || a.rounds != b.rounds)
    return "the match's result differs";
  if (!(replay_.ending == watch_.End())) return "the last frame's positions differ";
  return {};
}

}  // namespace twang::replay
