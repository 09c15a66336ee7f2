/*
 * Keeps accounts, sign-in sessions, saved games, counters, match records and the state shared by
 * front ends and relays in PostgreSQL through libpq. Open checks the URI, brings the schema up to
 * date and hands out the store; after that a call borrows a pooled connection as a Lease, runs
 * parameterised SQL on it and turns the text results into plain structs. Work of several
 * statements that must hold together runs in a Transaction, which has to be declared after its
 * Lease so that it rolls back before the connection returns to the pool. The pool's idle list and
 * count are the state threads share here, under one mutex; races between processes are settled in
 * the database by advisory locks, row locks, unique keys and single statements that delete and
 * return rows.
 */
#include "server/services/postgres_services_store.h"

#include <libpq-fe.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <initializer_list>

#include "server/postgres_error.h"

namespace twang::services {

using protocol::wire::Bytes;
using protocol::wire::ConflictOutcome;

namespace {

// Step i brings the schema from version i to i + 1; a new version is one more step.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE accounts (
  player_id TEXT PRIMARY KEY,
  display_name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  player_id TEXT NOT NULL REFERENCES accounts(player_id),
  expires_at BIGINT NOT NULL
);
CREATE INDEX sessions_by_expiry ON sessions (expires_at);
CREATE TABLE saved_games (
  player_id TEXT NOT NULL,
  name TEXT NOT NULL,
  version BIGINT NOT NULL,
  played_seconds DOUBLE PRECISION NOT NULL,
  description TEXT NOT NULL,
  data BYTEA NOT NULL,
  PRIMARY KEY (player_id, name)
);
CREATE TABLE counters (
  player_id TEXT NOT NULL,
  event_id TEXT NOT NULL,
  value BIGINT NOT NULL,
  PRIMARY KEY (player_id, event_id)
);
CREATE INDEX counters_by_value ON counters (event_id, value DESC, player_id);
)sql",
    R"sql(
CREATE TABLE match_records (
  room_id TEXT PRIMARY KEY,
  winner_id TEXT NOT NULL,
  loser_id TEXT NOT NULL,
  winner_score INTEGER NOT NULL,
  loser_score INTEGER NOT NULL,
  statement TEXT NOT NULL,
  refusal TEXT NOT NULL,
  log BYTEA NOT NULL,
  finished_at BIGINT NOT NULL
);
CREATE INDEX match_records_by_age ON match_records (finished_at);
)sql",
    // Tokens used once: each session a family of tokens, named by its first.
    R"sql(
ALTER TABLE sessions ADD COLUMN family TEXT NOT NULL DEFAULT '';
ALTER TABLE sessions ADD COLUMN state INTEGER NOT NULL DEFAULT 0;
UPDATE sessions SET family = token_hash;
CREATE INDEX sessions_by_family ON sessions (family);
)sql",
    // What the front ends and relays of one deployment share.
    R"sql(
CREATE TABLE members (
  address TEXT PRIMARY KEY,
  role TEXT NOT NULL,
  heartbeat_at TIMESTAMPTZ NOT NULL
);
CREATE TABLE match_queue (
  player_id TEXT PRIMARY KEY,
  variant BIGINT NOT NULL,
  display_name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  front TEXT NOT NULL,
  queued_at TIMESTAMPTZ NOT NULL DEFAULT clock_timestamp()
);
CREATE INDEX match_queue_by_age ON match_queue (variant, queued_at);
CREATE TABLE online (
  player_id TEXT PRIMARY KEY,
  display_name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  front TEXT NOT NULL
);
CREATE INDEX online_by_name ON online (name_key);
CREATE TABLE invitations (
  id TEXT PRIMARY KEY,
  inviter_id TEXT NOT NULL UNIQUE,
  inviter_name TEXT NOT NULL,
  inviter_front TEXT NOT NULL,
  invitee_id TEXT NOT NULL,
  variant BIGINT NOT NULL,
  expires_at_ms BIGINT NOT NULL
);
CREATE INDEX invitations_by_invitee ON invitations (invitee_id);
CREATE TABLE mail (
  id BIGSERIAL PRIMARY KEY,
  front TEXT NOT NULL,
  player_id TEXT NOT NULL,
  packet BYTEA NOT NULL
);
CREATE INDEX mail_by_front ON mail (front, id);
CREATE TABLE room_log (
  room_id TEXT NOT NULL,
  n BIGINT NOT NULL,
  side INTEGER NOT NULL,
  ms BIGINT NOT NULL,
  seq BIGINT NOT NULL,
  data BYTEA NOT NULL,
  logged_at BIGINT NOT NULL,
  PRIMARY KEY (room_id, n)
);
CREATE INDEX room_log_by_age ON room_log (logged_at);
)sql",
};
// The version is the number of steps, four here. A stored version is an index into the array, so
// steps may only be appended: moving or removing one would make existing databases skip or repeat
// work.
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

// Advisory lock keys: one for the schema, and the namespaces of the per-player locks that keep
// a player's count of saved games or counters from being raced past its limit.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7470, 0)";
// Held until the transaction ends, so it must be taken between Begin and Commit; in a statement of
// its own it would be released at once. The id is hashed to 32 bits, and two players whose hashes
// meet merely wait for each other.
constexpr const char* kLockPlayerGames = "SELECT pg_advisory_xact_lock(7471, hashtext($1::text))";
// A namespace apart from the saved games' one, so a player's counter update does not wait for a
// commit of that player's game.
constexpr const char* kLockPlayerCounters =
    "SELECT pg_advisory_xact_lock(7472, hashtext($1::text))";
// One quick-match queue at a time per variant, so two players asking at two front ends at once
// meet rather than both wait.
constexpr const char* kLockQueue = "SELECT pg_advisory_xact_lock(7473, $1::integer)";

// Lets PgResult release libpq's memory on every path out of a function, early error returns
// included.
struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultFree>;

// One statement parameter: text, but for bytea, which goes as binary.
struct Param {
  // Holds its own copy, so Run can hand libpq bare pointers into it while the statement executes.
  // Binary values may contain zero bytes, since their length is sent along.
  std::string value;
  bool binary = false;
};
Param P(const std::string& s) { return {s}; }
// Callers with an int or a uint32_t must widen first, as in P(int64_t{ttlMs}): such an argument
// converts equally well to int64_t, uint64_t and double, and the call would be ambiguous.
Param P(int64_t v) { return {std::to_string(v)}; }
Param P(uint64_t v) { return {std::to_string(v)}; }
// The longest result, such as -1.2345678901234567e-308, takes 24 characters, so 32 bytes leave
// room for the terminator.
Param P(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);  // round-trips exactly
  return {text};
}
// Sent in binary format, so the bytes need no escaping on the way in; results come back as text
// and go through Blob instead.
Param P(const Bytes& b) { return {std::string(b.begin(), b.end()), true}; }

// libpq ends its messages with a newline, which would otherwise land in the middle of our error
// texts. A null message becomes an empty string.
std::string Trimmed(const char* message) {
  std::string m = message ? message : "";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m;
}

