#include "engine/prefs/prefs_sqlite.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>

#include "protocol/owner_folder.h"

namespace twang {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS kv("
    " key TEXT PRIMARY KEY NOT NULL,"
    " ival INTEGER,"
    " sval TEXT,"
    " CHECK ((ival IS NULL) <> (sval IS NULL))"
    ") WITHOUT ROWID";

// Resets a statement when the call that used it returns, whatever the path.
class StmtScope {
 public:
  explicit StmtScope(sqlite3_stmt* s) : s_(s) {}
  ~StmtScope() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  StmtScope(const StmtScope&) = delete;
  StmtScope& operator=(const StmtScope&) = delete;

 private:
  sqlite3_stmt* s_;
};

void BindKey(sqlite3_stmt* s, std::string_view key) {
  sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* s, int col) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, col))) : std::string();
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string Errmsg(sqlite3* db) {
  return db ? sqlite3_errmsg(db) : "out of memory";
}

// What the first bytes of an existing file say about it, before SQLite touches it.
enum class Header { Empty, Sqlite, Other, Unreadable };

Header ReadHeader(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Header::Unreadable;
  std::array<char, 16> magic{};
  in.read(magic.data(), magic.size());
  if (in.gcount() == 0) return Header::Empty;
  if (in.gcount() == 16 && std::memcmp(magic.data(), "SQLite format 3", 16) == 0)
    return Header::Sqlite;
  return Header::Other;
}

// Checks an open connection: the file is intact and is either empty or holds our table.
// Returns an empty text when it is fit, otherwise why not.
std::string CheckDatabase(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr) != SQLITE_OK) return Errmsg(db);
  std::string verdict;
  int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) verdict = ColumnText(s, 0);
  sqlite3_finalize(s);
  if (rc != SQLITE_ROW) return Errmsg(db);
  if (verdict != "ok") return "damaged (" + verdict + ")";

  std::set<std::string> tables;
  if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &s,
                         nullptr) != SQLITE_OK)
    return Errmsg(db);
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) tables.insert(ColumnText(s, 0));
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return Errmsg(db);
  if (tables.empty()) return {};
  if (!tables.count("kv")) return "not a preferences file";

  std::set<std::string> columns;
  if (sqlite3_prepare_v2(db, "PRAGMA table_info(kv)", -1, &s, nullptr) != SQLITE_OK)
    return Errmsg(db);
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) columns.insert(ColumnText(s, 1));
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return Errmsg(db);
  for (const char* c : {"key", "ival", "sval"}) {
    if (!columns.count(c)) return "not a preferences file";
  }
  return {};
}

// Reads every row of the table into memory; a database without the table yet holds nothing.
std::string ReadRows(sqlite3* db, MemoryPrefs& out) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT key, ival, sval FROM kv", -1, &s, nullptr) != SQLITE_OK) {
    return std::string(Errmsg(db)).find("no such table") != std::string::npos ? std::string()
                                                                              : Errmsg(db);
  }
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    // A value of neither kind (another program's doing) reads as absent.
    if (sqlite3_column_type(s, 1) == SQLITE_INTEGER)
      out.Put(ColumnText(s, 0), static_cast<long long>(sqlite3_column_int64(s, 1)));
    else if (sqlite3_column_type(s, 2) == SQLITE_TEXT)
      out.Put(ColumnText(s, 0), ColumnText(s, 2));
  }
  sqlite3_finalize(s);
  return rc == SQLITE_DONE ? std::string() : Errmsg(db);
}

// Reads every row of an intact database into memory.
std::string ReadAll(sqlite3* db, MemoryPrefs& out) {
  std::string check = CheckDatabase(db);
  if (!check.empty()) return check;
  return ReadRows(db, out);
}

