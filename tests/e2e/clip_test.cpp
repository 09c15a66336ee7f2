// Clips end to end: a match, or the replay it left, run with --video draws the duel off screen
// into a WebM file that ffprobe reads at 1280x720 and as long as the match's game time, telling
// its progress on stderr; a clip it cannot write stops the run before it starts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/offline_game.h"
#include "tests/support/temp_dir.h"
#include "tests/support/video_probe.h"

namespace twang {
namespace {

using GameRun = test::Ran;

GameRun Twang(const test::TempDir& dir, const std::string& args) {
  return test::RunOfflineGame(TWANG_BINARY, dir, args);
}

// The run's summary, and its clip as ffprobe reads it: 1280x720 VP9 or VP8 as long as the match's
// game time, its progress told on stderr.
double CheckClip(const GameRun& run, const std::filesystem::path& file, bool shareKnown) {
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto summary = nlohmann::json::parse(run.out, nullptr, false);
  if (!summary.is_object()) {
    ADD_FAILURE() << "no summary: " << run.out;
    return 0;
  }
  const double gameSeconds = summary.at("game_seconds").get<double>();
  EXPECT_GT(gameSeconds, 5);
  const auto probe = test::ProbeVideo(file);
  if (!probe) {
    ADD_FAILURE() << "ffprobe cannot read " << file;
    return gameSeconds;
  }
  EXPECT_TRUE(probe->codec == "vp9" || probe->codec == "vp8") << probe->codec;
  EXPECT_EQ(probe->width, 1280);
  EXPECT_EQ(probe->height, 720);
  EXPECT_NEAR(probe->seconds, gameSeconds, gameSeconds * 0.1);
  // The progress line grows in place (with its share of the match where the length is known
  // beforehand), then the closing line names the clip.
  EXPECT_NE(run.err.find("\rvideo: "), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("%)") != std::string::npos, shareKnown) << run.err;
  EXPECT_NE(run.err.find("video: " + file.string() + ", " + probe->codec + ", 1280x720"),
            std::string::npos)
      << run.err;
  return gameSeconds;
}

TEST(Clip, ABotMatchAndItsReplayBecomeClipsAsLongAsItsGameTime) {
  test::TempDir dir;
  const auto live = dir / "match.webm";
  const double played = CheckClip(
      Twang(dir, "--headless --autoplay bot --seed 3 --video " + live.string()), live, false);

  // The newest replay of the folder, made into a clip of its own.
  std::filesystem::path newest;
  for (const auto& f : std::filesystem::directory_iterator(dir / "data" / "replays"))
    if (f.path().extension() == ".twreplay" &&
        (newest.empty() || f.last_write_time() > std::filesystem::last_write_time(newest)))
      newest = f.path();
  ASSERT_FALSE(newest.empty()) << "the match left no replay";
  const auto clip = dir / "replay.webm";
  const double replayed =
      CheckClip(Twang(dir, "--replay " + newest.string() + " --video " + clip.string()), clip, true);
  EXPECT_DOUBLE_EQ(replayed, played);
}

TEST(Clip, AClipThatCannotBeWrittenStopsTheRunWithItsReason) {
  test::TempDir dir;
  const auto file = dir / "no-such-folder" / "match.webm";
  for (const std::string& run :
       {std::string("--autoplay bot --seed 3"), "--replay " + (dir / "any.twreplay").string()}) {
    const GameRun r = Twang(dir, run + " --video " + file.string());
    EXPECT_EQ(r.exitCode, 1) << run;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("twang: video " + file.string() + ": "), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

TEST(Clip, AReplayThatIsRefusedLeavesNoClip) {
  test::TempDir dir;
  const auto bad = dir / "bad.twreplay";
  std::ofstream(bad) << "not a replay at all";
  const auto file = dir / "clip.webm";
  const GameRun r = Twang(dir, "--replay " + bad.string() + " --video " + file.string());
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find(bad.string()), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(dir / "clip.webm.part"));
}

}  // namespace
}  // namespace twang
