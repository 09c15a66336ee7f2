// The services' stores keep one contract, run here against the SQLite file and a PostgreSQL
// server of the test's own: a missing record is NotFound (not a fault), a taken key Conflict, a
// limit BadInput, a storage that cannot answer Unavailable; bytes, texts and played times come
// back exactly; stale commits and counter ranks resolve alike.
#include "server/services/services_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

#include "server/postgres_error.h"
#include "server/services/postgres_services_store.h"
#include "server/sqlite_error.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_postgres.h"

namespace twang::services {
namespace {

using protocol::wire::Bytes;
using protocol::wire::ConflictOutcome;

enum class Backend { Sqlite, Postgres };

class ServicesStoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Sqlite) {
      auto opened = SqliteServicesStore::Open(dir / "services.db");
      ASSERT_TRUE(opened) << opened.error().message;
      store = std::move(*opened);
    } else {
      postgres = std::make_unique<test::TempPostgres>();
      if (!postgres->Available()) GTEST_SKIP() << "no PostgreSQL server installed";
      uri = postgres->NewDatabase();
      store = OpenPostgres();
    }
    ASSERT_TRUE(store->CreateAccount(alice));
  }

  std::unique_ptr<ServicesStore> OpenPostgres() {
    auto opened = PostgresServicesStore::Open(uri);
    EXPECT_TRUE(opened) << opened.error().message;
    return opened ? std::move(*opened) : nullptr;
  }

  test::TempDir dir;
  std::unique_ptr<test::TempPostgres> postgres;
  std::string uri;
  std::unique_ptr<ServicesStore> store;
  const Account alice{"p1", "Alice", "alice", "hash"};
};

