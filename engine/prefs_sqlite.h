// The preferences store on disk: one SQLite file ("prefs.db" in the data folder), each set one
// durable transaction. A file that cannot be read is left as it is and the store lives in memory
// for the run. Owned by the engine for the whole run; used from the main thread.
#pragma once

#include <filesystem>
#include <memory>

#include "engine/prefs_memory.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/result.h"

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

  // True when sets reach the file; false for the in-memory fallback and read-only snapshots.
  bool IsPersistent() const { return db_ != nullptr; }
  // True when the file could not be used and the store lives in memory instead.
  bool FellBackToMemory() const { return fellBack_; }
  // Why the file is not in use: Io (not a file, unreadable, no folder), BadData (not a
  // database, or a damaged one), ReadOnly (read but not written), Database (SQLite refused).
  // Kind None while sets reach the file, and for a read-only snapshot asked for.
  const Error& OpenError() const { return openError_; }

 private:
  SqlitePrefs(Log& log, bool readOnly) : log_(log), readOnly_(readOnly) {}
  bool Prepare();
  bool Step(sqlite3_stmt* stmt, std::string_view key, const char* what);
  bool AllowWrite();

  Log& log_;
  bool readOnly_;
  bool readOnlyReported_ = false;
  bool fellBack_ = false;
  Error openError_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* setInt_ = nullptr;
  sqlite3_stmt* setString_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
  MemoryPrefs memory_;  // the whole store when db_ is null
};

}  // namespace twang
