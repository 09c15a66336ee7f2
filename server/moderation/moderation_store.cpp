/*
 * Keeps measures, audit lines and chat reports in SQL, through one store class over two database
 * drivers. SqlStore writes each statement once in PostgreSQL's form; the PostgreSQL driver sends
 * it as it is and the SQLite driver rewrites its placeholders first. Both drivers return every
 * value as text, which the store turns back into numbers by column position. Opening connects,
 * checks for the server's players table and only then makes the moderation tables. After that each
 * call of the store's interface locks the one connection and refreshes it before its first
 * statement, and the private helpers count on that lock being held.
 */
#include "server/moderation/moderation_store.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <functional>
#include <variant>

#include "server/postgres_error.h"
#include "server/sqlite_error.h"

namespace twang::moderation {
namespace {

using Param = std::variant<int64_t, std::string>;
using Row = std::vector<std::string>;  // NULL reads as the empty text

// Held while the tables are made, so two servers starting together do not collide.
constexpr const char* kSchemaLock = "7301077";

// One database connection that runs a statement with parameters and gives back its rows.
// Statements are written once with PostgreSQL's "$1::type" placeholders.
class Db {
 public:
  // The drivers are owned and destroyed through a pointer to this base, so the destructor must be
  // virtual for their connections to be closed.
  virtual ~Db() = default;
  virtual Result<std::vector<Row>> Query(const std::string& sql,
                                         const std::vector<Param>& params = {}) = 0;
  // Takes no parameters and gives back no rows, but may hold several statements separated by
  // semicolons. Text from players or operators must go through Query's parameters instead.
  virtual Status Script(const std::string& sql) = 0;
  virtual bool Postgres() const = 0;
  // Before a call: a lost connection is made again.
  virtual void Refresh() {}
};

// "$3::bigint" becomes "?3": SQLite's numbered parameters, with no cast.
std::string ForSqlite(const std::string& sql) {
  std::string out;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '$' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      out += '?';
      continue;
    }
    if (sql.compare(i, 2, "::") == 0) {
      i += 2;
      while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i]))) ++i;
      // The inner loop stops on the first character after the type name, and the outer loop is
      // about to step forward, so one step back keeps that character. In "$1::text, $2::text" it
      // is what saves the comma, giving "?1, ?2".
      --i;
      continue;
    }
    out += sql[i];
  }
  return out;
}