// Takes the length from libpq rather than searching for a terminator. An SQL NULL reads as an
// empty string.
std::string Text(const PGresult* r, int row, int col) {
  return std::string(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col)));
}
// Results arrive as decimal text. Text that is no number, an SQL NULL or a value beyond int64_t
// leaves v at 0, with no error reported.
int64_t Int(const PGresult* r, int row, int col) {
  int64_t v = 0;
  const char* text = PQgetvalue(r, row, col);
  std::from_chars(text, text + PQgetlength(r, row, col), v);
  return v;
}
double Real(const PGresult* r, int row, int col) { return std::strtod(PQgetvalue(r, row, col), nullptr); }
// Run asks for text results, so a bytea column arrives in its escaped form and has to be decoded
// here. libpq allocates the decoded buffer, which must go back through PQfreemem once it is
// copied.
Bytes Blob(const PGresult* r, int row, int col) {
  size_t length = 0;
  unsigned char* raw =
      PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, col)), &length);
  Bytes out(raw, raw + (raw ? length : 0));
  PQfreemem(raw);
  return out;
}
// The number of rows a DELETE, UPDATE or INSERT touched. libpq gives it as text, empty for
// commands without a count, which reads as 0; its signature wants a non-const result although it
// only reads.
int64_t Changed(const PGresult* r) {
  int64_t n = 0;
  const char* text = PQcmdTuples(const_cast<PGresult*>(r));
  std::from_chars(text, text + std::char_traits<char>::length(text), n);
  return n;
}

// The kind matters beyond the message: opening and committing a saved game both test for NotFound
// to tell a missing row from a database failure.
Error NotFound(const char* what) { return Error{ErrorKind::NotFound, std::string("no such ") + what}; }

}  // namespace

// Case-sensitive prefixes. Open needs this test besides libpq's parser, which also accepts the
// "host=... port=..." form.
bool IsPostgresUri(const std::string& db) {
  return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

int PostgresServicesStore::SchemaVersion() { return kSchemaVersion; }

// A pooled connection for the length of one call; back to the pool at the end, or closed when
// it broke or was left inside a transaction.
class PostgresServicesStore::Lease {
 public:
  Lease(PostgresServicesStore* store, PGconn* conn) : store_(store), conn_(conn) {}
  // The source is emptied so that just one of the two destructors gives the connection back;
  // handing it back twice would put it in the pool for two callers at once.
  Lease(Lease&& other) noexcept : store_(other.store_), conn_(other.conn_) { other.conn_ = nullptr; }
  Lease& operator=(Lease&&) = delete;
  // Runs on every return from a store method, so no method gives its connection back by hand.
  ~Lease() {
    if (conn_) store_->Give(conn_);
  }

  // One statement with its parameters; its rows, or what the failure means.
  Result<PgResult> Run(const char* sql, std::initializer_list<Param> params = {}) {
    // These arrays only point into params, whose strings stay alive until the call returns.
    // PQexecParams takes a single command, so a text with several statements must go through Exec.
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
      values.push_back(p.value.data());
      lengths.push_back(static_cast<int>(p.value.size()));
      formats.push_back(p.binary ? 1 : 0);
    }
    // The null is the list of parameter types: the server works them out, helped by the casts such
    // as $1::bigint in the SQL. The last 0 asks for text results, which Int, Real and Blob count
    // on.
    PgResult r(PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                            lengths.data(), formats.data(), 0));
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    // A query that matches nothing is also a success, with zero rows. Callers therefore look at
    // PQntuples or Changed to tell "not found" from a failure.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
    return Failure(r.get());
  }
  // Statements without parameters, several in one text.
  Status Exec(const char* sql) {
    // The simple protocol allows several statements in one text, as the migrations need. An error
    // stops the remaining ones, and the result is that of the last one run.
    PgResult r(PQexec(conn_, sql));
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return Ok{};
    return Failure(r.get());
  }

 private:
  // Must run straight after the failed call, since it reads the connection's present status and
  // message.
  Error Failure(const PGresult* r) const {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    // A broken connection comes first, whatever the SQLSTATE says, so a lost server is reported as
    // Unavailable. Otherwise the five-character state picks the kind, with an empty one when libpq
    // has none.
    const ErrorKind kind = PQstatus(conn_) != CONNECTION_OK
                               ? ErrorKind::Unavailable
                               : server::PostgresErrorKind(state ? state : "");
    // Without a result object only the connection can say what went wrong.
    const char* message = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
    return Error{kind, "database: " + Trimmed(message)};
  }

  PostgresServicesStore* store_;
  PGconn* conn_;
};

namespace {

// Rolls the lease's transaction back unless it was committed.
class Transaction {
 public:
  // Keeps a reference, so the lease must outlive it. Locals are destroyed in reverse order, which
  // gives exactly that when the lease is declared first.
  explicit Transaction(PostgresServicesStore::Lease& lease) : lease_(lease) {}
  ~Transaction() {
    // The outcome is ignored on purpose: if the rollback fails, Give sees the connection broken or
    // still in a transaction and closes it.
    if (begun_ && !done_) lease_.Exec("ROLLBACK");
  }
  Status Begin() {
    auto begun = lease_.Exec("BEGIN");
    // When BEGIN itself fails there is nothing to roll back, and the destructor does nothing.
    begun_ = bool(begun);
    return begun;
  }
  // Callers must return at the first failed statement and not come here: PostgreSQL answers COMMIT
  // on a failed transaction by rolling it back without an error, which would look like success.
  Status Commit() {
    auto committed = lease_.Exec("COMMIT");
    // Set even when COMMIT fails, because by then the server has ended the transaction or the
    // connection is lost; a ROLLBACK would have nothing to act on.
    done_ = true;
    return committed;
  }

 private:
  PostgresServicesStore::Lease& lease_;
  bool begun_ = false;
  bool done_ = false;
};

}  // namespace

