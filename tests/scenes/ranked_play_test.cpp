// The Replays screen's ranked play against a real twang-services: two games play a ranked match
// through it, then the screen of one of the two fetches the room's log, checks it and plays the
// replay; a third player's screen, holding a copy of that replay, is refused in its language.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/menu_replays.h"
#include "engine/core/test_engine.h"
#include "engine/prefs/prefs_memory.h"
#include "engine/services/services_enet.h"
#include "platform/ui.h"
#include "replay/replay_folder.h"
#include "scenes/replay_shelf.h"
#include "scenes/replays_panel.h"
#include "scenes/ui_kit.h"
#include "state/globals.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A game of the test's own: signed in to the services, playing a quick match to its end.
struct QuickMatch {
  test::TempDir dir;
  std::unique_ptr<test::Program> game;
  QuickMatch(const std::string& services, const std::string& name, int seed) {
    std::ofstream(dir / "password") << "secret-of-" << name << "\n";
    game = std::make_unique<test::Program>(
        std::vector<std::string>{TWANG_BINARY, "--headless", "--autoplay", "quick", "--seed",
                                 std::to_string(seed), "--sign-in", name, "--password-file",
                                 (dir / "password").string(), "--services", services,
                                 "--web-url", "http://127.0.0.1:9", "--data-dir",
                                 (dir / "data").string()},
        std::map<std::string, std::string>{{"XDG_CONFIG_HOME", dir.Path().string()}});
  }
};

class RankedPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    services = std::make_unique<test::Program>(std::vector<std::string>{
        TWANG_SERVICES_EXE, "--port", "0", "--db", (dir / "services.db").string(), "--key-file",
        (dir / "key").string(), "--hash-ops", "1", "--hash-memory-kib", "8"});
    const std::string head = "listening on ";
    const auto line = services->ReadLine(std::chrono::seconds(20));
    ASSERT_TRUE(line && line->rfind(head, 0) == 0);
    address = line->substr(head.size());
  }

  // The Replays screen of a game signed in as `name` over the replays of `dataDir`, open.
  void OpenScreen(const std::string& name, const fs::path& dataDir) {
    ResetAllGlobals();
    gl::langSet = true;
    SetReplayShelfFiller(FillReplayShelf);
    Settings settings;
    settings.dataDir = dataDir;
    EnetServicesConfig config;
    config.port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    config.signInName = name;
    config.password = "secret-of-" + name;
    EngineParts parts;
    prefs = std::make_unique<MemoryPrefs>();
    client = parts.Pumped(parts.services,
                          std::make_unique<EnetGameServices>(std::move(config), prefs.get(), nullptr, nullptr),
                          &EnetGameServices::DeliverPending);
    engine = MakeTestEngine(std::move(settings), {}, std::move(parts));
    engine->Register("replays", [this](Scene& scene) {
      SceneObject& canvas = kit::Canvas(scene);
      ReplayShelf shelf = MenuReplayShelf(scene.Rt());
      shelf.program = TWANG_BINARY;
      // The replay plays headless and offline.
      for (const char* a : {"--headless", "--web-url", "http://127.0.0.1:9", "--services", "127.0.0.1:9"})
        shelf.runArgs.push_back(a);
      panel = &BuildReplaysPanel(scene, canvas, std::move(shelf));
    });
    std::optional<bool> signedIn;
    client->Authenticate([&signedIn](bool ok) { signedIn = ok; });
    ASSERT_TRUE(engine->LoadSceneNow("replays"));
    Until([&] { return signedIn.has_value(); }, std::chrono::seconds(20));
    ASSERT_EQ(signedIn, true);
    OpenReplays(*panel);
    engine->RunFrames(1);
  }
  void TearDown() override { SetReplayShelfFiller(nullptr); }

  bool Until(const std::function<bool()>& done, std::chrono::seconds within) {
    const auto until = Clock::now() + within;
    while (!done()) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      engine->RunFrames(1);
    }
    return true;
  }
  std::string Status() { return panel->FindChild("TextReplaysStatus")->Get<UiText>()->text; }
  SceneObject& Ranked() { return *panel->FindChild("ReplayRow0")->FindChild("ButtonRankedReplay"); }

  test::TempDir dir;
  std::unique_ptr<test::Program> services;
  std::string address;
  std::unique_ptr<MemoryPrefs> prefs;
  EnetGameServices* client = nullptr;
  std::unique_ptr<Engine> engine;
  SceneObject* panel = nullptr;
};

TEST_F(RankedPlay, AnOwnRankedMatchPlaysOnceItsLogIsCheckedAndAnotherPlayersIsRefused) {
  ASSERT_FALSE(address.empty());
  fs::path replayA;
  test::TempDir third;
  {
    QuickMatch a(address, "Archer_R", 3), b(address, "Archer_S", 4);
    for (QuickMatch* m : {&a, &b}) {
      bool summary = false;
      while (auto line = m->game->ReadLine(std::chrono::seconds(240)))
        if ((summary = line->find("\"result\"") != std::string::npos)) break;
      ASSERT_TRUE(summary) << "the match did not end";
      EXPECT_EQ(m->game->Wait(std::chrono::seconds(20)), 0);
    }
    const auto listed = replay::List(replay::FolderIn(a.dir / "data"));
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(listed[0].replay);
    ASSERT_EQ(listed[0].replay->kind, replay::Kind::Online);
    // The player's own screen: fetched, checked, played.
    OpenScreen("Archer_R", a.dir / "data");
    ASSERT_TRUE(Ranked().ActiveSelf());
    Ranked().Get<UiButton>()->onClick();
    // The answer comes on a later frame; the screen says what it waits for meanwhile.
    EXPECT_NE(Status().find("Fetching the ranked match's log"), std::string::npos) << Status();
    EXPECT_FALSE(Ranked().Get<UiButton>()->interactable) << "one fetch at a time";
    ASSERT_TRUE(Until([&] { return Status().find("Fetching") == std::string::npos; },
                      std::chrono::seconds(30)));
    EXPECT_EQ(Status(), "Checked against the signed result: playing");
    // The replay plays (headless here) to its end without a complaint.
    EXPECT_TRUE(Until([&] { return Ranked().Get<UiButton>()->interactable; }, std::chrono::seconds(120)));
    EXPECT_EQ(Status(), "Checked against the signed result: playing");
    replayA = third / "data" / "replays" / listed[0].file.filename();
    fs::create_directories(replayA.parent_path());
    fs::copy_file(listed[0].file, replayA);
  }
  // Someone else (signing in for the first time) with a copy of it: the services keep that log
  // for its two players only.
  engine.reset();
  OpenScreen("Archer_T", third / "data");
  gl::lang = 2;
  engine->RunFrames(1);
  Ranked().Get<UiButton>()->onClick();
  ASSERT_TRUE(Until([&] { return Status().find("Загружается") == std::string::npos; },
                    std::chrono::seconds(30)));
  EXPECT_EQ(Status(), "Не воспроизведён как рейтинговый: это не ваш рейтинговый матч");
}

}  // namespace
}  // namespace twang