class SqliteDb final : public Db {
 public:
  ~SqliteDb() override {
    if (db_) sqlite3_close_v2(db_);
  }
  static Result<std::unique_ptr<Db>> Open(const std::string& path, bool mayCreate) {
    if (!mayCreate && !std::filesystem::exists(path))
      return Error{ErrorKind::BadInput, "no database file at " + path};
    auto d = std::make_unique<SqliteDb>();
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (mayCreate ? SQLITE_OPEN_CREATE : 0);
    // SQLite hands out a handle even when opening fails. It is already in the object, so the error
    // can be read from it and the destructor then closes it.
    if (sqlite3_open_v2(path.c_str(), &d->db_, flags, nullptr) != SQLITE_OK)
      return server::SqliteError(d->db_, "open " + path + ": ");
    // The server's own writer holds the file for a commit at a time.
    sqlite3_busy_timeout(d->db_, 5000);
    // SQLite opens a file without reading it, so a file that is no database is first noticed by
    // this script; hence the BadData error here. WAL lets readers work while another connection
    // writes, and FULL syncs the log at each commit.
    if (Status s = d->Script("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"); !s)
      return Error{ErrorKind::BadData, path + " is not a database: " + s.error().message};
    return std::unique_ptr<Db>(std::move(d));
  }
  Result<std::vector<Row>> Query(const std::string& sql, const std::vector<Param>& params) override {
    sqlite3_stmt* st = nullptr;
    // Only the first statement of the text is compiled, so Query takes one statement at a time. On
    // failure the statement pointer stays null and there is nothing to finalize.
    if (sqlite3_prepare_v2(db_, ForSqlite(sql).c_str(), -1, &st, nullptr) != SQLITE_OK)
      return server::SqliteError(db_, "");
    for (size_t i = 0; i < params.size(); ++i) {
      // SQL parameters count from 1 and the vector from 0: params[0] fills ?1. The order of the
      // vector must therefore follow the numbers in the statement.
      const int at = static_cast<int>(i) + 1;
      if (const auto* n = std::get_if<int64_t>(&params[i])) {
        sqlite3_bind_int64(st, at, *n);
      } else {
        const auto& t = std::get<std::string>(params[i]);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on how
        // long the caller's string lives.
        sqlite3_bind_text(st, at, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      }
    }
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      Row row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        // The text is asked for before its length, because the call may convert the value: an
        // integer 42 becomes the text "42", and the length must be that of the converted form. A
        // NULL gives a null pointer and a length of 0, hence the empty text.
        const auto* t = sqlite3_column_text(st, c);
        row.emplace_back(t ? reinterpret_cast<const char*>(t) : "",
                         static_cast<size_t>(sqlite3_column_bytes(st, c)));
      }
      rows.push_back(std::move(row));
    }
    // The error is read before the statement is finalized, while the connection still describes
    // the failed step. Finalizing must happen on both paths, or the statement would leak and could
    // keep its locks.
    Error error = rc == SQLITE_DONE ? Error{} : server::SqliteError(db_, "");
    sqlite3_finalize(st);
    if (error) return error;
    return rows;
  }
  Status Script(const std::string& sql) override {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return Ok{};
    Error e{server::SqliteErrorKind(sqlite3_extended_errcode(db_)), message ? message : "failed"};
    sqlite3_free(message);
    return e;
  }
  bool Postgres() const override { return false; }

 private:
  sqlite3* db_ = nullptr;
};

// Makes a driver's message fit on one line of output: "a\nb\n" becomes "a b". A null or blank
// message becomes "no answer", so the operator never sees an empty reason.
std::string Trimmed(const char* message) {
  std::string m = message ? message : "";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  for (char& ch : m)
    if (ch == '\n' || ch == '\t') ch = ' ';
  return m.empty() ? "no answer" : m;
}

