/*
 * Stores accounts, sessions, saved games, counters and match records in SQLite through one
 * connection. Open prepares the file, checks it and brings its tables up to date before a store
 * object exists. A call then takes the mutex, runs local Stmt objects and turns SQLite's step code
 * into a value, NotFound or LastError. Calls that decide on what they have just read, such as
 * token changes, saved-game commits and counter additions, also hold a Transaction, so the check
 * and the write stand or fall together. ReadLocked and CountLocked take no lock themselves and
 * rely on the caller holding it.
 */
#include "server/services/services_store.h"

#include <sqlite3.h>

#include <ctime>

#include "protocol/owner_folder.h"
#include "server/sqlite_error.h"

namespace twang::services {
namespace {

using protocol::wire::Bytes;
using protocol::wire::ConflictOutcome;

// Runs at each Open, so every statement must tolerate objects that exist already. Because of IF
// NOT EXISTS, a column added to a CREATE TABLE here would not reach a file that has that table;
// that takes a step like AddTokenFamilies, which is also where sessions gets its family and state
// columns, in new files too. The UNIQUE name_key is what makes CreateAccount refuse a taken name.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  player_id TEXT PRIMARY KEY,
  display_name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  player_id TEXT NOT NULL REFERENCES accounts(player_id),
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS saved_games (
  player_id TEXT NOT NULL,
  name TEXT NOT NULL,
  version INTEGER NOT NULL,
  played_seconds REAL NOT NULL,
  description TEXT NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY (player_id, name)
);
CREATE TABLE IF NOT EXISTS counters (
  player_id TEXT NOT NULL,
  event_id TEXT NOT NULL,
  value INTEGER NOT NULL,
  PRIMARY KEY (player_id, event_id)
);
CREATE INDEX IF NOT EXISTS counters_by_value ON counters (event_id, value DESC, player_id);
CREATE TABLE IF NOT EXISTS match_records (
  room_id TEXT PRIMARY KEY,
  winner_id TEXT NOT NULL,
  loser_id TEXT NOT NULL,
  winner_score INTEGER NOT NULL,
  loser_score INTEGER NOT NULL,
  statement TEXT NOT NULL,
  refusal TEXT NOT NULL,
  log BLOB NOT NULL,
  finished_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS match_records_by_age ON match_records (finished_at);
)sql";

// One prepared statement, finalized with the object.
class Stmt {
 public:
  // A failed prepare leaves stmt_ null and ok_ false. Binds are then skipped, Step answers
  // SQLITE_ERROR, and finalizing the null pointer does nothing, so callers need to check only the
  // step code.
  Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  ~Stmt() { sqlite3_finalize(stmt_); }
  // A copy would finalize the same statement a second time.
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return ok_; }
  // Each Bind fills the next placeholder, so the calls must follow the order of the question marks
  // in the SQL. SQLITE_TRANSIENT makes SQLite copy the bytes, so the argument need not outlive the
  // call.
  Stmt& Bind(const std::string& v) {
    if (ok_) sqlite3_bind_text(stmt_, ++index_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // Other integer types must be cast to int64_t by the caller: with a double overload beside this
  // one, an int or a size_t would be ambiguous.
  Stmt& Bind(int64_t v) {
    if (ok_) sqlite3_bind_int64(stmt_, ++index_, v);
    return *this;
  }
  Stmt& Bind(double v) {
    if (ok_) sqlite3_bind_double(stmt_, ++index_, v);
    return *this;
  }
  Stmt& Bind(const Bytes& v) {
    // An empty blob still needs a pointer: a null one binds NULL.
    static const uint8_t kNone = 0;
    if (ok_)
      sqlite3_bind_blob(stmt_, ++index_, v.empty() ? &kNone : v.data(), static_cast<int>(v.size()),
                        SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }

  // The column getters are meant for use after Step has answered SQLITE_ROW. The text pointer is
  // fetched before the byte count because fetching it may convert the value, and the count must
  // describe the converted form. A NULL column reads as an empty string.
  std::string Text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  double Real(int col) const { return sqlite3_column_double(stmt_, col); }
  Bytes Blob(int col) const {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
    return p ? Bytes(p, p + sqlite3_column_bytes(stmt_, col)) : Bytes();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
  // SQLite numbers placeholders from 1, hence the increment before each use. Nothing resets it or
  // the statement, so a Stmt serves one set of bound values.
  int index_ = 0;
};

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Rolls back unless committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at the start, so no other connection can change the rows
  // between this transaction's check and its write. Declare the object after the lock_guard:
  // destruction runs in reverse, so the rollback still happens under the mutex.
  explicit Transaction(sqlite3* db) : db_(db) { begun_ = Exec(db_, "BEGIN IMMEDIATE"); }
  ~Transaction() {
    // An early return ends here. The returned error has been built by then, so the ROLLBACK cannot
    // replace the message LastError read.
    if (begun_ && !done_) Exec(db_, "ROLLBACK");
  }
  bool begun() const { return begun_; }
  bool Commit() {
    // A COMMIT that fails, for instance because the database is busy, leaves done_ false, so the
    // destructor still rolls back and the connection is free for the next BEGIN.
    done_ = Exec(db_, "COMMIT");
    return done_;
  }

 private:
  sqlite3* db_;
  bool begun_ = false;
  bool done_ = false;
};

// Kind None when SQLite's quick check finds the file whole; else BadData naming the file and
// the first problem found.
Error QuickCheck(sqlite3* db, const std::filesystem::path& file) {
  // The argument 1 stops the check at the first problem. A whole file yields a single row with the
  // text "ok".
  Stmt check(db, "PRAGMA quick_check(1)");
  const int rc = check.Step();
  if (rc == SQLITE_ROW && check.Text(0) == "ok") return {};
  // A row other than "ok" describes the damage itself. When the check could not run at all there
  // is no row, and the connection's error message has to serve.
  const std::string why = rc == SQLITE_ROW ? check.Text(0) : std::string(sqlite3_errmsg(db));
  return Error{ErrorKind::BadData, "the database " + file.string() + " is damaged (" + why +
                                       "); restore it from a backup or move it away"};
}

// A file from before tokens were used once: each session becomes a family of its one token.
bool AddTokenFamilies(sqlite3* db) {
  // Finding the family column means the step was done before, which makes it harmless at every
  // Open. No row means the column is still to be added; any other code is a failure.
  Stmt columns(db, "SELECT 1 FROM pragma_table_info('sessions') WHERE name = 'family'");
  const int rc = columns.Step();
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) return false;
  // One transaction covers both columns, so a file never keeps family without state, which the
  // test above would take for finished. The default state 0 is TokenState::Current, so existing
  // sessions stay usable. If a statement fails, the transaction stays open until Open closes the
  // connection, which rolls it back.
  return Exec(db,
              "BEGIN IMMEDIATE;"
              "ALTER TABLE sessions ADD COLUMN family TEXT NOT NULL DEFAULT '';"
              "ALTER TABLE sessions ADD COLUMN state INTEGER NOT NULL DEFAULT 0;"
              "UPDATE sessions SET family = token_hash;"
              "CREATE INDEX IF NOT EXISTS sessions_by_family ON sessions (family);"
              "COMMIT;");
}

// Expects player_id, display_name, name_key and password_hash in that order; both account queries
// must select them so.
Account AccountFrom(const Stmt& s) {
  return Account{s.Text(0), s.Text(1), s.Text(2), s.Text(3)};
}

}  // namespace

// With version 5 and 100 seconds stored, a commit from version 5 gives None. From version 4, 90
// played seconds give KeptStored, while 100 or more give KeptCommit. A base above the stored
// version also counts as not stale.
ConflictOutcome StaleCommitOutcome(const protocol::wire::SavedGameInfo& stored,
                                   uint64_t baseVersion, double playedSeconds) {
  if (baseVersion >= stored.version) return ConflictOutcome::None;
  return playedSeconds < stored.playedSeconds ? ConflictOutcome::KeptStored
                                              : ConflictOutcome::KeptCommit;
}

Result<std::unique_ptr<SqliteServicesStore>> SqliteServicesStore::Open(
    const std::filesystem::path& file) {
  // Password hashes and session hashes live here: the owner alone reads the file.
  if (std::string why; !protocol::MakeFolderFor(file, &why) ||
                       !protocol::MakeOwnerOnlyFile(file, &why))
    return Error{ErrorKind::Unavailable, "cannot open " + file.string() + ": " + why};
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and the message is read from it,
    // so the error must be built before the close. Only when no memory was left for the handle is
    // it null.
    Error error = db ? server::SqliteError(db, "cannot open " + file.string() + ": ")
                     : Error{ErrorKind::Unavailable, "cannot open " + file.string() + ": out of memory"};
    sqlite3_close(db);
    return error;
  }
  // Waits up to five seconds for a lock held by another connection before reporting busy. It is
  // set ahead of the check and the schema so that they wait too.
  sqlite3_busy_timeout(db, 5000);
  // A damaged page would otherwise show only as failed sign-ins once the server listens.
  if (Error damage = QuickCheck(db, file)) {
    sqlite3_close(db);
    return damage;
  }
  // The order matters: kSchema must have created sessions before AddTokenFamilies alters it.
  // SQLite keeps the foreign_keys and synchronous settings per connection, not in the file, so
  // they are set at every Open.
  if (!Exec(db, "PRAGMA journal_mode=WAL") || !Exec(db, "PRAGMA synchronous=FULL") ||
      !Exec(db, "PRAGMA foreign_keys=ON") || !Exec(db, kSchema) || !AddTokenFamilies(db)) {
    Error error = server::SqliteError(db, "cannot prepare " + file.string() + ": ");
    sqlite3_close(db);
    return error;
  }
  // The constructor is private, which std::make_unique could not reach. From here the store owns
  // the connection and closes it.
  return std::unique_ptr<SqliteServicesStore>(new SqliteServicesStore(db));
}

SqliteServicesStore::~SqliteServicesStore() { sqlite3_close(db_); }

// Reads the connection's most recent error, so call it with the mutex held and before anything
// else runs on db_.
Error SqliteServicesStore::LastError() const { return server::SqliteError(db_, "database: "); }

// The SQL must have one placeholder and select the columns AccountFrom expects. Both lookups are
// on unique columns, so the first row is the only one.
Result<Account> SqliteServicesStore::FindAccount(const char* sql, const std::string& key) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, sql);
  s.Bind(key);
  int rc = s.Step();
  if (rc == SQLITE_ROW) return AccountFrom(s);
  if (rc == SQLITE_DONE) return Error{ErrorKind::NotFound, "no such account"};
  return LastError();
}

