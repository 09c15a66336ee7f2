#include "server/web/web_store.h"

#include <sqlite3.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "protocol/owner_folder.h"
#include "server/sqlite_error.h"

namespace twang::web {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS players(
  num INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  avatar INTEGER NOT NULL,
  next INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS chat(
  num INTEGER PRIMARY KEY,
  room TEXT NOT NULL,
  channel INTEGER NOT NULL,
  writer TEXT NOT NULL,
  text TEXT NOT NULL,
  time INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS chat_by_room ON chat(room, channel, num);
CREATE TABLE IF NOT EXISTS claimed_rooms(
  room TEXT PRIMARY KEY,
  winner TEXT NOT NULL,
  loser TEXT NOT NULL,
  time INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS claimed_by_winner ON claimed_rooms(winner, time);
CREATE INDEX IF NOT EXISTS claimed_by_loser ON claimed_rooms(loser, time);
CREATE TABLE IF NOT EXISTS link_log(seq INTEGER PRIMARY KEY, links BLOB NOT NULL);
INSERT OR IGNORE INTO meta(key, value) VALUES('head', 0);
)sql";

// Ladder links are folded into the players table this many player numbers at a time: about a
// page of rows, so a fold writes a page or two.
constexpr uint32_t kFoldRange = 64;
// One range is folded per this many bytes of links logged (a link is 8), at most a few per
// commit (a burst is caught up over the next commits): the log then stays below about
// ranges x this many bytes (8 MB for a million players), and a commit of a few links mostly
// writes its log page alone.
constexpr size_t kFoldEveryBytes = 512;
constexpr int kMostFoldsPerCommit = 8;

// WAL frames after which the WAL is copied into the main file so that it can start over (about
// 2 MB). The copying thread does the bulk beside the commits; the writer copies the last few
// frames itself, between two commits, since the WAL can only start over once every frame is in.
constexpr int kWalRestartFrames = 500;
// At most this many frames behind the copy: the writer copies the rest itself (a page or a few
// and two syncs, instead of the hundreds of pages that would stall it for milliseconds).
constexpr int kWriterCopiesFrames = 64;

// Sleeping on a word until it changes from `seen`. It may also return early, so callers check
// again.
#if defined(__linux__)
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);
void SleepOnWord(std::atomic<uint32_t>& word, uint32_t seen) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr,
            nullptr, 0);
}
void WakeAll(std::atomic<uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
            nullptr, 0);
}
#else
void SleepOnWord(std::atomic<uint32_t>& word, uint32_t seen) {
  word.wait(seen);
}
void WakeAll(std::atomic<uint32_t>& word) {
  word.notify_all();
}
#endif

// A log row's links: (number, next) pairs of little-endian 32-bit numbers.
std::string PackLinks(const std::vector<std::pair<uint32_t, uint32_t>>& links) {
  std::string out(links.size() * 8, '\0');
  size_t at = 0;
  for (auto [num, next] : links) {
    for (uint32_t v : {num, next})
      for (int b = 0; b < 4; ++b) out[at++] = static_cast<char>((v >> (8 * b)) & 0xFF);
  }
  return out;
}

// False when the blob is not a whole number of pairs.
bool UnpackLinks(const void* data, int bytes, std::vector<std::pair<uint32_t, uint32_t>>& out) {
  out.clear();
  if (bytes < 0 || bytes % 8 != 0) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  auto word = [&p](size_t at) {
    return static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
           static_cast<uint32_t>(p[at + 2]) << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
  };
  for (size_t at = 0; at < static_cast<size_t>(bytes); at += 8)
    out.emplace_back(word(at), word(at + 4));
  return true;
}

Error Failure(sqlite3* db, const std::string& what) {
  if (!db) return Error{ErrorKind::Unavailable, what + ": out of memory"};
  return server::SqliteError(db, what + ": ");
}

Status Exec(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return Ok{};
  Error error{server::SqliteErrorKind(sqlite3_extended_errcode(db)),
              std::string(sql).substr(0, 40) + ": " + (msg ? msg : "failed")};
  sqlite3_free(msg);
  return error;
}

Status Prepare(sqlite3* db, const char* sql, sqlite3_stmt** stmt) {
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) == SQLITE_OK)
    return Ok{};
  return Failure(db, "prepare");
}

