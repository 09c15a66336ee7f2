#include "server/web/pg_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <unordered_map>

#include "server/postgres_error.h"
#include "server/web/ladder.h"

namespace twang::web {
namespace {

constexpr int kSchemaVersion = 2;
// Advisory lock keys: one for making the schema, one held by the server that writes snapshots.
constexpr const char* kSchemaLock = "7301001";
constexpr const char* kSnapshotLock = "7301003";
constexpr const char* kChannel = "twang_web_log";
// Log rows read per query while catching up, and players per sink call from a snapshot.
constexpr int kCatchUpRows = 20000;
constexpr size_t kSnapshotPage = 50000;
// A snapshot is stored in parts of about this many bytes, each written in a short transaction.
constexpr size_t kSnapshotPartBytes = 1 << 20;
// Log rows deleted per transaction when pruning behind a snapshot.
constexpr int kPruneRows = 10000;
constexpr int kTailPollMs = 100;
constexpr int kTailGatherMs = 10;
// How often the elected server looks whether the log has grown enough for a snapshot.
constexpr int kCompactCheckMs = 1000;
// How long a writer waits for the transactions begun before its own to end (normally a commit's
// time); past it the write is answered from what this server has applied.
constexpr double kHorizonWaitSeconds = 10;
// Chat read from the database is served again for this long.
constexpr auto kChatFresh = std::chrono::milliseconds(500);
constexpr size_t kChatCacheRooms = 10000;

// The log is ordered by the id of the transaction that wrote a row, then by the row's number.
// Nothing is held across a commit's sync: a reader takes the rows of transactions older than the
// oldest still running (pg_snapshot_xmin), which are all final, so a row never appears behind
// what was read, and every server reads one order. A transaction that began later has a larger
// id, so a win never comes before the join it needed.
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
ALTER TABLE web_log ADD COLUMN IF NOT EXISTS tx xid8 NOT NULL DEFAULT '0';
ALTER TABLE web_log ALTER COLUMN tx SET DEFAULT pg_current_xact_id();
CREATE INDEX IF NOT EXISTS web_log_order ON web_log(tx, seq);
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
CREATE TABLE IF NOT EXISTS web_snapshots(
  id bigserial PRIMARY KEY,
  tx bigint NOT NULL,
  seq bigint NOT NULL,
  players bigint NOT NULL,
  parts integer NOT NULL DEFAULT 0,
  complete boolean NOT NULL DEFAULT false,
  time bigint NOT NULL
);
CREATE TABLE IF NOT EXISTS web_snapshot_parts(
  snapshot bigint NOT NULL,
  part integer NOT NULL,
  data bytea NOT NULL,
  PRIMARY KEY(snapshot, part)
);
INSERT INTO web_meta(key, value) VALUES('schema', 2), ('pruned_tx', 0), ('pruned_seq', 0)
  ON CONFLICT (key) DO NOTHING;
UPDATE web_meta SET value = 2 WHERE key = 'schema' AND value < 2;
)sql";

// Run at every start, after the schema: a check that takes no lock unless it renumbers.
constexpr const char* kRenumber = R"sql(
-- A log restored into another cluster (pg_dump and pg_restore) carries transaction ids that
-- this cluster has not reached: its new rows would sort before them. The log is numbered again
-- in its order, every row on transaction 0, and the snapshots' places with it.
DO $renumber$ BEGIN
  IF (SELECT max(tx) FROM web_log) >= pg_snapshot_xmax(pg_current_snapshot()) THEN
    CREATE TEMP TABLE twang_renumber ON COMMIT DROP AS
      SELECT seq AS old, tx AS otx, row_number() OVER (ORDER BY tx, seq) AS n FROM web_log;
    UPDATE web_snapshots s SET seq = COALESCE((SELECT max(n) FROM twang_renumber r
      WHERE (r.otx, r.old) <= (s.tx::text::xid8, s.seq)), 0), tx = 0;
    UPDATE web_meta SET value = 0 WHERE key IN ('pruned_tx', 'pruned_seq');
    UPDATE web_log SET seq = -seq;
    UPDATE web_log l SET seq = r.n, tx = '0' FROM twang_renumber r WHERE l.seq = -r.old;
    PERFORM setval(pg_get_serial_sequence('web_log', 'seq'),
                   (SELECT COALESCE(max(seq), 0) + 1 FROM web_log), false);
  END IF;
END $renumber$;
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
// The log after a place (a transaction id and a row number), up to the horizon: rows of
// transactions older than any still running. The first row always comes, with the horizon and
// the place up to which the log may have been pruned, all from the statement's one snapshot.
constexpr const char* kTailSql =
    "WITH h AS (SELECT pg_snapshot_xmin(pg_current_snapshot()) AS x, "
    "  (SELECT value FROM web_meta WHERE key = 'pruned_tx') AS ptx, "
    "  (SELECT value FROM web_meta WHERE key = 'pruned_seq') AS pseq) "
    "SELECT h.x::text::bigint, h.ptx, h.pseq, l.tx::text::bigint, l.seq, l.kind, l.player, "
    "  l.other, l.name, l.avatar, l.other_avatar FROM h LEFT JOIN LATERAL "
    "  (SELECT * FROM web_log WHERE (tx, seq) > ($1::text::xid8, $2::bigint) AND tx < h.x "
    "   ORDER BY tx, seq LIMIT $3::int) l ON true ORDER BY l.tx, l.seq";
constexpr const char* kNewestSnapshotSql =
    "SELECT id, tx, seq, parts FROM web_snapshots WHERE complete ORDER BY id DESC LIMIT 1";
constexpr const char* kSnapshotPartSql =
    "SELECT data FROM web_snapshot_parts WHERE snapshot = $1::bigint AND part = $2::int";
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

// The log's events replayed into a ladder, for checks, copies and snapshots.
struct Book {
  std::vector<StoredPlayer> players{StoredPlayer{}};  // by number; entry 0 unused
  std::unordered_map<std::string, uint32_t> byId;
  Ladder ladder;