Result<Account> SqliteServicesStore::FindAccountByName(const std::string& nameKey) {
  return FindAccount("SELECT player_id, display_name, name_key, password_hash FROM accounts WHERE name_key = ?",
                     nameKey);
}

Result<Account> SqliteServicesStore::FindAccountById(const std::string& playerId) {
  return FindAccount("SELECT player_id, display_name, name_key, password_hash FROM accounts WHERE player_id = ?",
                     playerId);
}

// There is no lookup beforehand: the table's unique constraints decide, so two simultaneous
// sign-ups for one name cannot both succeed.
Status SqliteServicesStore::CreateAccount(const Account& a) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "INSERT INTO accounts (player_id, display_name, name_key, password_hash, created_at) "
              "VALUES (?, ?, ?, ?, ?)");
  s.Bind(a.playerId).Bind(a.displayName).Bind(a.nameKey).Bind(a.passwordHash)
      .Bind(static_cast<int64_t>(std::time(nullptr)));
  if (s.Step() != SQLITE_DONE) return LastError();  // a taken name or id is a Conflict
  return Ok{};
}

Status SqliteServicesStore::PutSession(const Session& session) {
  std::lock_guard lock(mutex_);
  // Expired sessions go whenever a new one comes.
  Stmt sweep(db_, "DELETE FROM sessions WHERE expires_at <= ?");
  sweep.Bind(static_cast<int64_t>(std::time(nullptr)));
  // The result is ignored on purpose of order: the sweep commits by itself, and its failure does
  // not stop the new session from being stored.
  sweep.Step();
  Stmt s(db_, "INSERT OR REPLACE INTO sessions (token_hash, player_id, expires_at, family, state) "
              "VALUES (?, ?, ?, ?, ?)");
  s.Bind(session.tokenHash).Bind(session.playerId).Bind(session.expiresAt)
      .Bind(session.family.empty() ? session.tokenHash : session.family)
      .Bind(static_cast<int64_t>(session.state));
  if (s.Step() != SQLITE_DONE) return LastError();
  return Ok{};
}