// Every row of the link log in order, to `row`: its number and links. BadData when a row is
// damaged.
Status ReadLinkRows(
    sqlite3* db,
    const std::function<void(int64_t seq, const std::vector<std::pair<uint32_t, uint32_t>>&)>&
        row) {
  sqlite3_stmt* s = nullptr;
  if (auto prepared = Prepare(db, "SELECT seq, links FROM link_log ORDER BY seq", &s); !prepared)
    return prepared;
  std::vector<std::pair<uint32_t, uint32_t>> links;
  int rc;
  bool whole = true;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    whole = UnpackLinks(sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1), links);
    if (!whole) break;
    row(sqlite3_column_int64(s, 0), links);
  }
  if (!whole) {
    sqlite3_finalize(s);
    return Error{ErrorKind::BadData, "the ladder's link log is damaged"};
  }
  if (rc != SQLITE_DONE) {
    Error error = Failure(db, "read the link log");
    sqlite3_finalize(s);
    return error;
  }
  sqlite3_finalize(s);
  return Ok{};
}

Status Open(const std::filesystem::path& path, sqlite3** db) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), db, flags, nullptr) != SQLITE_OK)
    return Failure(*db, "open " + path.string());
  sqlite3_busy_timeout(*db, 5000);
  // WAL with a full sync on every commit: a committed batch survives a power cut.
  return Exec(*db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
}

void BindText(sqlite3_stmt* s, int i, const std::string& v) {
  sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t ? std::string(reinterpret_cast<const char*>(t),
                         static_cast<size_t>(sqlite3_column_bytes(s, i)))
           : std::string();
}

bool StepDone(sqlite3_stmt* s) {
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return rc == SQLITE_DONE;
}

}  // namespace

Result<std::unique_ptr<WebStore>> WebStore::Open(const std::filesystem::path& path) {
  // Chat and the claimed rooms are no one else's business: the owner alone reads the file.
  if (std::string why;
      !protocol::MakeFolderFor(path, &why) || !protocol::MakeOwnerOnlyFile(path, &why))
    return Error{ErrorKind::Unavailable, "cannot open " + path.string() + ": " + why};
  std::unique_ptr<WebStore> s(new WebStore());
  s->path_ = path;
  // Each step below either works or leaves its reason here.
  Error failed;
  auto ok = [&failed](Status step) {
    if (!step) failed = step.error();
    return bool(step);
  };
  if (!ok(twang::web::Open(path, &s->writeDb_)) || !ok(Exec(s->writeDb_, kSchema)) ||
      !ok(twang::web::Open(path, &s->readDb_)) || !ok(twang::web::Open(path, &s->checkpointDb_)) ||
      !ok(Exec(s->writeDb_, "PRAGMA wal_autocheckpoint=0")))
    return failed;
  if (!ok(Prepare(s->writeDb_,
                  "INSERT INTO players(num, id, name, avatar, next) VALUES(?1, ?2, ?3, ?4, ?5)",
                  &s->insertPlayer_)) ||
      !ok(Prepare(s->writeDb_, "UPDATE players SET name = ?2, avatar = ?3 WHERE num = ?1",
                  &s->updatePlayer_)) ||
      !ok(Prepare(s->writeDb_, "UPDATE players SET next = ?2 WHERE num = ?1", &s->setNext_)) ||
      !ok(Prepare(s->writeDb_, "UPDATE meta SET value = ?1 WHERE key = 'head'", &s->setHead_)) ||
      !ok(Prepare(s->writeDb_,
                  "INSERT INTO chat(room, channel, writer, text, time) VALUES(?1, ?2, ?3, ?4, ?5)",
                  &s->insertChat_)) ||
      !ok(Prepare(s->readDb_,
                  "SELECT c.time, COALESCE(p.name, ''), c.text, COALESCE(p.avatar, 0), c.num FROM chat c "
                  "LEFT JOIN players p ON p.id = c.writer WHERE c.room = ?1 AND c.channel = ?2 "
                  "ORDER BY c.num DESC LIMIT ?3",
                  &s->recentChat_)) ||
      // The service checks first; OR IGNORE keeps a surprise from failing the whole store.
      !ok(Prepare(s->writeDb_,
                  "INSERT OR IGNORE INTO claimed_rooms(room, winner, loser, time) "
                  "VALUES(?1, ?2, ?3, ?4)",
                  &s->claimRoom_)) ||
      !ok(Prepare(s->readDb_, "SELECT 1 FROM claimed_rooms WHERE room = ?1", &s->roomClaimed_)) ||
      !ok(Prepare(s->writeDb_, "INSERT INTO link_log(seq, links) VALUES(?1, ?2)", &s->logLinks_)) ||
      !ok(Prepare(s->writeDb_, "DELETE FROM link_log WHERE seq < ?1", &s->trimLinks_)) ||
      !ok(s->ReadLinkLog()))
    return failed;
  sqlite3_stmt* any = nullptr;
  if (!ok(Prepare(s->writeDb_, "SELECT EXISTS(SELECT 1 FROM claimed_rooms)", &any))) return failed;
  s->anyClaims_ = sqlite3_step(any) != SQLITE_ROW || sqlite3_column_int(any, 0) != 0;
  sqlite3_finalize(any);
  sqlite3_wal_hook(
      s->writeDb_,
      [](void* store, sqlite3*, const char*, int frames) {
        static_cast<WebStore*>(store)->walFrames_ = frames;
        return SQLITE_OK;
      },
      s.get());
  s->writer_ = std::thread([p = s.get()] { p->WriterLoop(); });
  s->checkpointer_ = std::thread([p = s.get()] { p->CheckpointLoop(); });
  return s;
}

