// The web server's storage in a PostgreSQL database shared by any number of twang-web servers.
// The ladder is an ordered log of events (players joining or renamed, wins) that every server
// replays into its own ladder in memory, so reads never wait for the database. A writer thread
// commits what was submitted in batches, one transaction each, under an advisory lock that makes
// the log's order the order of commits; a tailing thread reads what other servers appended,
// woken by NOTIFY and at least every 100 ms. Lost connections are made again by each thread on
// its own; meanwhile writes fail at once and the storage says why. Owned by the web service.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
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

class PgStore final : public WebStorage {
 public:
  // Starts connecting in the background: a database that cannot be reached is retried, and the
  // storage fails writes until it is. Refuses only a malformed URI.
  static Result<std::unique_ptr<PgStore>> Open(const std::string& uri,
                                               std::function<void(std::string_view)> log = {});
  ~PgStore() override;
  PgStore(const PgStore&) = delete;
  PgStore& operator=(const PgStore&) = delete;

  // Replays the whole log; for checks and copies (a server learns the ladder from the sink).
  Result<StoredLadder> LoadPlayers() override;
  uint64_t Submit(std::vector<WriteOp> ops) override;
  Status WaitDurable(uint64_t ticket) override;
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

 private:
  struct Submission {
    uint64_t ticket;
    std::vector<WriteOp> ops;
  };
  struct Conn;  // a connection and the statements prepared on it

  explicit PgStore(std::string uri, std::function<void(std::string_view)> log);
  void Log(const std::string& line) const;
  // A new connection with our session settings and statements; the schema made when `schema`.
  Result<std::unique_ptr<Conn>> Connect(bool schema);
  void WriterLoop();
  void TailLoop();
  // Writes one batch in one transaction; the tickets refused for a room already claimed go to
  // `conflicts`.
  Status Commit(Conn& c, std::vector<Submission>& batch, std::vector<uint64_t>& conflicts);
  // Reads the log past what was applied and hands it to the sink.
  Status CatchUp(Conn& c);
  // The read connection, made when missing; nullptr with the reason in `error`.
  Conn* ReadConn(Error& error);
  // Records a database error for the counters and drops the connection it came on when that
  // connection is no good any more.
  void NoteError(std::unique_ptr<Conn>& c, const Error& error);
  // Sleeps up to `ms`, less when the store closes; false once it is closing.
  bool Pause(int ms);

  const std::string uri_;
  const std::function<void(std::string_view)> log_;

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

  std::mutex applyMutex_;  // the sink and appliedSeq_
  std::function<void(const std::vector<LogEvent>&)> sink_;
  int64_t appliedSeq_ = 0;

  std::mutex readMutex_;
  std::unique_ptr<Conn> readConn_;

  std::atomic<bool> connected_{false};  // the writer has a connection
  std::atomic<bool> loaded_{false};     // the whole log has been applied once
  std::atomic<bool> stop_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseCv_;

  // Counters for /metrics.
  std::atomic<uint64_t> commits_{0}, committedOps_{0}, dbErrors_{0}, reconnects_{0};
  std::atomic<int64_t> seqSeen_{0};
  BatchSizes batchSizes_;
  std::atomic<double> commitSeconds_{0};

  std::thread writer_;
  std::thread tailer_;
};

}  // namespace twang::web
