// The frame loop. Order within a frame:
//  1. answers of asynchronous services are delivered, input is polled, taps reach the interface;
//  2. for each due physics step: every FixedUpdate, then the step, then contact callbacks;
//  3. Start of new scripts, then every Update, then animation players;
//  4. sequences waiting on time or the next frame resume;
//  5. trails follow their objects; 6. render; 7. end-of-frame sequences resume;
//  8. a requested scene load happens; 9. objects due for removal are removed.
#include "engine/core/engine.h"

#include <cassert>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/physics/physics_world.h"
#include "engine/render/render_prep.h"
#include "engine/ui/ui_system.h"
#include "platform/ui.h"

namespace twang {

namespace {
// More steps than this in one frame means the machine fell behind; the rest is dropped
// rather than letting the loop spiral.
constexpr int kMaxStepsPerFrame = 8;
}  // namespace

Engine::Engine(Settings settings, EngineParts parts)
    : settings_(std::move(settings)),
      parts_(std::move(parts)),
      clock_(settings_.physicsStep > 0 ? settings_.physicsStep : 0.02f),
      random_(settings_.seed.value_or(static_cast<uint64_t>(
          std::chrono::steady_clock::now().time_since_epoch().count()))),
      physics_(std::make_unique<PhysicsWorld>(clock_.FixedDeltaTime())),
      ui_(std::make_unique<UiSystem>()),
      scene_(std::make_unique<Scene>(*this)) {
  assert(parts_.backend && parts_.prefs && parts_.http && parts_.device && parts_.services &&
         parts_.ads && parts_.audio && parts_.resources && parts_.log && "engine part missing");
  input_.SetScreenSize(parts_.backend->ScreenSize());
  scene_->onObjectRemoved = [this](SceneObject& o) {
    physics_->OnObjectRemoved(o);
    if (cameraCache_ && &cameraCache_->Object() == &o) cameraCache_ = nullptr;
  };
}

Engine::~Engine() {
  // Scripts may still hold sequences; end them while every service is alive.
  scene_.reset();
}

twang::Physics& Engine::World() { return *physics_; }

Camera* Engine::MainCamera() {
  if (cameraFrame_ == clock_.FrameCount() && cameraCache_ && cameraCache_->IsLive()) return cameraCache_;
  cameraCache_ = nullptr;
  for (Component* c : scene_->ComponentsOfType<Camera>()) {
    if (c->IsLive()) {
      cameraCache_ = static_cast<Camera*>(c);
      break;
    }
  }
  cameraFrame_ = clock_.FrameCount();
  return cameraCache_;
}

void Engine::Register(std::string name, SceneBuilder builder) { builders_[std::move(name)] = std::move(builder); }

bool Engine::Has(std::string_view name) const { return builders_.find(name) != builders_.end(); }

std::vector<std::string> Engine::Names() const {
  std::vector<std::string> out;
  for (auto& [n, b] : builders_) out.push_back(n);
  return out;
}

bool Engine::LoadScene(std::string_view name) {
  if (!Has(name)) {
    Logger().Write("unknown scene " + std::string(name) + ": no scene of that name is registered");
    return false;
  }
  pendingScene_ = std::string(name);
  hasPendingScene_ = true;
  return true;
}

bool Engine::LoadSceneNow(std::string_view name) {
  if (!LoadScene(name)) return false;
  DoPendingLoad();
  return true;
}

void Engine::DoPendingLoad() {
  if (!hasPendingScene_) return;
  hasPendingScene_ = false;
  std::string name = std::move(pendingScene_);
  if (beforeSceneLoad) beforeSceneLoad(*this, name);
  scene_->ClearForLoad();
  cameraCache_ = nullptr;
  clock_.SetTimeScale(clock_.TimeScale());
  activeScene_ = name;
  auto it = builders_.find(name);
  it->second(*scene_);
  scene_->RunPendingLoads();
}

std::vector<Script*> Engine::LiveScripts() {
  // A snapshot: scripts added while these run wait for the next pass.
  std::vector<Script*> out;
  out.reserve(scene_->Scripts().size());
  for (Script* s : scene_->Scripts())
    if (s->IsLive()) out.push_back(s);
  return out;
}

void Engine::EnsureStarted(Script& s) {
  if (s.started_) return;
  s.started_ = true;
  s.Start();
}

void Engine::RunFrame(float realDt) {
  // 1. deliveries, input and interface taps.
  for (auto& pump : parts_.pumps) pump();
  if (frameTap) frameTap->FrameTime(realDt);
  float dt = clock_.BeginFrame(realDt);
  scheduler_.SetNow(clock_.TimeSinceStart(), clock_.FrameCount());
  parts_.backend->PollEvents(input_);
  if (settings_.captureAfter >= 0) {
    const double t = clock_.TimeSinceStart();
    if (!capturePressed_ && t >= settings_.captureAfter) {
      capturePressed_ = true;
      input_.QueueKey(Key::F12);
    } else if (capturePressed_ && t >= settings_.captureAfter + 0.5) {
      captureQuit_ = true;
      parts_.device->Quit();
    }
  }
  input_.SetScreenSize(parts_.backend->ScreenSize());
  input_.BeginFrame();
  if (frameTap) frameTap->FrameInput(input_);
  ui_->Process(*scene_, input_);
  if (input_.KeyPressed(Key::Back)) {
    if (UiBackKey* overlay = ui_->TopBackKey(*scene_)) {
      input_.ConsumeKey(Key::Back);
      auto onBack = overlay->onBack;  // the handler may remove its own object
      onBack();
    }
  }

  // 2. physics steps of fixed game-time length.
  stepAccumulator_ += dt;
  const float step = clock_.FixedDeltaTime();
  int steps = 0;
  while (stepAccumulator_ >= step - 1e-7) {
    stepAccumulator_ -= step;
    if (++steps > kMaxStepsPerFrame) {
      stepAccumulator_ = 0;
      break;
    }
    clock_.SetInFixedStep(true);
    for (Script* s : LiveScripts()) {
      if (!s->IsLive()) continue;  // switched off by an earlier script this step
      EnsureStarted(*s);
      if (s->IsLive()) s->FixedUpdate();
    }
    physics_->SyncBodies(*scene_);
    physics_->Step(step);
    for (const ContactEvent& ev : physics_->TakeContacts()) {
      if (!scene_->Contains(ev.a) || !scene_->Contains(ev.b)) continue;
      auto deliver = [&ev](SceneObject& self, SceneObject& other) {
        for (auto& c : self.Components()) {
          auto* s = dynamic_cast<Script*>(c.get());
          if (!s || !s->IsLive()) continue;
          if (ev.trigger) {
            s->OnTriggerEnter(other);
          } else {
            s->OnCollisionEnter(other);
          }
        }
      };
      deliver(*ev.a, *ev.b);
      deliver(*ev.b, *ev.a);
    }
    clock_.SetInFixedStep(false);
  }

  // 3. Start, Update, animation.
  std::vector<Script*> scripts = LiveScripts();
  for (Script* s : scripts)
    if (s->IsLive()) EnsureStarted(*s);
  for (Script* s : scripts)
    if (s->IsLive()) s->Update();
  {
    // Copy: an animation step never adds players, but keep the walk safe regardless.
    std::vector<Component*> players = scene_->ComponentsOfType<AnimationPlayer>();
    for (Component* c : players)
      if (c->IsLive()) static_cast<AnimationPlayer*>(c)->Advance(dt);
  }
  if (afterUpdate) afterUpdate(*this);

  // 4. timed sequences.
  scheduler_.ResumeTimed();

  // 5-6. trails, render.
  UpdateTrails(*scene_, clock_.TimeSinceStart());
  if (drawFrames) parts_.backend->Render(*scene_, MainCamera(), clock_.TimeSinceStart());

  // 7. end of frame.
  scheduler_.ResumeEndOfFrame();

  // 8-9. scene load, removals.
  DoPendingLoad();
  scene_->RemoveDue(clock_.TimeSinceStart());
}

void Engine::RunSeconds(float gameSeconds) {
  double until = clock_.TimeSinceStart() + gameSeconds;
  // Guard against a time scale of 0, which would never get there.
  for (int i = 0; i < 10'000'000 && clock_.TimeSinceStart() < until; ++i) RunFrame(settings_.headlessFrameTime);
}

int Engine::Run() {
  using clock = std::chrono::steady_clock;
  auto last = clock::now();
  long frames = 0;
  // Paced headless frames: whether pacing runs, the wall time it began and the frames since.
  bool paced = false;
  clock::time_point pacedSince = last;
  long pacedFrames = 0;
  while (!parts_.device->QuitRequested() && !parts_.backend->QuitRequested()) {
    if (settings_.frames >= 0 && frames >= settings_.frames) break;
    float realDt;
    if (IsHeadless()) {
      realDt = settings_.headlessFrameTime;
      if (paceToWallClock && paceToWallClock()) {
        if (!paced) {
          paced = true;
          pacedSince = clock::now();
          pacedFrames = 0;
        }
        const auto due = pacedSince + std::chrono::duration_cast<clock::duration>(
                                           std::chrono::duration<double>(
                                               static_cast<double>(pacedFrames) * realDt));
        if (due > clock::now()) std::this_thread::sleep_until(due);
        ++pacedFrames;
      } else {
        paced = false;
      }
    } else {
      auto now = clock::now();
      realDt = std::chrono::duration<float>(now - last).count();
      last = now;
      // A long stall (window dragged, debugger) counts as one ordinary frame.
      if (realDt > 0.1f) realDt = 1.0f / 60.0f;
    }
    RunFrame(realDt);
    ++frames;
    if (!IsHeadless()) {
      // Without vsync (software drivers, virtual displays) a window would spin a whole core;
      // no screen needs more than about 144 frames a second.
      constexpr auto kMinFrame = std::chrono::microseconds(6900);
      auto spent = clock::now() - last;
      if (spent < kMinFrame) std::this_thread::sleep_for(kMinFrame - spent);
    }
  }
  return 0;
}

std::filesystem::path DefaultResourceDir() {
  if (const char* env = std::getenv("TWANG_RESOURCES"); env && *env) return env;
#ifdef TWANG_DEFAULT_RESOURCE_DIR
  return TWANG_DEFAULT_RESOURCE_DIR;
#else
  return "resources";
#endif
}

}  // namespace twang