// Returns a store only once the database has been reached and its schema is at this program's
// version, so a wrong address or an unusable schema shows at start rather than at the first
// request.
Result<std::unique_ptr<PostgresServicesStore>> PostgresServicesStore::Open(const std::string& uri,
                                                                           size_t connections) {
  char* why = nullptr;
  // Returns null and sets why when the text does not parse. The array it otherwise returns ends
  // with an entry whose keyword is null.
  PQconninfoOption* parsed = PQconninfoParse(uri.c_str(), &why);
  bool portsOk = true;  // libpq would find a bad port only once it connects
  // Commas are allowed because a URI with several hosts yields a list of ports: "5432,5433"
  // passes, "54a2" does not. If parsing failed, the loop does not run and portsOk stays true.
  for (const PQconninfoOption* o = parsed; o && o->keyword; ++o)
    if (o->val && std::string_view(o->keyword) == "port")
      for (const char* c = o->val; *c; ++c)
        portsOk = portsOk && (std::isdigit(static_cast<unsigned char>(*c)) || *c == ',');
  if (!parsed || !IsPostgresUri(uri) || !portsOk) {
    // The message never repeats the URI: it may hold a password.
    std::string text = portsOk ? "not a PostgreSQL URI" : "not a PostgreSQL URI: a port is a number";
    if (why) text += ": " + Trimmed(why);
    // Both frees accept null, so this one path serves a failed parse as well as a parsed text
    // refused for its port or prefix.
    PQfreemem(why);
    PQconninfoFree(parsed);
    return Error{ErrorKind::BadInput, text};
  }
  PQconninfoFree(parsed);

  // A pool of 0 is raised to 1, or Take would wait for ever. The store is declared before the
  // lease and the transaction so that, on an error, the rollback and the return to the pool happen
  // while it still exists. On success the object stays at its heap address, so the lease's pointer
  // still holds.
  std::unique_ptr<PostgresServicesStore> store(
      new PostgresServicesStore(uri, std::max<size_t>(1, connections)));
  auto lease = store->Take();
  if (!lease) return lease.error();
  Transaction t(*lease);
  if (auto begun = t.Begin(); !begun) return begun.error();
  // Taken before the version is read. When two processes start at once, the second waits here,
  // then finds the first one's version and skips the steps already done.
  if (auto locked = lease->Exec(kSchemaLock); !locked) return locked.error();
  if (auto made = lease->Exec("CREATE TABLE IF NOT EXISTS services_schema (version INTEGER NOT NULL)");
      !made)
    return made.error();
  // A new table has no rows and MAX gives NULL, so a fresh database counts as version 0 and gets
  // every step.
  auto stored = lease->Run("SELECT COALESCE(MAX(version), 0) FROM services_schema");
  if (!stored) return stored.error();
  const auto version = static_cast<int>(Int(stored->get(), 0, 0));
  // An older program must not write to tables whose meaning may have changed since, so it stops
  // here.
  if (version > kSchemaVersion)
    return Error{ErrorKind::Internal, "the database's schema is version " +
                                          std::to_string(version) + ", newer than this program's " +
                                          std::to_string(kSchemaVersion)};
  // A database at version 2 runs kMigrations[2] and kMigrations[3], then records 4. PostgreSQL's
  // table changes are transactional, so a failure in the second of them undoes the first too.
  for (int step = version; step < kSchemaVersion; ++step)
    if (auto done = lease->Exec(kMigrations[step]); !done) return done.error();
  if (version < kSchemaVersion) {
    // The old number is removed first so that the table holds a single row.
    if (auto cleared = lease->Exec("DELETE FROM services_schema"); !cleared) return cleared.error();
    if (auto set = lease->Run("INSERT INTO services_schema (version) VALUES ($1::integer)",
                              {P(int64_t{kSchemaVersion})});
        !set)
      return set.error();
  }
  if (auto committed = t.Commit(); !committed) return committed.error();
  return store;
}

// Closes the idle connections alone. Every lease must have ended before this, because a lease
// writes to the store when it gives its connection back.
PostgresServicesStore::~PostgresServicesStore() {
  for (PGconn* c : idle_) PQfinish(c);
}

// Makes one connection and prepares its session. On any failure the connection is closed here, so
// the caller has only its own count to put right.
Result<PGconn*> PostgresServicesStore::Connect() const {
  // Ours first: what the URI says wins over them. Keepalives end a connection to a server that
  // vanished in seconds rather than minutes.
  const char* keys[] = {"connect_timeout", "application_name", "keepalives_idle",
                        "keepalives_interval", "keepalives_count", "dbname", nullptr};
  // Probing starts after 5 idle seconds and goes on 3 times at 2-second intervals, so a silent
  // server is given up after about 11 seconds.
  const char* values[] = {"5", "twang-services", "5", "2", "3", uri_.c_str(), nullptr};
  // The 1 makes libpq expand dbname as a full URI. Where a keyword is given twice the later one
  // counts, so moving dbname ahead of the defaults would let them override the URI.
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  // Null means just that no memory was left. A failed connection is a real object that holds the
  // reason and still needs PQfinish, hence the separate test below.
  if (!conn) return Error{ErrorKind::Unavailable, "database: out of memory"};
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish frees it.
    Error error{ErrorKind::Unavailable, "database: " + Trimmed(PQerrorMessage(conn))};
    PQfinish(conn);
    return error;
  }
  // Notices (and a server's last words before it cuts a session) are not for stderr.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  // With synchronous_commit on, a commit that reports success has been flushed to the server's
  // log, whatever default the server or role sets. Both settings last for the session, so a pooled
  // connection keeps them from one lease to the next.
  PgResult set(PQexec(conn, "SET synchronous_commit TO on; SET client_min_messages TO warning"));
  if (!set || PQresultStatus(set.get()) != PGRES_COMMAND_OK) {
    Error error{ErrorKind::Unavailable, "database: " + Trimmed(PQerrorMessage(conn))};
    PQfinish(conn);
    return error;
  }
  return conn;
}

// Waits without a time limit while all connections are out. A method must not call this while it
// holds a lease: with a pool of one it would wait for itself. That is why the helpers below are
// passed the caller's lease.
Result<PostgresServicesStore::Lease> PostgresServicesStore::Take() {
  {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return !idle_.empty() || made_ < most_; });
    if (!idle_.empty()) {
      // The most recently returned connection goes out first. It is not tested here, so one that
      // died while idle shows up as a failure of the next statement and is closed on its return.
      PGconn* conn = idle_.back();
      idle_.pop_back();
      return Lease(this, conn);
    }
    // Claims the slot before the mutex is released. Connecting can take seconds and happens
    // outside the lock, yet other callers already count this connection and cannot exceed the
    // limit.
    ++made_;
  }
  auto conn = Connect();
  if (!conn) {
    std::lock_guard lock(mutex_);
    // Gives up the claimed slot. Without the wake-up, a caller waiting for room could sleep on
    // although it may now try to connect itself.
    --made_;
    returned_.notify_one();
    return conn.error();
  }
  return Lease(this, *conn);
}

void PostgresServicesStore::Give(PGconn* conn) {
  // A connection still inside a transaction would make the next caller's statements part of it and
  // keep its locks, so only an idle one is reused.
  const bool usable =
      PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE;
  {
    std::lock_guard lock(mutex_);
    // made_ counts idle and lent connections together, so a return to the idle list leaves it
    // alone and a closure lowers it.
    if (usable) idle_.push_back(conn);
    else --made_;
  }
  // Outside the mutex, because closing talks to the network and would hold up other callers.
  if (!usable) PQfinish(conn);
  // Needed in both cases: a waiter can use either the returned connection or the slot freed by a
  // closed one.
  returned_.notify_one();
}

