// The web server's SQLite file: players (id, name, avatar and the ladder as a linked list of
// player numbers), chat messages, and the group-committing writer. Writes are queued in order and
// committed in batches by one thread: everything queued while one commit syncs goes into the
// next. A caller is answered only once its batch is on disk (WAL, synchronous=FULL). Ladder links
// go to an append-only log first and are folded into the players table a row range at a time as
// the log grows, so a commit writes a page or a few however many players moved. Owned by the web
// service for as long as it runs.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/result.h"
#include "server/web/web_metrics.h"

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
  int64_t num = 0;  // the line's number, which a report names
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
// The changes of a storage shared by several servers (Shared() below). There the ladder is the
// log of these events in the order the database took them, and every server replays that log
// with the same rule, so they all hold the same order. A player joins (or, known already, takes
// this name and avatar); a win moves its winner by the ladder's rule, counted once for its room.
struct LogJoin {
  std::string id;
  std::string name;
  int32_t avatar = 0;
};
struct LogWin {
  std::string winner;
  std::string loser;
  int32_t winnerAvatar = 0;
  int32_t loserAvatar = -1;  // -1: the loser's avatar stays
  std::string room;          // empty: no room to claim
  int64_t time = 0;
};
// The ladder starts again from nobody (before a snapshot is read in its place).
struct LogReset {};
using LogEvent = std::variant<LogJoin, LogWin, LogReset>;

// Batches are filled with emplace_back: g++ 12 under the sanitizers loses track of a change
// moved into the vector and warns that its strings may be uninitialized.
using WriteOp = std::variant<InsertPlayer, UpdatePlayer, SetNext, SetHead, InsertChat, ClaimRoom,
                             LogJoin, LogWin>;

// Every player in number order, and the number of the top one (0 for none).
struct StoredLadder {
  std::vector<StoredPlayer> players;
  uint32_t head = 0;
};

// All the web service may ask of its storage. WebStore below keeps it in one SQLite file; a
// backend for a shared database would implement the same calls and be handed to
// WebService::Open, leaving the request handling as it is. The service owns its storage.
// A failure says its kind: Unavailable when the storage cannot answer now (busy, disk full),
// Conflict when a change collides with a stored one, Internal or BadData for a fault of ours.
class WebStorage {
 public:
  virtual ~WebStorage() = default;
  virtual Result<StoredLadder> LoadPlayers() = 0;
  // Queues changes in the order they were made in memory; the ticket goes to WaitDurable,
  // which blocks until they are durable (a failure: they are not now, the storage has failed).
  virtual uint64_t Submit(std::vector<WriteOp> ops) = 0;
  virtual Status WaitDurable(uint64_t ticket) = 0;
  // Calls done once with what WaitDurable would return. A storage that TellsDurable() calls it
  // from its own writer (so done must be quick and must not wait); this default waits here.
  virtual void WhenDurable(uint64_t ticket, std::function<void(Status)> done) {
    done(WaitDurable(ticket));
  }
  virtual bool TellsDurable() const { return false; }
  // True while writes fail; a storage may recover by itself (space back on a full disk).
  virtual bool Failed() const = 0;
  // What made the storage fail; kind None while it has not.
  virtual Error LastError() const = 0;
  // The newest messages of a room and channel, newest first.
  virtual Result<std::vector<ChatRow>> RecentChat(const std::string& room, int32_t channel,
                                                  size_t limit) = 0;
  // Whether a durable ClaimRoom holds this room.
  virtual Result<bool> RoomClaimed(const std::string& room) = 0;
  // The durable ClaimRooms the player won or lost, newest first.
  virtual Result<std::vector<ClaimRoom>> RecentClaims(const std::string& player,
                                                      size_t limit) = 0;
  // Makes everything queued durable; later Submits fail.
  virtual void Close() = 0;
  // A line on the commits made so far, for the log at stop; empty when there is nothing to say.
  virtual std::string CommitSummary() const { return {}; }

  // Shared by several servers: the service submits LogJoin and LogWin instead of ladder links,
  // and learns every event (its own ones too, before their WaitDurable returns) from the sink,
  // in log order, on one of the storage's threads. A win whose room another server claimed
  // first is refused with Conflict.
  virtual bool Shared() const { return false; }
  virtual void SetEventSink(std::function<void(const std::vector<LogEvent>&)>) {}
  // After a failure, tries to take writes again; true when it does (or never failed). The
  // caller holds back its writes meanwhile and reloads its state from LoadPlayers after.
  // A shared storage reconnects by itself and never needs this.
  virtual bool Recover() { return !Failed(); }
  // Whether the ladder has been read in full once (a shared storage reads it in the background).
  virtual bool Ready() const { return true; }
  // A shared storage applies what the log holds now before it returns (a player who joined
  // through another server a moment ago is then known here).
  virtual void ReadLatest() {}
  // Counters for /metrics, as "name value" lines of the Prometheus text format; may be empty.
  virtual std::string MetricLines() const { return {}; }
};

