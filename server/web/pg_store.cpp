#include "server/web/pg_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <unordered_map>

#include "server/postgres_error.h"
#include "server/web/ladder.h"

namespace twang::web {
namespace {

constexpr int kSchemaVersion = 1;
// Advisory lock keys: one for making the schema, one held by each transaction that appends to
// the log, so the log's order is the order of commits and a tail never skips a row.
constexpr const char* kSchemaLock = "7301001";
constexpr const char* kLogLock = "7301002";
constexpr const char* kChannel = "twang_web_log";
// Log rows read per query while catching up.
constexpr int kCatchUpRows = 20000;
constexpr int kTailPollMs = 100;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS web_meta(key text PRIMARY KEY, value bigint NOT NULL);
CREATE TABLE IF NOT EXISTS web_players(
  id text PRIMARY KEY,
  name text NOT NULL,
  avatar integer NOT NULL
);
CREATE TABLE IF NOT EXISTS web_log(
  seq bigserial PRIMARY KEY,
  kind smallint NOT NULL,
  player text NOT NULL,
  other text NOT NULL DEFAULT '',
  name text NOT NULL DEFAULT '',
  avatar integer NOT NULL,
  other_avatar integer NOT NULL DEFAULT -1
);
CREATE TABLE IF NOT EXISTS web_chat(
  num bigserial PRIMARY KEY,
  room text NOT NULL,
  channel integer NOT NULL,
  writer text NOT NULL,
  text text NOT NULL,
  time bigint NOT NULL
);
CREATE INDEX IF NOT EXISTS web_chat_by_room ON web_chat(room, channel, num);
CREATE TABLE IF NOT EXISTS web_rooms(
  room text PRIMARY KEY,
  winner text NOT NULL,
  loser text NOT NULL,
  time bigint NOT NULL
);
CREATE INDEX IF NOT EXISTS web_rooms_by_winner ON web_rooms(winner, time);
CREATE INDEX IF NOT EXISTS web_rooms_by_loser ON web_rooms(loser, time);
INSERT INTO web_meta(key, value) VALUES('schema', 1) ON CONFLICT (key) DO NOTHING;
)sql";

enum Kind : int { kJoin = 1, kWin = 2 };

// Joins, in order, as arrays: the players table (names for chat) takes the last of each id.
constexpr const char* kJoinSql =
    "WITH j AS (SELECT * FROM unnest($1::text[], $2::text[], $3::int[]) "
    "  WITH ORDINALITY AS t(id, name, avatar, i)), "
    "p AS (INSERT INTO web_players(id, name, avatar) "
    "  SELECT DISTINCT ON (id) id, name, avatar FROM j ORDER BY id, i DESC "
    "  ON CONFLICT (id) DO UPDATE SET name = EXCLUDED.name, avatar = EXCLUDED.avatar) "
    "INSERT INTO web_log(kind, player, name, avatar) SELECT 1, id, name, avatar FROM j ORDER BY i";
// Wins, in order, as arrays. A win is logged only when its room (if any) was not claimed
// before, by an earlier commit or earlier in these arrays; the places of those logged come back.
constexpr const char* kWinSql =
    "WITH w AS (SELECT * FROM unnest($1::text[], $2::text[], $3::int[], $4::int[], $5::text[], "
    "  $6::bigint[]) WITH ORDINALITY AS t(winner, loser, wa, la, room, time, i)), "
    "f AS (SELECT DISTINCT ON (room) room, i FROM w WHERE room <> '' ORDER BY room, i), "
    "claim AS (INSERT INTO web_rooms(room, winner, loser, time) "
    "  SELECT w.room, w.winner, w.loser, w.time FROM w JOIN f USING (room, i) "
    "  ON CONFLICT (room) DO NOTHING RETURNING room), "
    "ok AS (SELECT * FROM w WHERE room = '' OR (room, i) IN "
    "  (SELECT f.room, f.i FROM f JOIN claim ON claim.room = f.room)), "
    "ev AS (INSERT INTO web_log(kind, player, other, avatar, other_avatar) "
    "  SELECT 2, winner, loser, wa, la FROM ok ORDER BY i), "
    "wa AS (UPDATE web_players p SET avatar = x.wa FROM (SELECT DISTINCT ON (winner) winner, wa "
    "  FROM ok ORDER BY winner, i DESC) x WHERE p.id = x.winner AND p.avatar <> x.wa), "
    "la AS (UPDATE web_players p SET avatar = x.la FROM (SELECT DISTINCT ON (loser) loser, la "
    "  FROM ok WHERE la >= 0 ORDER BY loser, i DESC) x WHERE p.id = x.loser AND p.avatar <> x.la) "
    "SELECT i FROM ok";
constexpr const char* kChatSql =
    "INSERT INTO web_chat(room, channel, writer, text, time) "
    "VALUES($1::text, $2::int, $3::text, $4::text, $5::bigint)";
constexpr const char* kRoomSql =
    "INSERT INTO web_rooms(room, winner, loser, time) "
    "VALUES($1::text, $2::text, $3::text, $4::bigint) ON CONFLICT (room) DO NOTHING";
constexpr const char* kTailSql =
    "SELECT seq, kind, player, other, name, avatar, other_avatar FROM web_log "
    "WHERE seq > $1::bigint ORDER BY seq LIMIT $2::int";
constexpr const char* kRecentChatSql =
    "SELECT c.time, COALESCE(p.name, ''), c.text, COALESCE(p.avatar, 0), c.num FROM web_chat c "
    "LEFT JOIN web_players p ON p.id = c.writer WHERE c.room = $1::text AND c.channel = $2::int "
    "ORDER BY c.num DESC LIMIT $3::int";
constexpr const char* kRoomClaimedSql = "SELECT 1 FROM web_rooms WHERE room = $1::text";
constexpr const char* kRecentClaimsSql =
    "SELECT room, winner, loser, time FROM web_rooms WHERE winner = $1::text OR loser = $1::text "
    "ORDER BY time DESC LIMIT $2::int";

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultFree>;

// What a failed exchange means to a caller; a connection that is gone is for now whatever the
// answer says.
ErrorKind KindOf(PGconn* conn, const PGresult* r) {
  if (PQstatus(conn) != CONNECTION_OK) return ErrorKind::Unavailable;
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  return server::PostgresErrorKind(state ? state : "");
}

std::string Trimmed(const char* message) {
  std::string m = message ? message : "";
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  for (char& ch : m)
    if (ch == '\n') ch = ' ';
  return m.empty() ? "no answer" : m;
}

// Runs a statement with text parameters; an Error unless it answered `want`.
Result<PgResult> Run(PGconn* conn, const char* what, const char* sql,
                     const std::vector<std::string>& params, ExecStatusType want,
                     bool prepared = false) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p.c_str());
  const int n = static_cast<int>(values.size());
  PgResult r(prepared ? PQexecPrepared(conn, sql, n, values.data(), nullptr, nullptr, 0)
             : n == 0 ? PQexec(conn, sql)
                      : PQexecParams(conn, sql, n, nullptr, values.data(), nullptr, nullptr, 0));
  if (r && PQresultStatus(r.get()) == want) return r;
  const char* message = r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn);
  return Error{KindOf(conn, r.get()), std::string(what) + ": " + Trimmed(message)};
}

