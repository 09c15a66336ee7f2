// End to end through the menus: from a fresh data folder the game passes the age notice and the
// consent dialog, starts a match from the main menu, comes back to it, and what must survive a
// restart is in the preferences file.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <httplib.h>

#include <array>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/offline_game.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

using GameRun = test::Ran;

// Offline, the version check lets the game on, sign-in fails and adverts fail to load.
GameRun Twang(const test::TempDir& dir, const std::string& args,
              const std::string& webUrl = "http://127.0.0.1:9", const std::string& launcher = "") {
  return test::RunOfflineGame(TWANG_BINARY, dir, args, webUrl, launcher);
}

// The stored preferences, key to value, as `twang --prefs` lists them (one JSON object a line).
std::map<std::string, nlohmann::json> Prefs(const test::TempDir& dir) {
  std::map<std::string, nlohmann::json> prefs;
  std::istringstream lines(Twang(dir, "--prefs").out);
  for (std::string line; std::getline(lines, line);) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("key")) prefs[j.at("key").get<std::string>()] = j.at("value");
  }
  return prefs;
}

TEST(MenusAutoplay, ACaptureThatStopsTheAutopilotHalfwayEndsWithZero) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
  test::TempDir dir;
  const GameRun run =
      Twang(dir, "--autoplay bot --capture-after 1.5 --seed 3", "http://127.0.0.1:9", "xvfb-run -a");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  int pictures = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir / "Screens"))
    pictures += f.path().extension() == ".png";
  EXPECT_EQ(pictures, 1);
}

TEST(MenusAutoplay, LadderMatchFromAFreshStartSavesTheLadderPosition) {
  test::TempDir dir;
  const GameRun run = Twang(dir, "--headless --autoplay bot --seed 11");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const auto summary = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << run.out;
  EXPECT_EQ(summary.at("mode"), "bot");
  EXPECT_EQ(summary.at("opponent"), "Bot3");
  const bool win = summary.at("result") == "win";
  ASSERT_TRUE(win || summary.at("result") == "loss") << run.out;

  const auto prefs = Prefs(dir);
  // The start-up screens were passed by their controls: the age notice accepted, the consent
  // dialog shown and answered.
  EXPECT_TRUE(prefs.count("RARSView"));
  EXPECT_EQ(prefs.at("ECView"), 1);
  EXPECT_TRUE(prefs.count("EClicense"));
  ASSERT_TRUE(prefs.count("savegame")) << "the ladder win or the menu's start leaves a save";
  const auto save = nlohmann::json::parse(prefs.at("savegame").get<std::string>(), nullptr, false);
  ASSERT_TRUE(save.is_object());
  EXPECT_EQ(save.at("CurrentBot"), summary.at("CurrentBot"));
  EXPECT_EQ(save.at("CurrentBot"), win ? 4 : 3);
  EXPECT_TRUE(save.at("avatar").at(1).get<bool>());
  EXPECT_TRUE(save.at("avatar").at(2).get<bool>());
  EXPECT_TRUE(save.at("bows").at(1).get<bool>());
  EXPECT_EQ(save.at("gold"), 0) << "bot matches bring no coins";
}

TEST(MenusAutoplay, QuickMatchWithoutSignInMeetsTheRandomBot) {
  test::TempDir dir;
  const GameRun run = Twang(dir, "--headless --autoplay quick --seed 4");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const auto summary = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << run.out;
  EXPECT_EQ(summary.at("mode"), "random-bot");
  const std::string opponent = summary.at("opponent");
  EXPECT_NE(opponent.rfind("Bot", 0), 0u) << opponent << ": the random bot has a nickname";
  EXPECT_TRUE(!opponent.empty() && std::isdigit(static_cast<unsigned char>(opponent.back())));
  // A random-bot win does not move the ladder.
  EXPECT_EQ(summary.at("CurrentBot"), 3);
}

// A web server that takes two seconds over every answer: headless game time runs far ahead
// of it, and the run still ends with its summary.
TEST(MenusAutoplay, ASlowWebServerDoesNotFailTheRun) {
  test::TempDir dir;
  httplib::Server slow;
  auto answer = [](const httplib::Request& req, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    res.set_content(req.path == "/version.txt" ? "111" : "0", "text/plain");
  };
  slow.Get(".*", answer);
  slow.Post(".*", answer);
  const int port = slow.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&slow] { slow.listen_after_bind(); });
  struct Stop {
    httplib::Server& s;
    std::thread& t;
    ~Stop() {
      s.stop();
      t.join();
    }
  } stop{slow, serving};
  const GameRun run = Twang(dir, "--headless --autoplay bot --seed 11",
                            "http://127.0.0.1:" + std::to_string(port));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const auto summary = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << run.out;
  EXPECT_NE(summary.at("result"), "timeout");
}

TEST(MenusAutoplay, ASaveOnAFullDiskIsToldInTheSummary) {
  test::TempDir dir;
  const auto data = dir / "data";
  std::filesystem::create_directories(data);
  if (::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{data};

  GameRun first = Twang(dir, "--headless --autoplay bot --seed 11");
  ASSERT_EQ(first.exitCode, 0) << first.out;
  auto summary = nlohmann::json::parse(first.out, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << first.out;
  EXPECT_TRUE(summary.at("save_error").is_null()) << first.out;

  {
    std::ofstream filler(data / "filler", std::ios::binary);
    const std::string chunk(16 * 1024, 'x');
    while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) &&
           filler.flush()) {
    }
  }
  GameRun full = Twang(dir, "--headless --autoplay bot --seed 12");
  EXPECT_EQ(full.exitCode, 0) << full.out;
  summary = nlohmann::json::parse(full.out, nullptr, false);
  ASSERT_TRUE(summary.is_object()) << full.out;
  ASSERT_TRUE(summary.at("save_error").is_string()) << full.out;
  EXPECT_NE(summary.at("save_error").get<std::string>(), "");
}

}  // namespace
}  // namespace twang