// A file name as an SQLite URI path: everything outside the plain set percent-encoded.
std::string UriPath(const fs::path& p) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file:";
  for (unsigned char c : fs::absolute(p).string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

fs::path Sibling(const fs::path& db, const char* suffix) {
  return fs::path(db.string() + suffix);
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// A private folder under the system's temporary folder, removed when this goes away.
class ScratchDir {
 public:
  ScratchDir() {
    std::error_code ec;
    std::string tmpl = (fs::temp_directory_path(ec) / "twang-prefs-XXXXXX").string();
    if (ec) return;
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Reads what the file holds without creating or changing anything beside it. Without side
// files the main file is all there is and SQLite's immutable mode reads it with no locks, no
// -shm and no -wal. With a -wal or -journal left by a running or killed game, the committed
// state needs them: the files are copied to a private temporary folder and read there.
std::string ReadSnapshot(const fs::path& path, MemoryPrefs& out) {
  const fs::path wal = Sibling(path, "-wal"), journal = Sibling(path, "-journal");
  sqlite3* db = nullptr;
  std::string why;
  if (!Exists(wal) && !Exists(journal)) {
    if (sqlite3_open_v2(UriPath(path).append("?immutable=1").c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
      why = Errmsg(db);
    } else {
      why = ReadAll(db, out);
    }
    sqlite3_close(db);
    return why;
  }
  ScratchDir scratch;
  if (scratch.Path().empty()) return "no temporary folder to read a copy in";
  const fs::path copy = scratch.Path() / "prefs.db";
  std::error_code ec;
  fs::copy_file(path, copy, ec);
  for (const char* suffix : {"-wal", "-journal"}) {
    if (!ec && Exists(Sibling(path, suffix)))
      fs::copy_file(Sibling(path, suffix), Sibling(copy, suffix), ec);
  }
  if (ec) return "cannot copy: " + ec.message();
  if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    why = Errmsg(db);
  } else {
    sqlite3_busy_timeout(db, 2000);
    why = ReadAll(db, out);
  }
  sqlite3_close(db);
  return why;
}

}  // namespace

std::unique_ptr<SqlitePrefs> SqlitePrefs::Open(const fs::path& path, Log& log, bool readOnly) {
  std::unique_ptr<SqlitePrefs> prefs(new SqlitePrefs(log, readOnly));
  auto fallBack = [&](const std::string& why, ErrorKind kind = ErrorKind::Database) {
    log.Write("prefs: cannot use " + path.string() + ": " + why +
              "; keeping preferences in memory");
    prefs->openError_ = Error{kind, why};
    if (prefs->db_) sqlite3_close_v2(prefs->db_);  // also with statements still prepared
    prefs->db_ = nullptr;
    prefs->fellBack_ = true;
    return std::move(prefs);
  };

  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  if (exists && !fs::is_regular_file(path, ec)) return fallBack("not a file", ErrorKind::Io);
  const Header header = exists ? ReadHeader(path) : Header::Empty;
  if (header == Header::Unreadable) return fallBack("unreadable", ErrorKind::Io);
  if (header == Header::Other) return fallBack("not a database", ErrorKind::BadData);

  if (readOnly) {
    if (!exists || header == Header::Empty) return prefs;
    std::string why = ReadSnapshot(path, prefs->memory_);
    if (!why.empty()) {
      prefs->memory_ = MemoryPrefs();
      return fallBack(why);
    }
    return prefs;
  }

  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fallBack("cannot create the folder: " + ec.message(), ErrorKind::Io);
  }
  const fs::path wal = Sibling(path, "-wal"), shm = Sibling(path, "-shm");
  const bool hadWal = Exists(wal), hadShm = Exists(shm);
  // The session token lives here: the owner alone reads the file.
  if (std::string why; !protocol::MakeOwnerOnlyFile(path, &why)) return fallBack(why, ErrorKind::Io);

  int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE);
  if (sqlite3_open_v2(path.c_str(), &prefs->db_, flags, nullptr) != SQLITE_OK) {
    std::string why = Errmsg(prefs->db_);
    return fallBack(why);
  }
  sqlite3* db = prefs->db_;
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);

  if (sqlite3_db_readonly(db, "main") == 1) {
    // A file we may read but not write: its values for this run, changes in memory only.
    sqlite3_close(db);
    prefs->db_ = nullptr;
    std::string why = ReadSnapshot(path, prefs->memory_);
    if (!why.empty()) {
      prefs->memory_ = MemoryPrefs();
      return fallBack(why);
    }
    prefs->fellBack_ = true;
    prefs->openError_ = Error{ErrorKind::ReadOnly, path.string() + " is read-only"};
    log.Write("prefs: " + path.string() + " is read-only; changes are kept in memory");
    return prefs;
  }

  if (exists && header == Header::Sqlite) {
    // Look before writing anything: no checkpoint on close and no writes while checking, so a
    // file that fails the check keeps every byte it had.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    Exec(db, "PRAGMA query_only = 1");
    std::string why = CheckDatabase(db);
    if (!why.empty()) {
      sqlite3_close(db);
      prefs->db_ = nullptr;
      // Side files SQLite may have made while looking are ours to remove; earlier ones stay.
      if (!hadWal) fs::remove(wal, ec);
      if (!hadShm) fs::remove(shm, ec);
      return fallBack(why, ErrorKind::BadData);
    }
    Exec(db, "PRAGMA query_only = 0");
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  }

  // WAL with full syncs: a set is on disk when its commit returns, and a kill at any point
  // leaves the last committed state.
  sqlite3_stmt* s = nullptr;
  std::string mode;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode = WAL", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    mode = ColumnText(s, 0);
  sqlite3_finalize(s);
  if (mode != "wal") log.Write("prefs: journal mode is " + (mode.empty() ? Errmsg(db) : mode));
  if (!Exec(db, "PRAGMA synchronous = FULL") || !Exec(db, kSchema) || !prefs->Prepare())
    return fallBack(Errmsg(db));
  std::string why = ReadRows(db, prefs->memory_);
  if (!why.empty()) {
    prefs->memory_ = MemoryPrefs();
    return fallBack(why);
  }
  return prefs;
}