// Looks at neither expiry nor state: expired rows not yet swept and retired tokens come back too,
// with expiresAt and state for the caller to judge.
Result<Session> SqliteServicesStore::FindSession(const std::string& tokenHash) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "SELECT token_hash, player_id, expires_at, family, state FROM sessions "
              "WHERE token_hash = ?");
  s.Bind(tokenHash);
  int rc = s.Step();
  if (rc == SQLITE_ROW)
    return Session{s.Text(0), s.Text(1), s.Int(2), s.Text(3), static_cast<TokenState>(s.Int(4))};
  if (rc == SQLITE_DONE) return Error{ErrorKind::NotFound, "no such session"};
  return LastError();
}

Status SqliteServicesStore::DeleteSession(const std::string& tokenHash) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "DELETE FROM sessions WHERE token_hash = ?");
  s.Bind(tokenHash);
  if (s.Step() != SQLITE_DONE) return LastError();
  // sqlite3_changes reports on the connection's latest completed change, so it must be read under
  // the same lock as the DELETE.
  if (sqlite3_changes(db_) == 0) return Error{ErrorKind::NotFound, "no such session"};
  return Ok{};
}

Status SqliteServicesStore::PutMatchRecord(const MatchRecord& r, int64_t keepSeconds) {
  std::lock_guard lock(mutex_);
  // Records past their keeping time go whenever a new one comes.
  Stmt sweep(db_, "DELETE FROM match_records WHERE finished_at < ?");
  // Age is measured from the new record's finishedAt, not from the clock. With finishedAt 1000 and
  // keepSeconds 100, records finished before 900 go and one finished at 900 stays.
  sweep.Bind(r.finishedAt - keepSeconds);
  sweep.Step();
  Stmt s(db_, "INSERT OR REPLACE INTO match_records (room_id, winner_id, loser_id, winner_score, "
              "loser_score, statement, refusal, log, finished_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.Bind(r.roomId).Bind(r.winnerId).Bind(r.loserId).Bind(static_cast<int64_t>(r.winnerScore))
      .Bind(static_cast<int64_t>(r.loserScore)).Bind(r.statement).Bind(r.refusal).Bind(r.log)
      .Bind(r.finishedAt);
  if (s.Step() != SQLITE_DONE) return LastError();
  return Ok{};
}

Result<MatchRecord> SqliteServicesStore::FindMatchRecord(const std::string& roomId) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "SELECT winner_id, loser_id, winner_score, loser_score, statement, refusal, log, "
              "finished_at FROM match_records WHERE room_id = ?");
  s.Bind(roomId);
  int rc = s.Step();
  if (rc == SQLITE_ROW) {
    // The values are positional and must match both the SELECT and the field order of MatchRecord.
    // The room id is not selected, as the caller gave it.
    return MatchRecord{roomId, s.Text(0), s.Text(1), static_cast<int>(s.Int(2)),
                       static_cast<int>(s.Int(3)), s.Text(4), s.Text(5), s.Blob(6), s.Int(7)};
  }
  if (rc == SQLITE_DONE) return Error{ErrorKind::NotFound, "no such match"};
  return LastError();
}