INSTANTIATE_TEST_SUITE_P(Backends, ServicesStoreTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& param) {
                           return param.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

TEST_P(ServicesStoreTest, AbsentRecordsAreNotFoundAndTakenKeysConflict) {
  EXPECT_EQ(store->FindAccountByName("alice")->playerId, "p1");
  EXPECT_EQ(store->FindAccountById("p1")->passwordHash, "hash");
  EXPECT_EQ(store->FindAccountById("nobody").error().kind, ErrorKind::NotFound);
  EXPECT_EQ(store->FindAccountByName("nobody").error().kind, ErrorKind::NotFound);
  EXPECT_EQ(store->FindSession("no token").error().kind, ErrorKind::NotFound);
  EXPECT_EQ(store->DeleteSession("no token").error().kind, ErrorKind::NotFound);
  EXPECT_EQ(store->ReadSavedGame("p1", "Save1").error().kind, ErrorKind::NotFound);
  EXPECT_EQ(store->DeleteSavedGame("p1", "Save1").error().kind, ErrorKind::NotFound);

  EXPECT_EQ(store->CreateAccount({"p2", "Alice", "alice", "h"}).error().kind, ErrorKind::Conflict);
  EXPECT_EQ(store->CreateAccount({"p1", "Bob", "bob", "h"}).error().kind, ErrorKind::Conflict);
  // A session of no account collides with the accounts' key.
  EXPECT_EQ(store->PutSession({"t", "nobody", std::time(nullptr) + 60}).error().kind,
            ErrorKind::Conflict);
}

TEST_P(ServicesStoreTest, LimitsRefuseAsBadInputAndKeepWhatIsStored) {
  ASSERT_TRUE(store->OpenSavedGame("p1", "Save1", 1));
  EXPECT_EQ(store->OpenSavedGame("p1", "Save2", 1).error().kind, ErrorKind::BadInput);
  EXPECT_EQ(store->CommitSavedGame("p1", "Save2", 0, "", 1, {1}, 1).error().kind,
            ErrorKind::BadInput);
  EXPECT_TRUE(store->OpenSavedGame("p1", "Save1", 1));  // the one there still opens
  EXPECT_EQ(store->ReadSavedGame("p1", "Save2").error().kind, ErrorKind::NotFound);

  ASSERT_TRUE(store->AddToCounter("p1", "a", 1, 1));
  EXPECT_TRUE(store->AddToCounter("p1", "a", 2, 1));
  EXPECT_EQ(store->AddToCounter("p1", "b", 1, 1).error().kind, ErrorKind::BadInput);
  EXPECT_EQ(store->Counters("p1")->at("a"), 3u);
  EXPECT_EQ(store->Counters("p1")->count("b"), 0u);
}

TEST_P(ServicesStoreTest, SessionsAreReplacedAndExpiredOnesSweptByTheNext) {
  const int64_t now = std::time(nullptr);
  ASSERT_TRUE(store->PutSession({"old", "p1", now - 1}));
  ASSERT_TRUE(store->PutSession({"live", "p1", now + 60}));
  EXPECT_EQ(store->FindSession("old").error().kind, ErrorKind::NotFound);
  EXPECT_EQ(store->FindSession("live")->expiresAt, now + 60);
  ASSERT_TRUE(store->PutSession({"live", "p1", now + 120}));
  EXPECT_EQ(store->FindSession("live")->expiresAt, now + 120);
  EXPECT_EQ(store->FindSession("live")->playerId, "p1");
  ASSERT_TRUE(store->DeleteSession("live"));
  EXPECT_EQ(store->FindSession("live").error().kind, ErrorKind::NotFound);
}

TEST_P(ServicesStoreTest, MatchRecordsComeBackWithTheirLogAndGoAfterTheirKeepingTime) {
  const int64_t now = std::time(nullptr);
  const Bytes log{0, 1, 2, 0xff, 0, 'x'};
  ASSERT_TRUE(store->PutMatchRecord({"old", "p1", "p2", 5, 1, "stmt", "", log, now - 100}, 1000));
  ASSERT_TRUE(store->PutMatchRecord({"cheat", "", "", 0, 0, "", "no shot", {}, now - 10}, 1000));
  auto old = store->FindMatchRecord("old");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->winnerId, "p1");
  EXPECT_EQ(old->loserScore, 1);
  EXPECT_EQ(old->statement, "stmt");
  EXPECT_EQ(old->log, log);
  EXPECT_EQ(old->finishedAt, now - 100);
  EXPECT_EQ(store->FindMatchRecord("cheat")->refusal, "no shot");
  // A later record lets those past its keeping time go.
  ASSERT_TRUE(store->PutMatchRecord({"new", "p2", "p1", 5, 4, "s2", "", log, now}, 50));
  EXPECT_EQ(store->FindMatchRecord("old").error().kind, ErrorKind::NotFound);
  EXPECT_TRUE(store->FindMatchRecord("cheat"));
  EXPECT_EQ(store->FindMatchRecord("never").error().kind, ErrorKind::NotFound);
}

TEST_P(ServicesStoreTest, SavedGamesComeBackExactlyAndStaleCommitsKeepTheLongerPlay) {
  Bytes every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<uint8_t>(b));
  const double played = 1234.5678901234567;
  const std::string description = "Сохранено в полдень \u00e9";
  ASSERT_EQ(store->OpenSavedGame("p1", "Save1", 5)->meta.version, 0u);
  EXPECT_TRUE(store->ReadSavedGame("p1", "Save1")->data.empty());
  auto first = store->CommitSavedGame("p1", "Save1", 0, description, played, every, 5);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->stored.meta.version, 1u);
  EXPECT_EQ(first->conflict, ConflictOutcome::None);
  auto read = store->ReadSavedGame("p1", "Save1");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->data, every);
  EXPECT_EQ(read->meta.description, description);
  EXPECT_EQ(read->meta.playedSeconds, played);

  // Made from version 0 while version 1 is stored.
  const struct {
    double played;
    ConflictOutcome outcome;
    uint64_t version;
  } cases[] = {
      {played - 1, ConflictOutcome::KeptStored, 1},
      {played, ConflictOutcome::KeptCommit, 2},  // a tie goes to the newer commit
      {played + 1, ConflictOutcome::KeptCommit, 3},
  };
  for (const auto& c : cases) {
    auto out = store->CommitSavedGame("p1", "Save1", 0, "stale", c.played, {7}, 5);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->conflict, c.outcome) << c.played;
    EXPECT_EQ(out->stored.meta.version, c.version) << c.played;
    EXPECT_EQ(store->ReadSavedGame("p1", "Save1")->meta.version, c.version) << c.played;
  }
  // What stayed when the stored game won is what the commit answer carried.
  EXPECT_EQ(store->ReadSavedGame("p1", "Save1")->data, Bytes{7});
  // A commit from the current version is no conflict.
  EXPECT_EQ(store->CommitSavedGame("p1", "Save1", 3, "", 0, {8}, 5)->conflict,
            ConflictOutcome::None);

  // Another player's saved game of the same name is its own.
  ASSERT_TRUE(store->CreateAccount({"p2", "Bob", "bob", "h"}));
  EXPECT_EQ(store->ReadSavedGame("p2", "Save1").error().kind, ErrorKind::NotFound);
  ASSERT_TRUE(store->DeleteSavedGame("p1", "Save1"));
  EXPECT_EQ(store->ReadSavedGame("p1", "Save1").error().kind, ErrorKind::NotFound);
}