namespace {

// AccountFrom reads these columns by position, so the two must change together.
constexpr const char* kAccountColumns =
    "SELECT player_id, display_name, name_key, password_hash FROM accounts ";

// Takes the whole result of Run, so a lookup can pass its query straight in and a database error
// comes through unchanged.
Result<Account> AccountFrom(Result<PgResult> rows) {
  if (!rows) return rows.error();
  if (PQntuples(rows->get()) == 0) return NotFound("account");
  const PGresult* r = rows->get();
  return Account{Text(r, 0, 0), Text(r, 0, 1), Text(r, 0, 2), Text(r, 0, 3)};
}

// Works on the caller's lease, so the read can be part of the transaction that goes on to insert
// or update the row.
Result<SavedGame> ReadGame(PostgresServicesStore::Lease& lease, const std::string& playerId,
                           const std::string& name) {
  auto rows = lease.Run(
      "SELECT version, played_seconds, description, data FROM saved_games "
      "WHERE player_id = $1::text AND name = $2::text",
      {P(playerId), P(name)});
  if (!rows) return rows.error();
  const PGresult* r = rows->get();
  if (PQntuples(r) == 0) return NotFound("saved game");
  SavedGame g;
  g.meta.name = name;
  g.meta.version = static_cast<uint64_t>(Int(r, 0, 0));
  g.meta.playedSeconds = Real(r, 0, 1);
  g.meta.description = Text(r, 0, 2);
  g.data = Blob(r, 0, 3);
  return g;
}

// Whether the player may have one more row of `table` beside those it holds.
Status RoomForOneMore(PostgresServicesStore::Lease& lease, const char* countSql,
                      const std::string& playerId, size_t most, const char* what) {
  // The count holds only as long as nobody else inserts, so callers take the player's advisory
  // lock first and insert in the same transaction.
  auto rows = lease.Run(countSql, {P(playerId)});
  if (!rows) return rows.error();
  // With a limit of 3, a player holding 2 rows may add one and a player holding 3 may not. A limit
  // of 0 refuses every new row.
  if (static_cast<size_t>(Int(rows->get(), 0, 0)) >= most)
    return Error{ErrorKind::BadInput, std::string("too many ") + what};
  return Ok{};
}

constexpr const char* kCountGames = "SELECT COUNT(*) FROM saved_games WHERE player_id = $1::text";
constexpr const char* kCountCounters = "SELECT COUNT(*) FROM counters WHERE player_id = $1::text";

}  // namespace

Result<Account> PostgresServicesStore::FindAccountByName(const std::string& nameKey) {
  auto lease = Take();
  if (!lease) return lease.error();
  return AccountFrom(lease->Run(
      (std::string(kAccountColumns) + "WHERE name_key = $1::text").c_str(), {P(nameKey)}));
}

Result<Account> PostgresServicesStore::FindAccountById(const std::string& playerId) {
  auto lease = Take();
  if (!lease) return lease.error();
  return AccountFrom(lease->Run(
      (std::string(kAccountColumns) + "WHERE player_id = $1::text").c_str(), {P(playerId)}));
}

// Inserts without looking first. Of two sign-ups racing for one name, the unique constraint lets
// one through, which a check followed by an insert could not promise.
Status PostgresServicesStore::CreateAccount(const Account& a) {
  auto lease = Take();
  if (!lease) return lease.error();
  // A taken name or id is a unique violation: Conflict.
  auto done = lease->Run(
      "INSERT INTO accounts (player_id, display_name, name_key, password_hash, created_at) "
      "VALUES ($1::text, $2::text, $3::text, $4::text, $5::bigint)",
      {P(a.playerId), P(a.displayName), P(a.nameKey), P(a.passwordHash),
       P(static_cast<int64_t>(std::time(nullptr)))});
  if (!done) return done.error();
  return Ok{};
}

// The sweep and the insert are separate statements with no transaction, so the sweep stands even
// if the insert then fails.
Status PostgresServicesStore::PutSession(const Session& session) {
  auto lease = Take();
  if (!lease) return lease.error();
  // Expired sessions go whenever a new one comes.
  auto swept = lease->Run("DELETE FROM sessions WHERE expires_at <= $1::bigint",
                          {P(static_cast<int64_t>(std::time(nullptr)))});
  if (!swept) return swept.error();
  // A session without a family founds one named by its own token hash, the same rule the third
  // migration applied to existing rows. A token hash already stored is overwritten.
  auto put = lease->Run(
      "INSERT INTO sessions (token_hash, player_id, expires_at, family, state) "
      "VALUES ($1::text, $2::text, $3::bigint, $4::text, $5::integer) ON CONFLICT (token_hash) "
      "DO UPDATE SET player_id = EXCLUDED.player_id, expires_at = EXCLUDED.expires_at, "
      "family = EXCLUDED.family, state = EXCLUDED.state",
      {P(session.tokenHash), P(session.playerId), P(session.expiresAt),
       P(session.family.empty() ? session.tokenHash : session.family),
       P(static_cast<int64_t>(session.state))});
  if (!put) return put.error();
  return Ok{};
}

// Returns the row whatever its expiry or state. Expired sessions stay until the next PutSession,
// so the caller has to check expiresAt and state itself.
Result<Session> PostgresServicesStore::FindSession(const std::string& tokenHash) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto rows = lease->Run(
      "SELECT token_hash, player_id, expires_at, family, state FROM sessions "
      "WHERE token_hash = $1::text",
      {P(tokenHash)});
  if (!rows) return rows.error();
  const PGresult* r = rows->get();
  if (PQntuples(r) == 0) return NotFound("session");
  // The SQL here uses 0 for a family's current token, 1 for an offered one and 2 for a retired
  // one; TokenState must keep those numbers, since they are stored.
  return Session{Text(r, 0, 0), Text(r, 0, 1), Int(r, 0, 2), Text(r, 0, 3),
                 static_cast<TokenState>(Int(r, 0, 4))};
}

// The cutoff is measured from this record's finish time, not from the clock: finishedAt 1000000
// with keepSeconds 86400 removes records finished before 913600.
Status PostgresServicesStore::PutMatchRecord(const MatchRecord& r, int64_t keepSeconds) {
  auto lease = Take();
  if (!lease) return lease.error();
  // Records past their keeping time go whenever a new one comes.
  auto swept = lease->Run("DELETE FROM match_records WHERE finished_at < $1::bigint",
                          {P(r.finishedAt - keepSeconds)});
  if (!swept) return swept.error();
  // A second record for the same room replaces the first in full, so reporting a match again does
  // not fail.
  auto put = lease->Run(
      "INSERT INTO match_records (room_id, winner_id, loser_id, winner_score, loser_score, "
      "statement, refusal, log, finished_at) VALUES ($1::text, $2::text, $3::text, $4::integer, "
      "$5::integer, $6::text, $7::text, $8::bytea, $9::bigint) ON CONFLICT (room_id) DO UPDATE "
      "SET winner_id = EXCLUDED.winner_id, loser_id = EXCLUDED.loser_id, "
      "winner_score = EXCLUDED.winner_score, loser_score = EXCLUDED.loser_score, "
      "statement = EXCLUDED.statement, refusal = EXCLUDED.refusal, log = EXCLUDED.log, "
      "finished_at = EXCLUDED.finished_at",
      {P(r.roomId), P(r.winnerId), P(r.loserId), P(static_cast<int64_t>(r.winnerScore)),
       P(static_cast<int64_t>(r.loserScore)), P(r.statement), P(r.refusal), P(r.log),
       P(r.finishedAt)});
  if (!put) return put.error();
  return Ok{};
}

Result<MatchRecord> PostgresServicesStore::FindMatchRecord(const std::string& roomId) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto rows = lease->Run(
      "SELECT winner_id, loser_id, winner_score, loser_score, statement, refusal, log, "
      "finished_at FROM match_records WHERE room_id = $1::text",
      {P(roomId)});
  if (!rows) return rows.error();
  const PGresult* r = rows->get();
  if (PQntuples(r) == 0) return NotFound("match");
  // The room id comes from the argument and is not selected, so column 0 is the winner.
  return MatchRecord{roomId,         Text(r, 0, 0), Text(r, 0, 1),
                     static_cast<int>(Int(r, 0, 2)), static_cast<int>(Int(r, 0, 3)),
                     Text(r, 0, 4), Text(r, 0, 5), Blob(r, 0, 6), Int(r, 0, 7)};
}

