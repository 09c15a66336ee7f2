// The services' durable records behind one narrow interface: accounts, sessions (by the hash
// of their token), saved games and event counters. SqliteServicesStore keeps them in one SQLite
// file (WAL, synchronous=FULL): a call that changes something returns only once the change is
// on disk. Every call is safe from any thread; the server owns its store while it runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/services_wire.h"

struct sqlite3;

namespace twang::services {

// A value or the reason there is none.
template <class T>
struct StoreResult {
  T value{};
  std::string error;  // empty: ok
  bool ok() const { return error.empty(); }
};
using StoreStatus = StoreResult<bool>;

struct Account {
  std::string playerId;
  std::string displayName;
  std::string nameKey;       // the display name folded for uniqueness
  std::string passwordHash;  // Argon2id string form
};

struct Session {
  std::string tokenHash;
  std::string playerId;
  int64_t expiresAt = 0;  // Unix seconds
};

struct SavedGame {
  protocol::wire::SavedGameInfo meta;
  protocol::wire::Bytes data;
};

struct CommitOutcome {
  SavedGame stored;  // what is stored after the commit
  protocol::wire::ConflictOutcome conflict = protocol::wire::ConflictOutcome::None;
};

struct CounterRow {
  std::string playerId;
  std::string displayName;
  uint64_t value = 0;
};

class ServicesStore {
 public:
  virtual ~ServicesStore() = default;

  virtual StoreResult<std::optional<Account>> FindAccountByName(const std::string& nameKey) = 0;
  virtual StoreResult<std::optional<Account>> FindAccountById(const std::string& playerId) = 0;
  // value false: the name key or id is taken already.
  virtual StoreStatus CreateAccount(const Account& account) = 0;

  virtual StoreStatus PutSession(const Session& session) = 0;
  virtual StoreResult<std::optional<Session>> FindSession(const std::string& tokenHash) = 0;
  virtual StoreStatus DeleteSession(const std::string& tokenHash) = 0;

  // Saved games by (player, name). Open creates an empty one (version 0) for a new name unless
  // the player has maxGames already (then an error).
  virtual StoreResult<SavedGame> OpenSavedGame(const std::string& playerId,
                                               const std::string& name, size_t maxGames) = 0;
  virtual StoreResult<std::optional<SavedGame>> ReadSavedGame(const std::string& playerId,
                                                              const std::string& name) = 0;
  // A commit made from baseVersion. When the stored version is newer, the one with the longer
  // played time is kept (a tie keeps this commit); the outcome says which. Every kept commit
  // gets the next version.
  virtual StoreResult<CommitOutcome> CommitSavedGame(const std::string& playerId,
                                                     const std::string& name,
                                                     uint64_t baseVersion,
                                                     const std::string& description,
                                                     double playedSeconds,
                                                     const protocol::wire::Bytes& data,
                                                     size_t maxGames) = 0;
  // value false: there was none.
  virtual StoreStatus DeleteSavedGame(const std::string& playerId, const std::string& name) = 0;

  // Adds steps to a counter; a new event id beyond maxIds for the player is refused.
  virtual StoreStatus AddToCounter(const std::string& playerId, const std::string& eventId,
                                   uint64_t steps, size_t maxIds) = 0;
  virtual StoreResult<std::map<std::string, uint64_t>> Counters(const std::string& playerId) = 0;
  // The highest values of one counter, best first (ties by player id).
  virtual StoreResult<std::vector<CounterRow>> TopOfCounter(const std::string& eventId,
                                                            size_t count) = 0;
  // The player's place in TopOfCounter's order (1 = first); 0 when its value is 0.
  virtual StoreResult<uint32_t> RankOfCounter(const std::string& eventId,
                                              const std::string& playerId) = 0;
};

class SqliteServicesStore : public ServicesStore {
 public:
  static std::unique_ptr<SqliteServicesStore> Open(const std::filesystem::path& file,
                                                   std::string* error);
  ~SqliteServicesStore() override;

  StoreResult<std::optional<Account>> FindAccountByName(const std::string& nameKey) override;
  StoreResult<std::optional<Account>> FindAccountById(const std::string& playerId) override;
  StoreStatus CreateAccount(const Account& account) override;
  StoreStatus PutSession(const Session& session) override;
  StoreResult<std::optional<Session>> FindSession(const std::string& tokenHash) override;
  StoreStatus DeleteSession(const std::string& tokenHash) override;
  StoreResult<SavedGame> OpenSavedGame(const std::string& playerId, const std::string& name,
                                       size_t maxGames) override;
  StoreResult<std::optional<SavedGame>> ReadSavedGame(const std::string& playerId,
                                                      const std::string& name) override;
  StoreResult<CommitOutcome> CommitSavedGame(const std::string& playerId,
                                             const std::string& name, uint64_t baseVersion,
                                             const std::string& description,
                                             double playedSeconds,
                                             const protocol::wire::Bytes& data,
                                             size_t maxGames) override;
  StoreStatus DeleteSavedGame(const std::string& playerId, const std::string& name) override;
  StoreStatus AddToCounter(const std::string& playerId, const std::string& eventId,
                           uint64_t steps, size_t maxIds) override;
  StoreResult<std::map<std::string, uint64_t>> Counters(const std::string& playerId) override;
  StoreResult<std::vector<CounterRow>> TopOfCounter(const std::string& eventId,
                                                    size_t count) override;
  StoreResult<uint32_t> RankOfCounter(const std::string& eventId,
                                      const std::string& playerId) override;

 private:
  explicit SqliteServicesStore(sqlite3* db) : db_(db) {}
  std::string LastError() const;
  std::optional<SavedGame> ReadLocked(const std::string& playerId, const std::string& name,
                                      std::string* error);
  size_t CountLocked(const char* sql, const std::string& playerId, std::string* error);

  std::mutex mutex_;  // one connection, one caller at a time
  sqlite3* db_ = nullptr;
};

}  // namespace twang::services
