#include "app/replay_run.h"

#include <chrono>
#include <cstdio>
#include <ostream>
#include <thread>

#include "engine/core/desktop_parts.h"
#include "engine/prefs/prefs_memory.h"
#include "platform/scene_names.h"
#include "platform/ui.h"
#include "replay/replay_file.h"
#include "replay/replay_player.h"
#include "replay/replay_services.h"
#include "scenes/game_scene.h"
#include "scenes/ui_kit.h"
#include "state/sec_fun.h"

namespace twang {

namespace {

using Clock = std::chrono::steady_clock;

// The window's controls over a replay, and the line at the top that names them.
class ReplayWindow {
 public:
  ReplayWindow(Engine& engine, replay::ReplayPlayer& player) : engine_(engine), player_(player) {
    Scene& scene = engine.CurrentScene();
    SceneObject& bar = kit::Canvas(scene, "ReplayBar");
    scene.KeepAcrossLoads(bar);
    label_ = &kit::Label(scene, bar, "ReplayBarText", "", {0.5f, 1}, {0, -18}, {1240, 30}, 20);
  }

  // Runs until the window closes or Escape; the last frame stays up once the match is over.
  void Run() {
    auto last = Clock::now();
    double owed = 0;
    while (!quit_ && !engine_.Window().QuitRequested() && !engine_.Dev().QuitRequested()) {
      const auto now = Clock::now();
      const double elapsed = std::min(0.1, std::chrono::duration<double>(now - last).count());
      last = now;
      if (paused_ || player_.Done()) {
        owed = 0;
        InputState window;
        engine_.Window().PollEvents(window);
        window.BeginFrame();
        Controls(window);
        if (stepOne_ && !player_.Done()) player_.Step();
        stepOne_ = false;
        Jump();
        Show();
        engine_.Window().Render(engine_.CurrentScene(), engine_.MainCamera(),
                                engine_.GameTime().TimeSinceStart());
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        continue;
      }
      owed += elapsed * speed_;
      // Frames as the match ran them, `speed_` of them in the time one took; a slow machine
      // falls behind rather than skipping.
      for (int n = 0; n < 16 && !player_.Done() && !paused_; ++n) {
        const float dt = player_.Recorded().frames[player_.FrameIndex()].dt;
        if (owed < dt && n > 0) break;
        owed -= dt;
        Show();
        player_.Step();
        Jump();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // The window's own keys, read before the replay's input takes their place.
  void Controls(const InputState& in) {
    if (in.KeyPressed(Key::Back)) quit_ = true;
    if (in.KeyPressed(Key::Space)) paused_ = !paused_;
    if (in.KeyPressed(Key::Right)) {
      paused_ = true;
      stepOne_ = true;
    }
    if (in.KeyPressed(Key::Digit1)) speed_ = 1;
    if (in.KeyPressed(Key::Digit2)) speed_ = 2;
    if (in.KeyPressed(Key::Digit4)) speed_ = 4;
    if (in.KeyPressed(Key::PageDown)) jumpTo_ = player_.CurrentRound() + 1;
    // Within the first second of a round, the round before; else this round's start.
    if (in.KeyPressed(Key::PageUp)) jumpTo_ = player_.CurrentRound() - (InRoundStart() ? 1 : 0);
  }

 private:
  // Between frames only: a jump plays frames of its own.
  void Jump() {
    if (jumpTo_ == 0) return;
    player_.JumpToRound(std::max(1, jumpTo_));
    jumpTo_ = 0;
  }

  bool InRoundStart() const {
    const auto& rounds = player_.Recorded().rounds;
    const int r = player_.CurrentRound();
    const uint64_t first = r <= 1 ? 0 : rounds[static_cast<size_t>(r) - 2].endFrame + 1;
    return player_.FrameIndex() < first + 60;
  }

  void Show() {
    char text[200];
    std::snprintf(text, sizeof text,
                  "Replay  %s  %dx  round %d of %d  |  Space pause  Right a frame  1 2 4 speed  "
                  "PgUp PgDn round  Esc quit",
                  player_.Done() ? "ended" : (paused_ ? "paused" : "playing"), speed_,
                  player_.CurrentRound(), std::max(1, player_.RoundCount()));
    label_->text = text;
  }

  Engine& engine_;
  replay::ReplayPlayer& player_;
  UiText* label_ = nullptr;
  bool quit_ = false;
  bool paused_ = false;
  bool stepOne_ = false;
  int speed_ = 1;
  int jumpTo_ = 0;  // a round asked for by the keys, 0 for none
};

// Hands the window's input to the controls before the replay replaces it.
class ControlsTap : public FrameTap {
 public:
  ControlsTap(FrameTap& inner, std::function<void(const InputState&)> controls)
      : inner_(inner), controls_(std::move(controls)) {}
  void FrameTime(float& realDt) override { inner_.FrameTime(realDt); }
  void FrameInput(InputState& input) override {
    controls_(input);
    inner_.FrameInput(input);
  }

 private:
  FrameTap& inner_;
  std::function<void(const InputState&)> controls_;
};

}  // namespace

int RunReplay(Settings settings, EngineParts overrides, std::ostream& out, std::ostream& err,
              const std::function<void(Engine&)>& onEngine) {
  const std::string name = settings.replayFile.string();
  auto read = replay::ReadFile(settings.replayFile);
  if (!read) {
    err << "twang: " << name << ": " << read.error().message << "\n";
    return 2;
  }
  replay::Replay rp = std::move(read).value();
  settings.windowWidth = rp.start.width;
  settings.windowHeight = rp.start.height;
  settings.physicsStep = rp.start.physicsStep;
  settings.autoplay.clear();
  settings.frames = -1;
  // The duel's save at the match's end goes to memory, never into the player's preferences.
  overrides.prefs = std::make_unique<MemoryPrefs>();
  // The room of an online match as it was, frame by frame; no server is reached.
  overrides.Pumped<OfflineGameServices>(overrides.services, std::make_unique<replay::ReplayServices>(),
                   &OfflineGameServices::DeliverPending);
  Result<EngineParts> made =
      MakeDesktopParts(settings, std::move(overrides), {}, [] { return std::string(); });
  if (!made) {
    err << "twang: cannot open a window: " << made.error().message << "\n";
    return 1;
  }
  Engine engine(settings, std::move(made).value());
  engine.Register(kSceneGame, BuildGameScene);
  // Where the duel goes at the match's end; the replay stops there.
  engine.Register(kSceneMenu, [](Scene&) {});
  if (onEngine) onEngine(engine);

  auto opened = replay::ReplayPlayer::Open(engine, std::move(rp));
  if (!opened) {
    err << "twang: " << name << ": " << opened.error().message << "\n";
    return 2;
  }
  replay::ReplayPlayer& player = **opened;
  if (engine.IsHeadless()) {
    player.RunToEnd();
  } else {
    ReplayWindow window(engine, player);
    ControlsTap tap(player, [&window](const InputState& in) { window.Controls(in); });
    engine.frameTap = &tap;
    window.Run();
    engine.frameTap = &player;
    if (!player.Done()) return 0;  // closed halfway: nothing to tell
  }
  out << replay::SummaryJson(player.Outcome(), SecFun::SaveError()) << std::endl;
  if (std::string why = player.Divergence(); !why.empty()) {
    err << "twang: " << name << ": the replay did not come out as its match did: " << why << "\n";
    return 1;
  }
  return 0;
}

}  // namespace twang