WebStore::~WebStore() {
  Close();
  for (sqlite3_stmt* st : {insertPlayer_, updatePlayer_, setNext_, setHead_, insertChat_,
                           recentChat_, claimRoom_, roomClaimed_, logLinks_, trimLinks_})
    sqlite3_finalize(st);
  for (ClaimReader& r : claimReaders_) {
    sqlite3_finalize(r.recent);
    sqlite3_close(r.db);
  }
  if (readDb_) sqlite3_close(readDb_);
  if (checkpointDb_) sqlite3_close(checkpointDb_);
  if (writeDb_) sqlite3_close(writeDb_);
}

Status WebStore::ReadLinkLog() {
  // Before the writer starts: every logged link is still to be folded.
  return ReadLinkRows(writeDb_, [this](int64_t seq, const auto& links) {
    for (auto [num, next] : links) NoteLink(num, next, seq);
    lastLogRow_ = seq;
  });
}

Result<StoredLadder> WebStore::LoadPlayers() {
  std::lock_guard lock(readMutex_);
  // One read transaction: the table and the log as of the same commit.
  if (auto begun = Exec(readDb_, "BEGIN"); !begun) return begun.error();
  auto read = ReadPlayers();
  sqlite3_exec(readDb_, "COMMIT", nullptr, nullptr, nullptr);
  return read;
}

Result<StoredLadder> WebStore::ReadPlayers() {
  StoredLadder ladder;
  auto& players = ladder.players;
  sqlite3_stmt* s = nullptr;
  if (auto prepared = Prepare(readDb_, "SELECT value FROM meta WHERE key = 'head'", &s); !prepared)
    return prepared.error();
  if (sqlite3_step(s) == SQLITE_ROW)
    ladder.head = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
  sqlite3_finalize(s);
  if (auto prepared =
          Prepare(readDb_, "SELECT num, id, name, avatar, next FROM players ORDER BY num", &s);
      !prepared)
    return prepared.error();
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    StoredPlayer p;
    p.num = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
    p.id = ColumnText(s, 1);
    p.name = ColumnText(s, 2);
    p.avatar = static_cast<int32_t>(sqlite3_column_int64(s, 3));
    p.next = static_cast<uint32_t>(sqlite3_column_int64(s, 4));
    players.push_back(std::move(p));
  }
  if (rc != SQLITE_DONE) {
    Error error = Failure(readDb_, "read players");
    sqlite3_finalize(s);
    return error;
  }
  sqlite3_finalize(s);
  // The links logged since: newer than the table's, applied in order.
  std::vector<size_t> at;
  if (!players.empty()) at.assign(static_cast<size_t>(players.back().num) + 1, players.size());
  for (size_t i = 0; i < players.size(); ++i) at[players[i].num] = i;
  auto links = ReadLinkRows(readDb_, [&](int64_t, const auto& row) {
    for (auto [num, next] : row)
      if (num < at.size() && at[num] < players.size()) players[at[num]].next = next;
  });
  if (!links) return links.error();
  return ladder;
}