TEST_P(ServicesStoreTest, TheTopOfACounterOrdersTiesByPlayerIdAndLeavesZerosOut) {
  for (const char* id : {"p2", "p3", "p4"})
    ASSERT_TRUE(store->CreateAccount({id, std::string("N") + id, id, "h"}));
  ASSERT_TRUE(store->AddToCounter("p2", "won", 5, 10));
  ASSERT_TRUE(store->AddToCounter("p1", "won", 5, 10));
  ASSERT_TRUE(store->AddToCounter("p3", "won", 9, 10));
  ASSERT_TRUE(store->AddToCounter("p4", "other", 50, 10));

  auto top = store->TopOfCounter("won", 10);
  ASSERT_TRUE(top);
  ASSERT_EQ(top->size(), 3u);
  EXPECT_EQ((*top)[0].playerId, "p3");
  EXPECT_EQ((*top)[0].displayName, "Np3");
  EXPECT_EQ((*top)[0].value, 9u);
  EXPECT_EQ((*top)[1].playerId, "p1");
  EXPECT_EQ((*top)[2].playerId, "p2");
  EXPECT_EQ(store->TopOfCounter("won", 2)->size(), 2u);

  const struct {
    const char* player;
    uint32_t rank;
  } ranks[] = {{"p3", 1}, {"p1", 2}, {"p2", 3}, {"p4", 0}, {"nobody", 0}};
  for (const auto& r : ranks) EXPECT_EQ(*store->RankOfCounter("won", r.player), r.rank) << r.player;

  // A counter stops short of overflowing.
  ASSERT_TRUE(store->AddToCounter("p1", "big", 9000000000000000000ull, 10));
  ASSERT_TRUE(store->AddToCounter("p1", "big", 1000000000000000000ull, 10));
  EXPECT_EQ(store->Counters("p1")->at("big"), 9000000000000000000ull);
}

// Tests of the PostgreSQL store alone, each with a server of its own.
class PostgresStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!postgres.Available()) GTEST_SKIP() << "no PostgreSQL server installed";
    uri = postgres.NewDatabase();
  }
  std::unique_ptr<PostgresServicesStore> Open() {
    auto opened = PostgresServicesStore::Open(uri);
    EXPECT_TRUE(opened) << opened.error().message;
    return opened ? std::move(*opened) : nullptr;
  }
  test::TempPostgres postgres;
  std::string uri;
};

TEST_F(PostgresStoreTest, ReopeningKeepsTheRecordsAndANewerSchemaIsRefused) {
  {
    auto store = Open();
    ASSERT_TRUE(store->CreateAccount({"p1", "Alice", "alice", "hash"}));
  }
  auto again = Open();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->FindAccountByName("alice")->playerId, "p1");

  // A later program raised the version: this one does not touch its tables.
  const std::string sql = "UPDATE services_schema SET version = " +
                          std::to_string(PostgresServicesStore::SchemaVersion() + 1);
  ASSERT_EQ(std::system(("psql -q '" + uri + "' -c '" + sql + "' >/dev/null").c_str()), 0);
  auto refused = PostgresServicesStore::Open(uri);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Internal);
  EXPECT_NE(refused.error().message.find("newer"), std::string::npos) << refused.error().message;
}

