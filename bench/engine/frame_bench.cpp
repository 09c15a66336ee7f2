// Cost of one headless frame: an idle scene, and one with 1,000 sprites that move every frame.
// The idle frame is the baseline the sprite scene is compared against in the same run.
#include <benchmark/benchmark.h>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/render/offscreen_renderer.h"

namespace twang {
namespace {

struct Drift : Script {
  void FixedUpdate() override { Object().Translate({0.001f, 0}); }
};

void BuildSprites(Scene& scene, int count, bool scripted) {
  SceneObject& cam = scene.Create("Main Camera");
  cam.Add<Camera>();
  Sprite s = scene.Rt().Assets().GetSprite("bg/cloud_0");
  for (int i = 0; i < count; ++i) {
    SceneObject& o = scene.Create("sprite");
    o.SetPosition({static_cast<float>(i % 40) * 0.4f - 8, static_cast<float>(i / 40) * 0.3f - 4, 0});
    o.Add<SpriteRenderer>(s, i % 7);
    if (scripted) o.Add<Drift>();
  }
}

void BM_IdleFrame(benchmark::State& state) {
  auto engine = MakeTestEngine();
  engine->Register("idle", [](Scene& scene) { BuildSprites(scene, 0, false); });
  engine->LoadSceneNow("idle");
  for (auto _ : state) engine->RunFrame(1.0f / 60.0f);
}
BENCHMARK(BM_IdleFrame);

void BM_ThousandSprites(benchmark::State& state) {
  auto engine = MakeTestEngine();
  engine->Register("sprites", [](Scene& scene) { BuildSprites(scene, 1000, true); });
  engine->LoadSceneNow("sprites");
  for (auto _ : state) engine->RunFrame(1.0f / 60.0f);
}
BENCHMARK(BM_ThousandSprites);

// The same frames drawn for real, with SDL's software renderer into memory: what a frame costs
// on a machine without a graphics card.
void BM_DrawnFrame(benchmark::State& state) {
  const int sprites = static_cast<int>(state.range(0));
  auto engine = MakeTestEngine();
  engine->Register("s", [sprites](Scene& scene) { BuildSprites(scene, sprites, true); });
  engine->LoadSceneNow("s");
  OffscreenRenderer draw(1280, 720, DefaultResourceDir());
  if (!draw.Ok()) {
    state.SkipWithError("no software renderer");
    return;
  }
  for (auto _ : state) {
    engine->RunFrame(1.0f / 60.0f);
    draw.Draw(engine->CurrentScene(), engine->MainCamera(), engine->Clock().TimeSinceStart());
  }
}
BENCHMARK(BM_DrawnFrame)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace twang

BENCHMARK_MAIN();
