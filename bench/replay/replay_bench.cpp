// What recording costs a match: whole headless ladder matches played with the recorder and
// without it, in pairs of the same seed whose order alternates, the medians of each side's CPU
// and wall time per match and their ratio; and how large a replay is for a minute of game time.
// Each row carries the load average; the goals are an overhead of at most 2% of a match's CPU
// time and at most 200 KB for a 60 s match.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "replay/match_recorder.h"
#include "scenes/autopilot.h"
#include "scenes/game_scene.h"
#include "scenes/scenes.h"
#include "state/globals.h"

#ifndef TWANG_REPLAY_BENCH_PAIRS
#define TWANG_REPLAY_BENCH_PAIRS 21
#endif

namespace twang {
namespace {

namespace fs = std::filesystem;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double LoadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Played {
  double cpu = 0, wall = 0, gameSeconds = 0;
  uintmax_t replayBytes = 0;
};

// One ladder match from the duel's first load to the menu, recorded into `folder` or not.
Played Play(uint64_t seed, const fs::path* folder) {
  ResetAllGlobals();
  Settings settings;
  settings.seed = seed;
  auto engine = MakeTestEngine(settings);
  RegisterScenes(*engine);
  std::unique_ptr<replay::MatchRecorder> recorder;
  if (folder) recorder = std::make_unique<replay::MatchRecorder>(*engine, *folder);
  DuelAutopilot pilot(seed);
  SetUpLadderBotMatch();
  Played p;
  const double cpu0 = CpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  engine->LoadSceneNow("game");
  while (!pilot.Done()) {
    engine->RunFrame(settings.headlessFrameTime);
    pilot.Step(*engine);
  }
  p.cpu = CpuSeconds() - cpu0;
  p.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  p.gameSeconds = pilot.Summary().gameSeconds;
  if (recorder && !recorder->LastFile().empty()) p.replayBytes = fs::file_size(recorder->LastFile());
  return p;
}

void BM_RecordingOverhead(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / ("twang-replay-bench-" + std::to_string(getpid()));
  std::vector<double> cpuPlain, cpuRec, wallPlain, wallRec;
  double bytesPerGameSecond = 0;
  uint64_t seed = 1;
  for (auto _ : state) {
    // Same seed, same match: the recorder alone differs. The order alternates.
    const bool recordFirst = seed % 2 == 0;
    Played a = Play(seed, recordFirst ? &folder : nullptr);
    Played b = Play(seed, recordFirst ? nullptr : &folder);
    const Played& rec = recordFirst ? a : b;
    const Played& plain = recordFirst ? b : a;
    cpuPlain.push_back(plain.cpu);
    cpuRec.push_back(rec.cpu);
    wallPlain.push_back(plain.wall);
    wallRec.push_back(rec.wall);
    bytesPerGameSecond = std::max(bytesPerGameSecond, static_cast<double>(rec.replayBytes) / rec.gameSeconds);
    ++seed;
  }
  fs::remove_all(folder);
  const double overhead = Median(cpuRec) / Median(cpuPlain) - 1;
  state.counters["cpu_ms_plain"] = Median(cpuPlain) * 1e3;
  state.counters["cpu_ms_recording"] = Median(cpuRec) * 1e3;
  state.counters["wall_ms_plain"] = Median(wallPlain) * 1e3;
  state.counters["wall_ms_recording"] = Median(wallRec) * 1e3;
  state.counters["overhead_pct"] = overhead * 100;
  state.counters["replay_kb_per_60s"] = bytesPerGameSecond * 60 / 1024;
  state.counters["load"] = LoadAverage();
  std::printf("recording adds %.2f%% CPU to a headless ladder match (goal <= 2%%: %s); a 60 s match's "
              "replay is %.1f KB at most (goal <= 200 KB: %s); load %.2f\n",
              overhead * 100, overhead <= 0.02 ? "met" : "NOT met", bytesPerGameSecond * 60 / 1024,
              bytesPerGameSecond * 60 <= 200 * 1024 ? "met" : "NOT met", LoadAverage());
}
BENCHMARK(BM_RecordingOverhead)->Unit(benchmark::kMillisecond)->Iterations(TWANG_REPLAY_BENCH_PAIRS);

}  // namespace
}  // namespace twang

BENCHMARK_MAIN();
