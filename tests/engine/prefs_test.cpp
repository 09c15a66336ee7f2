// The preferences store: typed values, durability across processes and kills, damaged files
// left untouched, and a read-only open that creates nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "engine/core/file_log.h"
#include "engine/prefs/prefs_memory.h"
#include "engine/prefs/prefs_sqlite.h"
#include "engine/prefs/settings_load.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Checks the preferences store from outside as well as through its own calls: by opening the file
// again, by a separate SQLite connection, and by comparing whole folders. A set need not be in the
// file when the call returns, so the tests flush or close the store before they look there. Child
// processes that end abruptly show what had really been stored by then. Nearly every test hands
// its store a MemoryLog, and an empty log is often part of the expected result.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

// Every file in a folder with its bytes and modification time: "nothing changed" in one value.
std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot(const fs::path& dir) {
  // Keyed by file name, so the order in which the folder lists its entries does not affect a
  // comparison.
  std::map<std::string, std::pair<std::string, fs::file_time_type>> out;
  for (const auto& e : fs::directory_iterator(dir))
    out[e.path().filename().string()] = {ReadBytes(e.path()), fs::last_write_time(e.path())};
  return out;
}

// Runs body in a child process that ends without any cleanup, as a killed game would.
void InChildThenVanish(const std::function<void()>& body) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    // No destructors of the parent's objects and no exit handlers run in the child, so its copy of
    // the test's TempDir is never torn down there. What body itself created is destroyed when body
    // returns: a store opened inside it closes normally, unless body calls _exit first.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Asks only that the child ended by itself and not by a signal. A check that failed inside the
  // child would not reach this process, so the real checks belong after the call.
  ASSERT_TRUE(WIFEXITED(status));
}

// The same behaviour is asked of the file store and of the memory store.
struct StoreCase {
  const char* name;
  // The memory store ignores both arguments.
  std::function<std::unique_ptr<Prefs>(const fs::path&, Log&)> open;
};

// The order of the members matters: prefs is built last and destroyed first, so the folder and the
// log are still there while the store closes.
class PrefsBehaviour : public testing::TestWithParam<StoreCase> {
 protected:
  TempDir dir;
  MemoryLog log;
  std::unique_ptr<Prefs> prefs = GetParam().open(dir / "prefs.db", log);
};