  void Apply(const LogEvent& e) {
    if (std::holds_alternative<LogReset>(e)) {
      *this = Book{};
      return;
    }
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

// A snapshot is the ladder from the top, each player as its id, name (16-bit lengths first)
// and avatar (32 bits), little-endian, cut into parts on a player's boundary. Joins in that
// order rebuild the same ladder.
void PutU16(std::string& out, size_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}

std::vector<std::string> EncodeSnapshot(const Book& book) {
  std::vector<std::string> parts(1);
  for (uint32_t n : book.ladder.Order()) {
    const StoredPlayer& p = book.players[n];
    std::string& out = parts.back();
    PutU16(out, std::min<size_t>(p.id.size(), 0xffff));
    out.append(p.id, 0, 0xffff);
    PutU16(out, std::min<size_t>(p.name.size(), 0xffff));
    out.append(p.name, 0, 0xffff);
    const auto a = static_cast<uint32_t>(p.avatar);
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((a >> shift) & 0xff);
    if (out.size() >= kSnapshotPartBytes) parts.emplace_back();
  }
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  return parts;
}

// The joins of one part; false when it is damaged.
bool DecodeSnapshotPart(const char* data, size_t size, std::vector<LogEvent>& out) {
  size_t at = 0;
  auto u16 = [&](size_t& v) {
    if (size - at < 2) return false;
    v = static_cast<uint8_t>(data[at]) | static_cast<size_t>(static_cast<uint8_t>(data[at + 1]))
                                             << 8;
    at += 2;
    return true;
  };
  while (at < size) {
    size_t idLen = 0, nameLen = 0;
    if (!u16(idLen) || size - at < idLen) return false;
    std::string id(data + at, idLen);
    at += idLen;
    if (!u16(nameLen) || size - at < nameLen) return false;
    std::string name(data + at, nameLen);
    at += nameLen;
    if (size - at < 4) return false;
    uint32_t a = 0;
    for (int i = 0; i < 4; ++i)
      a |= static_cast<uint32_t>(static_cast<uint8_t>(data[at + i])) << (8 * i);
    at += 4;
    out.emplace_back(LogJoin{std::move(id), std::move(name), static_cast<int32_t>(a)});
  }
  return true;
}

}  // namespace

// A place in the log: the transaction that wrote a row, then the row.
struct PgStore::Cursor {
  int64_t tx = 0;
  int64_t seq = 0;
  auto operator<=>(const Cursor&) const = default;
};

// Reads what follows `at` into `sink` and moves `at` past it: the newest snapshot first when
// `at` is the start or the log was pruned beyond it (after a reset), then the log up to the
// horizon, which comes back.
Result<int64_t> PgStore::Follow(PGconn* db, Cursor& at,
                                const std::function<void(const std::vector<LogEvent>&)>& sink) {
  std::vector<LogEvent> events;
  bool fromSnapshot = at == Cursor{};
  for (int attempts = 0; attempts < 4; ++attempts) {
    if (fromSnapshot) {
      fromSnapshot = false;
      auto newest = Run(db, "read the snapshot", kNewestSnapshotSql, {}, PGRES_TUPLES_OK);
      if (!newest) return newest.error();
      if (PQntuples(newest->get()) == 1) {
        const std::string id = Text(newest->get(), 0, 0);
        const Cursor snap{Int(newest->get(), 0, 1), Int(newest->get(), 0, 2)};
        const int64_t parts = Int(newest->get(), 0, 3);
        sink({LogReset{}});
        at = Cursor{};
        events.clear();
        for (int64_t part = 0; part < parts; ++part) {
          const std::string number = std::to_string(part);
          const char* values[] = {id.c_str(), number.c_str()};
          PgResult r(PQexecParams(db, kSnapshotPartSql, 2, nullptr, values, nullptr, nullptr, 1));
          if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            return Error{KindOf(db, r.get()),
                         "read the snapshot: " +
                             Trimmed(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(db))};
          if (PQntuples(r.get()) != 1 ||
              !DecodeSnapshotPart(PQgetvalue(r.get(), 0, 0),
                                  static_cast<size_t>(PQgetlength(r.get(), 0, 0)), events))
            return Error{ErrorKind::Internal, "snapshot " + id + " is damaged at part " + number};
          if (events.size() >= kSnapshotPage) {
            sink(events);
            events.clear();
          }
        }
        if (!events.empty()) sink(events);
        at = snap;
      }
    }
    while (true) {
      auto r = Run(db, "read the log", kTailSql,
                   {std::to_string(at.tx), std::to_string(at.seq), std::to_string(kCatchUpRows)},
                   PGRES_TUPLES_OK);
      if (!r) return r.error();
      const PGresult* rows = r->get();
      const int n = PQntuples(rows);
      if (n == 0) return Error{ErrorKind::Internal, "read the log: no horizon"};
      const int64_t horizon = Int(rows, 0, 0);
      const Cursor pruned{Int(rows, 0, 1), Int(rows, 0, 2)};
      if (pruned > at) {
        // What follows `at` may be gone: start again from the newest snapshot.
        fromSnapshot = true;
        break;
      }
      if (PQgetisnull(rows, 0, 4)) return horizon;
      events.clear();
      events.reserve(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) {
        const auto kind = Int(rows, i, 5);
        const auto avatar = static_cast<int32_t>(Int(rows, i, 9));
        if (kind == kJoin)
          events.emplace_back(LogJoin{Text(rows, i, 6), Text(rows, i, 8), avatar});
        else if (kind == kWin)
          events.emplace_back(LogWin{Text(rows, i, 6),
                                     Text(rows, i, 7),
                                     avatar,
                                     static_cast<int32_t>(Int(rows, i, 10)),
                                     {},
                                     0});
      }
      sink(events);
      at = Cursor{Int(rows, n - 1, 3), Int(rows, n - 1, 4)};
      if (n < kCatchUpRows) return horizon;
    }
  }
  return Error{ErrorKind::Unavailable, "read the log: pruned while being read"};
}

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
  for (size_t p = out.find("password="); p != std::string::npos; p = out.find("password=", p + 1)) {
    if (p > 0 && out[p - 1] != '?' && out[p - 1] != '&') continue;
    const size_t v = p + 9, e = std::min(out.find('&', v), out.size());
    out.replace(v, e - v, "***");
  }
  return out;
}

Result<std::unique_ptr<WebStorage>> OpenStorage(const std::string& db,
                                                std::function<void(std::string_view)> log,
                                                size_t snapshotEvery) {
  if (IsPostgresUri(db)) {
    auto pg = PgStore::Open(db, std::move(log), PgOptions{snapshotEvery});
    if (!pg) return pg.error();
    return std::unique_ptr<WebStorage>(std::move(*pg));
  }
  auto file = WebStore::Open(db);
  if (!file) return file.error();
  return std::unique_ptr<WebStorage>(std::move(*file));
}

PgStore::PgStore(std::string uri, std::function<void(std::string_view)> log, PgOptions options)
    : uri_(std::move(uri)),
      log_(std::move(log)),
      options_(options),
      applied_(std::make_unique<Cursor>()) {
  lastError_ = Error{ErrorKind::Unavailable, "connecting to the database"};
}

Result<std::unique_ptr<PgStore>> PgStore::Open(const std::string& uri,
                                               std::function<void(std::string_view)> log,
                                               PgOptions options) {
  if (std::string why = CheckPostgresUri(uri); !why.empty())
    return Error{ErrorKind::BadInput, "--db: " + why};
  std::unique_ptr<PgStore> s(new PgStore(uri, std::move(log), options));
  s->writer_ = std::thread([p = s.get()] { p->WriterLoop(); });
  s->tailer_ = std::thread([p = s.get()] { p->TailLoop(); });
  if (options.snapshotEvery > 0) s->compactor_ = std::thread([p = s.get()] { p->CompactLoop(); });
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
  const char* keys[] = {
      "connect_timeout",  "application_name", "keepalives_idle", "keepalives_interval",
      "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
  const char* values[] = {"5", "twang-web", "5", "2", "3", "10000", uri_.c_str(), nullptr};
  auto c = std::make_unique<Conn>();
  c->conn.reset(PQconnectdbParams(keys, values, 1));
  if (!c->conn) return Error{ErrorKind::Unavailable, "out of memory"};
  // The server's notices (and its last words before it cuts a session) are not for stderr.
  PQsetNoticeProcessor(
      c->get(), [](void*, const char*) {}, nullptr);
  if (PQstatus(c->get()) != CONNECTION_OK)
    return Error{ErrorKind::Unavailable, Trimmed(PQerrorMessage(c->get()))};
  // Every commit waits for its sync to disk (and for a synchronous standby where there is one),
  // whatever the server's default.
  if (auto set = RunCommand(c->get(), "session settings",
                            "SET synchronous_commit TO on; SET client_min_messages TO warning");
      !set)
    return set.error();
  if (schema) {
    // The tables' statements lock the tables even when there is nothing to make, and would
    // then wait for (and deadlock with) the other servers' writes: they run only on a database
    // older than this server.
    auto exists = Run(c->get(), "schema",
                      (std::string("BEGIN; SELECT pg_advisory_xact_lock(") + kSchemaLock +
                       "); SELECT to_regclass('web_meta') IS NOT NULL")
                          .c_str(),
                      {}, PGRES_TUPLES_OK);
    if (!exists) {
      PQexec(c->get(), "ROLLBACK");
      return exists.error();
    }
    int64_t current = 0;
    if (Text(exists->get(), 0, 0) == "t") {
      auto v = Run(c->get(), "schema version",
                   "SELECT COALESCE(max(value), 0) FROM web_meta WHERE key = 'schema'", {},
                   PGRES_TUPLES_OK);
      if (!v) {
        PQexec(c->get(), "ROLLBACK");
        return v.error();
      }
      current = Int(v->get(), 0, 0);
    }
    if (current < kSchemaVersion) {
      if (auto made = RunCommand(c->get(), "schema", kSchema); !made) {
        PQexec(c->get(), "ROLLBACK");
        return made.error();
      }
    }
    if (auto renumbered = RunCommand(c->get(), "schema", kRenumber); !renumbered) {
      PQexec(c->get(), "ROLLBACK");
      return renumbered.error();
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
    for (auto [name, sql] :
         {std::pair{"join", kJoinSql}, {"win", kWinSql}, {"chat", kChatSql}, {"room", kRoomSql}}) {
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
  if (c && (PQstatus(c->get()) != CONNECTION_OK || error.kind == ErrorKind::Unavailable)) c.reset();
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
        schemaReady_.store(true);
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
          lastError_ =
              Error{ErrorKind::Unavailable, "database unreachable: " + made.error().message};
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
        queued_.wait_for(lock, std::chrono::milliseconds(backoffMs), [&] { return closing_; });
        backoffMs = std::min(backoffMs * 2, 2000);
      }
      if (pending_.empty() && closing_) break;
      if (!conn && !closing_ && pending_.empty()) continue;
      batch.swap(pending_);
    }
    Error error;
    conflicts.clear();
    bool logged = false;
    if (!conn) {
      std::lock_guard lock(mutex_);
      error = lastError_;
    } else {
      const auto started = std::chrono::steady_clock::now();
      int64_t tx = 0;
      Status committed = Commit(*conn, batch, conflicts, tx);
      // The commit's own events are in memory before any of its writers is answered: they are
      // read once every transaction begun before it has ended.
      logged = committed && tx != 0;
      for (bool first = true; committed && tx != 0; first = false) {
        auto horizon = CatchUp(*conn);
        if (!horizon) {
          committed = horizon.error();
          break;
        }
        if (*horizon > tx) break;
        if (first) horizonWaits_.fetch_add(1, std::memory_order_relaxed);
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - started;
        if (waited.count() > kHorizonWaitSeconds) {
          Log("a transaction older than this server's write is still running after " +
              std::to_string(static_cast<int>(kHorizonWaitSeconds)) +
              " s; answering before the write is applied here");
          break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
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
    std::vector<std::pair<std::function<void(Status)>, Status>> told;
    if (!batch.empty()) {
      std::lock_guard lock(doneMutex_);
      for (uint64_t t : conflicts)
        refusals_[t] = Error{ErrorKind::Conflict, "the room already gave a win"};
      if (error)
        for (const auto& s : batch) refusals_[s.ticket] = error;
      doneUpTo_ = batch.back().ticket;
      auto end = whenDurable_.upper_bound(doneUpTo_);
      for (auto it = whenDurable_.begin(); it != end; ++it)
        told.emplace_back(std::move(it->second), TakeOutcome(it->first));
      whenDurable_.erase(whenDurable_.begin(), end);
    }
    doneCv_.notify_all();
    // Told outside the lock: an answer may be written from here.
    for (auto& [done, status] : told) done(std::move(status));
    batch.clear();
    // The other servers are told after the writers here are answered; this transaction waits
    // for no sync, and the lock NOTIFY takes at commit is held only for its short time.
    if (logged && conn &&
        !RunCommand(conn->get(), "notify",
                    (std::string("BEGIN; SET LOCAL synchronous_commit TO off; NOTIFY ") + kChannel +
                     "; COMMIT")
                        .c_str()))
      dbErrors_.fetch_add(1, std::memory_order_relaxed);
  }
  connected_.store(false);
}

Status PgStore::Commit(Conn& c, std::vector<Submission>& batch, std::vector<uint64_t>& conflicts,
                       int64_t& tx) {
  PGconn* db = c.get();
  // A batch's events go to the database as arrays, joins then wins, a statement each: the
  // round trips of a commit do not grow with the batch.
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
      } else if (!std::holds_alternative<InsertChat>(op) &&
                 !std::holds_alternative<ClaimRoom>(op)) {
        return Error{ErrorKind::Internal, "a ladder link given to the shared storage"};
      }
    }
  }
  tx = 0;
  auto fail = [db](Error e) -> Status {
    PQexec(db, "ROLLBACK");
    return e;
  };
  if (!joinId.empty() || !winner.empty()) {
    // The transaction's id, which places its rows in the log.
    auto begun =
        Run(db, "begin", "BEGIN; SELECT pg_current_xact_id()::text::bigint", {}, PGRES_TUPLES_OK);
    if (!begun) return fail(begun.error());
    tx = Int(begun->get(), 0, 0);
  } else if (auto begun = RunCommand(db, "begin", "BEGIN"); !begun) {
    return fail(begun.error());
  }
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
        auto r = Run(
            db, "chat", "chat",
            {ch->room, std::to_string(ch->channel), ch->writer, ch->text, std::to_string(ch->time)},
            PGRES_COMMAND_OK, true);
        if (!r) return fail(r.error());
      } else if (auto* cr = std::get_if<ClaimRoom>(&op)) {
        auto r =
            Run(db, "room", "room", {cr->room, cr->winner, cr->loser, std::to_string(cr->time)},
                PGRES_COMMAND_OK, true);
        if (!r) return fail(r.error());
      }
    }
  }
  if (auto done = RunCommand(db, "commit", "COMMIT"); !done) return done;
  // This server's chat is read fresh after it wrote some.
  std::lock_guard lock(chatMutex_);
  for (const auto& s : batch)
    for (const WriteOp& op : s.ops)
      if (auto* ch = std::get_if<InsertChat>(&op))
        std::erase_if(chatCache_, [&](const auto& e) {
          return e.first.room == ch->room && e.first.channel == ch->channel;
        });
  return Ok{};
}

