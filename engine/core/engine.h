// The running game: owns the scene, the clock, the scheduler and every platform service, and
// runs the frame loop in the fixed order the game relies on. One Engine per process (tests may
// make several, one after another or side by side: nothing here is global).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/scheduler.h"
#include "engine/device/input_state.h"
#include "engine/render/backend.h"
#include "platform/runtime.h"

namespace twang {

class PhysicsWorld;
class UiSystem;

// The services an engine is built from; every one must be set (MakeTestEngine and the
// program each assemble a full set).
struct EngineParts {
  // First, so it goes last: every other part may still report while it closes.
  std::unique_ptr<Log> log;
  std::unique_ptr<Backend> backend;
  std::unique_ptr<Prefs> prefs;
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<Device> device;
  std::unique_ptr<GameServices> services;
  std::unique_ptr<AdsService> ads;
  std::unique_ptr<Audio> audio;
  std::unique_ptr<Resources> resources;
  // Called on the main thread at the start of every frame to deliver answers of
  // asynchronous services (HTTP, game services, ads).
  std::vector<std::function<void()>> pumps;

  // Puts a part that delivers its answers once a frame into its slot, with `deliver` among the
  // pumps; the part, which lives as long as these parts do.
  template <typename T, typename Slot, typename R>
  T* Pumped(std::unique_ptr<Slot>& slot, std::unique_ptr<T> part, R (T::*deliver)()) {
    T* raw = part.get();
    pumps.push_back([raw, deliver] { (raw->*deliver)(); });
    slot = std::move(part);
    return raw;
  }
};

// Watches or replaces what each frame takes from outside: its real time and its input. A match
// recorder reads both; a replay puts the recorded ones in their place. Set on the engine by its
// owner, who clears it before it goes.
class FrameTap {
 public:
  virtual ~FrameTap() = default;
  // Before the clock advances: the frame's real time, which a replay may change.
  virtual void FrameTime(float& realDt) = 0;
  // After the queued events became this frame's input, before anything reads it.
  virtual void FrameInput(InputState& input) = 0;
};

class Engine : public Runtime, public SceneLoader {
 public:
  Engine(Settings settings, EngineParts parts);
  ~Engine() override;

  // Runtime
  Scene& CurrentScene() override { return *scene_; }
  SceneLoader& Scenes() override { return *this; }
  Time& Clock() override { return clock_; }
  Random& Rng() override { return random_; }
  Input& Pointer() override { return input_; }
  twang::Physics& World() override;
  Audio& Sound() override { return *parts_.audio; }
  Resources& Assets() override { return *parts_.resources; }
  Prefs& Store() override { return *parts_.prefs; }
  HttpClient& Http() override { return *parts_.http; }
  Device& Dev() override { return *parts_.device; }
  GameServices& Services() override { return *parts_.services; }
  AdsService& Ads() override { return *parts_.ads; }
  Log& Logger() override { return *parts_.log; }
  const Settings& Config() const override { return settings_; }
  Camera* MainCamera() override;
  Scheduler& Sequences() override { return scheduler_; }

  // SceneLoader
  void Register(std::string name, SceneBuilder builder) override;
  bool Has(std::string_view name) const override;
  bool LoadScene(std::string_view name) override;
  const std::string& ActiveSceneName() const override { return activeScene_; }
  std::vector<std::string> Names() const override;

  // Loads a scene at once (program start, tests); false for an unknown name.
  bool LoadSceneNow(std::string_view name);

  // One frame of the loop with this much real time.
  void RunFrame(float realDt);
  // Runs frames until quit or the frame limit; headless frames use the fixed frame time and
  // run as fast as the machine allows. Returns the process exit code.
  int Run();
  // True once --capture-after has taken its picture and asked the run to stop: such a run ends
  // there by design, whatever an autopilot was still doing.
  bool EndedByCapture() const { return captureQuit_; }
  void RunFrames(int n) {
    for (int i = 0; i < n; ++i) RunFrame(settings_.headlessFrameTime);
  }
  void RunSeconds(float gameSeconds);

  InputState& InputQueue() { return input_; }
  PhysicsWorld& Physics() { return *physics_; }
  UiSystem& Ui() { return *ui_; }
  Backend& Window() { return *parts_.backend; }
  GameClock& GameTime() { return clock_; }
  SeededRandom& Randomness() { return random_; }
  bool IsHeadless() const { return parts_.backend->IsHeadless(); }

  // Called once per frame after Update, before sequences resume (the autopilot hooks here).
  std::function<void(Engine&)> afterUpdate;
  // Called when a requested scene is about to load, before the old one is cleared (its objects
  // are still there to read). Owned by the engine.
  std::function<void(Engine&, const std::string& name)> beforeSceneLoad;
  // False: frames run without drawing (a replay skipping ahead).
  bool drawFrames = true;
  // See FrameTap; null when nothing taps the frames. Not owned.
  FrameTap* frameTap = nullptr;
  // The part of a physics step carried to the next frame (a replay restores it with the clock).
  double StepCarry() const { return stepAccumulator_; }
  void SetStepCarry(double carry) { stepAccumulator_ = carry; }

  // Asked once per headless frame by Run(): while it answers true, headless frames are paced to
  // the wall clock (a game in an online room must not race ahead of its peer's clock); while
  // false, or unset, they run as fast as the machine allows. Owned by the engine.
  std::function<bool()> paceToWallClock;

 private:
  void DoPendingLoad();
  std::vector<Script*> LiveScripts();
  void EnsureStarted(Script& s);

  Settings settings_;
  EngineParts parts_;
  GameClock clock_;
  SeededRandom random_;
  InputState input_;
  Scheduler scheduler_;
  std::unique_ptr<PhysicsWorld> physics_;
  std::unique_ptr<UiSystem> ui_;
  std::unique_ptr<Scene> scene_;  // destroyed before physics (its objects own bodies)
  std::map<std::string, SceneBuilder, std::less<>> builders_;
  std::string activeScene_;
  std::string pendingScene_;
  bool hasPendingScene_ = false;
  double stepAccumulator_ = 0;
  Camera* cameraCache_ = nullptr;
  long cameraFrame_ = -1;
  bool capturePressed_ = false;
  bool captureQuit_ = false;
};

// Where the generated art lives when no folder is given: $TWANG_RESOURCES, else the build's.
std::filesystem::path DefaultResourceDir();

}  // namespace twang
