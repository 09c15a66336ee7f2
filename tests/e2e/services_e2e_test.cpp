// Two game programs and one twang-services on a free loopback port: both sign in without a
// screen (--sign-in, --password-file), meet in a quick-match room and play the duel through
// it; neither data folder holds a password, and the stored session is the token. A capture of
// such a match on loopback holds none of the secrets or duel messages in clear.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/signed_statement.h"
#include "server/services/services_server.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

namespace fs = std::filesystem;

using GameRun = test::Ran;

GameRun Twang(const fs::path& dataDir, const std::string& args) {
  // No web server answers at that address; the config folder is empty.
  return test::RunCommand("XDG_CONFIG_HOME=/nonexistent " + std::string(TWANG_BINARY) + " " + args +
                          " --data-dir " + dataDir.string() + " --web-url http://127.0.0.1:9");
}

// Lines that are not JSON objects with a "mode" are passed over, and the last match wins. With no
// match the result is a null value, which the callers' is_object checks catch.
nlohmann::json Summary(const GameRun& run) {
  std::istringstream lines(run.out);
  nlohmann::json last;
  for (std::string line; std::getline(lines, line);) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("mode")) last = j;
  }
  return last;
}

// Compares raw bytes, so text inside a binary file such as a database is found too, but only where
// it is stored unbroken and unencoded.
bool AnyFileHolds(const fs::path& dir, const std::string& text) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A text preference of a game's data folder, read from its file as anyone with the disk could.
std::string StoredPref(const fs::path& dataDir, const std::string& key) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2((dataDir / "prefs.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT sval FROM kv WHERE key = ?", -1, &st, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
    }
  }
  sqlite3_close(db);
  return value;
}

// The duel messages a game sent, from its --net-trace lines ("net send TIME r|u TEXT").
std::vector<std::string> SentDuelTexts(const fs::path& dataDir) {
  std::vector<std::string> texts;
  std::istringstream log(ReadFile(dataDir / "twang.log"));
  for (std::string line; std::getline(log, line);) {
    size_t at = line.find("net send ");
    if (at == std::string::npos) continue;
    std::istringstream fields(line.substr(at + 9));
    std::string time, channel, text;
    fields >> time >> channel;
    std::getline(fields >> std::ws, text);
    if (!text.empty()) texts.push_back(text);
  }
  return texts;
}

// tcpdump on loopback, writing every packet of one UDP port to a file from Start to Stop.
class Capture {
 public:
  // Empty when capturing; otherwise why it cannot (no tcpdump, no permission to capture).
  std::string Start(const fs::path& file, uint16_t port) {
    // -U: each packet reaches the file at once; -Z root: the file is written as the caller.
    tcpdump_.emplace(std::vector<std::string>{
        "/bin/sh", "-c",
        "exec tcpdump -i lo -n -U -s 0 -Z root -w '" + file.string() + "' udp port " +
            std::to_string(port) + " 2>&1"});
    std::string said;
    while (auto line = tcpdump_->ReadLine(std::chrono::seconds(5))) {
      if (line->find("listening on") != std::string::npos) return {};
      said += *line + " ";
    }
    tcpdump_.reset();
    return said.empty() ? "tcpdump did not start" : said;
  }
  void Stop() {
    if (tcpdump_) tcpdump_->Kill(SIGINT);
  }

 private:
  std::optional<test::Program> tcpdump_;
};

