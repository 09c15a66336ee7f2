// The duel's cost: a whole headless ladder match (game seconds simulated per wall second), and
// one frame with its physics step while arrows are stuck and in flight, against the same frame
// with none; then the same frames drawn at 1280x720 by SDL's software renderer, as on a machine
// without a graphics card. TWANG_BENCH_FRAME_DIR=<folder> saves the last drawn frame of each as
// a PNG there, to compare pictures before and after a change to the drawing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "duel/control_script.h"
#include "duel/move.h"
#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/render/offscreen_renderer.h"
#include "scenes/autopilot.h"
#include "scenes/game_scene.h"
#include "scenes/scenes.h"
#include "state/globals.h"

namespace twang {
namespace {

void BM_HeadlessLadderMatch(benchmark::State& state) {
  double gameSeconds = 0, wallSeconds = 0;
  uint64_t seed = 1;
  for (auto _ : state) {
    ResetAllGlobals();
    Settings settings;
    settings.seed = seed;
    auto engine = MakeTestEngine(settings);
    RegisterScenes(*engine);
    DuelAutopilot pilot(seed++);
    engine->afterUpdate = [&pilot](Engine& e) { pilot.Step(e); };
    SetUpLadderBotMatch();
    const auto start = std::chrono::steady_clock::now();
    engine->LoadSceneNow("game");
    while (!pilot.Done()) engine->RunFrame(settings.headlessFrameTime);
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gameSeconds += pilot.Summary().gameSeconds;
  }
  state.counters["game_s_per_wall_s"] = gameSeconds / wallSeconds;
  state.counters["game_s_per_match"] = gameSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HeadlessLadderMatch)->Unit(benchmark::kMillisecond)->Iterations(8);

// A round in progress with the bot switched off and nothing left to end it. The frame time is
// one physics step, so each measured frame carries exactly one step.
struct Round {
  std::unique_ptr<Engine> engine;
  std::vector<Move*> flying;

  Round(int stuck, int flyingCount) {
    ResetAllGlobals();
    Settings settings;
    settings.seed = 3;
    engine = MakeTestEngine(settings);
    RegisterScenes(*engine);
    SetUpLadderBotMatch();
    engine->LoadSceneNow("game");
    Scene& scene = engine->CurrentScene();
    scene.Find("BotSystem1")->SetActive(false);
    engine->RunFrames(3);
    ControlScript& c = *scene.Find("Control")->Get<ControlScript>();
    // Stuck arrows: stopped and attached to the parts and the ground, as after their hits.
    const char* parts[] = {"body", "head", "leg1", "leg2", "arm"};
    for (int i = 0; i < stuck; ++i) {
      SceneObject* holder =
          i % 2 ? c.body2->FindChild(parts[i % 5]) : c.body1->FindChild(parts[i % 5]);
      if (i % 7 == 0) holder = scene.Find("Ground");
      SceneObject& a =
          scene.Instantiate(i % 2 ? c.arrowPref : c.pl2_arrowPref, holder->Position(), 0, holder);
      a.Get<Move>()->stop = true;
    }
    // Flying arrows: launched high, re-launched before they come down.
    for (int i = 0; i < flyingCount; ++i) {
      const bool p1 = i % 2 == 0;
      SceneObject& a =
          scene.Instantiate(p1 ? c.arrowPref : c.pl2_arrowPref, {p1 ? -5.0f : 5.0f, 0, 0}, 0);
      Move& m = *a.Get<Move>();
      m.Force0 = 16;
      m.alfa = p1 ? 80.0f + i : 100.0f - i;
      m.posStart = m.posLast = a.Position().XY();
      m.SetEnabled(true);
      flying.push_back(&m);
    }
    engine->RunFrames(2);
  }
  void Relaunch() {
    for (Move* m : flying) {
      if (m->dtime < 1.4f) continue;
      m->dtime = 0;
      m->posLast = m->posStart;
    }
  }
};

void BM_DuelFrame(benchmark::State& state) {
  Round round(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Engine& engine = *round.engine;
  const float step = engine.GameTime().FixedDeltaTime();
  for (auto _ : state) {
    engine.RunFrame(step);
    round.Relaunch();
  }
  state.counters["objects"] = static_cast<double>(engine.CurrentScene().ObjectCount());
}
BENCHMARK(BM_DuelFrame)->Args({0, 0})->Args({100, 20})->Unit(benchmark::kMicrosecond);

void BM_DrawnDuelFrame(benchmark::State& state) {
  const int stuck = static_cast<int>(state.range(0)), flyingCount = static_cast<int>(state.range(1));
  Round round(stuck, flyingCount);
  Engine& engine = *round.engine;
  OffscreenRenderer draw(1280, 720, DefaultResourceDir());
  if (!draw.Ok()) {
    state.SkipWithError("no software renderer");
    return;
  }
  const float step = engine.GameTime().FixedDeltaTime();
  // Pictures are decoded and uploaded on first draw; a player's frames come after that.
  draw.Draw(engine.CurrentScene(), engine.MainCamera(), engine.Clock().TimeSinceStart());
  for (auto _ : state) {
    engine.RunFrame(step);
    round.Relaunch();
    draw.Draw(engine.CurrentScene(), engine.MainCamera(), engine.Clock().TimeSinceStart());
  }
  if (const char* dir = std::getenv("TWANG_BENCH_FRAME_DIR"); dir && *dir) {
    // A fixed moment of the round, whatever the number of iterations.
    Round still(stuck, flyingCount);
    still.engine->RunFrames(10);
    // Twice: the second is what a steady frame looks like, with every cache the first made.
    for (int i = 0; i < 2; ++i)
      draw.Draw(still.engine->CurrentScene(), still.engine->MainCamera(),
                still.engine->Clock().TimeSinceStart());
    const auto png = engine.Dev().EncodePng(draw.Read());
    std::ofstream(std::string(dir) + "/duel_" + std::to_string(stuck) + "_" +
                      std::to_string(flyingCount) + ".png",
                  std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
}
BENCHMARK(BM_DrawnDuelFrame)->Args({0, 0})->Args({100, 20})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace twang

BENCHMARK_MAIN();