TEST_F(PostgresStoreTest, ABadOrUnreachableUriIsRefusedWithoutItsPassword) {
  test::TempDir empty;
  const struct {
    std::string uri;
    ErrorKind kind;
  } cases[] = {
      {"postgresql://user:hunter2@host:notaport/db", ErrorKind::BadInput},
      {"postgresql://user:hunter2@/db?nosuchoption=1", ErrorKind::BadInput},
      {"host=somewhere password=hunter2", ErrorKind::BadInput},  // not a URI
      {"postgresql://postgres:hunter2@/db?host=" + empty.Path().string() + "&port=5432",
       ErrorKind::Unavailable},  // no server there
  };
  for (const auto& c : cases) {
    auto opened = PostgresServicesStore::Open(c.uri);
    ASSERT_FALSE(opened) << c.uri;
    EXPECT_EQ(opened.error().kind, c.kind) << c.uri << ": " << opened.error().message;
    EXPECT_EQ(opened.error().message.find("hunter2"), std::string::npos) << opened.error().message;
  }
}

TEST_F(PostgresStoreTest, AStoppedServerIsUnavailableAndTheStoreComesBackWithIt) {
  auto store = Open();
  ASSERT_TRUE(store->CreateAccount({"p1", "Alice", "alice", "hash"}));
  postgres.Stop();
  auto lost = store->FindAccountById("p1");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().kind, ErrorKind::Unavailable) << lost.error().message;
  EXPECT_EQ(store->AddToCounter("p1", "won", 1, 10).error().kind, ErrorKind::Unavailable);
  postgres.Start();
  auto back = store->FindAccountById("p1");
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->displayName, "Alice");
}

TEST_F(PostgresStoreTest, LimitsHoldAgainstWritersOnSeveralServersAtOnce) {
  auto a = Open(), b = Open();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->CreateAccount({"p1", "Alice", "alice", "hash"}));
  constexpr int kThreads = 8, kEach = 25;
  std::atomic<int> opened{0}, refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ServicesStore& s = t % 2 ? *a : *b;
      auto got = s.OpenSavedGame("p1", "Save" + std::to_string(t), 5);
      if (got) ++opened;
      else if (got.error().kind == ErrorKind::BadInput) ++refused;
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(s.AddToCounter("p1", "won", 1, 10));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(opened.load(), 5);
  EXPECT_EQ(refused.load(), kThreads - 5);
  EXPECT_EQ(a->Counters("p1")->at("won"), uint64_t{kThreads * kEach});
}

TEST(StorageErrorKindTest, PostgresStatesMapToWhatACallerDoesNext) {
  const struct {
    const char* state;
    ErrorKind kind;
  } cases[] = {
      {"23505", ErrorKind::Conflict},     // unique violation
      {"23503", ErrorKind::Conflict},     // foreign key violation
      {"08006", ErrorKind::Unavailable},  // connection failure
      {"57P01", ErrorKind::Unavailable},  // administrator shutdown
      {"53100", ErrorKind::Unavailable},  // disk full
      {"25006", ErrorKind::Unavailable},  // read-only transaction: a standby
      {"40001", ErrorKind::Unavailable},  // serialization failure: try again
      {"40P01", ErrorKind::Unavailable},  // deadlock
      {"", ErrorKind::Unavailable},       // no answer at all
      {"22001", ErrorKind::BadInput},     // string too long
      {"22021", ErrorKind::BadInput},     // bad encoding
      {"42601", ErrorKind::Internal},     // a syntax error is ours
      {"42P01", ErrorKind::Internal},     // no such table
  };
  for (const auto& c : cases) EXPECT_EQ(server::PostgresErrorKind(c.state), c.kind) << c.state;
}