// Expects next.family to be filled in, and ignores next.state, since the row is inserted as
// offered.
Status SqliteServicesStore::OfferSessionToken(const Session& next) {
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  if (!t.begun()) return LastError();
  Stmt current(db_, "SELECT 1 FROM sessions WHERE family = ? AND state = 0");
  current.Bind(next.family);
  const int rc = current.Step();
  if (rc == SQLITE_DONE) return Error{ErrorKind::NotFound, "no such session"};
  if (rc != SQLITE_ROW) return LastError();
  // Earlier offers are retired before the new one goes in, so a family has at most one offered
  // token. The current token stays current until KeepSessionToken.
  Stmt retire(db_, "UPDATE sessions SET state = 2 WHERE family = ? AND state = 1");
  retire.Bind(next.family);
  if (retire.Step() != SQLITE_DONE) return LastError();
  // A plain INSERT, unlike PutSession's: a token hash already present fails, and the rollback then
  // restores the offer retired above.
  Stmt offer(db_, "INSERT INTO sessions (token_hash, player_id, expires_at, family, state) "
                  "VALUES (?, ?, ?, ?, 1)");
  offer.Bind(next.tokenHash).Bind(next.playerId).Bind(next.expiresAt).Bind(next.family);
  if (offer.Step() != SQLITE_DONE || !t.Commit()) return LastError();
  return Ok{};
}