Status RunCommand(PGconn* conn, const char* what, const char* sql,
                  const std::vector<std::string>& params = {}) {
  auto r = Run(conn, what, sql, params, PGRES_COMMAND_OK);
  if (!r) return r.error();
  return Ok{};
}

// A parameter holding an array: every element quoted, so any text stands as it is.
std::string ArrayOf(const std::vector<std::string>& values) {
  std::string out = "{";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char ch : values[i]) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  return out + "}";
}

std::string Text(const PGresult* r, int row, int col) {
  return std::string(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col)));
}
int64_t Int(const PGresult* r, int row, int col) {
  return std::strtoll(PQgetvalue(r, row, col), nullptr, 10);
}

// The log's events replayed into a ladder, for LoadPlayers.
struct Book {
  std::vector<StoredPlayer> players{StoredPlayer{}};  // by number; entry 0 unused
  std::unordered_map<std::string, uint32_t> byId;
  Ladder ladder;

  void Apply(const LogEvent& e) {
    if (auto* j = std::get_if<LogJoin>(&e)) {
      auto [it, fresh] = byId.try_emplace(j->id, static_cast<uint32_t>(players.size()));
      if (fresh) {
        players.push_back(StoredPlayer{it->second, j->id, j->name, j->avatar, 0});
        ladder.Append(it->second);
      } else {
        players[it->second].name = j->name;
        players[it->second].avatar = j->avatar;
      }
      return;
    }
    const auto& w = std::get<LogWin>(e);
    auto wi = byId.find(w.winner);
    if (wi == byId.end()) return;
    auto li = byId.find(w.loser);
    const size_t wr = ladder.Rank(wi->second);
    const size_t lr = li == byId.end() ? ladder.Size() : ladder.Rank(li->second);
    const size_t p = WinPlace(wr, lr);
    if (p < wr) ladder.Move(wi->second, p);
    players[wi->second].avatar = w.winnerAvatar;
    if (li != byId.end() && w.loserAvatar >= 0) players[li->second].avatar = w.loserAvatar;
  }
};