class PostgresDb final : public Db {
 public:
  ~PostgresDb() override {
    if (conn_) PQfinish(conn_);
  }
  static Result<std::unique_ptr<Db>> Open(const std::string& uri) {
    auto d = std::make_unique<PostgresDb>();
    d->conn_ = PQconnectdb(uri.c_str());
    // A failed connection attempt still yields an object that has to be released with PQfinish. It
    // is already owned here, so the destructor does that after the message has been read.
    if (!d->conn_ || PQstatus(d->conn_) != CONNECTION_OK)
      return Error{ErrorKind::Unavailable, Trimmed(PQerrorMessage(d->conn_))};
    // "already exists, skipping" at every start is no news.
    if (Status quiet = d->Script("SET client_min_messages TO warning"); !quiet) return quiet.error();
    return std::unique_ptr<Db>(std::move(d));
  }
  Result<std::vector<Row>> Query(const std::string& sql, const std::vector<Param>& params) override {
    std::vector<std::string> texts;
    texts.reserve(params.size());
    for (const Param& p : params)
      texts.push_back(std::holds_alternative<int64_t>(p) ? std::to_string(std::get<int64_t>(p))
                                                         : std::get<std::string>(p));
    std::vector<const char*> values;
    // The pointers refer into texts, which is complete by now and must stay unchanged until the
    // call below returns.
    for (const auto& t : texts) values.push_back(t.c_str());
    // No parameter types are passed and every value goes as text, so the casts in the statements,
    // such as $1::bigint, tell the server what each one is. The final 0 asks for results as text,
    // too.
    PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
      // A lost connection is Unavailable whatever the server last said; only with a live
      // connection does the SQLSTATE decide the kind. A failure raised on the client side has no
      // SQLSTATE, which is passed on as empty text.
      Error e{PQstatus(conn_) != CONNECTION_OK ? ErrorKind::Unavailable
                                               : server::PostgresErrorKind(state ? state : ""),
              Trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_))};
      PQclear(r);
      return e;
    }
    std::vector<Row> rows;
    for (int i = 0; i < PQntuples(r); ++i) {
      Row row;
      for (int c = 0; c < PQnfields(r); ++c) row.emplace_back(PQgetvalue(r, i, c));
      rows.push_back(std::move(row));
    }
    PQclear(r);
    return rows;
  }
  Status Script(const std::string& sql) override {
    PGresult* r = PQexec(conn_, sql.c_str());
    // PQexec gives back the result of the last statement run, and only one without rows counts as
    // success. A SELECT would be taken for a failure here, so it has to go through Query.
    const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
    Error e;
    if (!ok) {
      const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
      e = Error{server::PostgresErrorKind(state ? state : ""),
                Trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_))};
    }
    PQclear(r);
    if (!ok) return e;
    return Ok{};
  }
  bool Postgres() const override { return true; }
  void Refresh() override {
    // The status is what libpq last noticed, so a call that meets a freshly broken connection
    // fails, and the next one reconnects. Resetting drops an open transaction, so this must run
    // before BEGIN and not inside one.
    if (PQstatus(conn_) != CONNECTION_OK) PQreset(conn_);
  }

 private:
  PGconn* conn_ = nullptr;
};

// Reads a column back as a number; text that is empty, not numeric or too large gives 0 and throws
// nothing. A NULL column arrives as empty text and so becomes 0 as well.
int64_t Number(const std::string& text) {
  try {
    return std::stoll(text);
  } catch (...) {
    return 0;
  }
}

class SqlStore final : public ModerationStore {
 public:
  SqlStore(std::unique_ptr<Db> db, Schema schema) : db_(std::move(db)), s_(std::move(schema)) {}

  // Whether the database is the server's: its players table is there.
  Status Probe() {
    // The condition is false for every row, so the query costs nothing and fails only if the table
    // cannot be queried. Table names cannot be parameters and are joined into the text, so a
    // Schema must hold fixed names and no outside input.
    auto rows = db_->Query("SELECT 1 FROM " + s_.players + " WHERE 1 = 0");
    if (!rows) return Error{ErrorKind::NotFound, "the database has no " + s_.players + " table"};
    return Ok{};
  }

  Status MakeTables() {
    const bool pg = db_->Postgres();
    const std::string id = pg ? "bigserial PRIMARY KEY" : "INTEGER PRIMARY KEY";
    const std::string num = pg ? "bigint" : "INTEGER";
    // The primary key allows one row for each player and kind, so a mute and a ban can stand side
    // by side. Impose needs this key for its ON CONFLICT, and Report needs UNIQUE(reporter,
    // message) in the same way.
    std::string sql = "CREATE TABLE IF NOT EXISTS " + T("sanctions") +
                      "(player text NOT NULL, kind text NOT NULL, ends_at " + num +
                      " NOT NULL, since " + num +
                      " NOT NULL, actor text NOT NULL, PRIMARY KEY(player, kind));"
                      "CREATE TABLE IF NOT EXISTS " +
                      T("audit") + "(seq " + id + ", at " + num +
                      " NOT NULL, os_user text NOT NULL, by_name text NOT NULL, action text NOT "
                      "NULL, player text NOT NULL, ends_at " +
                      num + " NOT NULL);";
    if (!s_.chat.empty())
      sql += "CREATE TABLE IF NOT EXISTS " + T("reports") + "(seq " + id + ", at " + num +
             " NOT NULL, reporter text NOT NULL, message " + num +
             " NOT NULL, writer text NOT NULL, room text NOT NULL, channel integer NOT NULL, "
             "text text NOT NULL, written " +
             num + " NOT NULL, UNIQUE(reporter, message));";
    if (!pg) return db_->Script(sql);
    return InTransaction([&]() -> Status {
      // The lock belongs to the transaction and is released by its commit or rollback, so it has
      // to be taken after BEGIN and before the first table is made.
      if (auto locked = db_->Query(std::string("SELECT pg_advisory_xact_lock(") + kSchemaLock + ")");
          !locked)
        return locked.error();
      return db_->Script(sql);
    });
  }