Result<int64_t> PgStore::CatchUp(Conn& c) {
  std::lock_guard lock(applyMutex_);
  // With nobody to apply the log here, there is nothing to wait for.
  if (!sink_) return std::numeric_limits<int64_t>::max();
  auto horizon = Follow(c.get(), *applied_, sink_);
  seqSeen_.store(applied_->seq, std::memory_order_relaxed);
  if (!horizon) return horizon;
  loaded_.store(true);
  return horizon;
}

void PgStore::TailLoop() {
  std::unique_ptr<Conn> conn;
  int backoffMs = 100;
  while (!stop_.load()) {
    // The log is read once the writer has made (or checked) the schema, which may renumber it.
    if (!schemaReady_.load()) {
      Pause(20);
      continue;
    }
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
    // Woken by a commit elsewhere, the tail lets the next few come too: under load one read
    // takes the rows of many commits instead of one read each.
    if (::poll(&pfd, 1, kTailPollMs) > 0 && !Pause(kTailGatherMs)) break;
    if (!PQconsumeInput(conn->get())) {
      NoteError(conn, Error{ErrorKind::Unavailable, "lost"});
      continue;
    }
    while (PGnotify* n = PQnotifies(conn->get())) PQfreemem(n);
  }
}

void PgStore::ReadLatest() {
  std::lock_guard lock(readMutex_);
  Error error;
  Conn* c = ReadConn(error);
  if (!c) return;
  if (auto caught = CatchUp(*c); !caught) NoteError(readConn_, caught.error());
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
  return TakeOutcome(ticket);
}