// Moves a family on by one token. With A current and B offered, the first UPDATE retires A and the
// second makes B current, leaving A at 2 and B at 0.
Status SqliteServicesStore::KeepSessionToken(const std::string& family,
                                             const std::string& tokenHash, int64_t expiresAt) {
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  if (!t.begun()) return LastError();
  Stmt offered(db_, "SELECT 1 FROM sessions WHERE token_hash = ? AND family = ? AND state = 1");
  offered.Bind(tokenHash).Bind(family);
  const int rc = offered.Step();
  if (rc == SQLITE_DONE) return Error{ErrorKind::NotFound, "no such offered token"};
  if (rc != SQLITE_ROW) return LastError();
  // This has to run before the keep statement: afterwards it would retire the newly current token
  // as well.
  Stmt retire(db_, "UPDATE sessions SET state = 2 WHERE family = ? AND state = 0");
  retire.Bind(family);
  // The CASE changes the state of the one token but the expiry of all, so retired tokens outlast
  // PutSession's sweep as long as the session does and can still be recognised.
  Stmt keep(db_, "UPDATE sessions SET state = CASE WHEN token_hash = ? THEN 0 ELSE state END, "
                 "expires_at = ? WHERE family = ?");
  keep.Bind(tokenHash).Bind(expiresAt).Bind(family);
  if (retire.Step() != SQLITE_DONE || keep.Step() != SQLITE_DONE || !t.Commit())
    return LastError();
  return Ok{};
}

Status SqliteServicesStore::DeleteSessionFamily(const std::string& family) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "DELETE FROM sessions WHERE family = ?");
  s.Bind(family);
  if (s.Step() != SQLITE_DONE) return LastError();
  if (sqlite3_changes(db_) == 0) return Error{ErrorKind::NotFound, "no such session"};
  return Ok{};
}

// Takes no lock, as the mutex is not recursive and the callers hold it already.
Result<SavedGame> SqliteServicesStore::ReadLocked(const std::string& playerId,
                                                  const std::string& name) {
  Stmt s(db_, "SELECT version, played_seconds, description, data FROM saved_games "
              "WHERE player_id = ? AND name = ?");
  s.Bind(playerId).Bind(name);
  int rc = s.Step();
  if (rc == SQLITE_ROW) {
    SavedGame g;
    g.meta.name = name;
    g.meta.version = static_cast<uint64_t>(s.Int(0));
    g.meta.playedSeconds = s.Real(1);
    g.meta.description = s.Text(2);
    g.data = s.Blob(3);
    return g;
  }
  if (rc == SQLITE_DONE) return Error{ErrorKind::NotFound, "no such saved game"};
  return LastError();
}

Result<size_t> SqliteServicesStore::CountLocked(const char* sql, const std::string& playerId) {
  Stmt s(db_, sql);
  s.Bind(playerId);
  // COUNT(*) yields a row even when nothing matches, so anything but a row is an error.
  if (s.Step() != SQLITE_ROW) return LastError();
  return static_cast<size_t>(s.Int(0));
}

