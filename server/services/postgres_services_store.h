// The services' records in a PostgreSQL database, which any number of twang-services processes
// may share: the same tables as the SQLite store, made and versioned when the store opens (the
// schema's version in services_schema; a newer one than this program knows is refused). Each
// call takes a connection of a small pool, so the worker threads query at once; a connection
// that broke is dropped and made again by the next call. Every value travels as a parameter,
// never in the SQL text. A commit returns once PostgreSQL has it on disk (synchronous_commit).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/services/services_store.h"
#include "server/services/shared_state.h"

struct pg_conn;

namespace twang::services {

// Whether a --db value names a PostgreSQL database rather than a SQLite file.
bool IsPostgresUri(const std::string& db);

class PostgresServicesStore final : public ServicesStore, public SharedState {
 public:
  // Connects (within a few seconds), then makes or upgrades the schema. BadInput: the URI is
  // malformed; Unavailable: the server cannot be reached.
  static Result<std::unique_ptr<PostgresServicesStore>> Open(const std::string& uri,
                                                             size_t connections = 4);
  ~PostgresServicesStore() override;
  PostgresServicesStore(const PostgresServicesStore&) = delete;
  PostgresServicesStore& operator=(const PostgresServicesStore&) = delete;

  Result<Account> FindAccountByName(const std::string& nameKey) override;
  Result<Account> FindAccountById(const std::string& playerId) override;
  Status CreateAccount(const Account& account) override;
  Status PutSession(const Session& session) override;
  Result<Session> FindSession(const std::string& tokenHash) override;
  Status DeleteSession(const std::string& tokenHash) override;
  Status OfferSessionToken(const Session& next) override;
  Status KeepSessionToken(const std::string& family, const std::string& tokenHash,
                          int64_t expiresAt) override;
  Status DeleteSessionFamily(const std::string& family) override;
  Result<SavedGame> OpenSavedGame(const std::string& playerId, const std::string& name,
                                  size_t maxGames) override;
  Result<SavedGame> ReadSavedGame(const std::string& playerId, const std::string& name) override;
  Result<CommitOutcome> CommitSavedGame(const std::string& playerId, const std::string& name,
                                        uint64_t baseVersion, const std::string& description,
                                        double playedSeconds, const protocol::wire::Bytes& data,
                                        size_t maxGames) override;
  Status DeleteSavedGame(const std::string& playerId, const std::string& name) override;
  Status AddToCounter(const std::string& playerId, const std::string& eventId, uint64_t steps,
                      size_t maxIds) override;
  Result<std::map<std::string, uint64_t>> Counters(const std::string& playerId) override;
  Result<std::vector<CounterRow>> TopOfCounter(const std::string& eventId,
                                               size_t count) override;
  Result<uint32_t> RankOfCounter(const std::string& eventId,
                                 const std::string& playerId) override;
  Status PutMatchRecord(const MatchRecord& record, int64_t keepSeconds) override;
  Result<MatchRecord> FindMatchRecord(const std::string& roomId) override;

  SharedState* Shared() override { return this; }
  Status Heartbeat(const std::string& role, const std::string& address) override;
  Status Unregister(const std::string& address) override;
  Result<std::vector<std::string>> Live(const std::string& role, int ttlMs) override;
  Result<std::optional<SharedPlayer>> MatchOrQueue(uint32_t variant, const SharedPlayer& me,
                                                   int ttlMs) override;
  Status Unqueue(const std::string& playerId) override;
  Status PutOnline(const SharedPlayer& p) override;
  Status DropOnline(const std::string& playerId, const std::string& front) override;
  Result<std::vector<SharedPlayer>> Online(size_t most, int ttlMs) override;
  Result<std::optional<SharedPlayer>> OnlineByNameKey(const std::string& nameKey,
                                                      int ttlMs) override;
  Status PutInvitation(const SharedInvitation& inv) override;
  Result<std::optional<SharedInvitation>> TakeInvitation(const std::string& id,
                                                         const std::string& inviteeId) override;
  Result<std::vector<SharedInvitation>> Inbox(const std::string& inviteeId) override;
  Status DropInvitationsOf(const std::string& inviterId) override;
  Result<std::vector<SharedInvitation>> TakeExpired(const std::string& front) override;
  Status PostMail(const std::string& front, const SharedMail& mail) override;
  Result<std::vector<SharedMail>> TakeMail(const std::string& front) override;
  Status SweepGone() override;
  Status AppendRoomLog(const std::string& roomId,
                       const std::vector<RoomLogEntry>& entries) override;
  Result<std::vector<RoomLogEntry>> RoomLog(const std::string& roomId) override;

  // The schema version this program makes.
  static int SchemaVersion();

  class Lease;

 private:
  PostgresServicesStore(std::string uri, size_t connections)
      : uri_(std::move(uri)), most_(connections) {}
  Result<pg_conn*> Connect() const;
  Result<Lease> Take();
  void Give(pg_conn* conn);

  const std::string uri_;
  const size_t most_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<pg_conn*> idle_;
  size_t made_ = 0;  // connections open or being made
};

}  // namespace twang::services
