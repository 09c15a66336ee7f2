#include "replay/match_recorder.h"

#include <chrono>
#include <ctime>

#include "opponents/multiplayer_job1.h"
#include "platform/scene_names.h"
#include "replay/records.h"
#include "replay/replay_folder.h"
#include "state/globals.h"

namespace twang::replay {

MatchRecorder::MatchRecorder(Engine& engine, std::filesystem::path folder)
    : engine_(engine), folder_(std::move(folder)), chained_(engine.beforeSceneLoad) {
  engine_.frameTap = this;
  engine_.beforeSceneLoad = [this](Engine& e, const std::string& name) {
    OnSceneLoad(e, name);
    if (chained_) chained_(e, name);
  };
}

MatchRecorder::~MatchRecorder() {
  if (recording_) AttachTape(engine_, false);
  if (engine_.frameTap == this) engine_.frameTap = nullptr;
  engine_.beforeSceneLoad = std::move(chained_);
}

void MatchRecorder::AttachTape(Engine& engine, bool on) {
  SceneObject* main = engine.CurrentScene().Find("Main");
  auto* job = main ? main->Get<MultiplayerJob1>() : nullptr;
  if (!job) return;
  if (!on) {
    job->tape = nullptr;
    return;
  }
  job->tape = [this](bool sent, bool reliable, const std::string& text) {
    // A bot hands its messages to the same handler on this device: only a room's are kept.
    if (!recording_ || !gl::OnlineMode) return;
    if (sent && !replay_.frames.empty()) {
      replay_.frames.back().messages.push_back({true, reliable, text});
    } else {
      received_.push_back({false, reliable, text});
    }
  };
}

void MatchRecorder::OnSceneLoad(Engine& engine, const std::string& name) {
  if (!recording_) {
    if (name == kSceneGame) Begin(engine);
    return;
  }
  const uint64_t last = replay_.frames.empty() ? 0 : replay_.frames.size() - 1;
  if (watch_.SceneLoad(engine, name, last)) Finish(engine);
}

void MatchRecorder::Begin(Engine& engine) {
  recording_ = true;
  replay_ = {};
  received_.clear();
  replay_.kind = gl::OnlineMode ? Kind::Online : Kind::Bot;
  Start& s = replay_.start;
  s.randomState = engine.Randomness().State();
  s.clock = engine.GameTime().Read();
  s.stepCarry = engine.StepCarry();
  s.physicsStep = engine.GameTime().FixedDeltaTime();
  const Vec2 screen = engine.InputQueue().ScreenSize();
  s.width = static_cast<int>(screen.x);
  s.height = static_cast<int>(screen.y);
  s.records = RecordsJson();
  watch_.Begin();
  // The session manager on "Main" is kept across loads: its tape hears every room message.
  AttachTape(engine, true);
}

void MatchRecorder::Finish(Engine& engine) {
  recording_ = false;
  AttachTape(engine, false);
  replay_.summary = watch_.Outcome();
  replay_.rounds = watch_.Rounds();
  replay_.ending = watch_.End();
  replay_.unixTime = static_cast<int64_t>(std::time(nullptr));
  auto written = SaveNew(folder_, replay_);
  if (written) {
    lastFile_ = *written;
  } else {
    engine.Logger().Write("replay not saved: " + written.error().message);
  }
  replay_ = {};
}

void MatchRecorder::FrameTime(float& realDt) {
  if (!recording_) return;
  Frame f;
  f.dt = realDt;
  f.messages = std::move(received_);
  received_.clear();
  replay_.frames.push_back(std::move(f));
}

void MatchRecorder::FrameInput(InputState& input) {
  if (!recording_ || replay_.frames.empty()) return;
  Frame& f = replay_.frames.back();
  f.input = input.Current();
  f.screen = input.ScreenSize();
  watch_.Frame(engine_);
}

}  // namespace twang::replay