TEST_P(PrefsBehaviour, KeepsIntegersAndTextsApartByType) {
  prefs->SetInt("Lang", 2);
  prefs->SetString("savegame", "{\"gold\":5}");
  // A quote and SQL text in the key, quotes and non-ASCII text in the value: all of it must be
  // treated as data and come back byte for byte.
  prefs->SetString("odd'; DROP TABLE kv; --", "Привет \"quoted\"");

  EXPECT_TRUE(prefs->HasKey("Lang"));
  EXPECT_FALSE(prefs->HasKey("ECView"));
  EXPECT_EQ(prefs->GetInt("Lang"), 2);
  EXPECT_EQ(prefs->GetInt("ECView", 7), 7);
  // A value of the other type reads as the fallback.
  EXPECT_EQ(prefs->GetInt("savegame", -1), -1);
  EXPECT_EQ(prefs->GetString("Lang", "none"), "none");
  EXPECT_EQ(prefs->GetString("savegame"), "{\"gold\":5}");
  EXPECT_EQ(prefs->GetString("odd'; DROP TABLE kv; --"), "Привет \"quoted\"");

  // Setting a key with the other type replaces it.
  prefs->SetString("Lang", "en");
  EXPECT_EQ(prefs->GetInt("Lang", -1), -1);
  EXPECT_EQ(prefs->GetString("Lang"), "en");
  prefs->DeleteKey("savegame");
  EXPECT_FALSE(prefs->HasKey("savegame"));

  auto all = prefs->All();
  // Lang counts once although it was set under both types, and the deleted savegame is gone.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].first, "Lang");
  EXPECT_EQ(std::get<std::string>(all[0].second), "en");
  EXPECT_EQ(all[1].first, "odd'; DROP TABLE kv; --");
  EXPECT_TRUE(log.Lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stores, PrefsBehaviour,
    testing::Values(StoreCase{"Sqlite",
                              [](const fs::path& p, Log& l) -> std::unique_ptr<Prefs> {
                                return SqlitePrefs::Open(p, l);
                              }},
                    StoreCase{"Memory",
                              [](const fs::path&, Log&) -> std::unique_ptr<Prefs> {
                                return std::make_unique<MemoryPrefs>();
                              }}),
    [](const testing::TestParamInfo<StoreCase>& i) { return std::string(i.param.name); });

TEST(SqlitePrefs, ValuesSurviveTheProcessThatWroteThem) {
  TempDir dir;
  const fs::path path = dir / "data" / "prefs.db";  // the folder is created on open
  InChildThenVanish([&] {
    MemoryLog log;
    auto prefs = SqlitePrefs::Open(path, log);
    prefs->SetInt("Lang", 2);
    prefs->SetString("savegame", "{\"gold\":12}");
    // The same key again before the store closes: the later value has to win. No Flush is called,
    // so closing alone must bring all of this to the file.
    prefs->SetInt("Lang", 1);
  });
  MemoryLog log;
  auto prefs = SqlitePrefs::Open(path, log);
  EXPECT_TRUE(prefs->IsPersistent());
  EXPECT_EQ(prefs->GetInt("Lang"), 1);
  EXPECT_EQ(prefs->GetString("savegame"), "{\"gold\":12}");
  EXPECT_TRUE(log.Lines().empty());
}

// The child writes without end and reports an index through the pipe after each successful flush.
// The parent kills it at some moment after enough reports, opens the file and checks two things:
// nothing reported is lost, and whatever else got in forms an unbroken run.
TEST(SqlitePrefs, KillDuringWritesKeepsEveryFlushedSetAndNoGaps) {
  TempDir dir;
  const fs::path path = dir / "prefs.db";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    MemoryLog log;
    auto prefs = SqlitePrefs::Open(path, log);
    for (int i = 0;; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "k%06d", i);
      // Length and letter both follow from the index, so the parent can work out each value again:
      // i = 7 gives eight times 'h', and i = 300 starts over at length one. No value is empty.
      prefs->SetString(
          key, std::string(static_cast<size_t>(i % 300 + 1), static_cast<char>('a' + i % 26)));
      // Set after its key, so a stored "last" of i implies that key i is stored as well.
      prefs->SetInt("last", i);
      // Reported only once a flush has returned; between flushes the sets pile up for the
      // writer, which takes several in one commit.
      if (i % 5 != 4) continue;
      if (prefs->Flush()) _exit(1);
      if (write(fds[1], &i, sizeof i) != sizeof i) _exit(1);
    }
  }
  // With the parent's copy of the write end closed, a child that dies early ends the read below;
  // otherwise the parent would wait forever.
  close(fds[1]);
  int confirmed = -1, got = 0;
  while (confirmed < 400 && read(fds[0], &got, sizeof got) == sizeof got) confirmed = got;
  // Reports come at 4, 9 and so on, so the loop ends at 404. The child has been writing on
  // meanwhile, and the kill can fall anywhere in its work.
  kill(pid, SIGKILL);
  // Waits until the child is really gone, so that it no longer holds the file when the store is
  // opened again.
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  ASSERT_GE(confirmed, 400);

  MemoryLog log;
  auto prefs = SqlitePrefs::Open(path, log);
  ASSERT_TRUE(prefs->IsPersistent());
  EXPECT_TRUE(log.Lines().empty());
  const int last = prefs->GetInt("last", -1);
  // May be larger, since sets after the last report can have been committed too, but never
  // smaller.
  EXPECT_GE(last, confirmed);
  // The keys form a prefix k0..kn: each one either before "last" or the one being written.
  int n = 0;
  // The numbers in the keys are padded with zeros, so their order as text is also their order as
  // numbers, and n can count along.
  for (const auto& [key, value] : prefs->All()) {
    if (key == "last") continue;
    char expected[16];
    std::snprintf(expected, sizeof expected, "k%06d", n);
    ASSERT_EQ(key, expected);
    ASSERT_EQ(std::get<std::string>(value),
              std::string(static_cast<size_t>(n % 300 + 1), static_cast<char>('a' + n % 26)));
    ++n;
  }
  // With last = 404 there are 405 keys, k000000 to k000404. One more is allowed, because the kill
  // may come after key 405 was stored but before "last" followed.
  EXPECT_TRUE(n == last + 1 || n == last + 2) << "keys " << n << ", last " << last;
}

