#include "server/web/web_store.h"

#include <sqlite3.h>

#include <chrono>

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
INSERT OR IGNORE INTO meta(key, value) VALUES('head', 0);
)sql";

std::string Message(sqlite3* db, const std::string& what) {
  return what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

bool Exec(sqlite3* db, const char* sql, std::string* error) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  if (error) *error = std::string(sql).substr(0, 40) + ": " + (msg ? msg : "failed");
  sqlite3_free(msg);
  return false;
}

bool Prepare(sqlite3* db, const char* sql, sqlite3_stmt** stmt, std::string* error) {
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) == SQLITE_OK)
    return true;
  if (error) *error = Message(db, "prepare");
  return false;
}

bool Open(const std::filesystem::path& path, sqlite3** db, std::string* error) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), db, flags, nullptr) != SQLITE_OK) {
    if (error) *error = Message(*db, "open " + path.string());
    return false;
  }
  sqlite3_busy_timeout(*db, 5000);
  // WAL with a full sync on every commit: a committed batch survives a power cut.
  return Exec(*db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", error);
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

std::unique_ptr<WebStore> WebStore::Open(const std::filesystem::path& path, std::string* error) {
  std::unique_ptr<WebStore> s(new WebStore());
  if (!twang::web::Open(path, &s->writeDb_, error) || !Exec(s->writeDb_, kSchema, error) ||
      !twang::web::Open(path, &s->readDb_, error) ||
      !twang::web::Open(path, &s->checkpointDb_, error) ||
      !Exec(s->writeDb_, "PRAGMA wal_autocheckpoint=0", error))
    return nullptr;
  if (!Prepare(s->writeDb_,
               "INSERT INTO players(num, id, name, avatar, next) VALUES(?1, ?2, ?3, ?4, ?5)",
               &s->insertPlayer_, error) ||
      !Prepare(s->writeDb_, "UPDATE players SET name = ?2, avatar = ?3 WHERE num = ?1",
               &s->updatePlayer_, error) ||
      !Prepare(s->writeDb_, "UPDATE players SET next = ?2 WHERE num = ?1", &s->setNext_, error) ||
      !Prepare(s->writeDb_, "UPDATE meta SET value = ?1 WHERE key = 'head'", &s->setHead_, error) ||
      !Prepare(s->writeDb_,
               "INSERT INTO chat(room, channel, writer, text, time) VALUES(?1, ?2, ?3, ?4, ?5)",
               &s->insertChat_, error) ||
      !Prepare(s->readDb_,
               "SELECT c.time, COALESCE(p.name, ''), c.text, COALESCE(p.avatar, 0) FROM chat c "
               "LEFT JOIN players p ON p.id = c.writer WHERE c.room = ?1 AND c.channel = ?2 "
               "ORDER BY c.num DESC LIMIT ?3",
               &s->recentChat_, error) ||
      // The service checks first; OR IGNORE keeps a surprise from failing the whole store.
      !Prepare(s->writeDb_,
               "INSERT OR IGNORE INTO claimed_rooms(room, winner, loser, time) "
               "VALUES(?1, ?2, ?3, ?4)",
               &s->claimRoom_, error) ||
      !Prepare(s->readDb_, "SELECT 1 FROM claimed_rooms WHERE room = ?1", &s->roomClaimed_, error))
    return nullptr;
  s->writer_ = std::thread([p = s.get()] { p->WriterLoop(); });
  s->checkpointer_ = std::thread([p = s.get()] { p->CheckpointLoop(); });
  return s;
}

WebStore::~WebStore() {
  Close();
  for (sqlite3_stmt* st : {insertPlayer_, updatePlayer_, setNext_, setHead_, insertChat_,
                           recentChat_, claimRoom_, roomClaimed_})
    sqlite3_finalize(st);
  if (readDb_) sqlite3_close(readDb_);
  if (checkpointDb_) sqlite3_close(checkpointDb_);
  if (writeDb_) sqlite3_close(writeDb_);
}

bool WebStore::LoadPlayers(std::vector<StoredPlayer>& players, uint32_t& head, std::string* error) {
  std::lock_guard lock(readMutex_);
  players.clear();
  head = 0;
  sqlite3_stmt* s = nullptr;
  if (!Prepare(readDb_, "SELECT value FROM meta WHERE key = 'head'", &s, error)) return false;
  if (sqlite3_step(s) == SQLITE_ROW) head = static_cast<uint32_t>(sqlite3_column_int64(s, 0));
  sqlite3_finalize(s);
  if (!Prepare(readDb_, "SELECT num, id, name, avatar, next FROM players ORDER BY num", &s, error))
    return false;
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
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) {
    if (error) *error = Message(readDb_, "read players");
    return false;
  }
  return true;
}

