// End to end: the game program plays whole ladder matches headless with the autopilot and
// reports each as one line of JSON; the reports must add up.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

using GameRun = test::Ran;

GameRun RunGame(const std::string& args) {
  // Closed ports as the web server and the services: a test run never starts or joins the game's own
  // loopback server, which may belong to a game the developer is playing. An empty config
  // folder keeps the developer's own settings out of the run.
  return test::RunCommand("XDG_CONFIG_HOME=/nonexistent " + std::string(TWANG_BINARY) + " " + args +
                          " --web-url http://127.0.0.1:9 --services 127.0.0.1:9");
}

TEST(DuelHeadless, WholeLadderMatchesEndWithAConsistentResult) {
  for (int seed : {1, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    test::TempDir dir;
    const GameRun r = RunGame("--headless --autoplay bot --seed " + std::to_string(seed) +
                              " --data-dir " + dir.Path().string());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Exactly one line, the summary.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    const auto j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << r.out;
    const int p1 = j.at("wins").at(0), p2 = j.at("wins").at(1);
    const int rounds = j.at("rounds");
    EXPECT_EQ(std::max(p1, p2), 5);
    EXPECT_LT(std::min(p1, p2), 5);
    EXPECT_LE(p1 + p2, rounds) << "a dead heat scores for nobody";
    EXPECT_GE(rounds, 5);
    const bool win = j.at("result") == "win";
    EXPECT_EQ(win, p1 == 5);
    EXPECT_EQ(j.at("result") == "loss", p2 == 5);
    EXPECT_EQ(j.at("CurrentBot"), win ? 4 : 3) << "a won ladder match moves the ladder on";
    const double seconds = j.at("game_seconds");
    // Every round lasts at least the three seconds of its result.
    EXPECT_GE(seconds, 3.0 * rounds);
    EXPECT_LT(seconds, 3600);
  }
}

TEST(DuelHeadless, TheSameSeedPlaysTheSameMatch) {
  test::TempDir a, b;
  const GameRun first =
      RunGame("--headless --autoplay bot --seed 7 --data-dir " + a.Path().string());
  const GameRun second =
      RunGame("--headless --autoplay bot --seed 7 --data-dir " + b.Path().string());
  ASSERT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.out, second.out);
}

TEST(DuelHeadless, TheLadderCarriesOverInTheSave) {
  test::TempDir dir;
  const std::string args =
      "--headless --autoplay bot --scene game --seed 2 --data-dir " + dir.Path().string();
  const GameRun first = RunGame(args);
  ASSERT_EQ(first.exitCode, 0);
  const auto j1 = nlohmann::json::parse(first.out, nullptr, false);
  const GameRun second = RunGame(args);
  ASSERT_EQ(second.exitCode, 0);
  const auto j2 = nlohmann::json::parse(second.out, nullptr, false);
  ASSERT_TRUE(j1.is_object() && j2.is_object());
  const int before = j1.at("CurrentBot");
  EXPECT_EQ(j2.at("CurrentBot"), j2.at("result") == "win" ? before + 1 : before);
}

}  // namespace
}  // namespace twang