// Runs statements on the file through a connection of the test's own, beside the store's.
void ExecOnFile(const fs::path& at, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(at.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// A store's file whose database counts the rows it writes and refuses the key "locked", as a
// full disk or a damaged page would refuse a commit.
fs::path CountingFile(const TempDir& dir) {
  const fs::path path = dir / "prefs.db";
  {
    MemoryLog log;
    // The store lives only for this statement. Closing it leaves a finished file with the kv table
    // and one row before the statements below add to it.
    SqlitePrefs::Open(path, log)->SetInt("Lang", 1);
  }
  // The count starts after the Lang row was written, so that row is not in it. A changed row
  // counts once whether the store inserts or updates it; deletes are not counted. The third
  // trigger makes SQLite abort any insert of the key "locked".
  ExecOnFile(path,
             "CREATE TABLE writes(n INTEGER); INSERT INTO writes VALUES(0);"
             "CREATE TRIGGER counted_insert AFTER INSERT ON kv BEGIN"
             " UPDATE writes SET n = n + 1; END;"
             "CREATE TRIGGER counted_update AFTER UPDATE ON kv BEGIN"
             " UPDATE writes SET n = n + 1; END;"
             "CREATE TRIGGER refused BEFORE INSERT ON kv WHEN NEW.key = 'locked' BEGIN"
             " SELECT RAISE(ABORT, 'refused by the test'); END;");
  return path;
}

// Reads through its own connection and so sees only committed rows: flush the store first. Returns
// -1 when the counter cannot be read, which no expected count matches.
int RowsWritten(const fs::path& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT n FROM writes", -1, &s, nullptr);
  const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
  sqlite3_finalize(s);
  sqlite3_close(db);
  return n;
}

TEST(SqlitePrefsWriter, WritesOnlyWhatChanged) {
  TempDir dir;
  const fs::path path = CountingFile(dir);
  MemoryLog log;
  auto prefs = SqlitePrefs::Open(path, log);
  ASSERT_TRUE(prefs->IsPersistent());
  prefs->SetInt("Lang", 1);       // what the file holds already
  prefs->DeleteKey("ECView");     // not there
  // An Error converts to true when something went wrong, so false means that the flush succeeded,
  // here with nothing to write.
  EXPECT_FALSE(prefs->Flush());
  EXPECT_EQ(RowsWritten(path), 0);

  prefs->SetString("savegame", "{\"gold\":4}");
  prefs->SetInt("Lang", 2);
  EXPECT_FALSE(prefs->Flush());
  // One insert for savegame and one update for Lang. The counter is never reset, so the same sets
  // repeated below must leave it at 2.
  EXPECT_EQ(RowsWritten(path), 2);
  prefs->SetString("savegame", "{\"gold\":4}");
  prefs->SetInt("Lang", 2);
  EXPECT_FALSE(prefs->Flush());
  EXPECT_EQ(RowsWritten(path), 2);
  // The same text under the other type is a change.
  prefs->SetString("Lang", "2");
  EXPECT_FALSE(prefs->Flush());
  EXPECT_EQ(RowsWritten(path), 3);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(SqlitePrefsWriter, ARefusedSaveIsReportedOnceAndTriedAgainWhenSetAgain) {
  TempDir dir;
  const fs::path path = CountingFile(dir);
  MemoryLog log;
  auto prefs = SqlitePrefs::Open(path, log);
  prefs->SetString("locked", "{\"gold\":9}");
  prefs->SetInt("Lang", 2);
  // Both sets are waiting, and the trigger refuses one of them. The flush must report that
  // failure, yet Lang still has to reach the file, as the end of the test checks.
  const Error refused = prefs->Flush();
  EXPECT_EQ(refused.kind, ErrorKind::Database);
  EXPECT_NE(refused.message.find("locked"), std::string::npos) << refused.message;
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find("refused by the test"), std::string::npos) << log.Lines()[0];
  // The run keeps what it was told; the refusal is told once.
  EXPECT_EQ(prefs->GetString("locked"), "{\"gold\":9}");
  // The error was handed over by the flush before, and with no new set there is nothing more to
  // report.
  EXPECT_FALSE(prefs->Flush());

  // Once the file takes it, the same value set again is written, not taken as stored.
  ExecOnFile(path, "DROP TRIGGER refused");
  prefs->SetString("locked", "{\"gold\":9}");
  EXPECT_FALSE(prefs->Flush());
  // Closes the first store before the second one opens, so the values read below come from the
  // file and not from memory.
  prefs.reset();
  auto reopened = SqlitePrefs::Open(path, log);
  EXPECT_EQ(reopened->GetString("locked"), "{\"gold\":9}");
  EXPECT_EQ(reopened->GetInt("Lang"), 2);  // the other change of the refused batch
  // Still the single line from the refusal: neither the repeated save nor the second open added
  // one.
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(SqlitePrefsWriter, ClosingWritesTheNewestOfEveryKey) {
  TempDir dir;
  const fs::path path = dir / "prefs.db";
  InChildThenVanish([&] {
    MemoryLog log;
    auto prefs = SqlitePrefs::Open(path, log);
    for (int i = 0; i < 200; ++i) {
      prefs->SetInt("Lang", i);
      prefs->SetString("savegame", std::to_string(i));
      // Deletes and sets of one key alternate: i = 198 deletes it and i = 199 sets it again, so it
      // must end as 199. A writer that mixed up their order would lose it.
      if (i % 3 == 0) prefs->DeleteKey("ECView");
      if (i % 3 == 1) prefs->SetInt("ECView", i);
    }
  });  // closed without a Flush, then gone
  MemoryLog log;
  auto prefs = SqlitePrefs::Open(path, log);
  EXPECT_EQ(prefs->GetInt("Lang"), 199);
  EXPECT_EQ(prefs->GetString("savegame"), "199");
  EXPECT_EQ(prefs->GetInt("ECView", -1), 199 % 3 == 1 ? 199 : -1);
  EXPECT_TRUE(log.Lines().empty());
}

// A sound SQLite file that lacks the store's table, so a valid header alone must not be enough for
// the store to accept it. The bytes are read after the connection has closed, when the file is
// complete.
std::string ForeignDatabase(const fs::path& at) {
  sqlite3* db = nullptr;
  sqlite3_open(at.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE scores(name TEXT, points INTEGER); INSERT INTO scores VALUES('a', 1)",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return ReadBytes(at);
}

struct DamagedCase {
  const char* name;
  std::function<std::string(const fs::path&)> make;  // writes the file, returns its bytes
};

class DamagedPrefs : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedPrefs, OpensInMemoryLogsOnceAndLeavesTheFileAlone) {
  TempDir dir;
  const fs::path path = dir / "prefs.db";
  const std::string before = GetParam().make(path);
  // Covers the whole folder, so a journal or other side file left by the failed open would show
  // too. The times also reveal a file rewritten with the same bytes.
  const auto filesBefore = Snapshot(dir.Path());
  {
    MemoryLog log;
    auto prefs = SqlitePrefs::Open(path, log);
    EXPECT_FALSE(prefs->IsPersistent());
    EXPECT_TRUE(prefs->FellBackToMemory());
    EXPECT_EQ(log.Lines().size(), 1u);
    prefs->SetInt("Lang", 2);  // the run goes on in memory
    EXPECT_EQ(prefs->GetInt("Lang"), 2);
  }
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_EQ(Snapshot(dir.Path()), filesBefore);

  std::ostringstream out, err;
  Settings s;
  s.dataDir = dir.Path();
  // The printing path opens the same file through the data folder. It must fail with a message on
  // err and print nothing to out, so that a damaged file is not mistaken for an empty one.
  EXPECT_EQ(RunPrintPrefs(s, out, err), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str(), "");
  EXPECT_EQ(Snapshot(dir.Path()), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedPrefs,
    testing::Values(DamagedCase{"Garbage",
                                [](const fs::path& p) {
                                  std::string bytes;
                                  // A fixed pattern and not random bytes, so each run tests the
                                  // same file. It begins with a zero byte and cannot pass for an
                                  // SQLite header.
                                  for (int i = 0; i < 4096; ++i)
                                    bytes += static_cast<char>((i * 37) & 0xff);
                                  WriteBytes(p, bytes);
                                  return bytes;
                                }},
                    DamagedCase{"SqliteHeaderThenGarbage",
                                [](const fs::path& p) {
                                  // The length is given because the header ends in a zero byte,
                                  // which a string built from the bare literal would lose.
                                  std::string bytes("SQLite format 3\0", 16);
                                  bytes +=
                                      std::string(100, '\x02');  // claims WAL mode, then nonsense
                                  bytes += std::string(8000, 'x');
                                  WriteBytes(p, bytes);
                                  return bytes;
                                }},
                    DamagedCase{"ForeignDatabase",
                                [](const fs::path& p) { return ForeignDatabase(p); }}),
    [](const testing::TestParamInfo<DamagedCase>& i) { return std::string(i.param.name); });

TEST(SqlitePrefs, TheFileAndItsSideFilesAreTheOwnersAlone) {
  TempDir dir;
  MemoryLog log;
  // The mask belongs to the whole process, so it is put back right after the open. Under 022 a
  // file created with default rights would be readable by everyone, so 0600 can only come from the
  // store's own care.
  const mode_t before = ::umask(022);  // what would let others read
  auto prefs = SqlitePrefs::Open(dir / "prefs.db", log);
  ::umask(before);
  prefs->SetString(kServicesTokenKey, "a-session-token");
  // Flushing puts data into the -wal file. The store stays open during the checks below, because
  // closing the last connection would remove both side files.
  ASSERT_EQ(prefs->Flush().kind, ErrorKind::None);
  for (const char* name : {"prefs.db", "prefs.db-wal", "prefs.db-shm"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / name).c_str(), &st), 0) << name;
    // Masks out the file type and keeps only the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
}

TEST(SqlitePrefsReadOnly, MissingFileCreatesNothing) {
  TempDir dir;
  const fs::path path = dir / "never" / "prefs.db";
  MemoryLog log;
  auto prefs = SqlitePrefs::Open(path, log, /*readOnly=*/true);
  EXPECT_TRUE(prefs->All().empty());
  // A set on a read-only store is dropped, in memory as well: the key is still missing afterwards.
  prefs->SetInt("Lang", 2);
  EXPECT_FALSE(prefs->HasKey("Lang"));
  EXPECT_FALSE(fs::exists(dir / "never"));

  std::ostringstream out, err;
  Settings s;
  s.dataDir = dir / "never";
  // A missing file counts as an empty store and gives 0, unlike a damaged one, which gives 1.
  EXPECT_EQ(RunPrintPrefs(s, out, err), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
  EXPECT_FALSE(fs::exists(dir / "never"));
}

// A file closed cleanly (main file only) and one whose writer was killed (-wal and -shm
// still there, the newest values only in the -wal).
class ReadOnlyPrefs : public testing::TestWithParam<bool> {};

TEST_P(ReadOnlyPrefs, ReadsTheCommittedStateAndChangesNoFile) {
  const bool writerKilled = GetParam();
  TempDir dir;
  const fs::path path = dir / "prefs.db";
  // One writer serves both cases. Run in this process, it closes the store on return; run in the
  // child, it flushes and then leaves by _exit, so the store's destructor never runs and the -wal
  // file stays behind.
  auto write = [&] {
    MemoryLog log;
    auto prefs = SqlitePrefs::Open(path, log);
    prefs->SetInt("Lang", 2);
    prefs->SetString("gs_token", "the-session-token");
    prefs->SetString("savegame", "{\"gold\":3,\"name\":\"Ёж\"}");
    if (writerKilled) {
      prefs->Flush();
      _exit(0);
    }
  };
  if (writerKilled) {
    InChildThenVanish(write);
    // Makes sure that the case is the one intended: without a -wal file here, the killed writer
    // would test nothing new.
    ASSERT_TRUE(fs::exists(dir / "prefs.db-wal"));
  } else {
    write();
    ASSERT_FALSE(fs::exists(dir / "prefs.db-wal"));
  }
  const auto before = Snapshot(dir.Path());

  std::ostringstream out, err;
  Settings s;
  s.dataDir = dir.Path();
  EXPECT_EQ(RunPrintPrefs(s, out, err), 0);
  // One JSON object a line, in key order, with integers bare and texts quoted. The savegame is
  // itself JSON, so its quotes are escaped, while the Cyrillic name passes through as it is. The
  // value of gs_token must not be printed.
  EXPECT_EQ(out.str(),
            "{\"key\":\"Lang\",\"value\":2}\n"
            "{\"key\":\"gs_token\",\"value\":\"(hidden)\"}\n"
            "{\"key\":\"savegame\",\"value\":\"{\\\"gold\\\":3,\\\"name\\\":\\\"Ёж\\\"}\"}\n");
  EXPECT_EQ(err.str(), "");
  // Reading a database in WAL mode can normally touch its side files or fold the -wal into the
  // main file. Here even the times must stay the same.
  EXPECT_EQ(Snapshot(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Writers, ReadOnlyPrefs, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                           return i.param ? std::string("KilledWriter")
                                          : std::string("ClosedWriter");
                         });

TEST(SqlitePrefsOpen, SaysWhyTheFileIsNotInUse) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"a new file", [](const fs::path&) {}, ErrorKind::None},
      {"a folder in its place", [](const fs::path& p) { fs::create_directories(p); }, ErrorKind::Io},
      {"not a database", [](const fs::path& p) { WriteBytes(p, std::string(4096, 'x')); },
       ErrorKind::BadData},
      {"another program's database", [](const fs::path& p) { ForeignDatabase(p); }, ErrorKind::BadData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so nothing left by the one before can affect the open.
    TempDir dir;
    const fs::path path = dir / "prefs.db";
    c.make(path);
    MemoryLog log;
    auto prefs = SqlitePrefs::Open(path, log);
    // Compared by name, so a failure prints words and not bare enum values.
    EXPECT_EQ(ErrorKindName(prefs->OpenError().kind), std::string(ErrorKindName(c.kind)));
    // The three signs must agree: there is an error exactly when the store fell back to memory,
    // and a message exactly when there is an error.
    EXPECT_EQ(static_cast<bool>(prefs->OpenError()), prefs->FellBackToMemory());
    EXPECT_EQ(prefs->OpenError().message.empty(), !prefs->OpenError());
  }
}

}  // namespace
}  // namespace twang