  Result<bool> PlayerKnown(const std::string& player) override {
    std::lock_guard lock(mutex_);
    db_->Refresh();
    auto rows = db_->Query("SELECT 1 FROM " + s_.players + " WHERE " + s_.playerId + " = $1::text",
                           {player});
    if (!rows) return rows.error();
    return !rows->empty();
  }

  Status Impose(const std::string& kind, const std::string& player, int64_t endsAt,
                const Operator& op, int64_t now) override {
    std::lock_guard lock(mutex_);
    db_->Refresh();
    return InTransaction([&]() -> Status {
      // A second measure of the same kind replaces the first and does not add to it: a mute until
      // 2000 imposed again until 1500 ends at 1500. Start and actor become those of the latest
      // command, while the earlier one lives on in the audit log.
      auto set = db_->Query("INSERT INTO " + T("sanctions") +
                                "(player, kind, ends_at, since, actor) VALUES($1::text, $2::text, "
                                "$3::bigint, $4::bigint, $5::text) ON CONFLICT (player, kind) DO "
                                "UPDATE SET ends_at = excluded.ends_at, since = excluded.since, "
                                "actor = excluded.actor",
                            {player, kind, endsAt, now, op.Describe()});
      if (!set) return set.error();
      return Audited(kind == kSignInBan ? "signin-ban" : kind, player, endsAt, op, now);
    });
  }

  Result<bool> Lift(const std::string& kind, const std::string& player, const Operator& op,
                    int64_t now) override {
    std::lock_guard lock(mutex_);
    db_->Refresh();
    bool was = false;
    Status done = InTransaction([&]() -> Status {
      // RETURNING hands back the end of the deleted row, which separates a measure in force from
      // one that had run out. With now = 1000, a row ending at 1500 is lifted and logged; one
      // ending at 900 or 1000 is deleted too, but gives false and no audit line.
      auto gone = db_->Query("DELETE FROM " + T("sanctions") +
                                 " WHERE player = $1::text AND kind = $2::text RETURNING ends_at",
                             {player, kind});
      if (!gone) return gone.error();
      was = !gone->empty() && Number(gone->front()[0]) > now;
      if (!was) return Ok{};
      const std::string action = kind == kSignInBan ? "signin-unban" : "un" + kind;
      return Audited(action, player, 0, op, now);
    });
    if (!done) return done.error();
    return was;
  }

  Result<std::vector<Measure>> InForce(int64_t now) override {
    std::lock_guard lock(mutex_);
    db_->Refresh();
    return Measures("SELECT player, kind, ends_at, since, actor FROM " + T("sanctions") +
                        " WHERE ends_at > $1::bigint ORDER BY player, kind",
                    {now});
  }

  Result<std::optional<Measure>> InForceOn(const std::string& kind, const std::string& player,
                                           int64_t now) override {
    std::lock_guard lock(mutex_);
    db_->Refresh();
    auto found = Measures("SELECT player, kind, ends_at, since, actor FROM " + T("sanctions") +
                              " WHERE player = $1::text AND kind = $2::text AND ends_at > $3::bigint",
                          {player, kind, now});
    if (!found) return found.error();
    // The table's primary key allows at most one row for this player and kind, so the first row is
    // the whole answer.
    if (found->empty()) return std::optional<Measure>();
    return std::optional<Measure>(found->front());
  }

