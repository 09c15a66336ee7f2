// An online match leaves a replay on each side; each replays to its own match exactly, and the
// two replays agree on every round, one side's win the other's loss.
#include <gtest/gtest.h>

#include <span>

#include "opponents/multiplayer_job1.h"
#include "platform/scene_names.h"
#include "replay/match_recorder.h"
#include "replay/ranked_replay.h"
#include "replay/replay_folder.h"
#include "replay/replay_player.h"
#include "replay/replay_services.h"
#include "scenes/autopilot.h"
#include "scenes/game_scene.h"
#include "server/services/rooms/match_referee.h"
#include "tests/support/two_games.h"

namespace twang::replay {
namespace {

using test::OnlineGame;
using test::TwoGames;

void PressQuick(OnlineGame& g) {
  g.As([](Engine& e) { e.CurrentScene().Find("Main")->Get<MultiplayerJob1>()->StartQuickGame(); });
}

Replay Only(const std::filesystem::path& folder) {
  const auto listed = List(folder);
  EXPECT_EQ(listed.size(), 1u);
  if (listed.empty() || !listed[0].replay) return {};
  return *listed[0].replay;
}

struct Replayed {
  std::vector<Round> rounds;
  Summary summary;
  std::string divergence;
};

Replayed Replay1(const Replay& recorded) {
  ResetAllGlobals();
  Settings settings;
  settings.headless = true;
  EngineParts parts;
  parts.Pumped<OfflineGameServices>(parts.services, std::make_unique<ReplayServices>(),
                                    &OfflineGameServices::DeliverPending);
  auto engine = MakeTestEngine(settings, {}, std::move(parts));
  engine->Register(kSceneGame, BuildGameScene);
  engine->Register(kSceneMenu, [](Scene&) {});
  auto player = ReplayPlayer::Open(*engine, recorded);
  EXPECT_TRUE(player) << player.error().message;
  if (!player) return {};
  (*player)->RunToEnd();
  return {(*player)->Rounds(), (*player)->Outcome(), (*player)->Divergence()};
}

// One online match of two games in this process, each side's replay.
std::pair<Replay, Replay> PlayOnline(const test::TempDir& dir) {
  TwoGames t;
  MatchRecorder recordA(*t.a.engine, dir / "a");
  MatchRecorder recordB(*t.b.engine, dir / "b");
  for (OnlineGame* g : {&t.a, &t.b}) g->As([](Engine& e) { e.LoadSceneNow(kSceneMenu); });
  t.RunFrames(5);
  PressQuick(t.a);
  PressQuick(t.b);
  EXPECT_TRUE(t.RunUntil([&t] { return t.a.SceneName() == "game" && t.b.SceneName() == "game"; }, 5));
  DuelAutopilot pilotA(5), pilotB(6);
  t.a.engine->afterUpdate = [&pilotA](Engine& e) { pilotA.Step(e); };
  t.b.engine->afterUpdate = [&pilotB](Engine& e) { pilotB.Step(e); };
  EXPECT_TRUE(t.RunUntil([&] { return pilotA.Done() && pilotB.Done(); }, 900));
  // The files are written on the recorders' own threads: wait for them before reading.
  recordA.LastFile();
  recordB.LastFile();
  return {Only(dir / "a"), Only(dir / "b")};
}

TEST(OnlineReplay, EachSideReplaysItsMatchAndTheTwoViewsAgreeOnEveryRound) {
  test::TempDir dir;
  const auto [a, b] = PlayOnline(dir);
  ASSERT_EQ(a.kind, Kind::Online);
  ASSERT_EQ(b.kind, Kind::Online);
  // Both sides heard and said something in every round.
  size_t received = 0, sent = 0;
  for (const Frame& f : a.frames)
    for (const RoomMessage& m : f.messages) (m.what == RoomMessage::What::Sent ? sent : received)++;
  EXPECT_GT(received, a.rounds.size());
  EXPECT_GT(sent, a.rounds.size());

  const Replayed ra = Replay1(a);
  const Replayed rb = Replay1(b);
  EXPECT_EQ(ra.divergence, "");
  EXPECT_EQ(rb.divergence, "");
  EXPECT_EQ(ra.rounds, a.rounds);
  EXPECT_EQ(rb.rounds, b.rounds);
  EXPECT_EQ(ra.summary, a.summary);
  EXPECT_EQ(rb.summary, b.summary);

  ASSERT_EQ(ra.rounds.size(), rb.rounds.size());
  ASSERT_FALSE(ra.rounds.empty());
  // Player 1 on one side is player 2 on the other; a round nobody won is nobody's on both.
  int decided = 0;
  for (size_t i = 0; i < ra.rounds.size(); ++i) {
    SCOPED_TRACE("round " + std::to_string(i + 1));
    const int mirrored = rb.rounds[i].winner == 0 ? 0 : 3 - rb.rounds[i].winner;
    EXPECT_EQ(ra.rounds[i].winner, mirrored);
    decided += ra.rounds[i].winner != 0;
  }
  EXPECT_EQ(decided, ra.summary.wins1 + ra.summary.wins2);
  EXPECT_EQ(ra.summary.wins1, rb.summary.wins2);
  EXPECT_EQ(ra.summary.wins2, rb.summary.wins1);
  EXPECT_EQ(ra.summary.opponent, "Boris");
  EXPECT_EQ(rb.summary.opponent, "Alice");
}

// A room's log as the services' referee keeps it, as one game heard its room: what it sent as
// side 0's, what it received as side 1's.
// frames: how many of the replay's frames the log covers (all by default).
std::vector<uint8_t> LogOf(const Replay& r, size_t frames = SIZE_MAX) {
  services::MatchReferee referee(5);
  int64_t ms = 0;
  for (const Frame& f : std::span(r.frames).first(std::min(frames, r.frames.size()))) {
    for (const RoomMessage& m : f.messages) {
      if (m.what != RoomMessage::What::Sent && m.what != RoomMessage::What::Received) continue;
      const int side = m.what == RoomMessage::What::Sent ? 0 : 1;
      referee.Add(side, m.reliable, std::vector<uint8_t>(m.text.begin(), m.text.end()), ++ms);
    }
  }
  return referee.Log();
}

TEST(RankedReplay, AReplayPlaysAsRankedOnlyWhenTheServicesLogHoldsItsMessages) {
  test::TempDir dir;
  auto [a, b] = PlayOnline(dir);
  a.start.roomId = b.start.roomId = "room-1";
  RankedMatchLog log;
  log.roomId = "room-1";
  log.log = LogOf(a);
  ASSERT_TRUE(MatchesRankedLog(a, log));
  RankedMatchLog logB = log;
  logB.log = LogOf(b);
  ASSERT_TRUE(MatchesRankedLog(b, logB));
  // The services stop the log where the match is decided, before the replay's last frames.
  RankedMatchLog decided = log;
  decided.log = LogOf(a, a.frames.size() * 9 / 10);
  ASSERT_NE(decided.log, log.log);
  EXPECT_TRUE(MatchesRankedLog(a, decided));

  // A reliable message of the log changed, a log of another room, a log cut in a message, a bot
  // match.
  RankedMatchLog changed = log;
  for (size_t i = 0; i + 11 < changed.log.size(); ++i) {
    if (changed.log[i] == 1 && changed.log[i + 11] == '1') {  // side 0's first shot "1:..."
      changed.log[i + 12] = '#';
      break;
    }
  }
  ASSERT_NE(changed.log, log.log);
  RankedMatchLog other = log;
  other.roomId = "room-2";
  RankedMatchLog cut = log;
  cut.log.resize(cut.log.size() - 1);
  Replay bot = a;
  bot.kind = Kind::Bot;
  // A replay that begins where the log ends: it shares the log's last messages only.
  Replay late = a;
  late.frames.erase(late.frames.begin(), late.frames.begin() + static_cast<long>(a.frames.size() * 9 / 10));
  struct Case {
    const char* what;
    const Replay* replay;
    const RankedMatchLog* log;
  } cases[] = {
      {"a changed message", &a, &changed},
      {"another room", &a, &other},
      {"a cut log", &a, &cut},
      {"a bot match", &bot, &log},
      {"a replay of the match's end only", &late, &decided},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Status s = MatchesRankedLog(*c.replay, *c.log);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, ErrorKind::BadData);
  }

  // Through the services: these in the test keep no logs, and say so.
  const auto file = dir / "a.twreplay";
  ASSERT_TRUE(WriteFile(file, a));
  OfflineGameServices none;
  std::string why;
  FetchRankedReplay(none, file, [&why](Result<Replay> r) { why = r ? "" : r.error().message; });
  EXPECT_EQ(why, "these game services keep no match logs");
}

}  // namespace
}  // namespace twang::replay