// Adds a token to a family without ending the current one: both are stored until KeepSessionToken
// confirms the new one. If the answer carrying the offer is lost, the old token is still current.
Status PostgresServicesStore::OfferSessionToken(const Session& next) {
  auto lease = Take();
  if (!lease) return lease.error();
  Transaction t(*lease);
  if (auto begun = t.Begin(); !begun) return begun;
  // The current token's row held until the commit: a keep or a revoke waits for this offer.
  auto current = lease->Run(
      "SELECT 1 FROM sessions WHERE family = $1::text AND state = 0 FOR UPDATE", {P(next.family)});
  if (!current) return current.error();
  // No current token means the family was revoked or never existed, and offering one would bring
  // it back to life.
  if (PQntuples(current->get()) == 0) return NotFound("session");
  // An earlier offer that was not taken up is retired first, so a family has at most one offered
  // token. The row stays, which lets FindSession still recognise the old token.
  auto retired = lease->Run(
      "UPDATE sessions SET state = 2 WHERE family = $1::text AND state = 1", {P(next.family)});
  if (!retired) return retired.error();
  auto offered = lease->Run(
      "INSERT INTO sessions (token_hash, player_id, expires_at, family, state) "
      "VALUES ($1::text, $2::text, $3::bigint, $4::text, 1)",
      {P(next.tokenHash), P(next.playerId), P(next.expiresAt), P(next.family)});
  if (!offered) return offered.error();
  return t.Commit();
}

// Turns the offered token into the current one. Calling it again for the same token gives
// NotFound, because its state is then 0 and no longer 1.
Status PostgresServicesStore::KeepSessionToken(const std::string& family,
                                               const std::string& tokenHash, int64_t expiresAt) {
  auto lease = Take();
  if (!lease) return lease.error();
  Transaction t(*lease);
  if (auto begun = t.Begin(); !begun) return begun;
  auto offered = lease->Run(
      "SELECT 1 FROM sessions WHERE token_hash = $1::text AND family = $2::text AND state = 1 "
      "FOR UPDATE",
      {P(tokenHash), P(family)});
  if (!offered) return offered.error();
  if (PQntuples(offered->get()) == 0) return NotFound("offered token");
  // One statement moves the whole family, and each CASE sees the old states: with A at 0, B at 1
  // and C at 2, keeping B gives A 2, B 0 and C 2. All three get the new expiry, so retired tokens
  // are remembered as long as the current one.
  auto kept = lease->Run(
      "UPDATE sessions SET expires_at = $3::bigint, state = CASE WHEN token_hash = $2::text "
      "THEN 0 WHEN state = 0 THEN 2 ELSE state END WHERE family = $1::text",
      {P(family), P(tokenHash), P(expiresAt)});
  if (!kept) return kept.error();
  return t.Commit();
}

// Removes current, offered and retired tokens together, so no token of the family can be found
// afterwards.
Status PostgresServicesStore::DeleteSessionFamily(const std::string& family) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto done = lease->Run("DELETE FROM sessions WHERE family = $1::text", {P(family)});
  if (!done) return done.error();
  if (Changed(done->get()) == 0) return NotFound("session");
  return Ok{};
}

// Removes this one token; others of its family stay.
Status PostgresServicesStore::DeleteSession(const std::string& tokenHash) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto done = lease->Run("DELETE FROM sessions WHERE token_hash = $1::text", {P(tokenHash)});
  if (!done) return done.error();
  if (Changed(done->get()) == 0) return NotFound("session");
  return Ok{};
}

// Finds the game or creates an empty one. The player's lock covers the lookup, the count and the
// insert, so two opens of one new name yield one row, and the later caller reads it.
Result<SavedGame> PostgresServicesStore::OpenSavedGame(const std::string& playerId,
                                                       const std::string& name, size_t maxGames) {
  auto lease = Take();
  if (!lease) return lease.error();
  Transaction t(*lease);
  if (auto begun = t.Begin(); !begun) return begun.error();
  if (auto locked = lease->Run(kLockPlayerGames, {P(playerId)}); !locked) return locked.error();
  auto found = ReadGame(*lease, playerId, name);
  // Leaves with the game or with a real database error. Nothing has been written, so the rollback
  // on the way out only releases the lock.
  if (found || found.error().kind != ErrorKind::NotFound) return found;
  if (auto room = RoomForOneMore(*lease, kCountGames, playerId, maxGames, "saved games"); !room)
    return room.error();
  // Version 0 marks a game opened but not yet committed; its first commit stores version 1.
  auto made = lease->Run(
      "INSERT INTO saved_games (player_id, name, version, played_seconds, description, data) "
      "VALUES ($1::text, $2::text, 0, 0, '', ''::bytea)",
      {P(playerId), P(name)});
  if (!made) return made.error();
  if (auto committed = t.Commit(); !committed) return committed.error();
  // Not read back from the table: apart from the name, SavedGame's defaults stand for the row just
  // inserted and have to agree with it.
  SavedGame g;
  g.meta.name = name;
  return g;
}

Result<SavedGame> PostgresServicesStore::ReadSavedGame(const std::string& playerId,
                                                       const std::string& name) {
  auto lease = Take();
  if (!lease) return lease.error();
  return ReadGame(*lease, playerId, name);
}

// Stores a new version of a game, or returns the stored one when that wins. The player's lock
// keeps the version read here from changing before the write.
Result<CommitOutcome> PostgresServicesStore::CommitSavedGame(
    const std::string& playerId, const std::string& name, uint64_t baseVersion,
    const std::string& description, double playedSeconds, const Bytes& data, size_t maxGames) {
  auto lease = Take();
  if (!lease) return lease.error();
  Transaction t(*lease);
  if (auto begun = t.Begin(); !begun) return begun.error();
  if (auto locked = lease->Run(kLockPlayerGames, {P(playerId)}); !locked) return locked.error();
  auto stored = ReadGame(*lease, playerId, name);
  if (!stored && stored.error().kind != ErrorKind::NotFound) return stored.error();
  CommitOutcome out;
  // Only a new name is counted against the limit, so a player already at it can go on saving
  // existing games.
  if (!stored) {
    if (auto room = RoomForOneMore(*lease, kCountGames, playerId, maxGames, "saved games"); !room)
      return room.error();
  } else {
    out.conflict = StaleCommitOutcome(stored->meta, baseVersion, playedSeconds);
    // Nothing is written; the caller gets the stored game in place of its own, and the transaction
    // rolls back.
    if (out.conflict == ConflictOutcome::KeptStored) {
      out.stored = *stored;
      return out;
    }
  }
  // Counts on from the stored version, not from baseVersion: with 7 stored and a commit based on 5
  // that is let through, the result is 8. A game deleted in the meantime starts again at 1.
  const uint64_t version = (stored ? stored->meta.version : 0) + 1;
  auto put = lease->Run(
      "INSERT INTO saved_games (player_id, name, version, played_seconds, description, data) "
      "VALUES ($1::text, $2::text, $3::bigint, $4::double precision, $5::text, $6::bytea) "
      "ON CONFLICT (player_id, name) DO UPDATE SET version = EXCLUDED.version, "
      "played_seconds = EXCLUDED.played_seconds, description = EXCLUDED.description, "
      "data = EXCLUDED.data",
      {P(playerId), P(name), P(version), P(playedSeconds), P(description), P(data)});
  if (!put) return put.error();
  if (auto committed = t.Commit(); !committed) return committed.error();
  out.stored.meta = {name, version, playedSeconds, description};
  out.stored.data = data;
  return out;
}