namespace {

// Whether the player may have one more (saved game, event id) beside the `count` held.
Status RoomForOneMore(const Result<size_t>& count, size_t most, const char* what) {
  // Passes on a failed count as its own error. With most at 20, a count of 19 leaves room and a
  // count of 20 is refused.
  if (!count) return count.error();
  if (*count >= most) return Error{ErrorKind::BadInput, std::string("too many ") + what};
  return Ok{};
}

constexpr const char* kCountGames = "SELECT COUNT(*) FROM saved_games WHERE player_id = ?";

}  // namespace

Result<SavedGame> SqliteServicesStore::OpenSavedGame(const std::string& playerId,
                                                     const std::string& name, size_t maxGames) {
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  if (!t.begun()) return LastError();
  auto found = ReadLocked(playerId, name);
  // Returns an existing game and genuine read errors alike; only NotFound goes on to create one.
  // The limit therefore never bars a player from opening a game already held.
  if (found || found.error().kind != ErrorKind::NotFound) return found;
  if (auto room = RoomForOneMore(CountLocked(kCountGames, playerId), maxGames, "saved games"); !room)
    return room.error();
  Stmt s(db_, "INSERT INTO saved_games (player_id, name, version, played_seconds, description, data) "
              "VALUES (?, ?, 0, 0, '', x'')");
  s.Bind(playerId).Bind(name);
  if (s.Step() != SQLITE_DONE || !t.Commit()) return LastError();
  SavedGame g;
  g.meta.name = name;
  return g;
}

Result<SavedGame> SqliteServicesStore::ReadSavedGame(const std::string& playerId,
                                                     const std::string& name) {
  std::lock_guard lock(mutex_);
  return ReadLocked(playerId, name);
}

Result<CommitOutcome> SqliteServicesStore::CommitSavedGame(
    const std::string& playerId, const std::string& name, uint64_t baseVersion,
    const std::string& description, double playedSeconds, const Bytes& data, size_t maxGames) {
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  if (!t.begun()) return LastError();
  auto stored = ReadLocked(playerId, name);
  // A missing game is a normal case here, the first commit under that name; other errors end the
  // call.
  if (!stored && stored.error().kind != ErrorKind::NotFound) return stored.error();
  CommitOutcome out;
  if (!stored) {
    // Only a new name is counted against maxGames, so a player at the limit can still overwrite
    // existing games.
    if (auto room = RoomForOneMore(CountLocked(kCountGames, playerId), maxGames, "saved games"); !room)
      return room.error();
  } else {
    out.conflict = StaleCommitOutcome(stored->meta, baseVersion, playedSeconds);
    if (out.conflict == ConflictOutcome::KeptStored) {
      // The caller gets the stored game, data included, in place of its own. Nothing was written,
      // so the rollback on return undoes nothing.
      out.stored = *stored;
      return out;
    }
  }
  // Counts from the stored version, not from baseVersion: a commit from 3 that wins over a stored
  // 5 becomes 6. A new name starts at 1 whatever baseVersion says.
  const uint64_t version = (stored ? stored->meta.version : 0) + 1;
  Stmt s(db_, "INSERT OR REPLACE INTO saved_games "
              "(player_id, name, version, played_seconds, description, data) VALUES (?, ?, ?, ?, ?, ?)");
  s.Bind(playerId).Bind(name).Bind(static_cast<int64_t>(version)).Bind(playedSeconds)
      .Bind(description).Bind(data);
  if (s.Step() != SQLITE_DONE || !t.Commit()) return LastError();
  out.stored.meta = {name, version, playedSeconds, description};
  out.stored.data = data;
  return out;
}

Status SqliteServicesStore::DeleteSavedGame(const std::string& playerId, const std::string& name) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "DELETE FROM saved_games WHERE player_id = ? AND name = ?");
  s.Bind(playerId).Bind(name);
  if (s.Step() != SQLITE_DONE) return LastError();
  if (sqlite3_changes(db_) == 0) return Error{ErrorKind::NotFound, "no such saved game"};
  return Ok{};
}

