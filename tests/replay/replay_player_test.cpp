// Replays come out as their matches did: ladder matches of twenty seeds, recorded as they are
// played and replayed on a fresh engine, end every round on the same frame with the same winner
// and leave every object where the match left it; so does a replay that jumps back a round.
#include <gtest/gtest.h>

#include "engine/core/test_engine.h"
#include "platform/scene_names.h"
#include "replay/match_recorder.h"
#include "replay/replay_folder.h"
#include "replay/replay_player.h"
#include "scenes/autopilot.h"
#include "scenes/game_scene.h"
#include "scenes/scenes.h"
#include "state/globals.h"
#include "tests/support/temp_dir.h"

namespace twang::replay {
namespace {

// A ladder match played by the autopilot from the duel straight to the menu, recorded.
Replay PlayAndRecord(const std::filesystem::path& folder, uint64_t seed, int botLevel) {
  ResetAllGlobals();
  gl::CurrentBot = botLevel;
  Settings settings;
  settings.headless = true;
  settings.seed = seed;
  auto engine = MakeTestEngine(settings);
  RegisterScenes(*engine);
  MatchRecorder recorder(*engine, folder);
  DuelAutopilot pilot(seed);
  SetUpLadderBotMatch();
  engine->LoadSceneNow(kSceneGame);
  for (int i = 0; i < 200'000 && !pilot.Done(); ++i) {
    engine->RunFrame(settings.headlessFrameTime);
    pilot.Step(*engine);
  }
  EXPECT_TRUE(pilot.Done());
  EXPECT_FALSE(recorder.LastFile().empty());
  auto read = ReadFile(recorder.LastFile());
  EXPECT_TRUE(read) << read.error().message;
  return read ? *read : Replay{};
}

std::unique_ptr<Engine> ReplayEngine() {
  ResetAllGlobals();
  Settings settings;
  settings.headless = true;
  auto engine = MakeTestEngine(settings);
  engine->Register(kSceneGame, BuildGameScene);
  engine->Register(kSceneMenu, [](Scene&) {});
  return engine;
}

TEST(ReplayPlayer, LadderMatchesOfTwentySeedsReplayExactly) {
  test::TempDir dir;
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Bot levels from easy to hard, so both sides win rounds across the seeds.
    const Replay recorded = PlayAndRecord(dir.Path(), seed, static_cast<int>(1 + seed % 12));
    ASSERT_FALSE(recorded.frames.empty());
    ASSERT_EQ(recorded.rounds.size(), static_cast<size_t>(recorded.summary.rounds));

    auto engine = ReplayEngine();
    auto player = ReplayPlayer::Open(*engine, recorded);
    ASSERT_TRUE(player) << player.error().message;
    (*player)->RunToEnd();
    EXPECT_EQ((*player)->Rounds(), recorded.rounds);
    EXPECT_EQ((*player)->End().body1, recorded.ending.body1);
    EXPECT_EQ((*player)->End().body2, recorded.ending.body2);
    EXPECT_EQ((*player)->End().worldDigest, recorded.ending.worldDigest);
    EXPECT_EQ((*player)->Outcome(), recorded.summary);
    EXPECT_EQ((*player)->Divergence(), "");
  }
}

TEST(ReplayPlayer, JumpingBackARoundAndOnToTheEndStillComesOutTheSame) {
  test::TempDir dir;
  const Replay recorded = PlayAndRecord(dir.Path(), 7, 6);
  ASSERT_GE(recorded.rounds.size(), 3u);
  auto engine = ReplayEngine();
  auto player = ReplayPlayer::Open(*engine, recorded);
  ASSERT_TRUE(player);
  ReplayPlayer& p = **player;
  p.JumpToRound(3);
  EXPECT_EQ(p.CurrentRound(), 3);
  EXPECT_EQ(p.FrameIndex(), recorded.rounds[1].endFrame + 1);
  EXPECT_EQ(gl::CurrentRound, 3);
  p.JumpToRound(2);  // behind: from the start again
  EXPECT_EQ(p.CurrentRound(), 2);
  EXPECT_EQ(gl::CurrentRound, 2);
  p.RunToEnd();
  EXPECT_EQ(p.Divergence(), "");
  EXPECT_EQ(p.Outcome(), recorded.summary);
}

TEST(ReplayPlayer, ARecordedStartThatDoesNotReadIsRefusedBeforeAnythingPlays) {
  test::TempDir dir;
  const Replay recorded = PlayAndRecord(dir.Path(), 2, 3);
  struct Case {
    const char* what;
    std::function<void(Replay&)> spoil;
  } cases[] = {
      {"records that are no JSON", [](Replay& r) { r.start.records = "{"; }},
      {"a record of the wrong type", [](Replay& r) { r.start.records = R"({"MaxWin":"five"})"; }},
      {"an avatar out of range", [](Replay& r) { r.start.records = R"({"idAvatar2":100000})"; }},
      {"a name that is not UTF-8", [](Replay& r) { r.start.records = "{\"User2Name\":\"\xff\"}"; }},
      {"no wins to play to", [](Replay& r) { r.start.records = R"({"MaxWin":0})"; }},
      {"a random state that does not read", [](Replay& r) { r.start.randomState = "x"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Replay r = recorded;
    c.spoil(r);
    auto engine = ReplayEngine();
    gl::User2Name = "kept";
    auto player = ReplayPlayer::Open(*engine, r);
    ASSERT_FALSE(player);
    EXPECT_EQ(player.error().kind, ErrorKind::BadData);
    if (std::string_view(c.what).starts_with("a random")) continue;
    EXPECT_EQ(gl::User2Name, "kept");  // nothing of a bad start was taken
  }
}

TEST(MatchRecorder, EachMatchLeavesOneReplayAndARunWithoutOneLeavesNone) {
  test::TempDir dir;
  const auto folder = FolderIn(dir.Path());
  PlayAndRecord(folder, 4, 3);
  PlayAndRecord(folder, 5, 3);
  EXPECT_EQ(List(folder).size(), 2u);

  // A run that never leaves the menu records nothing.
  ResetAllGlobals();
  auto engine = MakeTestEngine();
  RegisterScenes(*engine);
  {
    MatchRecorder recorder(*engine, dir / "other");
    engine->LoadSceneNow(kSceneMenu);
    engine->RunFrames(30);
    EXPECT_TRUE(recorder.LastFile().empty());
  }
  EXPECT_EQ(engine->frameTap, nullptr);  // given back
  EXPECT_FALSE(std::filesystem::exists(dir / "other"));
}

}  // namespace
}  // namespace twang::replay
