// The web server's storage in a PostgreSQL database shared by any number of twang-web servers.
// The ladder is an ordered log of events (players joining or renamed, wins) that every server
// replays into its own ladder in memory, so reads never wait for the database. A writer thread
// commits what was submitted in batches, one transaction each; the log is read in the order of
// the writing transactions' ids, up to the oldest transaction still running, so no lock is held
// across a commit's sync. A tailing thread reads what other servers appended, woken by NOTIFY
// and at least every 100 ms. One server at a time (an advisory lock) writes snapshots of the
// ladder and prunes the log behind them; a server starts from the newest snapshot and the log
// after it. Lost connections are made again by each thread on its own; meanwhile writes fail at
// once and the storage says why. Owned by the web service.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/web/web_metrics.h"
#include "server/web/web_store.h"

struct pg_conn;

namespace twang::web {

// Why a --db URI is not a usable PostgreSQL connection string; empty when it is.
std::string CheckPostgresUri(const std::string& uri);

struct PgOptions {
  // Log rows past the newest snapshot that make the elected server write a new one; 0: never.
  size_t snapshotEvery = 1000000;
};

class PgStore final : public WebStorage {
 public:
  // Starts connecting in the background: a database that cannot be reached is retried, and the
  // storage fails writes until it is. Refuses only a malformed URI.
  static Result<std::unique_ptr<PgStore>> Open(const std::string& uri,
                                               std::function<void(std::string_view)> log = {},
                                               PgOptions options = {});
  ~PgStore() override;
  PgStore(const PgStore&) = delete;
  PgStore& operator=(const PgStore&) = delete;

  // Replays the whole log; for checks and copies (a server learns the ladder from the sink).
  Result<StoredLadder> LoadPlayers() override;
  uint64_t Submit(std::vector<WriteOp> ops) override;
  Status WaitDurable(uint64_t ticket) override;
  // Called from the writer once the ticket's batch is resolved; at Close, with an error.
  void WhenDurable(uint64_t ticket, std::function<void(Status)> done) override;
  bool TellsDurable() const override { return true; }
  bool Failed() const override;
  Error LastError() const override;
  Result<std::vector<ChatRow>> RecentChat(const std::string& room, int32_t channel,
                                          size_t limit) override;
  Result<bool> RoomClaimed(const std::string& room) override;
  Result<std::vector<ClaimRoom>> RecentClaims(const std::string& player, size_t limit) override;
  void Close() override;
  std::string CommitSummary() const override;
  bool Shared() const override { return true; }
  void SetEventSink(std::function<void(const std::vector<LogEvent>&)> sink) override;
  bool Ready() const override { return loaded_.load(); }
  void ReadLatest() override;
  std::string MetricLines() const override;

  // Blocks until connected, for at most `seconds`; false when it was not.
  bool WaitConnected(double seconds);
  // Copies rows as they are into the chat and claimed-room tables (moving a SQLite server).
  Status CopyChat(const std::vector<InsertChat>& rows);
  Status CopyRooms(const std::vector<ClaimRoom>& rows);
  // Appends `count` made-up players ("p1", "Player 1", ...) at the bottom in one transaction,
  // for load tests. Returns the number added.
  Result<size_t> SeedPlayers(size_t count);
  // Rows in a table of ours, for checks.
  Result<int64_t> CountRows(const std::string& table);
  // Writes a snapshot of the ladder as the log holds it now and prunes the log behind the one
  // before it, when this server holds the snapshot lock; false when another one does.
  Result<bool> Compact();

 private:
  // The outcome of a resolved ticket, taken once; doneMutex_ held.
  Status TakeOutcome(uint64_t ticket);
  struct Submission {
    uint64_t ticket;
    std::vector<WriteOp> ops;
  };
  struct Conn;  // a connection and the statements prepared on it
  struct Cursor;
  struct ChatKey {
    std::string room;
    int32_t channel;
    size_t limit;
    bool operator==(const ChatKey&) const = default;
  };
  struct ChatKeyHash {
    size_t operator()(const ChatKey& k) const {
      return std::hash<std::string>()(k.room) ^ (static_cast<size_t>(k.channel) * 31 + k.limit);
    }
  };
  struct CachedChat {
    std::chrono::steady_clock::time_point read;
    std::vector<ChatRow> rows;
  };

  PgStore(std::string uri, std::function<void(std::string_view)> log, PgOptions options);
  static Result<int64_t> Follow(pg_conn* db, Cursor& at,
                                const std::function<void(const std::vector<LogEvent>&)>& sink);
  void Log(const std::string& line) const;
  // A new connection with our session settings and statements; the schema made when `schema`.
  Result<std::unique_ptr<Conn>> Connect(bool schema);
  void WriterLoop();
  void TailLoop();
  // Writes one batch in one transaction; the tickets refused for a room already claimed go to
  // `conflicts`.
  // `tx` takes the transaction's id.
  Status Commit(Conn& c, std::vector<Submission>& batch, std::vector<uint64_t>& conflicts,
                int64_t& tx);
  // Reads the log past what was applied and hands it to the sink; the horizon comes back.
  Result<int64_t> CatchUp(Conn& c);
  void CompactLoop();
  Result<bool> Compact(Conn& c);
  // The read connection, made when missing; nullptr with the reason in `error`.
  Conn* ReadConn(Error& error);
  // Records a database error for the counters and drops the connection it came on when that
  // connection is no good any more.
  void NoteError(std::unique_ptr<Conn>& c, const Error& error);
  // Sleeps up to `ms`, less when the store closes; false once it is closing.
  bool Pause(int ms);

  const std::string uri_;
  const std::function<void(std::string_view)> log_;
  const PgOptions options_;

  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::vector<Submission> pending_;
  uint64_t nextTicket_ = 1;
  bool closing_ = false;
  Error lastError_;

  std::mutex doneMutex_;
  std::condition_variable doneCv_;
  uint64_t doneUpTo_ = 0;  // every ticket up to it is resolved
  std::unordered_map<uint64_t, Error> refusals_;
  std::multimap<uint64_t, std::function<void(Status)>> whenDurable_;  // by ticket

  std::mutex applyMutex_;  // the sink and applied_
  std::function<void(const std::vector<LogEvent>&)> sink_;
  std::unique_ptr<Cursor> applied_;

  std::mutex readMutex_;
  std::unique_ptr<Conn> readConn_;
  std::mutex chatMutex_;
  std::unordered_map<ChatKey, CachedChat, ChatKeyHash> chatCache_;

  std::atomic<bool> connected_{false};  // the writer has a connection
  std::atomic<bool> loaded_{false};     // the whole log has been applied once
  std::atomic<bool> schemaReady_{false};  // the writer made or checked the schema once
  std::atomic<bool> stop_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseCv_;

  // Counters for /metrics.
  std::atomic<uint64_t> commits_{0}, committedOps_{0}, dbErrors_{0}, reconnects_{0};
  std::atomic<uint64_t> snapshots_{0}, horizonWaits_{0};
  std::atomic<int64_t> seqSeen_{0};
  BatchSizes batchSizes_;
  std::atomic<double> commitSeconds_{0};

  std::thread writer_;
  std::thread tailer_;
  std::thread compactor_;
};

}  // namespace twang::web
