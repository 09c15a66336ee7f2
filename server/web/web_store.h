// The web server's SQLite file: players (id, name, avatar and the ladder as a linked list of
// player numbers), chat messages, and the group-committing writer. Writes are queued in order and
// committed in batches by one thread; a caller is answered only once its batch is on disk
// (WAL, synchronous=FULL). Owned by the web service for as long as it runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace twang::web {

struct StoredPlayer {
  uint32_t num = 0;  // 1 and up, in order of arrival
  std::string id;
  std::string name;
  int32_t avatar = 0;
  uint32_t next = 0;  // the player one place below; 0 at the bottom
};

struct ChatRow {
  int64_t time = 0;  // seconds since 1970, UTC
  std::string name;
  std::string text;
  int32_t avatar = 0;
};

// One change; a batch of them is one transaction.
struct InsertPlayer {
  StoredPlayer player;
};
struct UpdatePlayer {
  uint32_t num;
  std::string name;
  int32_t avatar;
};
struct SetNext {
  uint32_t num;
  uint32_t next;
};
struct SetHead {
  uint32_t num;
};
struct InsertChat {
  std::string room;
  int32_t channel;
  std::string writer;
  std::string text;
  int64_t time;
};
// A room whose win has been counted; a room counts once.
struct ClaimRoom {
  std::string room;
  std::string winner;
  std::string loser;
  int64_t time;
};
using WriteOp = std::variant<InsertPlayer, UpdatePlayer, SetNext, SetHead, InsertChat, ClaimRoom>;

// All the web service may ask of its storage. WebStore below keeps it in one SQLite file; a
// backend for a shared database would implement the same calls and be handed to
// WebService::Open, leaving the request handling as it is. The service owns its storage.
class WebStorage {
 public:
  virtual ~WebStorage() = default;
  // Every player in number order, and the number of the top one (0 for none).
  virtual bool LoadPlayers(std::vector<StoredPlayer>& players, uint32_t& head,
                           std::string* error) = 0;
  // Queues changes in the order they were made in memory; the ticket goes to WaitDurable,
  // which blocks until they are durable (false: they never will be, the storage has failed).
  virtual uint64_t Submit(std::vector<WriteOp> ops) = 0;
  virtual bool WaitDurable(uint64_t ticket) = 0;
  virtual bool Failed() const = 0;
  virtual std::string LastError() const = 0;
  // The newest messages of a room and channel, newest first; nullopt on a storage error.
  virtual std::optional<std::vector<ChatRow>> RecentChat(const std::string& room,
                                                         int32_t channel, size_t limit) = 0;
  // Whether a durable ClaimRoom holds this room; nullopt on a storage error.
  virtual std::optional<bool> RoomClaimed(const std::string& room) = 0;
  // Makes everything queued durable; later Submits fail.
  virtual void Close() = 0;
};

class WebStore final : public WebStorage {
 public:
  // Opens or creates the file and its tables. nullptr with a message on failure.
  static std::unique_ptr<WebStore> Open(const std::filesystem::path& path, std::string* error);
  ~WebStore() override;
  WebStore(const WebStore&) = delete;
  WebStore& operator=(const WebStore&) = delete;

  // Every player, in number order, and the number of the top one (0 for none).
  bool LoadPlayers(std::vector<StoredPlayer>& players, uint32_t& head,
                   std::string* error) override;

  // Queues changes; the returned ticket is passed to WaitDurable. Call in the order the
  // changes were made in memory: batches keep that order.
  uint64_t Submit(std::vector<WriteOp> ops) override;
  // Blocks until the ticket's batch is committed. False when it could not be (the store is
  // then failed and takes nothing more).
  bool WaitDurable(uint64_t ticket) override;
  bool Failed() const override;
  // What made the store fail, for the log.
  std::string LastError() const override;

  // The newest messages of a room and channel, newest first, with the writer's current name
  // and avatar. nullopt on a database error.
  std::optional<std::vector<ChatRow>> RecentChat(const std::string& room, int32_t channel,
                                                 size_t limit) override;

  // Whether a committed ClaimRoom holds this room. nullopt on a database error.
  std::optional<bool> RoomClaimed(const std::string& room) override;

  // Commits everything queued and stops the writer. Later Submits fail.
  void Close() override;

  // Appends `count` made-up players ("p1", "Player 1", ...) at the bottom in one transaction,
  // for load tests. Returns the number added, or nullopt on error.
  std::optional<size_t> SeedPlayers(size_t count, std::string* error);

 private:
  WebStore() = default;
  void WriterLoop();
  void CheckpointLoop();
  bool Apply(const std::vector<WriteOp>& ops, std::string* error);

  sqlite3* writeDb_ = nullptr;
  sqlite3* readDb_ = nullptr;
  sqlite3_stmt* insertPlayer_ = nullptr;
  sqlite3_stmt* updatePlayer_ = nullptr;
  sqlite3_stmt* setNext_ = nullptr;
  sqlite3_stmt* setHead_ = nullptr;
  sqlite3_stmt* insertChat_ = nullptr;
  sqlite3_stmt* recentChat_ = nullptr;
  sqlite3_stmt* claimRoom_ = nullptr;
  sqlite3_stmt* roomClaimed_ = nullptr;
  std::mutex readMutex_;

  mutable std::mutex queueMutex_;
  std::condition_variable queued_, committed_;
  std::vector<WriteOp> pending_;
  uint64_t fillingBatch_ = 1;    // the batch new ops join
  uint64_t committedBatch_ = 0;  // every batch up to this one is durable
  bool failed_ = false;
  uint64_t failedBatch_ = 0;
  std::string lastError_;
  bool closing_ = false;
  std::thread writer_;

  // WAL pages are copied into the main file on a thread of their own, so a commit never waits
  // for a checkpoint (durability comes from the synced WAL, not from the checkpoint).
  sqlite3* checkpointDb_ = nullptr;
  std::thread checkpointer_;
  std::mutex checkpointMutex_;
  std::condition_variable checkpointWake_;
  bool checkpointStop_ = false;
};

}  // namespace twang::web