  Result<std::vector<AuditEntry>> Audit(size_t limit) override {
    std::lock_guard lock(mutex_);
    db_->Refresh();
    auto rows = db_->Query("SELECT seq, at, os_user, by_name, action, player, ends_at FROM " +
                               T("audit") + " ORDER BY seq DESC LIMIT $1::bigint",
                           {static_cast<int64_t>(limit)});
    if (!rows) return rows.error();
    std::vector<AuditEntry> out;
    // The indexes follow the order of the columns in the SELECT above; a column added or moved
    // there must be moved here too.
    for (const Row& r : *rows)
      out.push_back({Number(r[0]), Number(r[1]), r[2], r[3], r[4], r[5], Number(r[6])});
    return out;
  }

  Result<bool> Report(const std::string& reporter, int64_t message, int64_t now) override {
    // A schema without a chat table has no reports table either, so this is settled before any
    // statement is built. s_ is const, so reading it needs no lock.
    if (s_.chat.empty()) return Error{ErrorKind::Internal, "this server keeps no chat"};
    std::lock_guard lock(mutex_);
    db_->Refresh();
    // The line's writer, place and text are copied from the chat table by the database itself, so
    // the caller cannot supply them and the report keeps them as they were at that moment. The
    // WHERE clause also matters to SQLite, whose parser could otherwise take ON CONFLICT for part
    // of a join.
    auto rows = db_->Query("INSERT INTO " + T("reports") +
                               "(at, reporter, message, writer, room, channel, text, written) "
                               "SELECT $1::bigint, $2::text, c.num, c.writer, c.room, c.channel, "
                               "c.text, c.time FROM " +
                               s_.chat +
                               " c WHERE c.num = $3::bigint "
                               "ON CONFLICT (reporter, message) DO NOTHING RETURNING seq",
                           {now, reporter, message});
    if (!rows) return rows.error();
    if (!rows->empty()) return true;
    // Nothing new: reported before, or no such line.
    auto line = db_->Query("SELECT 1 FROM " + s_.chat + " WHERE num = $1::bigint", {message});
    if (!line) return line.error();
    return !line->empty();
  }

  Result<std::vector<ChatReport>> Reports(size_t limit) override {
    if (s_.chat.empty()) return std::vector<ChatReport>{};
    std::lock_guard lock(mutex_);
    db_->Refresh();
    auto rows = db_->Query(
        "SELECT seq, at, reporter, message, writer, room, channel, text, written FROM " +
            T("reports") + " ORDER BY seq DESC LIMIT $1::bigint",
        {static_cast<int64_t>(limit)});
    if (!rows) return rows.error();
    std::vector<ChatReport> out;
    for (const Row& r : *rows) {
      ChatReport c;
      c.seq = Number(r[0]);
      c.at = Number(r[1]);
      c.reporter = r[2];
      c.message = Number(r[3]);
      c.writer = r[4];
      c.room = r[5];
      c.channel = static_cast<int32_t>(Number(r[6]));
      c.text = r[7];
      c.written = Number(r[8]);
      out.push_back(std::move(c));
    }
    return out;
  }

 private:
  std::string T(const char* table) const { return s_.prefix + table; }

  // Runs work between BEGIN and COMMIT, so a measure and its audit line are kept or dropped
  // together. It must not be nested, and work reports failure through its Status. IMMEDIATE takes
  // SQLite's write lock at the start, where the busy timeout can wait for it, and not halfway
  // through when a read turns into a write.
  Status InTransaction(const std::function<Status()>& work) {
    if (Status begun = db_->Script(db_->Postgres() ? "BEGIN" : "BEGIN IMMEDIATE"); !begun)
      return begun;
    Status done = work();
    if (done) done = db_->Script("COMMIT");
    // Also reached when COMMIT itself failed, so that no transaction stays open on the shared
    // connection. The result of the rollback is dropped and the first error is the one returned.
    if (!done) (void)db_->Script("ROLLBACK");
    return done;
  }