bool SqlitePrefs::Prepare() {
  auto prep = [&](const char* sql, sqlite3_stmt** out) {
    return sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, out, nullptr) == SQLITE_OK;
  };
  return prep(
             "INSERT INTO kv(key, ival, sval) VALUES(?1, ?2, NULL) "
             "ON CONFLICT(key) DO UPDATE SET ival = excluded.ival, sval = NULL",
             &setInt_) &&
         prep(
             "INSERT INTO kv(key, ival, sval) VALUES(?1, NULL, ?2) "
             "ON CONFLICT(key) DO UPDATE SET ival = NULL, sval = excluded.sval",
             &setString_) &&
         prep("DELETE FROM kv WHERE key = ?1", &delete_);
}

SqlitePrefs::~SqlitePrefs() {
  if (writer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();  // the writer empties the queue before it ends
  }
  for (sqlite3_stmt* s : {setInt_, setString_, delete_}) sqlite3_finalize(s);
  if (db_) sqlite3_close(db_);
}

bool SqlitePrefs::AllowWrite() {
  if (!readOnly_) return true;
  if (!readOnlyReported_) log_.Write("prefs: opened read-only, changes are not kept");
  readOnlyReported_ = true;
  return false;
}

void SqlitePrefs::Request(std::string_view key, std::optional<PrefValue> value) {
  const PrefValue* now = memory_.Find(key);
  const bool same = value ? now && *now == *value : now == nullptr;
  if (value)
    memory_.Put(std::string(key), *value);
  else
    memory_.DeleteKey(key);
  if (!db_) return;
  std::lock_guard lock(mutex_);
  // The file already holds this, unless its last write was refused: nothing to do.
  if (same && !unsaved_.count(key)) return;
  pending_.insert_or_assign(std::string(key), std::move(value));
  ++requested_;
  if (!writer_.joinable()) writer_ = std::thread(&SqlitePrefs::WriterLoop, this);
  wake_.notify_one();
}