// The log's rows after `from`, a page at a time, as events with the last row's number.
Status ReadLog(PGconn* conn, int64_t from,
               const std::function<void(const std::vector<LogEvent>&, int64_t last)>& page) {
  std::vector<LogEvent> events;
  while (true) {
    auto r = Run(conn, "read the log", kTailSql,
                 {std::to_string(from), std::to_string(kCatchUpRows)}, PGRES_TUPLES_OK);
    if (!r) return r.error();
    const PGresult* rows = r->get();
    const int n = PQntuples(rows);
    events.clear();
    events.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const auto kind = Int(rows, i, 1);
      const auto avatar = static_cast<int32_t>(Int(rows, i, 5));
      if (kind == kJoin)
        events.emplace_back(LogJoin{Text(rows, i, 2), Text(rows, i, 4), avatar});
      else if (kind == kWin)
        events.emplace_back(LogWin{Text(rows, i, 2), Text(rows, i, 3), avatar,
                                   static_cast<int32_t>(Int(rows, i, 6)), {}, 0});
    }
    if (n > 0) {
      from = Int(rows, n - 1, 0);
      page(events, from);
    }
    if (n < kCatchUpRows) return Ok{};
  }
}

}  // namespace

struct PgStore::Conn {
  struct Free {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  std::unique_ptr<PGconn, Free> conn;
  PGconn* get() const { return conn.get(); }
};

std::string CheckPostgresUri(const std::string& uri) {
  char* err = nullptr;
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), &err);
  if (!options) {
    std::string why = err ? Trimmed(err) : "cannot be read";
    PQfreemem(err);
    return why;
  }
  PQconninfoFree(options);
  return {};
}