  Status Audited(const std::string& action, const std::string& player, int64_t endsAt,
                 const Operator& op, int64_t now) {
    auto logged = db_->Query("INSERT INTO " + T("audit") +
                                 "(at, os_user, by_name, action, player, ends_at) VALUES("
                                 "$1::bigint, $2::text, $3::text, $4::text, $5::text, $6::bigint)",
                             {now, op.osUser, op.by, action, player, endsAt});
    if (!logged) return logged.error();
    return Ok{};
  }

  Result<std::vector<Measure>> Measures(const std::string& sql, const std::vector<Param>& params) {
    auto rows = db_->Query(sql, params);
    if (!rows) return rows.error();
    std::vector<Measure> out;
    for (const Row& r : *rows) out.push_back({r[0], r[1], Number(r[2]), Number(r[3]), r[4]});
    return out;
  }

  std::mutex mutex_;
  std::unique_ptr<Db> db_;
  const Schema s_;
};

bool IsPostgres(const std::string& db) {
  return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

}  // namespace

Schema WebSchema(bool postgres) {
  // The prefix applies to the moderation tables alone, giving web_sanctions, web_audit and
  // web_reports; the players and chat names are already written in full.
  if (postgres) return Schema{"web_", "web_players", "id", "web_chat"};
  return Schema{"", "players", "id", "chat"};
}

Schema ServicesSchema() { return Schema{"", "accounts", "player_id", ""}; }

Result<std::unique_ptr<ModerationStore>> ModerationStore::Open(const std::string& db,
                                                               const Schema& schema,
                                                               bool mayCreateFile) {
  auto conn = IsPostgres(db) ? PostgresDb::Open(db) : SqliteDb::Open(db, mayCreateFile);
  if (!conn) return conn.error();
  auto store = std::make_unique<SqlStore>(std::move(*conn), schema);
  // The check comes before any table is made, so a database that belongs to something else is left
  // without moderation tables. RunAdmin relies on the NotFound kind to word its message.
  if (Status probed = store->Probe(); !probed) return probed.error();
  if (Status made = store->MakeTables(); !made)
    return Error{made.error().kind, "making the moderation tables: " + made.error().message};
  return std::unique_ptr<ModerationStore>(std::move(store));
}

std::string FormatUtc(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

std::optional<int64_t> ParseUtc(const std::string& raw) {
  std::string text = raw;
  // Cuts the ending so that one list of formats serves all spellings: "2027-01-02 21:40 UTC"
  // becomes "2027-01-02 21:40". The size test leaves a text that is nothing but the ending as it
  // is, and no format accepts it.
  for (const char* tail : {" UTC", "Z"})
    if (text.size() > std::string_view(tail).size() && text.ends_with(tail))
      text.resize(text.size() - std::string_view(tail).size());
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    // Twelve digits fit easily in 64 bits, so the conversion below cannot overflow or throw. Text
    // of digits alone is always seconds: "2027" is 2027 seconds after the start of 1970, not a
    // year.
    if (text.size() > 12) return std::nullopt;
    return std::stoll(text);
  }
  for (const char* format : {"%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M",
                             "%Y-%m-%d %H:%M", "%Y-%m-%d"}) {
    // Each format starts from a cleared tm, so nothing is left over from a failed attempt and
    // parts the format does not name, such as the seconds, are 0.
    std::tm tm{};
    const char* end = strptime(text.c_str(), format, &tm);
    // The format must use up the whole text: "%Y-%m-%d" also matches the start of
    // "2027-01-02T21:40x", but the rest makes it no time. timegm reads the fields as UTC, whatever
    // the machine's time zone.
    if (end && *end == '\0') return static_cast<int64_t>(timegm(&tm));
  }
  return std::nullopt;
}

}  // namespace twang::moderation