// Takes no player lock, since removing a row cannot push the count past its limit.
Status PostgresServicesStore::DeleteSavedGame(const std::string& playerId,
                                              const std::string& name) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto done = lease->Run("DELETE FROM saved_games WHERE player_id = $1::text AND name = $2::text",
                         {P(playerId), P(name)});
  if (!done) return done.error();
  if (Changed(done->get()) == 0) return NotFound("saved game");
  return Ok{};
}

// Tries an update first and inserts only when the player has no such counter. The lock keeps two
// first additions to one id from both going on to insert.
Status PostgresServicesStore::AddToCounter(const std::string& playerId, const std::string& eventId,
                                           uint64_t steps, size_t maxIds) {
  auto lease = Take();
  if (!lease) return lease.error();
  Transaction t(*lease);
  if (auto begun = t.Begin(); !begun) return begun.error();
  if (auto locked = lease->Run(kLockPlayerCounters, {P(playerId)}); !locked) return locked.error();
  // The sum stops at 9000000000000000000, a little under the bigint maximum. Comparing with the
  // limit less the steps avoids an overflow in the test itself: for 20 steps, a value above
  // 8999999999999999980 becomes the limit.
  auto updated = lease->Run(
      "UPDATE counters SET value = CASE WHEN value > 9000000000000000000 - $1::bigint "
      "THEN 9000000000000000000 ELSE value + $1::bigint END "
      "WHERE player_id = $2::text AND event_id = $3::text",
      {P(steps), P(playerId), P(eventId)});
  if (!updated) return updated.error();
  // No row changed means a new id, the one case in which the limit on ids applies.
  if (Changed(updated->get()) == 0) {
    if (auto room = RoomForOneMore(*lease, kCountCounters, playerId, maxIds, "event ids"); !room)
      return room;
    auto inserted = lease->Run(
        "INSERT INTO counters (player_id, event_id, value) VALUES ($1::text, $2::text, $3::bigint)",
        {P(playerId), P(eventId), P(steps)});
    if (!inserted) return inserted.error();
  }
  return t.Commit();
}

// A player without counters gets an empty map, not NotFound.
Result<std::map<std::string, uint64_t>> PostgresServicesStore::Counters(
    const std::string& playerId) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto rows = lease->Run("SELECT event_id, value FROM counters WHERE player_id = $1::text",
                         {P(playerId)});
  if (!rows) return rows.error();
  std::map<std::string, uint64_t> out;
  const PGresult* r = rows->get();
  for (int i = 0; i < PQntuples(r); ++i) out[Text(r, i, 0)] = static_cast<uint64_t>(Int(r, i, 1));
  return out;
}

// The join supplies the display name and leaves out counters that have no account, as the counters
// table does not require one. Equal values are ordered by player id in byte order, whatever the
// database's collation, and RankOfCounter breaks ties the same way.
Result<std::vector<CounterRow>> PostgresServicesStore::TopOfCounter(const std::string& eventId,
                                                                   size_t count) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto rows = lease->Run(
      "SELECT c.player_id, a.display_name, c.value FROM counters c "
      "JOIN accounts a ON a.player_id = c.player_id "
      "WHERE c.event_id = $1::text AND c.value > 0 "
      "ORDER BY c.value DESC, c.player_id COLLATE \"C\" LIMIT $2::bigint",
      {P(eventId), P(static_cast<uint64_t>(count))});
  if (!rows) return rows.error();
  std::vector<CounterRow> out;
  const PGresult* r = rows->get();
  for (int i = 0; i < PQntuples(r); ++i)
    out.push_back({Text(r, i, 0), Text(r, i, 1), static_cast<uint64_t>(Int(r, i, 2))});
  return out;
}

// The rank is one more than the number of rows ahead. With a at 50 and b and c both at 40, b is
// second and c third, because b's id sorts first. A missing or zero counter gives rank 0, meaning
// unranked.
Result<uint32_t> PostgresServicesStore::RankOfCounter(const std::string& eventId,
                                                      const std::string& playerId) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto rows = lease->Run(
      "SELECT 1 + (SELECT COUNT(*) FROM counters o WHERE o.event_id = c.event_id AND "
      "(o.value > c.value OR (o.value = c.value AND o.player_id COLLATE \"C\" < c.player_id))) "
      "FROM counters c WHERE c.event_id = $1::text AND c.player_id = $2::text AND c.value > 0",
      {P(eventId), P(playerId)});
  if (!rows) return rows.error();
  if (PQntuples(rows->get()) == 0) return 0u;
  return static_cast<uint32_t>(Int(rows->get(), 0, 0));
}

// ---------------------------------------------------------------------------------------------
// The state front ends and relays share

namespace {

// A room's log is kept for a few hours after its last message: far longer than a match.
constexpr int64_t kRoomLogKeepSeconds = 6 * 3600;

// Expects id, display name, name key and front in four neighbouring columns from col on; queries
// that use it must select them in that order.
SharedPlayer PlayerAt(const PGresult* r, int row, int col) {
  return {Text(r, row, col), Text(r, row, col + 1), Text(r, row, col + 2), Text(r, row, col + 3)};
}

// Reads the columns in the order of kInvitationColumns. The inviter's name key is left empty
// because the table does not hold it.
SharedInvitation InvitationAt(const PGresult* r, int row) {
  SharedInvitation inv;
  inv.id = Text(r, row, 0);
  inv.inviter = {Text(r, row, 1), Text(r, row, 2), "", Text(r, row, 3)};
  inv.inviteeId = Text(r, row, 4);
  inv.variant = static_cast<uint32_t>(Int(r, row, 5));
  inv.expiresAtMs = Int(r, row, 6);
  return inv;
}

// Invitation expiry is judged by this host's clock, unlike heartbeats, which use the database's;
// the hosts' clocks therefore need to agree reasonably well. 12 s and 345678901 ns give 12345.
int64_t UnixMillisNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Shared by the SELECT and the RETURNING lists, so InvitationAt can read the rows of either.
constexpr const char* kInvitationColumns =
    "id, inviter_id, inviter_name, inviter_front, invitee_id, variant, expires_at_ms";

}  // namespace

// Registers an address or renews it. The time is the database's, and readers compare it with the
// same clock, so differences between the hosts' clocks do not make a member look dead.
Status PostgresServicesStore::Heartbeat(const std::string& role, const std::string& address) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto put = lease->Run(
      "INSERT INTO members (address, role, heartbeat_at) VALUES ($1::text, $2::text, "
      "clock_timestamp()) ON CONFLICT (address) DO UPDATE SET role = EXCLUDED.role, "
      "heartbeat_at = EXCLUDED.heartbeat_at",
      {P(address), P(role)});
  if (!put) return put.error();
  return Ok{};
}