class ServicesE2e : public ::testing::Test {
 protected:
  void SetUp() override { StartServer(serverDir, 0); }
  // The server on that port (0: any), its database and key pair in that folder.
  void StartServer(const test::TempDir& folder, uint16_t on) {
    services::ServicesSettings s;
    s.port = on;
    s.dbPath = folder / "services.db";
    s.hashOpsLimit = 1;
    s.hashMemoryKiB = 1024;
    s.log = [](std::string_view) {};
    server = std::make_unique<services::ServicesServer>(std::move(s));
    auto started = server->Start();
    ASSERT_TRUE(started) << started.error().message;
    port = *started;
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

  // Two signed-in games playing a quick match against each other, side by side.
  std::pair<GameRun, GameRun> PlayMatch(const std::string& nameA, const std::string& passwordA,
                                        const std::string& nameB, const std::string& passwordB,
                                        const std::string& extra = "") {
    auto run = [&](const fs::path& data, const std::string& name, const std::string& password,
                   int seed) {
      const fs::path pw = PasswordFile(name, password);
      return Twang(data, "--headless --autoplay quick " + extra + " --seed " +
                             std::to_string(seed) + " --services " + address + " --sign-in " +
                             name + " --password-file " + pw.string());
    };
    auto a = std::async(std::launch::async, run, dataA.Path(), nameA, passwordA, 1);
    auto b = std::async(std::launch::async, run, dataB.Path(), nameB, passwordB, 2);
    return {a.get(), b.get()};
  }

  test::TempDir serverDir, otherServerDir, files, dataA, dataB;
  std::unique_ptr<services::ServicesServer> server;
  uint16_t port = 0;
  std::string address;
};

TEST_F(ServicesE2e, TwoSignedInGamesMeetInARoomAndPlayTheDuelThroughIt) {
  const auto [ra, rb] = PlayMatch("Alpha", "alpha-secret-71", "Bravo", "bravo-secret-72");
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

TEST_F(ServicesE2e, ACaptureOfASignedInMatchHoldsNoSecretAndNoDuelMessageInClear) {
  Capture capture;
  const fs::path file = files / "match.pcap";
  if (std::string why = capture.Start(file, port); !why.empty())
    GTEST_SKIP() << "no capture on loopback here: " << why;
  const auto [ra, rb] =
      PlayMatch("Charlie", "charlie-secret-73", "Delta", "delta-secret-74", "--net-trace");
  capture.Stop();
  ASSERT_EQ(Summary(ra).value("mode", ""), "online") << ra.out;
  ASSERT_EQ(Summary(rb).value("mode", ""), "online") << rb.out;

  const std::string wire = ReadFile(file);
  // The capture saw the match: the handshakes' clear header, and a duel's worth of packets.
  EXPECT_NE(wire.find("TWSH"), std::string::npos);
  EXPECT_GT(wire.size(), 20'000u);

  std::vector<std::string> secrets = {"charlie-secret-73", "delta-secret-74", "Charlie", "Delta"};
  for (const fs::path& dir : {dataA.Path(), dataB.Path()}) {
    const std::string token = StoredPref(dir, "gs_token");
    ASSERT_GE(token.size(), 16u) << "the run kept its session";
    secrets.push_back(token);
  }
  for (const std::string& secret : secrets)
    EXPECT_EQ(wire.find(secret), std::string::npos) << "in clear on the wire: " << secret;

  size_t checked = 0;
  for (const fs::path& dir : {dataA.Path(), dataB.Path()}) {
    for (const std::string& text : SentDuelTexts(dir)) {
      // Short ones ("2:5") turn up in any random bytes; the rest would not by chance.
      if (text.size() < 8) continue;
      ++checked;
      EXPECT_EQ(wire.find(text), std::string::npos) << "duel message in clear: " << text;
    }
  }
  EXPECT_GT(checked, 10u) << "the games traced too few duel messages to check";
}

TEST_F(ServicesE2e, AGameRefusesItsServerOnceItShowsAnotherKey) {
  const fs::path pw = PasswordFile("pw", "echo-secret-75");
  const std::string signIn = " --services " + address + " --sign-in Echo --password-file " +
                             pw.string();
  ASSERT_EQ(Twang(dataA.Path(), "--headless --autoplay bot --seed 4" + signIn).exitCode, 0);
  const std::string pinKey = "gs_key_" + address;
  const std::string kept = StoredPref(dataA.Path(), pinKey);
  ASSERT_EQ(kept, protocol::PublicKeyToHex(server->PublicKey()));

  // Someone else answers at the address now, with a key of its own.
  server->Stop();
  StartServer(otherServerDir, port);
  const GameRun run = Twang(dataA.Path(), "--headless --autoplay bot --seed 5" + signIn);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(Summary(run).value("mode", ""), "bot") << run.out;
  const std::string log = ReadFile(dataA.Path() / "twang.log");
  EXPECT_NE(log.find("refused " + address + ": it shows the key " +
                     protocol::PublicKeyToHex(server->PublicKey()) + ", not " + kept),
            std::string::npos)
      << log;
  EXPECT_EQ(StoredPref(dataA.Path(), pinKey), kept);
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
  // The second data folder has no session from the first run, so this sign-in depends on the
  // password alone.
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