TEST(ServicesStoreOpenTest, AFileThatCannotBeOpenedIsUnavailable) {
  test::TempDir dir;
  std::ofstream(dir / "plain") << "x";
  auto opened = SqliteServicesStore::Open(dir / "plain" / "services.db");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ErrorKind::Unavailable);
  EXPECT_NE(opened.error().message.find("cannot open"), std::string::npos);
}

TEST(ServicesStoreOpenTest, AMissingFolderIsMadeFirst) {
  test::TempDir dir;
  auto opened = SqliteServicesStore::Open(dir / "var" / "lib" / "twang" / "services.db");
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_TRUE(std::filesystem::exists(dir / "var" / "lib" / "twang" / "services.db"));
}

TEST(ServicesStoreOpenTest, TheFileAndItsSideFilesAreTheOwnersAlone) {
  test::TempDir dir;
  const mode_t before = ::umask(022);  // what would let others read
  auto opened = SqliteServicesStore::Open(dir / "services.db");
  ::umask(before);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE((*opened)->CreateAccount({"p1", "Alice", "alice", "hash"}));
  for (const char* name : {"services.db", "services.db-wal", "services.db-shm"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

// A file of many accounts with one page in the middle written over.
std::filesystem::path DamagedDatabase(const test::TempDir& dir) {
  const auto file = dir / "services.db";
  {
    auto opened = SqliteServicesStore::Open(file);
    EXPECT_TRUE(opened) << opened.error().message;
    for (int i = 0; i < 400; ++i) {
      const std::string n = std::to_string(i);
      EXPECT_TRUE((*opened)->CreateAccount({"p" + n, "Archer " + n, "archer " + n,
                                            std::string(120, 'h')}));
    }
  }  // closing copies the log into the file
  const auto size = std::filesystem::file_size(file);
  EXPECT_GT(size, 8 * 4096u);
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(size / 4096 / 2 * 4096));
  const std::string junk(4096, '\x5a');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  return file;
}

TEST(ServicesStoreOpenTest, ADamagedPageIsRefusedAtOpenNamingTheFile) {
  test::TempDir dir;
  const auto file = DamagedDatabase(dir);
  auto opened = SqliteServicesStore::Open(file);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ErrorKind::BadData);
  EXPECT_NE(opened.error().message.find(file.string()), std::string::npos)
      << opened.error().message;

  // The program says so and stops, before it ever listens.
  const std::string command = std::string("timeout 20 ") + TWANG_SERVICES_EXE + " --port 0 --db '" +
                              file.string() + "' --key-file '" + (dir / "key").string() + "' 2>&1";
  const twang::test::Ran ran = twang::test::RunCommand(command);
  const std::string& said = ran.out;
  EXPECT_EQ(ran.exitCode, 1) << said;
  EXPECT_NE(said.find(file.string()), std::string::npos) << said;
  EXPECT_NE(said.find("damaged"), std::string::npos) << said;
  EXPECT_EQ(said.find("listening"), std::string::npos) << said;
}

TEST(SqliteErrorKindTest, CodesMapToWhatACallerDoesNext) {
  const struct {
    int code;
    ErrorKind kind;
  } cases[] = {
      {SQLITE_BUSY, ErrorKind::Unavailable},
      {SQLITE_BUSY_SNAPSHOT, ErrorKind::Unavailable},
      {SQLITE_LOCKED, ErrorKind::Unavailable},
      {SQLITE_FULL, ErrorKind::Unavailable},
      {SQLITE_IOERR_FSYNC, ErrorKind::Unavailable},
      {SQLITE_CONSTRAINT_UNIQUE, ErrorKind::Conflict},
      {SQLITE_CONSTRAINT_PRIMARYKEY, ErrorKind::Conflict},
      {SQLITE_TOOBIG, ErrorKind::BadInput},
      {SQLITE_CORRUPT, ErrorKind::Internal},
      {SQLITE_ERROR, ErrorKind::Internal},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server::SqliteErrorKind(c.code), c.kind) << sqlite3_errstr(c.code);
}

}  // namespace
}  // namespace twang::services