bool IsPostgresUri(const std::string& db) {
  return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

std::string DescribeDb(const std::string& db) {
  if (!IsPostgresUri(db)) return db;
  std::string out = db;
  // user:password@ in the authority.
  const size_t start = out.find("://") + 3;
  const size_t end = std::min(out.find_first_of("/?", start), out.size());
  const size_t at = out.rfind('@', end);
  if (at != std::string::npos && at >= start) {
    const size_t colon = out.find(':', start);
    if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
  }
  // password=... among the parameters.
  for (size_t p = out.find("password="); p != std::string::npos;
       p = out.find("password=", p + 1)) {
    if (p > 0 && out[p - 1] != '?' && out[p - 1] != '&') continue;
    const size_t v = p + 9, e = std::min(out.find('&', v), out.size());
    out.replace(v, e - v, "***");
  }
  return out;
}

Result<std::unique_ptr<WebStorage>> OpenStorage(const std::string& db,
                                                std::function<void(std::string_view)> log) {
  if (IsPostgresUri(db)) {
    auto pg = PgStore::Open(db, std::move(log));
    if (!pg) return pg.error();
    return std::unique_ptr<WebStorage>(std::move(*pg));
  }
  auto file = WebStore::Open(db);
  if (!file) return file.error();
  return std::unique_ptr<WebStorage>(std::move(*file));
}

PgStore::PgStore(std::string uri, std::function<void(std::string_view)> log)
    : uri_(std::move(uri)), log_(std::move(log)) {
  lastError_ = Error{ErrorKind::Unavailable, "connecting to the database"};
}

Result<std::unique_ptr<PgStore>> PgStore::Open(const std::string& uri,
                                               std::function<void(std::string_view)> log) {
  if (std::string why = CheckPostgresUri(uri); !why.empty())
    return Error{ErrorKind::BadInput, "--db: " + why};
  std::unique_ptr<PgStore> s(new PgStore(uri, std::move(log)));
  s->writer_ = std::thread([p = s.get()] { p->WriterLoop(); });
  s->tailer_ = std::thread([p = s.get()] { p->TailLoop(); });
  return s;
}

PgStore::~PgStore() {
  Close();
}

void PgStore::Log(const std::string& line) const {
  if (log_)
    log_(line);
  else
    std::fprintf(stderr, "twang-web: %s\n", line.c_str());
}

Result<std::unique_ptr<PgStore::Conn>> PgStore::Connect(bool schema) {
  // Ours first: what the URI says wins over them. Keepalives and the user timeout end a
  // connection to a primary that vanished (a failover) in seconds instead of minutes.
  const char* keys[] = {"connect_timeout", "application_name", "keepalives_idle",
                        "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                        "dbname", nullptr};
  const char* values[] = {"5", "twang-web", "5", "2", "3", "10000", uri_.c_str(), nullptr};
  auto c = std::make_unique<Conn>();
  c->conn.reset(PQconnectdbParams(keys, values, 1));
  if (!c->conn) return Error{ErrorKind::Unavailable, "out of memory"};
  // The server's notices (and its last words before it cuts a session) are not for stderr.
  PQsetNoticeProcessor(c->get(), [](void*, const char*) {}, nullptr);
  if (PQstatus(c->get()) != CONNECTION_OK)
    return Error{ErrorKind::Unavailable, Trimmed(PQerrorMessage(c->get()))};
  // Every commit waits for its sync to disk (and for a synchronous standby where there is one),
  // whatever the server's default.
  if (auto set = RunCommand(c->get(), "session settings",
                            "SET synchronous_commit TO on; SET client_min_messages TO warning");
      !set)
    return set.error();
  if (schema) {
    auto made = RunCommand(c->get(), "schema",
                           (std::string("BEGIN; SELECT pg_advisory_xact_lock(") + kSchemaLock +
                            ");" + kSchema)
                               .c_str());
    if (!made) {
      PQexec(c->get(), "ROLLBACK");
      return made.error();
    }
    auto version = Run(c->get(), "schema version",
                       "SELECT value FROM web_meta WHERE key = 'schema'", {}, PGRES_TUPLES_OK);
    if (!version || PQntuples(version->get()) != 1) {
      PQexec(c->get(), "ROLLBACK");
      return version ? Error{ErrorKind::Internal, "no schema version"} : version.error();
    }
    const int64_t v = Int(version->get(), 0, 0);
    if (v > kSchemaVersion) {
      PQexec(c->get(), "ROLLBACK");
      return Error{ErrorKind::Internal, "the database's schema version " + std::to_string(v) +
                                            " is newer than this server's " +
                                            std::to_string(kSchemaVersion)};
    }
    if (auto done = RunCommand(c->get(), "schema", "COMMIT"); !done) return done.error();
    for (auto [name, sql] : {std::pair{"join", kJoinSql}, {"win", kWinSql}, {"chat", kChatSql},
                             {"room", kRoomSql}}) {
      PgResult r(PQprepare(c->get(), name, sql, 0, nullptr));
      if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK)
        return Error{KindOf(c->get(), r.get()),
                     std::string("prepare ") + name + ": " +
                         Trimmed(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(c->get()))};
    }
  }
  return c;
}

// Whether the connection still stands: a server that ended it has left its last words and the
// end on the socket, which reading them now brings to light before a write is tried on it.
static bool Alive(PGconn* conn) {
  pollfd pfd{PQsocket(conn), POLLIN, 0};
  if (::poll(&pfd, 1, 0) > 0 && !PQconsumeInput(conn)) return false;
  return PQstatus(conn) == CONNECTION_OK;
}

bool PgStore::Pause(int ms) {
  std::unique_lock lock(pauseMutex_);
  pauseCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
  return !stop_.load();
}

void PgStore::NoteError(std::unique_ptr<Conn>& c, const Error& error) {
  dbErrors_.fetch_add(1, std::memory_order_relaxed);
  // A standby refuses writes: the primary is elsewhere now, and a new connection finds it.
  if (c && (PQstatus(c->get()) != CONNECTION_OK || error.kind == ErrorKind::Unavailable))
    c.reset();
}

void PgStore::WriterLoop() {
  std::unique_ptr<Conn> conn;
  int backoffMs = 100;
  bool everConnected = false;
  std::vector<Submission> batch;
  std::vector<uint64_t> conflicts;
  while (true) {
    if (!conn) {
      if (connected_.exchange(false)) Log("lost the database; writes answer 503 until it is back");
      auto made = Connect(true);
      if (made) {
        conn = std::move(*made);
        backoffMs = 100;
        {
          std::lock_guard lock(mutex_);
          lastError_ = Error{};
        }
        connected_.store(true);
        if (everConnected) reconnects_.fetch_add(1, std::memory_order_relaxed);
        Log(std::string(everConnected ? "reconnected to " : "connected to ") + DescribeDb(uri_));
        everConnected = true;
        std::lock_guard wake(pauseMutex_);
        pauseCv_.notify_all();
      } else {
        bool changed;
        {
          std::lock_guard lock(mutex_);
          changed = lastError_.message != "database unreachable: " + made.error().message;
          lastError_ = Error{ErrorKind::Unavailable,
                             "database unreachable: " + made.error().message};
        }
        if (changed)
          Log("cannot reach the database " + DescribeDb(uri_) + " (" + made.error().message +
              "); trying again");
      }
    }
    {
      std::unique_lock lock(mutex_);
      if (conn) {
        // Idle, the connection is looked at now and then, so that a database gone away shows
        // in the health check before the next write finds it.
        while (pending_.empty() && !closing_) {
          if (queued_.wait_for(lock, std::chrono::milliseconds(kTailPollMs),
                               [&] { return !pending_.empty() || closing_; }))
            break;
          if (!Alive(conn->get())) break;
        }
        if (!Alive(conn->get())) {
          dbErrors_.fetch_add(1, std::memory_order_relaxed);
          conn.reset();
          continue;
        }
      } else {
        queued_.wait_for(lock, std::chrono::milliseconds(backoffMs),
                         [&] { return closing_; });
        backoffMs = std::min(backoffMs * 2, 2000);
      }
      if (pending_.empty() && closing_) break;
      if (!conn && !closing_ && pending_.empty()) continue;
      batch.swap(pending_);
    }
    Error error;
    conflicts.clear();
    if (!conn) {
      std::lock_guard lock(mutex_);
      error = lastError_;
    } else {
      const auto started = std::chrono::steady_clock::now();
      Status committed = Commit(*conn, batch, conflicts);
      // The commit's own events are in memory before any of its writers is answered.
      if (committed) committed = CatchUp(*conn);
      if (!committed) {
        error = committed.error();
        NoteError(conn, error);
        std::lock_guard lock(mutex_);
        if (!conn) lastError_ = Error{ErrorKind::Unavailable, error.message};
      } else {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        commits_.fetch_add(1, std::memory_order_relaxed);
        size_t ops = 0;
        for (const auto& s : batch) ops += s.ops.size();
        committedOps_.fetch_add(ops, std::memory_order_relaxed);
        batchSizes_.Add(batch.size());
        commitSeconds_.store(commitSeconds_.load() + took.count(), std::memory_order_relaxed);
      }
    }
    if (!batch.empty()) {
      std::lock_guard lock(doneMutex_);
      for (uint64_t t : conflicts)
        refusals_[t] = Error{ErrorKind::Conflict, "the room already gave a win"};
      if (error)
        for (const auto& s : batch) refusals_[s.ticket] = error;
      doneUpTo_ = batch.back().ticket;
    }
    doneCv_.notify_all();
    batch.clear();
  }
  connected_.store(false);
}

Status PgStore::Commit(Conn& c, std::vector<Submission>& batch, std::vector<uint64_t>& conflicts) {
  PGconn* db = c.get();
  // A batch's events go to the database as arrays, joins then wins, a statement each: the
  // round trips of a commit, made while it holds the log's lock, do not grow with the batch.
  std::vector<std::string> joinId, joinName, joinAvatar;
  std::vector<std::string> winner, loser, winnerAvatar, loserAvatar, room, time;
  std::vector<uint64_t> winTicket;
  for (const auto& s : batch) {
    for (const WriteOp& op : s.ops) {
      if (auto* j = std::get_if<LogJoin>(&op)) {
        joinId.push_back(j->id);
        joinName.push_back(j->name);
        joinAvatar.push_back(std::to_string(j->avatar));
      } else if (auto* w = std::get_if<LogWin>(&op)) {
        winner.push_back(w->winner);
        loser.push_back(w->loser);
        winnerAvatar.push_back(std::to_string(w->winnerAvatar));
        loserAvatar.push_back(std::to_string(w->loserAvatar));
        room.push_back(w->room);
        time.push_back(std::to_string(w->time));
        winTicket.push_back(s.ticket);
      } else if (!std::holds_alternative<InsertChat>(op) && !std::holds_alternative<ClaimRoom>(op)) {
        return Error{ErrorKind::Internal, "a ladder link given to the shared storage"};
      }
    }
  }
  const bool logged = !joinId.empty() || !winner.empty();
  const std::string begin = logged ? std::string("BEGIN; SELECT pg_advisory_xact_lock(") +
                                         kLogLock + "); NOTIFY " + kChannel
                                   : std::string("BEGIN");
  if (auto begun = RunCommand(db, "begin", begin.c_str()); !begun) {
    PQexec(db, "ROLLBACK");
    return begun;
  }
  auto fail = [db](Error e) -> Status {
    PQexec(db, "ROLLBACK");
    return e;
  };
  if (!joinId.empty()) {
    auto r = Run(db, "join", "join", {ArrayOf(joinId), ArrayOf(joinName), ArrayOf(joinAvatar)},
                 PGRES_COMMAND_OK, true);
    if (!r) return fail(r.error());
  }
  if (!winner.empty()) {
    auto r = Run(db, "win", "win",
                 {ArrayOf(winner), ArrayOf(loser), ArrayOf(winnerAvatar), ArrayOf(loserAvatar),
                  ArrayOf(room), ArrayOf(time)},
                 PGRES_TUPLES_OK, true);
    if (!r) return fail(r.error());
    // The wins logged, by their place in the arrays (from 1); the others' rooms were taken.
    std::vector<bool> taken(winner.size(), false);
    for (int i = 0; i < PQntuples(r->get()); ++i) {
      const int64_t at = Int(r->get(), i, 0) - 1;
      if (at >= 0 && static_cast<size_t>(at) < taken.size()) taken[static_cast<size_t>(at)] = true;
    }
    for (size_t i = 0; i < taken.size(); ++i)
      if (!taken[i]) conflicts.push_back(winTicket[i]);
  }
  for (const auto& s : batch) {
    for (const WriteOp& op : s.ops) {
      if (auto* ch = std::get_if<InsertChat>(&op)) {
        auto r = Run(db, "chat", "chat",
                     {ch->room, std::to_string(ch->channel), ch->writer, ch->text,
                      std::to_string(ch->time)},
                     PGRES_COMMAND_OK, true);
        if (!r) return fail(r.error());
      } else if (auto* cr = std::get_if<ClaimRoom>(&op)) {
        auto r = Run(db, "room", "room", {cr->room, cr->winner, cr->loser, std::to_string(cr->time)},
                     PGRES_COMMAND_OK, true);
        if (!r) return fail(r.error());
      }
    }
  }
  return RunCommand(db, "commit", "COMMIT");
}

Status PgStore::CatchUp(Conn& c) {
  std::lock_guard lock(applyMutex_);
  if (!sink_) return Ok{};
  auto read = ReadLog(c.get(), appliedSeq_, [this](const std::vector<LogEvent>& events,
                                                    int64_t last) {
    sink_(events);
    appliedSeq_ = last;
    seqSeen_.store(last, std::memory_order_relaxed);
  });
  if (!read) return read;
  loaded_.store(true);
  return Ok{};
}

void PgStore::TailLoop() {
  std::unique_ptr<Conn> conn;
  int backoffMs = 100;
  while (!stop_.load()) {
    if (!conn) {
      auto made = Connect(false);
      if (made) {
        if (RunCommand((*made)->get(), "listen", (std::string("LISTEN ") + kChannel).c_str())) {
          conn = std::move(*made);
          backoffMs = 100;
        }
      }
      if (!conn) {
        Pause(backoffMs);
        backoffMs = std::min(backoffMs * 2, 2000);
        continue;
      }
    }
    if (auto caught = CatchUp(*conn); !caught) {
      NoteError(conn, caught.error());
      if (conn) {
        Pause(kTailPollMs);
      }
      continue;
    }
    pollfd pfd{PQsocket(conn->get()), POLLIN, 0};
    ::poll(&pfd, 1, kTailPollMs);
    if (!PQconsumeInput(conn->get())) {
      NoteError(conn, Error{ErrorKind::Unavailable, "lost"});
      continue;
    }
    while (PGnotify* n = PQnotifies(conn->get())) PQfreemem(n);
  }
}

void PgStore::SetEventSink(std::function<void(const std::vector<LogEvent>&)> sink) {
  std::lock_guard lock(applyMutex_);
  sink_ = std::move(sink);
}

uint64_t PgStore::Submit(std::vector<WriteOp> ops) {
  std::lock_guard lock(mutex_);
  if (closing_) return 0;
  const uint64_t ticket = nextTicket_++;
  pending_.push_back(Submission{ticket, std::move(ops)});
  queued_.notify_one();
  return ticket;
}

Status PgStore::WaitDurable(uint64_t ticket) {
  if (ticket == 0) return Error{ErrorKind::Unavailable, "the store is closed"};
  std::unique_lock lock(doneMutex_);
  doneCv_.wait(lock, [&] { return doneUpTo_ >= ticket; });
  auto it = refusals_.find(ticket);
  if (it == refusals_.end()) return Ok{};
  Error e = std::move(it->second);
  refusals_.erase(it);
  return e;
}

bool PgStore::Failed() const {
  return !connected_.load();
}

Error PgStore::LastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

bool PgStore::WaitConnected(double seconds) {
  std::unique_lock lock(pauseMutex_);
  return pauseCv_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [this] { return connected_.load() || stop_.load(); }) &&
         connected_.load();
}