// Opens the storage named by --db: a postgresql:// (or postgres://) URI selects PostgreSQL,
// anything else is the path of a SQLite file.
// Defined with the PostgreSQL storage; `log` takes its lines on connections lost and made.
// `snapshotEvery` is the PostgreSQL storage's PgOptions::snapshotEvery.
Result<std::unique_ptr<WebStorage>> OpenStorage(const std::string& db,
                                                std::function<void(std::string_view)> log = {},
                                                size_t snapshotEvery = 1000000);
// Whether --db names a PostgreSQL database.
bool IsPostgresUri(const std::string& db);
// The name to log: a URI without its password.
std::string DescribeDb(const std::string& db);

class WebStore final : public WebStorage {
 public:
  // Opens or creates the file and its tables.
  static Result<std::unique_ptr<WebStore>> Open(const std::filesystem::path& path);
  ~WebStore() override;
  WebStore(const WebStore&) = delete;
  WebStore& operator=(const WebStore&) = delete;

  Result<StoredLadder> LoadPlayers() override;

  // Queues changes; the returned ticket is passed to WaitDurable. Call in the order the
  // changes were made in memory: batches keep that order.
  uint64_t Submit(std::vector<WriteOp> ops) override;
  // Blocks until the ticket's batch is committed. A failure when it could not be: after a
  // collision or a fault of ours the store is failed for good and takes nothing more; when the
  // disk refused (Unavailable: full, an I/O error) the batch and everything queued after it are
  // tried again every quarter second, failing their waiters meanwhile, until they go in and
  // the store takes writes again.
  Status WaitDurable(uint64_t ticket) override;
  // Without a thread held: the writer calls done after the commit (or the failure).
  void WhenDurable(uint64_t ticket, std::function<void(Status)> done) override;
  bool TellsDurable() const override { return true; }
  bool Failed() const override;
  // What made the store fail, for the log.
  Error LastError() const override;
  // After a failure: tries a write, and takes writes again when it works (a full disk with room
  // again). What the failed and refused batches held was never written; the caller reloads
  // what it keeps in memory from LoadPlayers before writing again.
  bool Recover() override;

  // The newest messages of a room and channel, newest first, with the writer's current name
  // and avatar.
  Result<std::vector<ChatRow>> RecentChat(const std::string& room, int32_t channel,
                                          size_t limit) override;

  // Whether a committed ClaimRoom holds this room.
  Result<bool> RoomClaimed(const std::string& room) override;
  Result<std::vector<ClaimRoom>> RecentClaims(const std::string& player, size_t limit) override;

  // Commits everything queued and stops the writer. Later Submits fail.
  void Close() override;

  struct CommitStats {
    uint64_t batches = 0;         // transactions committed
    uint64_t submissions = 0;     // Submit calls they held
    uint64_t ops = 0;             // changes they held
    uint64_t waits = 0;           // WaitDurable calls, each a caller held until its commit
    uint64_t maxSubmissions = 0;  // the most Submit calls in one transaction
    double commitSeconds = 0;     // spent writing and syncing
  };
  CommitStats Stats() const;
  std::string CommitSummary() const override;
  std::string MetricLines() const override;

  // Runs on the writer thread before each batch is written, with the batch's ticket; tests use
  // it to hold the writer and so shape batches. Set before submitting; lives as long as the store.
  void SetBeforeCommit(std::function<void(uint64_t batch)> hook);

  // Appends `count` made-up players ("p1", "Player 1", ...) at the bottom in one transaction,
  // for load tests. Returns the number added.
  Result<size_t> SeedPlayers(size_t count);

