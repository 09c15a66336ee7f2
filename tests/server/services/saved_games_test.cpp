/*
 * Checks stored player data: saved games with their versions and conflicts, and event counters
 * with the achievements and ranking built on them. The first tests talk to a server inside the
 * test process. The last two start the real program as a child, because they kill it or signal it
 * to stop; one then opens the same database in the test's own server to see what survived.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/server/services/services_fixture.h"

namespace twang::services::test {
namespace {

// Sends a request and waits for its saved game answer. If none comes, the failure is recorded and
// a default answer returned, so the caller never reads an empty optional.
w::SavedGameAnswer Ask(TestClient& c, const w::ClientMessage& m) {
  c.Send(m);
  auto answer = c.Wait<w::SavedGameAnswer>();
  EXPECT_TRUE(answer);
  return answer.value_or(w::SavedGameAnswer{});
}

TEST_F(ServicesTest, SavedGameOpensEmptyCommitsReadsAndResolvesConflictsByPlayedTime) {
  Start();
  auto p = SignIn("Saver");
  TestClient& c = *p.client;

  auto opened = Ask(c, w::OpenSavedGame{"Save1"});
  EXPECT_EQ(opened.result, w::SavedGameResult::Success);
  // Version 0 stands for a game that has been opened but never committed; reading it succeeds with
  // no data.
  EXPECT_EQ(opened.meta.version, 0u);
  auto empty = Ask(c, w::ReadSavedGame{"Save1"});
  EXPECT_EQ(empty.result, w::SavedGameResult::Success);
  EXPECT_TRUE(empty.data.empty());

  // The number after the name is the version the commit is based on. It matches the stored version
  // 0, so there is no conflict and the version becomes 1.
  auto first = Ask(c, w::CommitSavedGame{"Save1", 0, "Saved game at noon", 10, {'{', '}'}});
  EXPECT_EQ(first.result, w::SavedGameResult::Success);
  EXPECT_EQ(first.meta.version, 1u);
  EXPECT_EQ(first.conflict, w::ConflictOutcome::None);
  auto read = Ask(c, w::ReadSavedGame{"Save1"});
  EXPECT_EQ(read.data, (w::Bytes{'{', '}'}));
  EXPECT_EQ(read.meta.description, "Saved game at noon");
  EXPECT_EQ(read.meta.playedSeconds, 10);

  // Commits made from version 0 while version 1 is stored: the longer play stays.
  struct Case {
    double played;
    w::ConflictOutcome outcome;
    uint8_t storedByte;
  };
  const Case cases[] = {
      {5, w::ConflictOutcome::KeptStored, '{'},
      {10, w::ConflictOutcome::KeptCommit, 'B'},  // a tie goes to the newer commit
      {30, w::ConflictOutcome::KeptCommit, 'C'},
  };
  uint64_t version = 1;
  // The stored game starts at version 1 with 10 seconds played. 5 is less, so version 1 stays; 10
  // ties and gives version 2 with 'B'; 30 gives version 3 with 'C'.
  for (const Case& k : cases) {
    auto answer = Ask(c, w::CommitSavedGame{"Save1", 0, "stale", k.played, {k.storedByte}});
    EXPECT_EQ(answer.conflict, k.outcome) << k.played;
    if (k.outcome == w::ConflictOutcome::KeptCommit) ++version;
    EXPECT_EQ(answer.meta.version, version) << k.played;
    EXPECT_EQ(Ask(c, w::ReadSavedGame{"Save1"}).data.at(0), k.storedByte) << k.played;
  }

  EXPECT_EQ(Ask(c, w::DeleteSavedGame{"Save1"}).result, w::SavedGameResult::Success);
  EXPECT_EQ(Ask(c, w::ReadSavedGame{"Save1"}).result, w::SavedGameResult::NotFound);
  EXPECT_EQ(Ask(c, w::DeleteSavedGame{"Save1"}).result, w::SavedGameResult::NotFound);

  // Another player's saved games are their own.
  Ask(c, w::CommitSavedGame{"Save1", 0, "", 1, {'m', 'e'}});
  auto other = SignIn("Someone Else");
  EXPECT_EQ(Ask(*other.client, w::ReadSavedGame{"Save1"}).result, w::SavedGameResult::NotFound);
}

TEST_F(ServicesTest, CountersFeedAchievementsAndTheTopList) {
  Start();
  auto a = SignIn("Winner"), b = SignIn("Runner Up");
  a->Send(w::IncrementEvent{"event_coins_added", 12});
  a->Send(w::IncrementEvent{"event_coins_spent", 1});
  b->Send(w::IncrementEvent{"event_coins_added", 1});
  b->Send(w::IncrementEvent{"event_coins_added", 2});

  b->Send(w::GetAchievements{});
  auto list = b->Wait<w::Achievements>();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->achievements.size(), 3u);
  const auto& firstCoin = list->achievements[0];
  EXPECT_TRUE(firstCoin.unlocked);
  EXPECT_EQ(firstCoin.nameRu, "Первая монета");
  EXPECT_FALSE(list->achievements[1].unlocked);
  // The two events add up: 1 + 2 = 3 coins of the 10 needed.
  EXPECT_EQ(list->achievements[1].progress, 3u);
  EXPECT_EQ(list->achievements[1].target, 10u);
  EXPECT_FALSE(list->achievements[2].unlocked);  // bought nothing

  a->Send(w::GetAchievements{});
  auto mine = a->Wait<w::Achievements>();
  ASSERT_TRUE(mine);
  // With 12 coins added and 1 spent, this player meets all three conditions.
  for (const auto& each : mine->achievements) EXPECT_TRUE(each.unlocked) << each.id;

  // The answer to a above came after its increments on the same connection, so its 12 coins are
  // already counted when b asks.
  b->Send(w::GetTopList{});
  auto top = b->Wait<w::TopList>();
  ASSERT_TRUE(top);
  ASSERT_EQ(top->entries.size(), 2u);
  EXPECT_EQ(top->entries[0].player.displayName, "Winner");
  EXPECT_EQ(top->entries[0].coinsWon, 12u);
  EXPECT_EQ(top->entries[1].coinsWon, 3u);
  // Ranks count from 1.
  EXPECT_EQ(top->selfRank, 2u);

  a->Send(w::IncrementEvent{"bad id with spaces", 1});
  EXPECT_TRUE(a->Wait<w::Error>());
}

// Starts the twang-services program on a free port and reads the port it prints.
struct Child {
  // The defaults mark a child that was not started and a port that was not read.
  pid_t pid = -1;
  uint16_t port = 0;
};

Child StartProgram(const std::string& db) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    // From here to _exit the code runs in the child: its standard output becomes the pipe, so the
    // parent can read the port.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl(TWANG_SERVICES_EXE, TWANG_SERVICES_EXE, "--db", db.c_str(), "--hash-ops", "1",
          "--hash-memory-kib", "8", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit ends the child without running the exit handlers or
    // flushing the output buffers it copied from the test process.
    _exit(127);
  }
  // If the parent kept its write end open, fgets would wait forever on a child that died without
  // printing a line.
  close(out[1]);
  Child child{pid, 0};
  FILE* in = fdopen(out[0], "r");
  char line[256] = {};
  if (in && fgets(line, sizeof line, in)) {
    std::string text = line;
    auto colon = text.rfind(':');
    // The port follows the last colon, so "listening on host:40123" gives 40123; stoi stops at the
    // line end.
    if (text.rfind("listening on ", 0) == 0 && colon != std::string::npos)
      child.port = static_cast<uint16_t>(std::stoi(text.substr(colon + 1)));
  }
  // This also closes out[0], which the stream has taken over.
  if (in) fclose(in);
  return child;
}

TEST_F(ServicesTest, AnAnsweredCommitSurvivesAKilledServer) {
  const std::string db = (dir / "killed.db").string();
  Child child = StartProgram(db);
  // A failed fork leaves -1 here, and kill with -1 would signal every process the user may signal.
  ASSERT_GT(child.pid, 0);
  ASSERT_NE(child.port, 0);
  std::string token;
  {
    TestClient c(child.port);
    c.Send(w::SignIn{"Durable", "pw"});
    auto who = c.Wait<w::SignedIn>();
    ASSERT_TRUE(who);
    token = who->sessionToken;
    auto answer = Ask(c, w::CommitSavedGame{"Save1", 0, "kept", 42, {'o', 'k'}});
    ASSERT_EQ(answer.result, w::SavedGameResult::Success);
    // SIGKILL can't be handled, so the program has no chance to write anything more: what it
    // answered for must already be stored. The waitpid makes sure it is gone before the database
    // is opened again.
    kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
  }
  settings.dbPath = db;
  Start();
  auto c = Connect();
  // The session has to survive in the database as well, or the token would be unknown to the new
  // server.
  c->Send(w::Resume{token});
  ASSERT_TRUE(c->Wait<w::SignedIn>());
  auto read = Ask(*c, w::ReadSavedGame{"Save1"});
  EXPECT_EQ(read.result, w::SavedGameResult::Success);
  EXPECT_EQ(read.data, (w::Bytes{'o', 'k'}));
  EXPECT_EQ(read.meta.playedSeconds, 42);
}

TEST_F(ServicesTest, TheProgramStopsCleanlyOnSigterm) {
  Child child = StartProgram((dir / "term.db").string());
  // A port was read, so the fork worked and the program had got as far as listening before the
  // signal is sent.
  ASSERT_NE(child.port, 0);
  kill(child.pid, SIGTERM);
  int status = -1;
  pid_t done = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs; 500 rounds of 10 ms allow it about
  // 5 seconds.
  for (int i = 0; i < 500 && (done = waitpid(child.pid, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(10ms);
  if (done == 0) {
    // Killed and reaped before the test fails, so no process is left behind.
    kill(child.pid, SIGKILL);
    waitpid(child.pid, &status, 0);
    FAIL() << "still running after SIGTERM";
  }
  // A child ended by the signal itself would not count as exited; the program must handle SIGTERM
  // and return 0.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace twang::services::test