// An address that is not registered is no error. Queries that join members stop showing this
// address's players at once.
Status PostgresServicesStore::Unregister(const std::string& address) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto gone = lease->Run("DELETE FROM members WHERE address = $1::text", {P(address)});
  if (!gone) return gone.error();
  return Ok{};
}

// Counts a member as live while its last heartbeat is less than ttlMs old, so ttlMs must be longer
// than the interval between heartbeats. None live gives an empty list.
Result<std::vector<std::string>> PostgresServicesStore::Live(const std::string& role, int ttlMs) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto rows = lease->Run(
      "SELECT address FROM members WHERE role = $1::text AND heartbeat_at > clock_timestamp() - "
      "$2::bigint * interval '1 millisecond' ORDER BY address",
      {P(role), P(int64_t{ttlMs})});
  if (!rows) return rows.error();
  std::vector<std::string> out;
  for (int i = 0; i < PQntuples(rows->get()); ++i) out.push_back(Text(rows->get(), i, 0));
  return out;
}

// Returns the opponent, who has been taken off the queue, or nothing once the caller has been
// queued. The lock makes this one step per variant: of two players asking together, the first is
// queued and the second finds it.
Result<std::optional<SharedPlayer>> PostgresServicesStore::MatchOrQueue(uint32_t variant,
                                                                        const SharedPlayer& me,
                                                                        int ttlMs) {
  auto lease = Take();
  if (!lease) return lease.error();
  Transaction t(*lease);
  if (auto begun = t.Begin(); !begun) return begun.error();
  // The lock key is a signed 32-bit integer, so the variant is reduced to fit. Variants 0 and
  // 2147483647 share a key, which only makes them wait for each other; the queries still use the
  // full variant.
  if (auto locked = lease->Run(kLockQueue, {P(int64_t{variant % 0x7fffffff})}); !locked)
    return locked.error();
  // An earlier entry goes first, whatever its variant. Otherwise the player could be matched with
  // itself, or the insert below would collide with the old row.
  if (auto mine = lease->Run("DELETE FROM match_queue WHERE player_id = $1::text", {P(me.playerId)});
      !mine)
    return mine.error();
  // Takes the longest-waiting player whose front end still sends heartbeats. Entries of a silent
  // front are passed over but left in place, as nobody there could be told of the match.
  auto other = lease->Run(
      "DELETE FROM match_queue WHERE player_id = (SELECT q.player_id FROM match_queue q JOIN "
      "members m ON m.address = q.front WHERE q.variant = $1::bigint AND m.heartbeat_at > "
      "clock_timestamp() - $2::bigint * interval '1 millisecond' ORDER BY q.queued_at LIMIT 1) "
      "RETURNING player_id, display_name, name_key, front",
      {P(int64_t{variant}), P(int64_t{ttlMs})});
  if (!other) return other.error();
  std::optional<SharedPlayer> found;
  if (PQntuples(other->get()) > 0) {
    found = PlayerAt(other->get(), 0, 0);
  } else {
    auto queued = lease->Run(
        "INSERT INTO match_queue (player_id, variant, display_name, name_key, front) VALUES "
        "($1::text, $2::bigint, $3::text, $4::text, $5::text)",
        {P(me.playerId), P(int64_t{variant}), P(me.displayName), P(me.nameKey), P(me.front)});
    if (!queued) return queued.error();
  }
  if (auto committed = t.Commit(); !committed) return committed.error();
  return found;
}

// A player who is not queued, perhaps because a match just took it, is no error, and the caller is
// not told which it was.
Status PostgresServicesStore::Unqueue(const std::string& playerId) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto gone = lease->Run("DELETE FROM match_queue WHERE player_id = $1::text", {P(playerId)});
  if (!gone) return gone.error();
  return Ok{};
}

// A player has one row, so signing in at another front end moves it there.
Status PostgresServicesStore::PutOnline(const SharedPlayer& p) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto put = lease->Run(
      "INSERT INTO online (player_id, display_name, name_key, front) VALUES ($1::text, $2::text, "
      "$3::text, $4::text) ON CONFLICT (player_id) DO UPDATE SET display_name = "
      "EXCLUDED.display_name, name_key = EXCLUDED.name_key, front = EXCLUDED.front",
      {P(p.playerId), P(p.displayName), P(p.nameKey), P(p.front)});
  if (!put) return put.error();
  return Ok{};
}

// The front must match as well: if a player has moved from front A to front B, A's late notice of
// the disconnect finds no row and leaves B's entry alone.
Status PostgresServicesStore::DropOnline(const std::string& playerId, const std::string& front) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto gone = lease->Run("DELETE FROM online WHERE player_id = $1::text AND front = $2::text",
                         {P(playerId), P(front)});
  if (!gone) return gone.error();
  return Ok{};
}

// Players of a front end whose heartbeats stopped are hidden at once, even before SweepGone
// removes their rows.
Result<std::vector<SharedPlayer>> PostgresServicesStore::Online(size_t most, int ttlMs) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto rows = lease->Run(
      "SELECT o.player_id, o.display_name, o.name_key, o.front FROM online o JOIN members m ON "
      "m.address = o.front WHERE m.heartbeat_at > clock_timestamp() - $1::bigint * interval '1 "
      "millisecond' ORDER BY o.display_name LIMIT $2::bigint",
      {P(int64_t{ttlMs}), P(static_cast<int64_t>(most))});
  if (!rows) return rows.error();
  std::vector<SharedPlayer> out;
  for (int i = 0; i < PQntuples(rows->get()); ++i) out.push_back(PlayerAt(rows->get(), i, 0));
  return out;
}

// Nobody online by that name is an empty optional, not an error.
Result<std::optional<SharedPlayer>> PostgresServicesStore::OnlineByNameKey(
    const std::string& nameKey, int ttlMs) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto rows = lease->Run(
      "SELECT o.player_id, o.display_name, o.name_key, o.front FROM online o JOIN members m ON "
      "m.address = o.front WHERE o.name_key = $1::text AND m.heartbeat_at > clock_timestamp() - "
      "$2::bigint * interval '1 millisecond' LIMIT 1",
      {P(nameKey), P(int64_t{ttlMs})});
  if (!rows) return rows.error();
  if (PQntuples(rows->get()) == 0) return std::optional<SharedPlayer>();
  return std::optional<SharedPlayer>(PlayerAt(rows->get(), 0, 0));
}

// An inviter has one open invitation. A new one overwrites the row, id included, so the earlier id
// can no longer be accepted.
Status PostgresServicesStore::PutInvitation(const SharedInvitation& inv) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto put = lease->Run(
      "INSERT INTO invitations (id, inviter_id, inviter_name, inviter_front, invitee_id, "
      "variant, expires_at_ms) VALUES ($1::text, $2::text, $3::text, $4::text, $5::text, "
      "$6::bigint, $7::bigint) ON CONFLICT (inviter_id) DO UPDATE SET id = EXCLUDED.id, "
      "inviter_name = EXCLUDED.inviter_name, inviter_front = EXCLUDED.inviter_front, "
      "invitee_id = EXCLUDED.invitee_id, variant = EXCLUDED.variant, expires_at_ms = "
      "EXCLUDED.expires_at_ms",
      {P(inv.id), P(inv.inviter.playerId), P(inv.inviter.displayName), P(inv.inviter.front),
       P(inv.inviteeId), P(int64_t{inv.variant}), P(inv.expiresAtMs)});
  if (!put) return put.error();
  return Ok{};
}

