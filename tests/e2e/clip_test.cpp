// Clips end to end: the game run with --video draws the duel off screen into a WebM file that
// ffprobe reads at 1280x720 and as long as the match's game time, telling its progress on
// stderr; a clip it cannot write stops the run before it starts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"
#include "tests/support/video_probe.h"

namespace twang {
namespace {

struct GameRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// No web server or services answer at these addresses: the run is offline and alone.
GameRun Twang(const test::TempDir& dir, const std::string& args) {
  const auto errFile = dir / "stderr.txt";
  const std::string cmd = "XDG_CONFIG_HOME=" + dir.Path().string() + " " + TWANG_BINARY + " " +
                          args + " --data-dir " + (dir / "data").string() +
                          " --web-url http://127.0.0.1:9 --services 127.0.0.1:9 2>" +
                          errFile.string();
  GameRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errFile);
  std::stringstream s;
  s << in.rdbuf();
  r.err = s.str();
  return r;
}

TEST(Clip, ABotMatchBecomesAClipAsLongAsItsGameTime) {
  test::TempDir dir;
  const auto file = dir / "match.webm";
  const GameRun run = Twang(dir, "--headless --autoplay bot --seed 3 --video " + file.string());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto summary = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << run.out;
  const double gameSeconds = summary.at("game_seconds").get<double>();
  ASSERT_GT(gameSeconds, 5);

  const auto probe = test::ProbeVideo(file);
  ASSERT_TRUE(probe) << "ffprobe cannot read " << file;
  EXPECT_TRUE(probe->codec == "vp9" || probe->codec == "vp8") << probe->codec;
  EXPECT_EQ(probe->width, 1280);
  EXPECT_EQ(probe->height, 720);
  EXPECT_NEAR(probe->seconds, gameSeconds, gameSeconds * 0.1);

  // The progress line grows in place, then the closing line names the clip.
  EXPECT_NE(run.err.find("\rvideo: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("video: " + file.string() + ", " + probe->codec + ", 1280x720"),
            std::string::npos)
      << run.err;
}

TEST(Clip, AClipThatCannotBeWrittenStopsTheRunWithItsReason) {
  test::TempDir dir;
  const auto file = dir / "no-such-folder" / "match.webm";
  const GameRun run = Twang(dir, "--autoplay bot --seed 3 --video " + file.string());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.out.empty()) << run.out;
  EXPECT_NE(run.err.find("twang: video " + file.string() + ": "), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

}  // namespace
}  // namespace twang
