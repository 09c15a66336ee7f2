// The services' SQLite store answers with the error kind a caller acts on: a missing record is
// NotFound (not a fault), a taken name Conflict, a limit BadInput, a storage that cannot answer
// Unavailable.
#include "server/services/services_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "server/sqlite_error.h"
#include "tests/support/temp_dir.h"

namespace twang::services {
namespace {

class ServicesStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = SqliteServicesStore::Open(dir / "services.db");
    ASSERT_TRUE(opened) << opened.error().message;
    store = std::move(*opened);
    ASSERT_TRUE(store->CreateAccount(alice));
  }

  test::TempDir dir;
  std::unique_ptr<SqliteServicesStore> store;
  const Account alice{"p1", "Alice", "alice", "hash"};
};

TEST_F(ServicesStoreTest, AbsentRecordsAreNotFoundAndTakenKeysConflict) {
  EXPECT_EQ(store->FindAccountByName("alice")->playerId, "p1");
  EXPECT_EQ(store->FindAccountById("nobody").error().kind, ErrorKind::NotFound);
  EXPECT_EQ(store->FindSession("no token").error().kind, ErrorKind::NotFound);
  EXPECT_EQ(store->DeleteSession("no token").error().kind, ErrorKind::NotFound);
  EXPECT_EQ(store->ReadSavedGame("p1", "Save1").error().kind, ErrorKind::NotFound);
  EXPECT_EQ(store->DeleteSavedGame("p1", "Save1").error().kind, ErrorKind::NotFound);

  EXPECT_EQ(store->CreateAccount({"p2", "Alice", "alice", "h"}).error().kind, ErrorKind::Conflict);
  EXPECT_EQ(store->CreateAccount({"p1", "Bob", "bob", "h"}).error().kind, ErrorKind::Conflict);
}

TEST_F(ServicesStoreTest, LimitsRefuseAsBadInputAndKeepWhatIsStored) {
  ASSERT_TRUE(store->OpenSavedGame("p1", "Save1", 1));
  EXPECT_EQ(store->OpenSavedGame("p1", "Save2", 1).error().kind, ErrorKind::BadInput);
  EXPECT_EQ(store->CommitSavedGame("p1", "Save2", 0, "", 1, {1}, 1).error().kind,
            ErrorKind::BadInput);
  EXPECT_TRUE(store->OpenSavedGame("p1", "Save1", 1));  // the one there still opens

  ASSERT_TRUE(store->AddToCounter("p1", "a", 1, 1));
  EXPECT_TRUE(store->AddToCounter("p1", "a", 2, 1));
  EXPECT_EQ(store->AddToCounter("p1", "b", 1, 1).error().kind, ErrorKind::BadInput);
  EXPECT_EQ(store->Counters("p1")->at("a"), 3u);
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