uint64_t WebStore::Submit(std::vector<WriteOp> ops) {
  std::lock_guard lock(queueMutex_);
  if (failedBatch_ || closing_) return 0;
  if (pending_.empty()) {
    pending_ = std::move(ops);
  } else {
    for (auto& op : ops) pending_.push_back(std::move(op));
  }
  ++pendingTickets_;
  queued_.notify_one();
  return fillingBatch_;
}

Status WebStore::WaitDurable(uint64_t ticket) {
  if (ticket == 0) return Refused();
  waits_.fetch_add(1, std::memory_order_relaxed);
  std::atomic<uint32_t>& done = batchDone_[ticket & 1];
  while (true) {
    // Read the word first: a commit after this read changes it, so the sleep below returns.
    const uint32_t seen = done.load();
    if (lostCount_.load() && Lost(ticket)) return Refused();
    if (committedBatch_.load() >= ticket) return Ok{};
    const uint64_t failed = failedBatch_.load();
    if (failed && ticket >= failed) return Refused();
    SleepOnWord(done, seen);
  }
}

void WebStore::WhenDurable(uint64_t ticket, std::function<void(Status)> done) {
  if (ticket == 0) return done(Refused());
  waits_.fetch_add(1, std::memory_order_relaxed);
  bool refused = false;
  {
    std::lock_guard lock(queueMutex_);
    for (auto [from, to] : lostBatches_) refused = refused || (ticket >= from && ticket <= to);
    const uint64_t failed = failedBatch_.load();
    refused = refused || (failed && ticket >= failed);
    if (!refused && committedBatch_.load() < ticket) {
      whenDurable_.emplace(ticket, std::move(done));
      return;
    }
  }
  if (refused) return done(Refused());
  done(Ok{});
}

// Takes the WhenDurable calls of tickets up to `last` (all of them: ~0), the queue lock held.
std::vector<std::function<void(Status)>> WebStore::TakeWhenDurable(uint64_t last) {
  std::vector<std::function<void(Status)>> due;
  auto end = last == ~uint64_t{0} ? whenDurable_.end() : whenDurable_.upper_bound(last);
  for (auto it = whenDurable_.begin(); it != end; ++it) due.push_back(std::move(it->second));
  whenDurable_.erase(whenDurable_.begin(), end);
  return due;
}

bool WebStore::Lost(uint64_t ticket) const {
  std::lock_guard lock(queueMutex_);
  for (auto [from, to] : lostBatches_)
    if (ticket >= from && ticket <= to) return true;
  return false;
}

bool WebStore::Recover() {
  std::lock_guard lock(queueMutex_);
  const uint64_t failed = failedBatch_.load();
  if (!failed) return true;
  if (closing_) return false;
  // The writer touches the file no more while the store is failed, so this thread may.
  sqlite3_exec(writeDb_, "ROLLBACK", nullptr, nullptr, nullptr);
  Status probe = Exec(writeDb_,
                      "BEGIN IMMEDIATE; INSERT OR REPLACE INTO meta(key, value) "
                      "VALUES('written', strftime('%s', 'now')); COMMIT;");
  if (!probe) {
    sqlite3_exec(writeDb_, "ROLLBACK", nullptr, nullptr, nullptr);
    dbErrors_.fetch_add(1, std::memory_order_relaxed);
    lastError_ = probe.error();
    return false;
  }
  // The failed commit's links were noted for folding: what stands is what the file holds.
  unfolded_.clear();
  dueRanges_.clear();
  batchLinks_.clear();
  foldCredit_ = 0;
  lastLogRow_ = 0;
  if (Status read = ReadLinkLog(); !read) {
    lastError_ = read.error();
    return false;
  }
  // The batches from the failed one to the one filling never commit; their waiters hear so.
  pending_.clear();
  pendingTickets_ = 0;
  lostBatches_.emplace_back(failed, fillingBatch_);
  lostCount_.fetch_add(1);
  ++fillingBatch_;
  lastError_ = Error{};
  failedBatch_.store(0);
  reopens_.fetch_add(1, std::memory_order_relaxed);
  for (auto& done : batchDone_) {
    done.fetch_add(1);
    WakeAll(done);
  }
  return true;
}

bool WebStore::Failed() const {
  return failedBatch_.load() != 0;
}

