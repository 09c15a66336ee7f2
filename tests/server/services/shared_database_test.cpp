// Two twang-services servers over one PostgreSQL database (started by the test) share their
// records: an account made at one signs in at the other, its session resumes there, and what
// one stores the other reads. The program takes such a database from --db.
#include <gtest/gtest.h>

#include "server/services/services_server.h"
#include "server/services/services_settings.h"
#include "tests/server/services/services_fixture.h"
#include "tests/server/services/test_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_postgres.h"

namespace twang::services::test {
namespace {

// Gives each test a new PostgreSQL database and one key file path, which every server the test
// starts then shares. Servers and clients are locals of the test body, so they are destroyed
// before the directory and the database held here.
class SharedServicesDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test sees an empty uri.
    if (!postgres.Available()) GTEST_SKIP() << "no PostgreSQL server installed";
    uri = postgres.NewDatabase();
  }

  // Starts one more server over the same database and key file. A failed start is recorded as a
  // test failure, but the server is still returned.
  std::unique_ptr<ServicesServer> Serve() {
    auto server = std::make_unique<ServicesServer>(OverSharedDatabase(uri, dir / "services-key"));
    auto started = server->Start();
    EXPECT_TRUE(started) << started.error().message;
    return server;
  }

  // Sends one saved-game request and waits for its answer. If none comes, the test is marked
  // failed and a default answer is returned, so callers can read fields without checking first.
  w::SavedGameAnswer Ask(TestClient& c, const w::ClientMessage& m) {
    c.Send(m);
    auto answer = c.Wait<w::SavedGameAnswer>();
    EXPECT_TRUE(answer);
    return answer.value_or(w::SavedGameAnswer{});
  }

  twang::test::TempPostgres postgres;
  twang::test::TempDir dir;
  std::string uri;
};

TEST_F(SharedServicesDatabaseTest, AccountsSessionsAndSavedGamesAreTheSameAtEveryServer) {
  auto a = Serve(), b = Serve();
  // Clients check identity statements against the public key, so a statement signed by one server
  // verifies at the other only if the keys are equal.
  ASSERT_EQ(a->PublicKey(), b->PublicKey());

  TestClient atA(a->Port());
  atA.Send(w::SignIn{"Wanderer", "secret"});
  auto made = atA.Wait<w::SignedIn>();
  ASSERT_TRUE(made);
  // Base version 0 stands for no earlier save, and the first commit becomes version 1.
  EXPECT_EQ(Ask(atA, w::CommitSavedGame{"Save1", 0, "at A", 42, {1, 0, 2}}).meta.version, 1u);
  atA.Send(w::IncrementEvent{"event_coins_added", 7});
  atA.Send(w::GetAchievements{});  // answered after the increment, which goes first in order
  ASSERT_TRUE(atA.Wait<w::Achievements>());

  TestClient wrong(b->Port());
  // Signing in under an unknown name would create an account, so a WrongPassword refusal proves
  // that B found the account made at A.
  wrong.Send(w::SignIn{"Wanderer", "not the secret"});
  auto refused = wrong.Wait<w::SignInRefused>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, w::RefusalKind::WrongPassword);

  TestClient atB(b->Port());
  // The connection at A is still open here, and B must accept the token all the same.
  atB.Send(w::Resume{made->sessionToken});
  auto resumed = atB.Wait<w::SignedIn>();
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->player.id, made->player.id);
  auto read = Ask(atB, w::ReadSavedGame{"Save1"});
  EXPECT_EQ(read.result, w::SavedGameResult::Success);
  EXPECT_EQ(read.data, (w::Bytes{1, 0, 2}));
  EXPECT_EQ(read.meta.description, "at A");
  // A commit made at B from version 0 meets A's version 1 and the longer play stays.
  auto stale = Ask(atB, w::CommitSavedGame{"Save1", 0, "at B", 5, {9}});
  // The 42 committed at A outweighs the 5 sent from B, so the answer carries A's three bytes and
  // the {9} is not stored.
  EXPECT_EQ(stale.conflict, w::ConflictOutcome::KeptStored);
  EXPECT_EQ(stale.data, (w::Bytes{1, 0, 2}));

  atB.Send(w::GetTopList{});
  auto top = atB.Wait<w::TopList>();
  ASSERT_TRUE(top);
  // One entry means that neither the refused sign-in nor the resume at B made a second player. Its
  // 7 coins are the increment sent to A.
  ASSERT_EQ(top->entries.size(), 1u);
  EXPECT_EQ(top->entries[0].player.displayName, "Wanderer");
  EXPECT_EQ(top->entries[0].coinsWon, 7u);
}

TEST_F(SharedServicesDatabaseTest, ASessionEndedAtOneServerIsGoneAtTheOther) {
  auto a = Serve(), b = Serve();
  TestClient atA(a->Port());
  atA.Send(w::SignIn{"Leaver", "pw"});
  auto made = atA.Wait<w::SignedIn>();
  ASSERT_TRUE(made);
  atA.Send(w::SignOut{});
  // Waiting for Done matters: the session must be gone from the database before B is asked about
  // it.
  ASSERT_TRUE(atA.Wait<w::Done>());

  TestClient atB(b->Port());
  atB.Send(w::Resume{made->sessionToken});
  auto refused = atB.Wait<w::SignInRefused>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, w::RefusalKind::UnknownSession);
}

// Only parses arguments, so it needs no PostgreSQL server and runs even where the fixture's tests
// are skipped.
TEST(ServicesSettingsDb, APostgresUriSelectsTheSharedStoreAndNeedsAKeyFile) {
  auto shared = LoadServicesSettings(
      {"--db", "postgresql://twang@db.example/services", "--key-file", "/etc/twang/key"});
  ASSERT_LT(shared.exitCode, 0) << shared.message;
  EXPECT_EQ(shared.settings.dbUri, "postgresql://twang@db.example/services");
  EXPECT_EQ(shared.settings.KeyFilePath(), "/etc/twang/key");

  auto keyless = LoadServicesSettings({"--db", "postgres://db.example/services"});
  EXPECT_EQ(keyless.exitCode, 2);
  EXPECT_NE(keyless.message.find("--key-file"), std::string::npos);

  auto file = LoadServicesSettings({"--db", "/var/lib/twang/services.db"});
  ASSERT_LT(file.exitCode, 0);
  // A plain path fills dbPath and leaves dbUri empty, and that emptiness is how the two kinds of
  // database are told apart.
  EXPECT_TRUE(file.settings.dbUri.empty());
  EXPECT_EQ(file.settings.dbPath, "/var/lib/twang/services.db");
}

}  // namespace
}  // namespace twang::services::test
