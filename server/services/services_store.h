// The services' durable records behind one narrow interface: accounts, sessions (by the hash
// of their token), saved games, event counters and finished ranked matches. SqliteServicesStore
// keeps them in one SQLite file (WAL, synchronous=FULL): a call that changes something returns
// only once the change is on disk. Every call is safe from any thread; the server owns its store while it runs.
// Every call answers a Result: NotFound when the record is not there, Conflict when a change
// collides with a stored one, BadInput when a limit refuses it, Unavailable when the storage
// cannot answer now (busy, disk full) and Internal for a fault of ours.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "protocol/services_wire.h"

struct sqlite3;

namespace twang::services {

struct Account {
  std::string playerId;
  std::string displayName;
  std::string nameKey;       // the display name folded for uniqueness
  std::string passwordHash;  // Argon2id string form
};

// Where a token stands in its session: each resume offers the next token, which becomes the
// current one once the game says it kept it; the one before is then retired, and presented
// again it revokes the whole session.
enum class TokenState : int { Current = 0, Offered = 1, Retired = 2 };

// One token of a session. The session (its family) is named by the hash of its first token.
struct Session {
  Session() = default;
  Session(std::string hash, std::string player, int64_t expires, std::string of = {},
          TokenState at = TokenState::Current)
      : tokenHash(std::move(hash)),
        playerId(std::move(player)),
        expiresAt(expires),
        family(std::move(of)),
        state(at) {}

  std::string tokenHash;
  std::string playerId;
  int64_t expiresAt = 0;  // Unix seconds
  std::string family;     // empty: a new session, named by this token
  TokenState state = TokenState::Current;
};

struct SavedGame {
  protocol::wire::SavedGameInfo meta;
  protocol::wire::Bytes data;
};

struct CommitOutcome {
  SavedGame stored;  // what is stored after the commit
  protocol::wire::ConflictOutcome conflict = protocol::wire::ConflictOutcome::None;
};

// A finished ranked match as the services judged it: its result (none when the log showed an
// impossible claim, then refusal says why) and the room's whole message log, kept for replays.
struct MatchRecord {
  std::string roomId;
  std::string winnerId;
  std::string loserId;
  int winnerScore = 0;
  int loserScore = 0;
  std::string statement;  // the signed match result; empty without a result
  std::string refusal;
  protocol::wire::Bytes log;
  int64_t finishedAt = 0;  // Unix seconds
};

struct CounterRow {
  std::string playerId;
  std::string displayName;
  uint64_t value = 0;
};

// How a commit made from baseVersion meets the stored saved game: None when made from the
// stored version; when the stored one is newer, the longer played time wins, KeptStored or
// KeptCommit (a tie keeps the commit).
protocol::wire::ConflictOutcome StaleCommitOutcome(const protocol::wire::SavedGameInfo& stored,
                                                   uint64_t baseVersion, double playedSeconds);

class SharedState;

class ServicesStore {
 public:
  virtual ~ServicesStore() = default;

  // The state front ends and relays share, when this store can hold it (PostgreSQL); null
  // otherwise. It lives as long as the store.
  virtual SharedState* Shared() { return nullptr; }

  virtual Result<Account> FindAccountByName(const std::string& nameKey) = 0;
  virtual Result<Account> FindAccountById(const std::string& playerId) = 0;
  // Conflict: the name key or id is taken already.
  virtual Status CreateAccount(const Account& account) = 0;

  virtual Status PutSession(const Session& session) = 0;
  virtual Result<Session> FindSession(const std::string& tokenHash) = 0;
  // NotFound: there was none.
  virtual Status DeleteSession(const std::string& tokenHash) = 0;
  // The session's next token, offered (earlier offers are retired); NotFound when the family
  // has no current token (revoked or signed out meanwhile).
  virtual Status OfferSessionToken(const Session& next) = 0;
  // The offered token becomes current, and the current one retired; NotFound when this token is
  // not an offer of that family. Every token of the family then lives until expiresAt.
  virtual Status KeepSessionToken(const std::string& family, const std::string& tokenHash,
                                  int64_t expiresAt) = 0;
  // Every token of the session goes. NotFound: there was none.
  virtual Status DeleteSessionFamily(const std::string& family) = 0;

  // Saved games by (player, name). Open creates an empty one (version 0) for a new name unless
  // the player has maxGames already (then BadInput).
  virtual Result<SavedGame> OpenSavedGame(const std::string& playerId, const std::string& name,
                                          size_t maxGames) = 0;
  virtual Result<SavedGame> ReadSavedGame(const std::string& playerId,
                                          const std::string& name) = 0;
  // A commit made from baseVersion. When the stored version is newer, the one with the longer
  // played time is kept (a tie keeps this commit); the outcome says which. Every kept commit
  // gets the next version. A new name beyond maxGames is BadInput.
  virtual Result<CommitOutcome> CommitSavedGame(const std::string& playerId,
                                                const std::string& name, uint64_t baseVersion,
                                                const std::string& description,
                                                double playedSeconds,
                                                const protocol::wire::Bytes& data,
                                                size_t maxGames) = 0;
  // NotFound: there was none.
  virtual Status DeleteSavedGame(const std::string& playerId, const std::string& name) = 0;

  // Adds steps to a counter; a new event id beyond maxIds for the player is BadInput.
  virtual Status AddToCounter(const std::string& playerId, const std::string& eventId,
                              uint64_t steps, size_t maxIds) = 0;
  virtual Result<std::map<std::string, uint64_t>> Counters(const std::string& playerId) = 0;
  // The highest values of one counter, best first (ties by player id).
  virtual Result<std::vector<CounterRow>> TopOfCounter(const std::string& eventId,
                                                       size_t count) = 0;
  // The player's place in TopOfCounter's order (1 = first); 0 when its value is 0.
  virtual Result<uint32_t> RankOfCounter(const std::string& eventId,
                                         const std::string& playerId) = 0;

  // Stores a finished match (a second one of the room replaces it) and lets records finished
  // more than keepSeconds before it go.
  virtual Status PutMatchRecord(const MatchRecord& record, int64_t keepSeconds) = 0;
  // NotFound: no record of that room (never ranked, or gone after its keeping time).
  virtual Result<MatchRecord> FindMatchRecord(const std::string& roomId) = 0;
};

class SqliteServicesStore : public ServicesStore {
 public:
  static Result<std::unique_ptr<SqliteServicesStore>> Open(const std::filesystem::path& file);
  ~SqliteServicesStore() override;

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

 private:
  explicit SqliteServicesStore(sqlite3* db) : db_(db) {}
  Error LastError() const;
  Result<SavedGame> ReadLocked(const std::string& playerId, const std::string& name);
  Result<size_t> CountLocked(const char* sql, const std::string& playerId);
  Result<Account> FindAccount(const char* sql, const std::string& key);

  std::mutex mutex_;  // one connection, one caller at a time
  sqlite3* db_ = nullptr;
};

}  // namespace twang::services
