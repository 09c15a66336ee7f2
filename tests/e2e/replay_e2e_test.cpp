// The game's replays end to end: a headless ladder match leaves a replay that `--replay` plays
// to the same summary, and a cut or damaged copy is refused with exit 2 and one line naming it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/offline_game.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

namespace fs = std::filesystem;

using GameRun = test::Ran;

// Offline: the match is the ladder bot's alone.
GameRun Twang(const test::TempDir& dir, const std::string& args) {
  return test::RunOfflineGame(TWANG_BINARY, dir, args);
}

// Picks the greatest path in string order, not by file time, so it relies on names that sort by
// age. With no .twreplay file in the folder the result is an empty path, which the caller must
// check.
fs::path Newest(const fs::path& folder) {
  fs::path newest;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".twreplay" && (newest.empty() || e.path() > newest)) newest = e.path();
  return newest;
}

std::vector<char> Bytes(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// game is started on it.
void Put(const fs::path& f, const std::vector<char>& bytes) {
  std::ofstream(f, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(ReplayEndToEnd, ALadderMatchReplaysToItsSummaryAndDamagedCopiesAreRefused) {
  test::TempDir dir;
  const GameRun match = Twang(dir, "--headless --autoplay bot --seed 3");
  ASSERT_EQ(match.exitCode, 0) << match.out << match.err;
  // With exceptions off, bad output parses to a discarded value that is no object, so the next
  // check fails and shows the text.
  const auto played = nlohmann::json::parse(match.out, nullptr, false);
  ASSERT_TRUE(played.is_object()) << match.out;

  const fs::path file = Newest(dir / "data" / "replays");
  ASSERT_FALSE(file.empty());
  const GameRun replay = Twang(dir, "--headless --replay " + file.string());
  ASSERT_EQ(replay.exitCode, 0) << replay.err;
  const auto replayed = nlohmann::json::parse(replay.out, nullptr, false);
  ASSERT_TRUE(replayed.is_object()) << replay.out;
  for (const char* key : {"result", "rounds", "wins", "CurrentBot", "game_seconds", "mode", "opponent"})
    EXPECT_EQ(replayed[key], played[key]) << key;
  // A replay is not a match: it leaves no replay of its own.
  EXPECT_EQ(Newest(dir / "data" / "replays"), file);

  const std::vector<char> bytes = Bytes(file);
  std::vector<char> half(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
  std::vector<char> flipped = bytes;
  // Inverting all bits guarantees that each of the four bytes changes, while the length stays the
  // same, so this copy cannot pass for a truncated one. For 300 bytes, offsets 100 to 103 change.
  for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 4; ++i) flipped[i] = static_cast<char>(~flipped[i]);
  std::vector<char> newer = bytes;
  // Only the byte at offset 8 changes and nothing after it is recomputed, so the refusal has to
  // name the newer game rather than a checksum mismatch.
  newer[8] = 9;
  struct Case {
    const char* name;
    std::vector<char> content;
    const char* reason;
  } cases[] = {
      {"half.twreplay", half, "truncated"},
      {"flipped.twreplay", flipped, "checksum"},
      {"newer.twreplay", newer, "newer game"},
      {"picture.twreplay", {'\x89', 'P', 'N', 'G'}, "not a replay file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bad = dir / c.name;
    Put(bad, c.content);
    const GameRun refused = Twang(dir, "--headless --replay " + bad.string());
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.out.empty()) << refused.out;
    // One line, naming the file and the reason.
    ASSERT_FALSE(refused.err.empty());
    // The first newline must also be the last character, which proves a single, finished line: in
    // "ab\n" it is found at 2, and the size is 3.
    EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;
    EXPECT_NE(refused.err.find(bad.string()), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(c.reason), std::string::npos) << refused.err;
  }
  // No file of this name was written, so this covers a path that cannot be opened. Only the exit
  // code and the name are checked, not the wording of the reason.
  const GameRun missing = Twang(dir, "--headless --replay " + (dir / "none.twreplay").string());
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("none.twreplay"), std::string::npos);
}

}  // namespace
}  // namespace twang