 private:
  WebStore() = default;
  // Why a ticket will not be durable: what failed the store, or that it is closed.
  Error Refused() const;
  // Whether the ticket's batch was lost with a failure the store has recovered from.
  bool Lost(uint64_t ticket) const;
  std::vector<std::function<void(Status)>> TakeWhenDurable(uint64_t last);
  void WriterLoop();
  // Between two commits once the WAL is long: has its frames copied into the main file.
  void RestartWal();
  void CheckpointLoop();
  // Writes one batch in one transaction; after a refused one, first rebuilds the writer's own
  // state from the file.
  Status Apply(const std::vector<WriteOp>& ops);
  Status ApplyOnce(const std::vector<WriteOp>& ops);
  Status ReadLinkLog();
  Result<StoredLadder> ReadPlayers();
  // Queues a ladder link for the log; the range it falls in is then due for a fold.
  void NoteLink(uint32_t num, uint32_t next, int64_t logRow);
  // Writes the links of the range longest due into the players table.
  bool FoldOldestRange();

  sqlite3* writeDb_ = nullptr;
  sqlite3* readDb_ = nullptr;
  sqlite3* checkpointDb_ = nullptr;  // the copying thread's
  sqlite3_stmt* insertPlayer_ = nullptr;
  sqlite3_stmt* updatePlayer_ = nullptr;
  sqlite3_stmt* setNext_ = nullptr;
  sqlite3_stmt* setHead_ = nullptr;
  sqlite3_stmt* insertChat_ = nullptr;
  sqlite3_stmt* recentChat_ = nullptr;
  sqlite3_stmt* claimRoom_ = nullptr;
  sqlite3_stmt* roomClaimed_ = nullptr;
  sqlite3_stmt* logLinks_ = nullptr;
  sqlite3_stmt* trimLinks_ = nullptr;
  std::mutex readMutex_;
  // Connections that read a player's counted rooms, each with its statement, one query at a
  // time: the public pages read them side by side rather than queueing on readDb_. Opened as
  // needed (at most one per request thread), kept idle here until the store closes.
  struct ClaimReader {
    sqlite3* db = nullptr;
    sqlite3_stmt* recent = nullptr;
  };
  Result<ClaimReader> TakeClaimReader();
  // Whether any room has been counted: while none has, a player's results need no reading.
  std::atomic<bool> anyClaims_{true};
  std::filesystem::path path_;
  std::mutex claimReadersMutex_;
  std::vector<ClaimReader> claimReaders_;

  mutable std::mutex queueMutex_;
  std::condition_variable queued_;
  std::vector<WriteOp> pending_;
  uint64_t pendingTickets_ = 0;  // Submit calls in pending_
  uint64_t fillingBatch_ = 1;    // the batch new ops join
  bool closing_ = false;
  Error lastError_;
  std::function<void(uint64_t)> beforeCommit_;
  // What WhenDurable was asked, by ticket.
  std::multimap<uint64_t, std::function<void(Status)>> whenDurable_;
  CommitStats stats_;
  BatchSizes batchSizes_;
  std::atomic<uint64_t> dbErrors_{0}, reopens_{0};
  // Batches (first, last) lost with failures since recovered from.
  std::vector<std::pair<uint64_t, uint64_t>> lostBatches_;
  std::atomic<uint32_t> lostCount_{0};
  std::thread writer_;

  // The copying thread: woken by the writer, copies WAL frames into the main file.
  std::mutex checkpointMutex_;
  std::condition_variable checkpointWake_;
  bool checkpointWanted_ = false;
  bool checkpointRunning_ = false;
  bool checkpointStop_ = false;
  int walCopied_ = -1;  // frames of this WAL its last copy reached; -1: none since it started over
  std::thread checkpointer_;

  // Waiters read these without the queue lock. committedBatch_: every batch up to it is durable;
  // failedBatch_: the first batch that could not be (0: none). A waiter sleeps on the word of its
  // batch's parity, so a commit wakes its own waiters and not those of the batch filling behind.
  std::atomic<uint64_t> committedBatch_{0};
  std::atomic<uint64_t> failedBatch_{0};
  std::atomic<uint32_t> batchDone_[2] = {0, 0};
  std::atomic<uint64_t> waits_{0};

  // The writer's own (no lock): ladder links logged but not yet in the players table, by range
  // of player numbers, and the ranges due for a fold, oldest first with the first log row that
  // needs them. The log holds every row from the front range's on.
  struct DueRange {
    uint32_t range;
    int64_t firstRow;
  };
  std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> unfolded_;
  std::deque<DueRange> dueRanges_;
  std::vector<std::pair<uint32_t, uint32_t>> batchLinks_;  // this commit's, for its log row
  int64_t lastLogRow_ = 0;
  bool writerStateStale_ = false;  // the last batch rolled back after changing the state above
  int walFrames_ = 0;      // frames in the WAL after the last commit
  size_t foldCredit_ = 0;  // bytes of links logged since the last fold
};

}  // namespace twang::web
