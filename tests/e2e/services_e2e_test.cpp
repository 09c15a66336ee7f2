// Two game programs and one twang-services on a free loopback port: both sign in without a
// screen (--sign-in, --password-file), meet in a quick-match room and play the duel through
// it; neither data folder holds a password, and the stored session is the token.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "server/services/services_server.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

namespace fs = std::filesystem;

struct GameRun {
  int exitCode = -1;
  std::string out;
};

GameRun Twang(const fs::path& dataDir, const std::string& args) {
  GameRun r;
  // No web server answers at that address; the config folder is empty.
  const std::string cmd = "XDG_CONFIG_HOME=/nonexistent " + std::string(TWANG_BINARY) + " " + args +
                          " --data-dir " + dataDir.string() +
                          " --web-url http://127.0.0.1:9 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  while (fgets(buf.data(), buf.size(), p)) r.out += buf.data();
  const int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

nlohmann::json Summary(const GameRun& run) {
  std::istringstream lines(run.out);
  nlohmann::json last;
  for (std::string line; std::getline(lines, line);) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("mode")) last = j;
  }
  return last;
}

bool AnyFileHolds(const fs::path& dir, const std::string& text) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) return true;
  }
  return false;
}

class ServicesE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    services::ServicesSettings s;
    s.port = 0;
    s.dbPath = serverDir / "services.db";
    s.hashOpsLimit = 1;
    s.hashMemoryKiB = 1024;
    s.log = [](std::string_view) {};
    server = std::make_unique<services::ServicesServer>(std::move(s));
    auto started = server->Start();
    ASSERT_TRUE(started) << started.error().message;
    address = "127.0.0.1:" + std::to_string(*started);
  }
  void TearDown() override {
    if (server) server->Stop();
  }

  fs::path PasswordFile(const std::string& name, const std::string& password) {
    fs::path file = files / name;
    std::ofstream(file) << password << "\n";
    return file;
  }

  test::TempDir serverDir, files, dataA, dataB;
  std::unique_ptr<services::ServicesServer> server;
  std::string address;
};

TEST_F(ServicesE2e, TwoSignedInGamesMeetInARoomAndPlayTheDuelThroughIt) {
  const fs::path pa = PasswordFile("pa", "alpha-secret-71");
  const fs::path pb = PasswordFile("pb", "bravo-secret-72");
  auto run = [&](const fs::path& data, const std::string& name, const fs::path& pw, int seed) {
    return Twang(data, "--headless --autoplay quick --seed " + std::to_string(seed) +
                           " --services " + address + " --sign-in " + name +
                           " --password-file " + pw.string());
  };
  auto a = std::async(std::launch::async, run, dataA.Path(), "Alpha", pa, 1);
  auto b = std::async(std::launch::async, run, dataB.Path(), "Bravo", pb, 2);
  const GameRun ra = a.get(), rb = b.get();
  const nlohmann::json sa = Summary(ra), sb = Summary(rb);
  ASSERT_TRUE(sa.is_object()) << ra.out;
  ASSERT_TRUE(sb.is_object()) << rb.out;
  EXPECT_EQ(sa.at("mode"), "online") << ra.out;
  EXPECT_EQ(sb.at("mode"), "online") << rb.out;
  // Each learnt the other's name from the room: the identity message went through it.
  EXPECT_EQ(sa.at("opponent"), "Bravo");
  EXPECT_EQ(sb.at("opponent"), "Alpha");
  // One duel seen from both sides.
  EXPECT_EQ(sa.at("wins").at(0), sb.at("wins").at(1));
  EXPECT_EQ(sa.at("wins").at(1), sb.at("wins").at(0));

  for (const fs::path& dir : {dataA.Path(), dataB.Path(), serverDir.Path()}) {
    EXPECT_FALSE(AnyFileHolds(dir, "alpha-secret-71")) << dir;
    EXPECT_FALSE(AnyFileHolds(dir, "bravo-secret-72")) << dir;
  }
  const GameRun prefs = Twang(dataA.Path(), "--prefs");
  EXPECT_NE(prefs.out.find("\"gs_token\""), std::string::npos) << prefs.out;
  EXPECT_EQ(prefs.out.find("alpha-secret-71"), std::string::npos);
}

TEST_F(ServicesE2e, AWrongPasswordGoesOnOfflineAgainstTheLadderBot) {
  const fs::path right = PasswordFile("right", "right-one");
  ASSERT_EQ(Twang(dataA.Path(), "--headless --autoplay bot --seed 4 --services " + address +
                                    " --sign-in Marian --password-file " + right.string())
                .exitCode,
            0);
  ASSERT_NE(Twang(dataA.Path(), "--prefs").out.find("gs_token"), std::string::npos)
      << "the first run made the account";
  const fs::path wrong = PasswordFile("wrong", "wrong-one");
  const GameRun run = Twang(dataB.Path(), "--headless --autoplay bot --seed 5 --services " +
                                              address + " --sign-in Marian --password-file " +
                                              wrong.string());
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const nlohmann::json s = Summary(run);
  ASSERT_TRUE(s.is_object()) << run.out;
  EXPECT_EQ(s.at("mode"), "bot");
  EXPECT_EQ(s.at("opponent"), "Bot3");
  EXPECT_EQ(Twang(dataB.Path(), "--prefs").out.find("gs_token"), std::string::npos);
}

}  // namespace
}  // namespace twang
