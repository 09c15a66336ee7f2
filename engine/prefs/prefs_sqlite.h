// The preferences store on disk: one SQLite file ("prefs.db" in the data folder). Every value
// is also held in memory, where reads find it; changes reach the file on a writer thread, those
// made since its last commit together in one durable transaction, so a kill leaves the state after
// some earlier set and never half of one. A file that cannot be read is left as it is and the
// store lives in memory for the run. Owned by the engine for the whole run; called from the main
// thread. The log given to Open must outlive the store.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "engine/prefs/prefs_memory.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace twang {

class SqlitePrefs : public Prefs {
 public:
  // Opens or creates the file (and its folder). A damaged or foreign file logs one line and
  // gives a store in memory, leaving the file untouched.
  // readOnly: reads a snapshot of what the file holds and creates or changes nothing, not even
  // SQLite's side files; a missing file gives an empty store. Sets are then ignored.
  static std::unique_ptr<SqlitePrefs> Open(const std::filesystem::path& path, Log& log,
                                           bool readOnly = false);
  // Writes whatever is still waiting, then closes the file.
  ~SqlitePrefs() override;
  SqlitePrefs(const SqlitePrefs&) = delete;
  SqlitePrefs& operator=(const SqlitePrefs&) = delete;

  bool HasKey(std::string_view key) const override;
  int GetInt(std::string_view key, int fallback = 0) const override;
  std::string GetString(std::string_view key, std::string_view fallback = {}) const override;
  void SetInt(std::string_view key, int value) override;
  void SetString(std::string_view key, std::string_view value) override;
  void DeleteKey(std::string_view key) override;
  std::vector<std::pair<std::string, PrefValue>> All() const override;
  // Waits for the writer. A store in memory in place of its file returns why (OpenError).
  Error Flush() override;

  // True when sets reach the file; false for the in-memory fallback and read-only snapshots.
  bool IsPersistent() const { return db_ != nullptr; }
  // True when the file could not be used and the store lives in memory instead.
  bool FellBackToMemory() const { return fellBack_; }
  // Why the file is not in use: Io (not a file, unreadable, no folder), BadData (not a
  // database, or a damaged one), ReadOnly (read but not written), Database (SQLite refused).
  // Kind None while sets reach the file, and for a read-only snapshot asked for.
  const Error& OpenError() const { return openError_; }

 private:
  // A change waiting for the writer: the key's newest value, or none for a delete.
  using Pending = std::map<std::string, std::optional<PrefValue>, std::less<>>;

  SqlitePrefs(Log& log, bool readOnly) : log_(log), readOnly_(readOnly) {}
  bool Prepare();
  bool AllowWrite();
  void Request(std::string_view key, std::optional<PrefValue> value);
  void WriterLoop();
  // Writes a batch in one transaction, or each change alone when the batch is refused; the
  // keys not written and why (the writer thread only).
  std::vector<std::pair<std::string, std::string>> Write(const Pending& batch);
  // Why the change was refused, or none once it is written.
  std::optional<std::string> WriteOne(const std::string& key,
                                      const std::optional<PrefValue>& value);

  Log& log_;
  bool readOnly_;
  bool readOnlyReported_ = false;
  bool fellBack_ = false;
  Error openError_;
  sqlite3* db_ = nullptr;  // the writer's once it runs
  sqlite3_stmt* setInt_ = nullptr;
  sqlite3_stmt* setString_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  MemoryPrefs memory_;  // every value as the run sees it; the main thread's

  // Shared with the writer under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;     // a change waits, or the store closes
  std::condition_variable settled_;  // a batch was written or refused
  Pending pending_;
  std::set<std::string, std::less<>> unsaved_;  // keys whose newest value a commit refused
  uint64_t requested_ = 0;  // changes asked for so far
  uint64_t settledUpTo_ = 0;  // changes written or refused so far
  Error failure_;  // the first refusal since the last Flush
  bool checkpointWanted_ = false;  // a Flush waited: copy the log into the file once idle
  bool stopping_ = false;
  std::thread writer_;  // started by the first change, joined on close
};

}  // namespace twang
