// A sign-in ban reaches players who are signed in already: twang-services programs (one on a
// SQLite file, two on one PostgreSQL database) are each told of `twang-services admin ban` by
// the database alone, and within seconds sign the banned player out with the ban's refusal on
// every node; the room it was in ends as a drop would (the opponent is given the match), and
// every other player goes on as before.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/server/services/duel_lines.h"
#include "tests/server/services/test_client.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_postgres.h"

namespace twang::services::test {
namespace {

using twang::test::Program;

struct Node {
  std::unique_ptr<Program> program;
  uint16_t port = 0;

  Node(const std::string& db, const std::string& keyFile) {
    program = std::make_unique<Program>(std::vector<std::string>{
        TWANG_SERVICES_EXE, "--port", "0", "--db", db, "--key-file", keyFile, "--hash-ops", "1",
        "--hash-memory-kib", "8", "--new-accounts-per-address", "1000", "--grace-seconds", "30"});
    auto line = program->ReadLine(std::chrono::seconds(20));
    if (line && line->rfind("listening on ", 0) == 0)
      port = static_cast<uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
  }
  // A connection signed in as `name`, and what the sign-in answered.
  std::unique_ptr<TestClient> SignIn(const std::string& name, w::SignedIn* who = nullptr) {
    auto c = std::make_unique<TestClient>(port);
    c->Send(w::SignIn{name, "pw"});
    auto answer = c->Wait<w::SignedIn>(10s);
    EXPECT_TRUE(answer) << name;
    if (answer && who) *who = *answer;
    return c;
  }
};

// The command's exit code, with what it wrote on both streams.
twang::test::Ran Admin(const std::string& words) {
  return twang::test::RunCommand(std::string(TWANG_SERVICES_EXE) + " admin " + words + " 2>&1");
}

// Whether the connection is signed in: a list of the players online answers only then.
bool SignedIn(TestClient& c) {
  c.Send(w::ListOnline{});
  for (int i = 0; i < 100; ++i) {
    if (c.Wait<w::OnlinePlayers>(30ms)) return true;
    if (auto e = c.Wait<w::Error>(30ms)) return e->kind != w::ErrorKind::NotSignedIn;
  }
  return false;
}

// Ann duels Bob on the first node and is signed in on every other node too; Cara is signed in
// on the last. Once Ann is banned, each of Ann's connections hears the ban's refusal and is
// signed out; Bob is given the match; Bob and Cara stay signed in; Ann's password is refused.
void BanReachesEveryNode(const std::string& db, const std::vector<Node*>& nodes) {
  for (Node* n : nodes) ASSERT_NE(n->port, 0) << "twang-services did not start";
  w::SignedIn ann, bob;
  std::vector<std::unique_ptr<TestClient>> anns;
  anns.push_back(nodes[0]->SignIn("Ann", &ann));
  auto b = nodes[0]->SignIn("Bob", &bob);
  for (size_t i = 1; i < nodes.size(); ++i) anns.push_back(nodes[i]->SignIn("Ann"));
  auto cara = nodes.back()->SignIn("Cara");
  anns[0]->Send(w::QuickMatch{0});
  ASSERT_TRUE(anns[0]->Wait<w::RoomSetupProgress>());
  b->Send(w::QuickMatch{0});
  auto room = b->Wait<w::RoomConnected>(10s);
  ASSERT_TRUE(room && room->success);
  ASSERT_TRUE(anns[0]->Wait<w::RoomConnected>());
  // The duel has begun: both archers have said where they stand.
  for (TestClient* c : {anns[0].get(), b.get()})
    c->Send(w::SendToRoom{true, Bytes(StandsAt({-4.5f, 0.4f}, 1))});
  ASSERT_TRUE(anns[0]->Wait<w::MessageReceived>() && b->Wait<w::MessageReceived>());

  const auto banned = Admin("ban --db '" + db + "' --player " + ann.player.id +
                            " --minutes 30 --by Olga");
  ASSERT_EQ(banned.exitCode, 0) << banned.out;
  const std::string& said = banned.out;
  EXPECT_EQ(said.rfind(ann.player.id + " is banned from signing in until ", 0), 0u) << said;

  for (size_t i = 0; i < anns.size(); ++i) {
    auto told = anns[i]->Wait<w::SignInRefused>(5s);
    ASSERT_TRUE(told) << "node " << i;
    EXPECT_EQ(told->kind, w::RefusalKind::Banned);
    EXPECT_GT(told->until, 0);
    EXPECT_FALSE(SignedIn(*anns[i])) << "node " << i;
  }
  auto result = b->Wait<w::MatchResult>(5s);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->roomId, room->roomId);
  EXPECT_EQ(result->winnerId, bob.player.id);
  auto left = b->Wait<w::ParticipantLeft>();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->participant.id, ann.player.id);
  EXPECT_TRUE(SignedIn(*b));
  EXPECT_TRUE(SignedIn(*cara));

  auto again = std::make_unique<TestClient>(nodes.back()->port);
  again->Send(w::SignIn{"Ann", "pw"});
  auto refused = again->Wait<w::SignInRefused>(10s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, w::RefusalKind::Banned);
}

TEST(SignedInBan, ReachesANodeOnASqliteFileAnotherProcessWrites) {
  twang::test::TempDir dir;
  const std::string db = (dir / "services.db").string();
  Node node(db, (dir / "services-key").string());
  BanReachesEveryNode(db, {&node});
}

TEST(SignedInBan, ReachesEveryNodeOfOnePostgresDatabase) {
  twang::test::TempPostgres pg;
  if (!pg.Available()) GTEST_SKIP() << "no PostgreSQL server installed";
  twang::test::TempDir dir;
  const std::string uri = pg.NewDatabase();
  const std::string key = (dir / "services-key").string();
  Node a(uri, key), b(uri, key);
  BanReachesEveryNode(uri, {&a, &b});
}

}  // namespace
}  // namespace twang::services::test