void SqlitePrefs::WriterLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;
    // Everything asked for so far goes in one commit; the newest value of each key wins.
    Pending batch = std::move(pending_);
    pending_.clear();
    const uint64_t upTo = requested_;
    lock.unlock();
    const auto refused = Write(batch);
    lock.lock();
    for (const auto& [key, value] : batch) unsaved_.erase(key);
    for (const auto& [key, why] : refused) {
      // A newer value waiting for the next commit settles the key either way.
      if (!pending_.count(key)) unsaved_.insert(key);
      if (!failure_) failure_ = Error{ErrorKind::Database, "cannot save \"" + key + "\": " + why};
    }
    settledUpTo_ = upTo;
    settled_.notify_all();
    // After a save someone waited for, and with nothing else to write, the pages go into the
    // main file now, beside the game, rather than when the file closes as the game exits.
    if (checkpointWanted_ && pending_.empty()) {
      checkpointWanted_ = false;
      lock.unlock();
      sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
    }
  }
}

std::optional<std::string> SqlitePrefs::WriteOne(const std::string& key,
                                                 const std::optional<PrefValue>& value) {
  sqlite3_stmt* s = !value ? delete_
                    : std::holds_alternative<long long>(*value) ? setInt_
                                                                : setString_;
  StmtScope scope(s);
  BindKey(s, key);
  if (value) {
    if (const auto* i = std::get_if<long long>(&*value)) {
      sqlite3_bind_int64(s, 2, *i);
    } else {
      const std::string& text = std::get<std::string>(*value);
      sqlite3_bind_text(s, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
  if (sqlite3_step(s) == SQLITE_DONE) return std::nullopt;
  return Errmsg(db_);  // read before the statement is reset
}

std::vector<std::pair<std::string, std::string>> SqlitePrefs::Write(const Pending& batch) {
  if (batch.size() > 1 && Exec(db_, "BEGIN IMMEDIATE")) {
    bool ok = true;
    for (const auto& [key, value] : batch) {
      if (!(ok = !WriteOne(key, value))) break;
    }
    if (ok && Exec(db_, "COMMIT")) return {};
    Exec(db_, "ROLLBACK");
  }
  // Alone, or after a refused batch: one commit each, so one refused change keeps no other out.
  std::vector<std::pair<std::string, std::string>> refused;
  for (const auto& [key, value] : batch) {
    std::optional<std::string> why = WriteOne(key, value);
    if (!why) continue;
    refused.emplace_back(key, std::move(*why));
    log_.Write("prefs: cannot save \"" + key + "\": " + refused.back().second);
  }
  return refused;
}

Error SqlitePrefs::Flush() {
  if (!db_) return readOnly_ ? Error{} : openError_;
  std::unique_lock lock(mutex_);
  const uint64_t want = requested_;
  if (settledUpTo_ < want) checkpointWanted_ = true;
  settled_.wait(lock, [&] { return settledUpTo_ >= want; });
  return std::exchange(failure_, Error{});
}

bool SqlitePrefs::HasKey(std::string_view key) const { return memory_.HasKey(key); }

int SqlitePrefs::GetInt(std::string_view key, int fallback) const {
  return memory_.GetInt(key, fallback);
}

std::string SqlitePrefs::GetString(std::string_view key, std::string_view fallback) const {
  return memory_.GetString(key, fallback);
}

void SqlitePrefs::SetInt(std::string_view key, int value) {
  // Built in place: g++ 12 with the sanitizers cannot follow a moved-in variant and warns that
  // its string may be uninitialized.
  if (AllowWrite())
    Request(key, std::optional<PrefValue>(std::in_place, static_cast<long long>(value)));
}

void SqlitePrefs::SetString(std::string_view key, std::string_view value) {
  if (AllowWrite()) Request(key, std::optional<PrefValue>(std::in_place, std::string(value)));
}

void SqlitePrefs::DeleteKey(std::string_view key) {
  if (AllowWrite()) Request(key, std::nullopt);
}

std::vector<std::pair<std::string, PrefValue>> SqlitePrefs::All() const { return memory_.All(); }

}  // namespace twang