uint64_t WebStore::Submit(std::vector<WriteOp> ops) {
  std::lock_guard lock(queueMutex_);
  if (failed_ || closing_) return 0;
  for (auto& op : ops) pending_.push_back(std::move(op));
  queued_.notify_one();
  return fillingBatch_;
}

bool WebStore::WaitDurable(uint64_t ticket) {
  std::unique_lock lock(queueMutex_);
  if (ticket == 0) return false;
  committed_.wait(lock, [&] { return committedBatch_ >= ticket || failed_; });
  return committedBatch_ >= ticket && !(failed_ && ticket >= failedBatch_);
}

bool WebStore::Failed() const {
  std::lock_guard lock(queueMutex_);
  return failed_;
}

void WebStore::WriterLoop() {
  std::unique_lock lock(queueMutex_);
  while (true) {
    queued_.wait(lock, [&] { return !pending_.empty() || closing_; });
    if (pending_.empty()) break;  // closing with nothing left
    std::vector<WriteOp> ops;
    ops.swap(pending_);
    uint64_t batch = fillingBatch_++;
    lock.unlock();
    std::string error;
    bool ok = Apply(ops, &error);
    lock.lock();
    if (!ok) {
      failed_ = true;
      failedBatch_ = batch;
      lastError_ = error;
    } else {
      committedBatch_ = batch;
    }
    committed_.notify_all();
    if (failed_) break;
  }
}

bool WebStore::Apply(const std::vector<WriteOp>& ops, std::string* error) {
  if (!Exec(writeDb_, "BEGIN IMMEDIATE", error)) return false;
  bool ok = true;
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
      sqlite3_bind_int64(setNext_, 1, sn->num);
      sqlite3_bind_int64(setNext_, 2, sn->next);
      ok = StepDone(setNext_);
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
    }
    if (!ok) break;
  }
  if (ok && sqlite3_exec(writeDb_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  if (error) *error = Message(writeDb_, "write batch");
  sqlite3_exec(writeDb_, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

std::optional<std::vector<ChatRow>> WebStore::RecentChat(const std::string& room, int32_t channel,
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
    rows.push_back(std::move(r));
  }
  sqlite3_reset(recentChat_);
  sqlite3_clear_bindings(recentChat_);
  if (rc != SQLITE_DONE) return std::nullopt;
  return rows;
}

std::optional<bool> WebStore::RoomClaimed(const std::string& room) {
  std::lock_guard lock(readMutex_);
  BindText(roomClaimed_, 1, room);
  int rc = sqlite3_step(roomClaimed_);
  sqlite3_reset(roomClaimed_);
  sqlite3_clear_bindings(roomClaimed_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::nullopt;
}

void WebStore::CheckpointLoop() {
  std::unique_lock lock(checkpointMutex_);
  while (!checkpointStop_) {
    checkpointWake_.wait_for(lock, std::chrono::milliseconds(500));
    lock.unlock();
    // Passive: copies what it can without waiting for the writer or the readers.
    sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
  }
}

void WebStore::Close() {
  {
    std::lock_guard lock(queueMutex_);
    closing_ = true;
  }
  queued_.notify_all();
  if (writer_.joinable()) writer_.join();
  {
    std::lock_guard lock(checkpointMutex_);
    checkpointStop_ = true;
  }
  checkpointWake_.notify_all();
  if (checkpointer_.joinable()) {
    checkpointer_.join();
    // Everything is written: fold the WAL into the main file and empty it.
    sqlite3_wal_checkpoint_v2(checkpointDb_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }
}

std::string WebStore::LastError() const {
  std::lock_guard lock(queueMutex_);
  return lastError_;
}

std::optional<size_t> WebStore::SeedPlayers(size_t count, std::string* error) {
  std::vector<StoredPlayer> players;
  uint32_t head = 0;
  if (!LoadPlayers(players, head, error)) return std::nullopt;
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
        ops.push_back(SetNext{tail, num});
      else
        ops.push_back(SetHead{num});
    }
    ops.push_back(InsertPlayer{std::move(p)});
  }
  if (!WaitDurable(Submit(std::move(ops)))) {
    if (error) *error = LastError();
    return std::nullopt;
  }
  return count;
}

}  // namespace twang::web