PgStore::Conn* PgStore::ReadConn(Error& error) {
  if (!readConn_) {
    auto made = Connect(false);
    if (!made) {
      error = Error{ErrorKind::Unavailable, "database unreachable: " + made.error().message};
      return nullptr;
    }
    readConn_ = std::move(*made);
  }
  return readConn_.get();
}

Result<std::vector<ChatRow>> PgStore::RecentChat(const std::string& room, int32_t channel,
                                                 size_t limit) {
  std::lock_guard lock(readMutex_);
  Error error;
  Conn* c = ReadConn(error);
  if (!c) return error;
  auto r = Run(c->get(), "read chat", kRecentChatSql,
               {room, std::to_string(channel), std::to_string(limit)}, PGRES_TUPLES_OK);
  if (!r) {
    NoteError(readConn_, r.error());
    return r.error();
  }
  std::vector<ChatRow> rows;
  for (int i = 0; i < PQntuples(r->get()); ++i)
    rows.push_back(ChatRow{Int(r->get(), i, 0), Text(r->get(), i, 1), Text(r->get(), i, 2),
                           static_cast<int32_t>(Int(r->get(), i, 3)), Int(r->get(), i, 4)});
  return rows;
}

Result<bool> PgStore::RoomClaimed(const std::string& room) {
  std::lock_guard lock(readMutex_);
  Error error;
  Conn* c = ReadConn(error);
  if (!c) return error;
  auto r = Run(c->get(), "read rooms", kRoomClaimedSql, {room}, PGRES_TUPLES_OK);
  if (!r) {
    NoteError(readConn_, r.error());
    return r.error();
  }
  return PQntuples(r->get()) > 0;
}