void WebStore::SetBeforeCommit(std::function<void(uint64_t)> hook) {
  std::lock_guard lock(queueMutex_);
  beforeCommit_ = std::move(hook);
}

WebStore::CommitStats WebStore::Stats() const {
  std::lock_guard lock(queueMutex_);
  CommitStats s = stats_;
  s.waits = waits_.load(std::memory_order_relaxed);
  return s;
}

std::string WebStore::CommitSummary() const {
  CommitStats s = Stats();
  if (s.batches == 0) return {};
  const double batches = static_cast<double>(s.batches);
  char line[200];
  std::snprintf(
      line, sizeof line,
      "committed %llu transactions: %.1f writes, %.1f changes and %.3f ms each on average",
      static_cast<unsigned long long>(s.batches), static_cast<double>(s.submissions) / batches,
      static_cast<double>(s.ops) / batches, s.commitSeconds * 1000 / batches);
  return line;
}

std::string WebStore::MetricLines() const {
  return batchSizes_.Text() +
         "# HELP twang_web_db_errors_total Failed database writes.\n"
         "# TYPE twang_web_db_errors_total counter\n"
         "twang_web_db_errors_total " +
         std::to_string(dbErrors_.load()) + "\n" +
         "# HELP twang_web_db_reconnects_total Times the database was opened again after a "
         "failed write.\n"
         "# TYPE twang_web_db_reconnects_total counter\n"
         "twang_web_db_reconnects_total " +
         std::to_string(reopens_.load()) + "\n";
}

void WebStore::WriterLoop() {
  std::vector<WriteOp> ops;
  std::unique_lock lock(queueMutex_);
  while (true) {
    // Whatever arrived while the last commit was syncing is the next batch.
    queued_.wait(lock, [&] { return !pending_.empty() || closing_; });
    if (failedBatch_.load()) {
      // Queued before the failure was known: refused with it (their batch is at or past it).
      pending_.clear();
      pendingTickets_ = 0;
      if (closing_) break;
      continue;
    }
    if (pending_.empty()) break;  // closing with nothing left
    ops.swap(pending_);
    const uint64_t tickets = pendingTickets_;
    pendingTickets_ = 0;
    const uint64_t batch = fillingBatch_++;
    std::function<void(uint64_t)> hook = beforeCommit_;
    lock.unlock();
    const auto started = std::chrono::steady_clock::now();
    if (hook) hook(batch);
    Status applied = Apply(ops);
    const bool ok = bool(applied);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    const uint64_t opCount = ops.size();
    ops.clear();
    lock.lock();
    if (!ok) {
      lastError_ = applied.error();
      dbErrors_.fetch_add(1, std::memory_order_relaxed);
      failedBatch_.store(batch);
      for (auto& done : batchDone_) {
        done.fetch_add(1);
        WakeAll(done);
      }
      // This batch and every one behind it: none is durable now.
      auto refused = TakeWhenDurable(~uint64_t{0});
      if (!refused.empty()) {
        const Error why = lastError_;
        lock.unlock();
        for (auto& done : refused) done(why);
        lock.lock();
      }
      // Until Recover, whatever was queued behind the failure is refused unwritten.
      continue;
    }
    ++stats_.batches;
    stats_.submissions += tickets;
    stats_.ops += opCount;
    stats_.maxSubmissions = std::max(stats_.maxSubmissions, tickets);
    batchSizes_.Add(tickets);
    stats_.commitSeconds += took.count();
    committedBatch_.store(batch);
    batchDone_[batch & 1].fetch_add(1);
    auto durable = TakeWhenDurable(batch);
    lock.unlock();
    WakeAll(batchDone_[batch & 1]);
    for (auto& done : durable) done(Ok{});
    // After the answers: the writer's share of a checkpoint is a short stall, but a stall.
    if (walFrames_ >= kWalRestartFrames) RestartWal();
    lock.lock();
  }
}