Status PgStore::TakeOutcome(uint64_t ticket) {
  auto it = refusals_.find(ticket);
  if (it == refusals_.end()) return Ok{};
  Error e = std::move(it->second);
  refusals_.erase(it);
  return e;
}

void PgStore::WhenDurable(uint64_t ticket, std::function<void(Status)> done) {
  if (ticket == 0) return done(Error{ErrorKind::Unavailable, "the store is closed"});
  Status now = Ok{};
  {
    std::lock_guard lock(doneMutex_);
    if (doneUpTo_ < ticket) {
      whenDurable_.emplace(ticket, std::move(done));
      return;
    }
    now = TakeOutcome(ticket);
  }
  done(std::move(now));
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
  return pauseCv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] {
    return connected_.load() || stop_.load();
  }) && connected_.load();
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
  ChatKey key{room, channel, limit};
  {
    std::lock_guard cached(chatMutex_);
    auto it = chatCache_.find(key);
    if (it != chatCache_.end() && std::chrono::steady_clock::now() - it->second.read < kChatFresh)
      return it->second.rows;
  }
  std::lock_guard lock(readMutex_);
  const auto read = std::chrono::steady_clock::now();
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
  std::lock_guard cached(chatMutex_);
  if (chatCache_.size() >= kChatCacheRooms) chatCache_.clear();
  chatCache_[std::move(key)] = CachedChat{read, rows};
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
  static const char* const kTables[] = {"web_players", "web_log",       "web_chat",
                                        "web_rooms",   "web_snapshots", "web_snapshot_parts"};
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
  Cursor at;
  auto read = Follow(c->get(), at, [&book](const std::vector<LogEvent>& events) {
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

Result<bool> PgStore::Compact() {
  auto made = Connect(false);
  if (!made) return made.error();
  return Compact(**made);
}

Result<bool> PgStore::Compact(Conn& c) {
  PGconn* db = c.get();
  // Held for as long as this connection lasts: this server stays the one that writes snapshots.
  auto locked = Run(db, "snapshot lock",
                    (std::string("SELECT pg_try_advisory_lock(") + kSnapshotLock + ")").c_str(), {},
                    PGRES_TUPLES_OK);
  if (!locked) return locked.error();
  if (Text(locked->get(), 0, 0) != "t") return false;
  // A session lock taken again is counted again; one is enough.
  PQclear(PQexec(db, (std::string("SELECT pg_advisory_unlock(") + kSnapshotLock + ")").c_str()));
  auto newest = Run(db, "read the snapshot", kNewestSnapshotSql, {}, PGRES_TUPLES_OK);
  if (!newest) return newest.error();
  Cursor last;
  if (PQntuples(newest->get()) == 1)
    last = Cursor{Int(newest->get(), 0, 1), Int(newest->get(), 0, 2)};
  auto grown = Run(
      db, "count the log",
      "SELECT count(*) FROM (SELECT 1 FROM web_log WHERE (tx, seq) > "
      "($1::text::xid8, $2::bigint) LIMIT $3::bigint) g",
      {std::to_string(last.tx), std::to_string(last.seq), std::to_string(options_.snapshotEvery)},
      PGRES_TUPLES_OK);
  if (!grown) return grown.error();
  if (static_cast<size_t>(Int(grown->get(), 0, 0)) < options_.snapshotEvery) return true;

  const auto started = std::chrono::steady_clock::now();
  Book book;
  Cursor at;
  auto read = Follow(db, at, [&book](const std::vector<LogEvent>& events) {
    for (const LogEvent& e : events) book.Apply(e);
  });
  if (!read) return read.error();
  const std::vector<std::string> parts = EncodeSnapshot(book);
  // The parts wait for no sync of their own: the commit that marks the snapshot complete waits
  // for everything written before it.
  if (auto set = RunCommand(db, "snapshot", "SET synchronous_commit TO off"); !set)
    return set.error();
  auto made =
      Run(db, "snapshot",
          "INSERT INTO web_snapshots(tx, seq, players, parts, time) VALUES($1::bigint, "
          "$2::bigint, $3::bigint, $4::int, extract(epoch FROM now())::bigint) RETURNING id",
          {std::to_string(at.tx), std::to_string(at.seq), std::to_string(book.players.size() - 1),
           std::to_string(parts.size())},
          PGRES_TUPLES_OK);
  if (!made) return made.error();
  const std::string id = Text(made->get(), 0, 0);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (stop_.load()) return Error{ErrorKind::Unavailable, "closing"};
    const std::string number = std::to_string(i);
    const char* values[] = {id.c_str(), number.c_str(), parts[i].data()};
    const int lengths[] = {0, 0, static_cast<int>(parts[i].size())};
    const int formats[] = {0, 0, 1};
    PgResult r(PQexecParams(db,
                            "INSERT INTO web_snapshot_parts(snapshot, part, data) "
                            "VALUES($1::bigint, $2::int, $3::bytea)",
                            3, nullptr, values, lengths, formats, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK)
      return Error{
          KindOf(db, r.get()),
          "snapshot part: " + Trimmed(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(db))};
  }
  if (auto set = RunCommand(db, "snapshot", "SET synchronous_commit TO on"); !set)
    return set.error();
  if (auto done = RunCommand(
          db, "snapshot", "UPDATE web_snapshots SET complete = true WHERE id = $1::bigint", {id});
      !done)
    return done.error();

  // The log behind the snapshot before this one goes: a server that has read past it goes on
  // from the log, one that has not (or a fresh one) starts from this snapshot.
  int64_t pruned = 0;
  auto before = Run(db, "prune",
                    "SELECT id, tx, seq FROM web_snapshots WHERE complete AND id < $1::bigint "
                    "ORDER BY id DESC LIMIT 1",
                    {id}, PGRES_TUPLES_OK);
  if (!before) return before.error();
  if (PQntuples(before->get()) == 1) {
    const std::string previous = Text(before->get(), 0, 0);
    const std::string ptx = Text(before->get(), 0, 1), pseq = Text(before->get(), 0, 2);
    if (auto marked = RunCommand(
            db, "prune",
            "UPDATE web_meta SET value = CASE key WHEN 'pruned_tx' THEN $1::bigint "
            "ELSE $2::bigint END WHERE key IN ('pruned_tx', 'pruned_seq') AND "
            "(SELECT (t.value, s.value) < ($1::bigint, $2::bigint) FROM web_meta t, web_meta s "
            " WHERE t.key = 'pruned_tx' AND s.key = 'pruned_seq')",
            {ptx, pseq});
        !marked)
      return marked.error();
    if (auto set = RunCommand(db, "prune", "SET synchronous_commit TO off"); !set)
      return set.error();
    // Short transactions, so that none holds the log's readers back for long.
    while (!stop_.load()) {
      auto gone = Run(db, "prune",
                      "DELETE FROM web_log WHERE seq IN (SELECT seq FROM web_log WHERE (tx, seq) "
                      "<= ($1::text::xid8, $2::bigint) LIMIT $3::int)",
                      {ptx, pseq, std::to_string(kPruneRows)}, PGRES_COMMAND_OK);
      if (!gone) return gone.error();
      const int64_t n = std::strtoll(PQcmdTuples(gone->get()), nullptr, 10);
      pruned += n;
      if (n == 0) break;
    }
    while (!stop_.load()) {
      auto gone = Run(db, "prune",
                      "DELETE FROM web_snapshot_parts WHERE (snapshot, part) IN (SELECT snapshot, "
                      "part FROM web_snapshot_parts WHERE snapshot < $1::bigint LIMIT 8)",
                      {previous}, PGRES_COMMAND_OK);
      if (!gone) return gone.error();
      if (std::strtoll(PQcmdTuples(gone->get()), nullptr, 10) == 0) break;
    }
    if (auto done =
            RunCommand(db, "prune", "DELETE FROM web_snapshots WHERE id < $1::bigint", {previous});
        !done)
      return done.error();
    if (auto set = RunCommand(db, "prune", "SET synchronous_commit TO on"); !set)
      return set.error();
  }
  snapshots_.fetch_add(1, std::memory_order_relaxed);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  char line[200];
  std::snprintf(line, sizeof line,
                "wrote ladder snapshot %s: %zu players in %zu parts, %.1f s; pruned %lld log rows",
                id.c_str(), book.players.size() - 1, parts.size(), took.count(),
                static_cast<long long>(pruned));
  Log(line);
  return true;
}

void PgStore::CompactLoop() {
  std::unique_ptr<Conn> conn;
  while (Pause(kCompactCheckMs)) {
    if (!connected_.load()) continue;
    if (!conn) {
      auto made = Connect(false);
      if (!made) continue;
      conn = std::move(*made);
    }
    if (auto done = Compact(*conn); !done) {
      if (!stop_.load()) Log("snapshot: " + done.error().message);
      NoteError(conn, done.error());
      // Whatever went wrong, a new connection starts from a clean session.
      conn.reset();
    }
  }
}

Result<size_t> PgStore::SeedPlayers(size_t count) {
  auto made = Connect(true);
  if (!made) return made.error();
  PGconn* db = (*made)->get();
  if (auto begun = RunCommand(db, "seed", "BEGIN"); !begun) return begun.error();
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
  // Whatever the writer left unresolved is told so rather than left waiting.
  std::multimap<uint64_t, std::function<void(Status)>> left;
  {
    std::lock_guard lock(doneMutex_);
    left.swap(whenDurable_);
  }
  for (auto& [ticket, done] : left) done(Error{ErrorKind::Unavailable, "the store is closed"});
  stop_.store(true);
  pauseCv_.notify_all();
  if (tailer_.joinable()) tailer_.join();
  if (compactor_.joinable()) compactor_.join();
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
  out += "# HELP twang_web_snapshots_total Ladder snapshots this server wrote.\n";
  out += "# TYPE twang_web_snapshots_total counter\n";
  line("twang_web_snapshots_total", std::to_string(snapshots_.load()));
  out +=
      "# HELP twang_web_horizon_waits_total Commits that waited for older transactions to end "
      "before their rows could be read.\n";
  out += "# TYPE twang_web_horizon_waits_total counter\n";
  line("twang_web_horizon_waits_total", std::to_string(horizonWaits_.load()));
  out += "# HELP twang_web_db_up Whether the writer has a database connection.\n";
  out += "# TYPE twang_web_db_up gauge\n";
  line("twang_web_db_up", connected_.load() ? "1" : "0");
  return out;
}

}  // namespace twang::web