Result<std::vector<ClaimRoom>> PgStore::RecentClaims(const std::string& player, size_t limit) {
  std::lock_guard lock(readMutex_);
  Error error;
  Conn* c = ReadConn(error);
  if (!c) return error;
  auto r = Run(c->get(), "read rooms", kRecentClaimsSql, {player, std::to_string(limit)},
               PGRES_TUPLES_OK);
  if (!r) {
    NoteError(readConn_, r.error());
    return r.error();
  }
  std::vector<ClaimRoom> rows;
  for (int i = 0; i < PQntuples(r->get()); ++i)
    rows.push_back(ClaimRoom{Text(r->get(), i, 0), Text(r->get(), i, 1), Text(r->get(), i, 2),
                             Int(r->get(), i, 3)});
  return rows;
}

Result<int64_t> PgStore::CountRows(const std::string& table) {
  static const char* const kTables[] = {"web_players", "web_log", "web_chat", "web_rooms"};
  // Only our own table names reach the statement.
  auto known = std::find(std::begin(kTables), std::end(kTables), table);
  if (known == std::end(kTables)) return Error{ErrorKind::BadInput, "no table " + table};
  std::lock_guard lock(readMutex_);
  Error error;
  Conn* c = ReadConn(error);
  if (!c) return error;
  auto r = Run(c->get(), "count", (std::string("SELECT count(*) FROM ") + *known).c_str(), {},
               PGRES_TUPLES_OK);
  if (!r) {
    NoteError(readConn_, r.error());
    return r.error();
  }
  return Int(r->get(), 0, 0);
}