// Checks and removes in one statement, so of two attempts to accept, one gets the invitation and
// the other gets nothing. A wrong id, another player's invitation and an expired one all give the
// same empty answer.
Result<std::optional<SharedInvitation>> PostgresServicesStore::TakeInvitation(
    const std::string& id, const std::string& inviteeId) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto rows = lease->Run(
      (std::string("DELETE FROM invitations WHERE id = $1::text AND invitee_id = $2::text AND "
                   "expires_at_ms > $3::bigint RETURNING ") +
       kInvitationColumns)
          .c_str(),
      {P(id), P(inviteeId), P(UnixMillisNow())});
  if (!rows) return rows.error();
  if (PQntuples(rows->get()) == 0) return std::optional<SharedInvitation>();
  return std::optional<SharedInvitation>(InvitationAt(rows->get(), 0));
}

// Only reads, so the invitations stay until taken, replaced, dropped or expired. Those closest to
// expiry come first.
Result<std::vector<SharedInvitation>> PostgresServicesStore::Inbox(const std::string& inviteeId) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto rows = lease->Run((std::string("SELECT ") + kInvitationColumns +
                          " FROM invitations WHERE invitee_id = $1::text AND expires_at_ms > "
                          "$2::bigint ORDER BY expires_at_ms")
                             .c_str(),
                         {P(inviteeId), P(UnixMillisNow())});
  if (!rows) return rows.error();
  std::vector<SharedInvitation> out;
  for (int i = 0; i < PQntuples(rows->get()); ++i) out.push_back(InvitationAt(rows->get(), i));
  return out;
}

Status PostgresServicesStore::DropInvitationsOf(const std::string& inviterId) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto gone = lease->Run("DELETE FROM invitations WHERE inviter_id = $1::text", {P(inviterId)});
  if (!gone) return gone.error();
  return Ok{};
}

// The counterpart of TakeInvitation's test: that needs an expiry later than now, this one now or
// earlier. Rows are deleted as they are returned, so each front end hears once of an expired
// invitation from its own players.
Result<std::vector<SharedInvitation>> PostgresServicesStore::TakeExpired(const std::string& front) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto rows = lease->Run((std::string("DELETE FROM invitations WHERE inviter_front = $1::text AND "
                                      "expires_at_ms <= $2::bigint RETURNING ") +
                          kInvitationColumns)
                             .c_str(),
                         {P(front), P(UnixMillisNow())});
  if (!rows) return rows.error();
  std::vector<SharedInvitation> out;
  for (int i = 0; i < PQntuples(rows->get()); ++i) out.push_back(InvitationAt(rows->get(), i));
  return out;
}

// The serial id assigned here is what TakeMail sorts by.
Status PostgresServicesStore::PostMail(const std::string& front, const SharedMail& mail) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto put = lease->Run(
      "INSERT INTO mail (front, player_id, packet) VALUES ($1::text, $2::text, $3::bytea)",
      {P(front), P(mail.playerId), P(mail.packet)});
  if (!put) return put.error();
  return Ok{};
}

// DELETE cannot order the rows it returns, so it is wrapped in a query that sorts by id. The rows
// are already gone when this returns, so the caller has to deliver what it gets; a second call
// will not repeat it.
Result<std::vector<SharedMail>> PostgresServicesStore::TakeMail(const std::string& front) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto rows = lease->Run(
      "WITH taken AS (DELETE FROM mail WHERE front = $1::text RETURNING id, player_id, packet) "
      "SELECT player_id, packet FROM taken ORDER BY id",
      {P(front)});
  if (!rows) return rows.error();
  std::vector<SharedMail> out;
  for (int i = 0; i < PQntuples(rows->get()); ++i)
    out.push_back({Text(rows->get(), i, 0), Blob(rows->get(), i, 1)});
  return out;
}

// One statement, so a member and what belonged to it disappear together. The inner deletes run
// although the last one does not refer to them, and all of them take their addresses from the
// members just removed. A minute without a heartbeat is the limit.
Status PostgresServicesStore::SweepGone() {
  auto lease = Take();
  if (!lease) return lease.error();
  auto swept = lease->Exec(
      "WITH gone AS (DELETE FROM members WHERE heartbeat_at < clock_timestamp() - interval "
      "'1 minute' RETURNING address), "
      "m AS (DELETE FROM mail WHERE front IN (SELECT address FROM gone)), "
      "q AS (DELETE FROM match_queue WHERE front IN (SELECT address FROM gone)), "
      "o AS (DELETE FROM online WHERE front IN (SELECT address FROM gone)) "
      "DELETE FROM invitations WHERE inviter_front IN (SELECT address FROM gone)");
  if (!swept) return swept.error();
  return Ok{};
}

// Stores a batch completely or not at all. An entry number already stored for the room is skipped,
// so a batch may be sent again after a failure without duplicates or changes to the first copy.
Status PostgresServicesStore::AppendRoomLog(const std::string& roomId,
                                            const std::vector<RoomLogEntry>& entries) {
  auto lease = Take();
  if (!lease) return lease.error();
  // Read once, so the whole batch carries the same time. An empty batch writes nothing but still
  // does the sweep below.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  Transaction t(*lease);
  if (auto begun = t.Begin(); !begun) return begun.error();
  for (const RoomLogEntry& e : entries) {
    auto put = lease->Run(
        "INSERT INTO room_log (room_id, n, side, ms, seq, data, logged_at) VALUES ($1::text, "
        "$2::bigint, $3::integer, $4::bigint, $5::bigint, $6::bytea, $7::bigint) ON CONFLICT "
        "(room_id, n) DO NOTHING",
        {P(roomId), P(e.n), P(int64_t{e.side}), P(e.ms), P(int64_t{e.seq}), P(e.data), P(now)});
    if (!put) return put.error();
  }
  // Covers all rooms and goes by each entry's own time: at 100000, entries logged before 78400 are
  // removed.
  if (auto swept = lease->Run("DELETE FROM room_log WHERE logged_at < $1::bigint",
                              {P(now - kRoomLogKeepSeconds)});
      !swept)
    return swept.error();
  if (auto committed = t.Commit(); !committed) return committed.error();
  return Ok{};
}

// Gives the entries in order of their number, whatever order they were stored in. An unknown room,
// or one already swept, gives an empty list.
Result<std::vector<RoomLogEntry>> PostgresServicesStore::RoomLog(const std::string& roomId) {
  auto lease = Take();
  if (!lease) return lease.error();
  auto rows = lease->Run(
      "SELECT n, side, ms, seq, data FROM room_log WHERE room_id = $1::text ORDER BY n",
      {P(roomId)});
  if (!rows) return rows.error();
  std::vector<RoomLogEntry> out;
  const PGresult* r = rows->get();
  for (int i = 0; i < PQntuples(r); ++i)
    out.push_back({Int(r, i, 0), static_cast<int>(Int(r, i, 1)), Int(r, i, 2),
                   static_cast<uint32_t>(Int(r, i, 3)), Blob(r, i, 4)});
  return out;
}

}  // namespace twang::services