void WebStore::RestartWal() {
  // A checkpoint beside a steady stream of commits never reaches the last frame, and the WAL
  // can only start over once every frame is copied; one that never starts over grows, and an
  // appended WAL syncs slower than one written over. So the copying thread takes the bulk and
  // the writer, between two commits, the last few.
  std::unique_lock lock(checkpointMutex_);
  if (checkpointWanted_ || checkpointRunning_) return;  // the copying thread is at it
  const int copied = walCopied_;
  lock.unlock();
  if (copied >= 0 && walFrames_ - copied <= kWriterCopiesFrames) {
    int frames = 0, done = 0;
    if (sqlite3_wal_checkpoint_v2(writeDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &done) ==
            SQLITE_OK &&
        done == frames) {
      // Every frame is in the main file: the next commit writes the WAL from its start.
      walFrames_ = 0;
      lock.lock();
      walCopied_ = -1;
      return;
    }
    lock.lock();
    walCopied_ = done;  // a reader held some back; the thread goes on from there
  } else {
    lock.lock();
  }
  checkpointWanted_ = true;
  checkpointWake_.notify_one();
}

void WebStore::CheckpointLoop() {
  std::unique_lock lock(checkpointMutex_);
  while (true) {
    checkpointWake_.wait(lock, [&] { return checkpointWanted_ || checkpointStop_; });
    if (checkpointStop_) return;
    checkpointWanted_ = false;
    checkpointRunning_ = true;
    lock.unlock();
    int frames = 0, done = -1;
    // Failing here loses nothing: the frames stay in the synced WAL and are copied next time.
    if (sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames,
                                  &done) != SQLITE_OK)
      done = -1;
    lock.lock();
    checkpointRunning_ = false;
    walCopied_ = done;
  }
}

void WebStore::NoteLink(uint32_t num, uint32_t next, int64_t row) {
  auto [it, fresh] = unfolded_.try_emplace(num / kFoldRange);
  if (fresh) dueRanges_.push_back({num / kFoldRange, row});
  it->second.emplace_back(num, next);
}

bool WebStore::FoldOldestRange() {
  const uint32_t range = dueRanges_.front().range;
  dueRanges_.pop_front();
  auto node = unfolded_.extract(range);
  auto& links = node.mapped();
  // The last link of each player is the one that stands.
  std::stable_sort(links.begin(), links.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < links.size(); ++i) {
    if (i + 1 < links.size() && links[i + 1].first == links[i].first) continue;
    sqlite3_bind_int64(setNext_, 1, links[i].first);
    sqlite3_bind_int64(setNext_, 2, links[i].second);
    if (!StepDone(setNext_)) return false;
  }
  return true;
}