Result<StoredLadder> PgStore::LoadPlayers() {
  std::lock_guard lock(readMutex_);
  Error error;
  Conn* c = ReadConn(error);
  if (!c) return error;
  Book book;
  auto read = ReadLog(c->get(), 0, [&book](const std::vector<LogEvent>& events, int64_t) {
    for (const LogEvent& e : events) book.Apply(e);
  });
  if (!read) {
    NoteError(readConn_, read.error());
    return read.error();
  }
  StoredLadder out;
  const std::vector<uint32_t> order = book.ladder.Order();
  for (size_t i = 0; i < order.size(); ++i)
    book.players[order[i]].next = i + 1 < order.size() ? order[i + 1] : 0;
  out.head = order.empty() ? 0 : order.front();
  out.players.assign(book.players.begin() + 1, book.players.end());
  return out;
}

Result<size_t> PgStore::SeedPlayers(size_t count) {
  auto made = Connect(true);
  if (!made) return made.error();
  PGconn* db = (*made)->get();
  const std::string sql =
      std::string("BEGIN; SELECT pg_advisory_xact_lock(") + kLogLock + "); NOTIFY " + kChannel + ";";
  if (auto begun = RunCommand(db, "seed", sql.c_str()); !begun) return begun.error();
  // Numbered on from the players there are; the log gets them in number order.
  auto seeded = Run(db, "seed",
                    "WITH n AS (SELECT count(*) AS c FROM web_players), "
                    "ins AS (INSERT INTO web_players(id, name, avatar) "
                    "  SELECT 'p' || g, 'Player ' || g, g % 10 + 1 "
                    "  FROM n, generate_series(n.c + 1, n.c + $1::bigint) g) "
                    "INSERT INTO web_log(kind, player, name, avatar) "
                    "SELECT 1, 'p' || g, 'Player ' || g, g % 10 + 1 "
                    "FROM n, generate_series(n.c + 1, n.c + $1::bigint) g ORDER BY g",
                    {std::to_string(count)}, PGRES_COMMAND_OK);
  if (!seeded) {
    PQexec(db, "ROLLBACK");
    return seeded.error();
  }
  if (auto done = RunCommand(db, "seed", "COMMIT"); !done) return done.error();
  return count;
}

