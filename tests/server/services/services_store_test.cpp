// The services' SQLite store answers with the error kind a caller acts on: a missing record is
// NotFound (not a fault), a taken name Conflict, a limit BadInput, a storage that cannot answer
// Unavailable.
#include "server/services/services_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <cstdio>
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
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string said;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, out)) said.append(buf, n);
  const int status = ::pclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << ": " << said;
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
