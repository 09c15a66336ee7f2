// Rank look-ups and win moves on the leaderboard's treap against the plain way: a vector in
// ladder order, searched for a rank and shifted for a move.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "server/web/ladder.h"

namespace {

using twang::web::Ladder;

// Times two operations, finding a node's rank and moving a node up, on Ladder and on a plain
// vector. Both sides start from the same shuffled order of nodes 1 to n, and the two benchmarks of
// a pair seed their generators alike, so they work through the same random choices.
std::vector<Ladder::Node> Shuffled(size_t n) {
  std::vector<Ladder::Node> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<Ladder::Node>(i + 1);
  std::shuffle(order.begin(), order.end(), std::mt19937(1));
  return order;
}

void BM_TreapRank(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Ladder ladder;
  ladder.Build(Shuffled(n));
  std::mt19937 rng(2);
  for (auto _ : state)
    benchmark::DoNotOptimize(ladder.Rank(static_cast<Ladder::Node>(rng() % n + 1)));
}

void BM_VectorRank(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<Ladder::Node> order = Shuffled(n);
  std::mt19937 rng(2);
  for (auto _ : state) {
    auto node = static_cast<Ladder::Node>(rng() % n + 1);
    // Adding 1 turns the offset into a rank that counts from 1.
    benchmark::DoNotOptimize(std::find(order.begin(), order.end(), node) - order.begin() + 1);
  }
}

// A win: a player somewhere moves up to a higher place.
void BM_TreapMove(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Ladder ladder;
  ladder.Build(Shuffled(n));
  std::mt19937 rng(3);
  for (auto _ : state) {
    // The new place is never below the old one: from 5 gives a place from 1 to 5.
    size_t from = rng() % n + 1, to = rng() % from + 1;
    ladder.Move(ladder.At(from), to);
  }
}

void BM_VectorMove(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<Ladder::Node> order = Shuffled(n);
  std::mt19937 rng(3);
  for (auto _ : state) {
    size_t from = rng() % n, to = rng() % (from + 1);
    // Takes one element out and shifts those between down by one: with from 4 and to 1, a b c d e
    // becomes a e b c d.
    std::rotate(order.begin() + static_cast<long>(to), order.begin() + static_cast<long>(from),
                order.begin() + static_cast<long>(from) + 1);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_TreapRank)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_VectorRank)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_TreapMove)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_VectorMove)->Arg(1000)->Arg(100000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