Status PgStore::CopyChat(const std::vector<InsertChat>& rows) {
  std::vector<WriteOp> ops;
  for (const auto& r : rows) ops.emplace_back(r);
  return WaitDurable(Submit(std::move(ops)));
}

Status PgStore::CopyRooms(const std::vector<ClaimRoom>& rows) {
  std::vector<WriteOp> ops;
  for (const auto& r : rows) ops.emplace_back(r);
  return WaitDurable(Submit(std::move(ops)));
}

void PgStore::Close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  queued_.notify_all();
  if (writer_.joinable()) writer_.join();
  stop_.store(true);
  pauseCv_.notify_all();
  if (tailer_.joinable()) tailer_.join();
  std::lock_guard lock(readMutex_);
  readConn_.reset();
}

std::string PgStore::CommitSummary() const {
  const uint64_t commits = commits_.load();
  if (commits == 0) return {};
  char line[200];
  std::snprintf(line, sizeof line,
                "committed %llu transactions to PostgreSQL: %.1f changes and %.3f ms each on "
                "average; %llu database errors, %llu reconnects",
                static_cast<unsigned long long>(commits),
                static_cast<double>(committedOps_.load()) / static_cast<double>(commits),
                commitSeconds_.load() * 1000 / static_cast<double>(commits),
                static_cast<unsigned long long>(dbErrors_.load()),
                static_cast<unsigned long long>(reconnects_.load()));
  return line;
}

std::string PgStore::MetricLines() const {
  std::string out;
  auto line = [&out](const std::string& name, const std::string& value) {
    out += name + " " + value + "\n";
  };
  out += batchSizes_.Text();
  out += "# HELP twang_web_db_errors_total Failed database exchanges.\n";
  out += "# TYPE twang_web_db_errors_total counter\n";
  line("twang_web_db_errors_total", std::to_string(dbErrors_.load()));
  out += "# HELP twang_web_db_reconnects_total Connections made again after one was lost.\n";
  out += "# TYPE twang_web_db_reconnects_total counter\n";
  line("twang_web_db_reconnects_total", std::to_string(reconnects_.load()));
  out += "# HELP twang_web_log_seq The last ladder log row applied here.\n";
  out += "# TYPE twang_web_log_seq gauge\n";
  line("twang_web_log_seq", std::to_string(seqSeen_.load()));
  out += "# HELP twang_web_db_up Whether the writer has a database connection.\n";
  out += "# TYPE twang_web_db_up gauge\n";
  line("twang_web_db_up", connected_.load() ? "1" : "0");
  return out;
}

}  // namespace twang::web