Status WebStore::Apply(const std::vector<WriteOp>& ops) {
  if (auto begun = Exec(writeDb_, "BEGIN IMMEDIATE"); !begun) return begun;
  bool ok = true;
  const int64_t row = lastLogRow_ + 1;  // this commit's log row, if it needs one
  const int64_t logStartBefore = dueRanges_.empty() ? row : dueRanges_.front().firstRow;
  batchLinks_.clear();
  bool claims = false;
  for (const WriteOp& op : ops) {
    if (auto* ip = std::get_if<InsertPlayer>(&op)) {
      sqlite3_bind_int64(insertPlayer_, 1, ip->player.num);
      BindText(insertPlayer_, 2, ip->player.id);
      BindText(insertPlayer_, 3, ip->player.name);
      sqlite3_bind_int64(insertPlayer_, 4, ip->player.avatar);
      sqlite3_bind_int64(insertPlayer_, 5, ip->player.next);
      ok = StepDone(insertPlayer_);
    } else if (auto* up = std::get_if<UpdatePlayer>(&op)) {
      sqlite3_bind_int64(updatePlayer_, 1, up->num);
      BindText(updatePlayer_, 2, up->name);
      sqlite3_bind_int64(updatePlayer_, 3, up->avatar);
      ok = StepDone(updatePlayer_);
    } else if (auto* sn = std::get_if<SetNext>(&op)) {
      NoteLink(sn->num, sn->next, row);
      batchLinks_.emplace_back(sn->num, sn->next);
    } else if (auto* sh = std::get_if<SetHead>(&op)) {
      sqlite3_bind_int64(setHead_, 1, sh->num);
      ok = StepDone(setHead_);
    } else if (auto* ic = std::get_if<InsertChat>(&op)) {
      BindText(insertChat_, 1, ic->room);
      sqlite3_bind_int64(insertChat_, 2, ic->channel);
      BindText(insertChat_, 3, ic->writer);
      BindText(insertChat_, 4, ic->text);
      sqlite3_bind_int64(insertChat_, 5, ic->time);
      ok = StepDone(insertChat_);
    } else if (auto* cr = std::get_if<ClaimRoom>(&op)) {
      BindText(claimRoom_, 1, cr->room);
      BindText(claimRoom_, 2, cr->winner);
      BindText(claimRoom_, 3, cr->loser);
      sqlite3_bind_int64(claimRoom_, 4, cr->time);
      ok = StepDone(claimRoom_);
      claims = true;
    } else {
      // The events of a shared storage; this file keeps the ladder as links.
      sqlite3_exec(writeDb_, "ROLLBACK", nullptr, nullptr, nullptr);
      return Error{ErrorKind::Internal, "a shared ladder's event given to the SQLite store"};
    }
    if (!ok) break;
  }
  // Folds keep pace with the links logged; the links still unfolded go into this commit's
  // log row.
  foldCredit_ += batchLinks_.size() * 8;
  for (int i = 0;
       ok && i < kMostFoldsPerCommit && foldCredit_ >= kFoldEveryBytes && !dueRanges_.empty();
       ++i) {
    ok = FoldOldestRange();
    foldCredit_ -= kFoldEveryBytes;
  }
  if (ok && !batchLinks_.empty() && !dueRanges_.empty()) {
    const std::string blob = PackLinks(batchLinks_);
    sqlite3_bind_int64(logLinks_, 1, row);
    sqlite3_bind_blob(logLinks_, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
    ok = StepDone(logLinks_);
    lastLogRow_ = row;
  }
  const int64_t logStart = dueRanges_.empty() ? lastLogRow_ + 1 : dueRanges_.front().firstRow;
  if (ok && logStart > logStartBefore) {
    sqlite3_bind_int64(trimLinks_, 1, logStart);
    ok = StepDone(trimLinks_);
  }
  if (ok && sqlite3_exec(writeDb_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
    if (claims) anyClaims_.store(true, std::memory_order_release);
    return Ok{};
  }
  Error error = Failure(writeDb_, "write batch");
  sqlite3_exec(writeDb_, "ROLLBACK", nullptr, nullptr, nullptr);
  return error;
}

Result<std::vector<ChatRow>> WebStore::RecentChat(const std::string& room, int32_t channel,
                                                  size_t limit) {
  std::lock_guard lock(readMutex_);
  BindText(recentChat_, 1, room);
  sqlite3_bind_int64(recentChat_, 2, channel);
  sqlite3_bind_int64(recentChat_, 3, static_cast<sqlite3_int64>(limit));
  std::vector<ChatRow> rows;
  int rc;
  while ((rc = sqlite3_step(recentChat_)) == SQLITE_ROW) {
    ChatRow r;
    r.time = sqlite3_column_int64(recentChat_, 0);
    r.name = ColumnText(recentChat_, 1);
    r.text = ColumnText(recentChat_, 2);
    r.avatar = static_cast<int32_t>(sqlite3_column_int64(recentChat_, 3));
    r.num = sqlite3_column_int64(recentChat_, 4);
    rows.push_back(std::move(r));
  }
  Error error = rc == SQLITE_DONE ? Error{} : Failure(readDb_, "read chat");
  sqlite3_reset(recentChat_);
  sqlite3_clear_bindings(recentChat_);
  if (error) return error;
  return rows;
}

Result<bool> WebStore::RoomClaimed(const std::string& room) {
  std::lock_guard lock(readMutex_);
  BindText(roomClaimed_, 1, room);
  int rc = sqlite3_step(roomClaimed_);
  Error error = rc == SQLITE_ROW || rc == SQLITE_DONE ? Error{} : Failure(readDb_, "read rooms");
  sqlite3_reset(roomClaimed_);
  sqlite3_clear_bindings(roomClaimed_);
  if (error) return error;
  return rc == SQLITE_ROW;
}

Result<WebStore::ClaimReader> WebStore::TakeClaimReader() {
  {
    std::lock_guard lock(claimReadersMutex_);
    if (!claimReaders_.empty()) {
      ClaimReader r = claimReaders_.back();
      claimReaders_.pop_back();
      return r;
    }
  }
  ClaimReader r;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  Status made = sqlite3_open_v2(path_.c_str(), &r.db, flags, nullptr) == SQLITE_OK
                    ? Status(Ok{})
                    : Status(Failure(r.db, "open " + path_.string()));
  if (made) {
    sqlite3_busy_timeout(r.db, 5000);
    // The newest won and the newest lost, each along its own index (no sorting in SQLite),
    // merged by the caller.
    made = Prepare(r.db,
                   "SELECT * FROM (SELECT room, winner, loser, time, rowid FROM claimed_rooms "
                   "WHERE winner = ?1 ORDER BY time DESC, rowid DESC LIMIT ?2) UNION ALL "
                   "SELECT * FROM (SELECT room, winner, loser, time, rowid FROM claimed_rooms "
                   "WHERE loser = ?1 ORDER BY time DESC, rowid DESC LIMIT ?2)",
                   &r.recent);
  }
  if (!made) {
    sqlite3_finalize(r.recent);
    sqlite3_close(r.db);
    return made.error();
  }
  return r;
}

Result<std::vector<ClaimRoom>> WebStore::RecentClaims(const std::string& player, size_t limit) {
  if (!anyClaims_.load(std::memory_order_acquire)) return std::vector<ClaimRoom>();
  auto taken = TakeClaimReader();
  if (!taken) return taken.error();
  ClaimReader r = *taken;
  // The newest `limit` won and the newest `limit` lost: the newest `limit` of both among them.
  std::vector<std::pair<std::pair<int64_t, int64_t>, ClaimRoom>> rows;
  sqlite3_stmt* s = r.recent;
  BindText(s, 1, player);
  sqlite3_bind_int64(s, 2, static_cast<sqlite3_int64>(limit));
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW)
    rows.push_back({{sqlite3_column_int64(s, 3), sqlite3_column_int64(s, 4)},
                    ClaimRoom{ColumnText(s, 0), ColumnText(s, 1), ColumnText(s, 2),
                              sqlite3_column_int64(s, 3)}});
  Error error = rc == SQLITE_DONE ? Error{} : Failure(r.db, "read rooms");
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  {
    std::lock_guard lock(claimReadersMutex_);
    claimReaders_.push_back(r);
  }
  if (error) return error;
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<ClaimRoom> out;
  for (size_t i = 0; i < rows.size() && i < limit; ++i) out.push_back(std::move(rows[i].second));
  return out;
}

void WebStore::Close() {
  {
    std::lock_guard lock(queueMutex_);
    closing_ = true;
  }
  queued_.notify_all();
  {
    std::lock_guard lock(checkpointMutex_);
    checkpointStop_ = true;
  }
  checkpointWake_.notify_all();
  if (checkpointer_.joinable()) checkpointer_.join();
  if (writer_.joinable()) {
    writer_.join();
    // Everything is written: copy the WAL into the main file and empty it.
    sqlite3_wal_checkpoint_v2(writeDb_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }
  std::vector<std::function<void(Status)>> left;
  {
    std::lock_guard lock(queueMutex_);
    left = TakeWhenDurable(~uint64_t{0});
  }
  for (auto& done : left) done(Refused());
}

Error WebStore::LastError() const {
  std::lock_guard lock(queueMutex_);
  return lastError_;
}

Error WebStore::Refused() const {
  std::lock_guard lock(queueMutex_);
  if (lastError_) return lastError_;
  return Error{ErrorKind::Unavailable,
               closing_ ? "the store is closed" : "lost with a failed commit"};
}

Result<size_t> WebStore::SeedPlayers(size_t count) {
  auto loaded = LoadPlayers();
  if (!loaded) return loaded.error();
  const std::vector<StoredPlayer>& players = loaded->players;
  // The bottom player is the one with nobody below it.
  uint32_t tail = 0;
  for (const auto& p : players)
    if (p.next == 0) tail = p.num;
  uint32_t num = players.empty() ? 0 : players.back().num;
  std::vector<WriteOp> ops;
  ops.reserve(count + 2);
  for (size_t i = 0; i < count; ++i) {
    ++num;
    StoredPlayer p;
    p.num = num;
    const std::string digits = std::to_string(num);
    p.id.append("p").append(digits);
    p.name.append("Player ").append(digits);
    p.avatar = static_cast<int32_t>(num % 10 + 1);
    p.next = i + 1 < count ? num + 1 : 0;
    if (i == 0) {
      if (tail)
        ops.emplace_back(SetNext{tail, num});
      else
        ops.emplace_back(SetHead{num});
    }
    ops.emplace_back(InsertPlayer{std::move(p)});
  }
  if (auto durable = WaitDurable(Submit(std::move(ops))); !durable) return durable.error();
  return count;
}

}  // namespace twang::web