Status SqliteServicesStore::AddToCounter(const std::string& playerId, const std::string& eventId,
                                         uint64_t steps, size_t maxIds) {
  std::lock_guard lock(mutex_);
  Transaction t(db_);
  if (!t.begun()) return LastError();
  // The cap lies below the signed 64-bit maximum of about 9.22e18, which leaves headroom for the
  // addition. For example, 8999999999999999990 plus 20 is stored as 9000000000000000000.
  Stmt update(db_, "UPDATE counters SET value = MIN(value + ?, 9000000000000000000) "
                   "WHERE player_id = ? AND event_id = ?");
  update.Bind(static_cast<int64_t>(steps)).Bind(playerId).Bind(eventId);
  if (update.Step() != SQLITE_DONE) return LastError();
  // SQLite counts matched rows even when the value stays the same, so zero here means the counter
  // does not exist yet. Only then is the maxIds limit applied.
  if (sqlite3_changes(db_) == 0) {
    auto count = CountLocked("SELECT COUNT(*) FROM counters WHERE player_id = ?", playerId);
    if (auto room = RoomForOneMore(count, maxIds, "event ids"); !room) return room;
    Stmt insert(db_, "INSERT INTO counters (player_id, event_id, value) VALUES (?, ?, ?)");
    insert.Bind(playerId).Bind(eventId).Bind(static_cast<int64_t>(steps));
    if (insert.Step() != SQLITE_DONE) return LastError();
  }
  if (!t.Commit()) return LastError();
  return Ok{};
}

// A player without counters gets an empty map, not NotFound.
Result<std::map<std::string, uint64_t>> SqliteServicesStore::Counters(const std::string& playerId) {
  std::lock_guard lock(mutex_);
  Stmt s(db_, "SELECT event_id, value FROM counters WHERE player_id = ?");
  s.Bind(playerId);
  std::map<std::string, uint64_t> out;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) out[s.Text(0)] = static_cast<uint64_t>(s.Int(1));
  if (rc != SQLITE_DONE) return LastError();
  return out;
}

Result<std::vector<CounterRow>> SqliteServicesStore::TopOfCounter(const std::string& eventId,
                                                                 size_t count) {
  std::lock_guard lock(mutex_);
  // The join supplies the display name and leaves out counters whose player has no account. The
  // order matches the counters_by_value index, and the player id makes ties come out the same each
  // time.
  Stmt s(db_, "SELECT c.player_id, a.display_name, c.value FROM counters c "
              "JOIN accounts a ON a.player_id = c.player_id "
              "WHERE c.event_id = ? AND c.value > 0 ORDER BY c.value DESC, c.player_id LIMIT ?");
  s.Bind(eventId).Bind(static_cast<int64_t>(count));
  std::vector<CounterRow> out;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW)
    out.push_back({s.Text(0), s.Text(1), static_cast<uint64_t>(s.Int(2))});
  if (rc != SQLITE_DONE) return LastError();
  return out;
}

Result<uint32_t> SqliteServicesStore::RankOfCounter(const std::string& eventId,
                                                    const std::string& playerId) {
  std::lock_guard lock(mutex_);
  // Counts the rows that come before the player's and adds one, with ties broken as in
  // TopOfCounter. For a at 50, b at 50 and c at 30 the ranks are 1, 2 and 3.
  Stmt s(db_, "SELECT 1 + (SELECT COUNT(*) FROM counters o WHERE o.event_id = c.event_id "
              "AND (o.value > c.value OR (o.value = c.value AND o.player_id < c.player_id))) "
              "FROM counters c WHERE c.event_id = ? AND c.player_id = ? AND c.value > 0");
  s.Bind(eventId).Bind(playerId);
  int rc = s.Step();
  if (rc == SQLITE_ROW) return static_cast<uint32_t>(s.Int(0));
  // No row means the player has no such counter or its value is not above zero; both answer 0.
  if (rc == SQLITE_DONE) return 0u;
  return LastError();
}

}  // namespace twang::services
