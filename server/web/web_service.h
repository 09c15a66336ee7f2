// What twang-web does with each exchange, apart from HTTP: the players and their ladder in
// memory (rebuilt from the database at start), chat by room and channel, input checks and rate
// limits. Every change is durable before it is answered. One instance per running server.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "protocol/scrambler.h"
#include "server/web/ladder.h"
#include "server/web/rate_limiter.h"
#include "server/web/web_moderation.h"
#include "server/web/web_store.h"
#include "server/web/web_trust.h"

namespace twang::web {

struct WebLimits {
  size_t maxBodyBytes = 4096;       // larger bodies are refused before they are read
  int32_t maxAvatar = 99;           // avatar ids outside 0..maxAvatar are refused
  size_t maxIdLength = 128;         // longer player ids are refused
  size_t maxNameLength = 40;        // display names are cut to this many characters
  size_t maxRoomLength = 40;        // longer room names are refused
  size_t maxChatLineLength = 200;   // chat lines are cut to this many characters
  size_t chatAnswerCount = 30;      // messages in a chat answer, newest first
  double chatPlayerPerMinute = 20;  // the game's own cool-down allows one post per 3 seconds
  double chatPlayerBurst = 5;
  double chatAddressPerMinute = 120;  // many players may share one address
  double chatAddressBurst = 30;
};

struct Reply {
  int status = 200;
  std::string body;  // the answer, or what was wrong for a refusal
  bool refused() const { return status >= 400; }
};

// One player as the public pages show it: a copy, read under the ladder lock.
struct PlayerView {
  size_t rank = 0;  // 1 is the top
  std::string id;
  std::string name;
  int32_t avatar = 0;
};

// The hash OrderHash gives for these ids, best first.
uint64_t LadderOrderHash(const std::vector<std::string>& ids);

class WebService {
 public:
  // Opens the database and rebuilds the ladder from it.
  static Result<std::unique_ptr<WebService>> Open(const std::filesystem::path& dbPath,
                                                  const protocol::KeyCodes& keyCodes,
                                                  const WebLimits& limits);
  // The same over a storage already open: another backend, or a test's.
  static Result<std::unique_ptr<WebService>> Open(std::unique_ptr<WebStorage> storage,
                                                  const protocol::KeyCodes& keyCodes,
                                                  const WebLimits& limits);

  // Stops the storage first: its threads (a shared log's follower) call back into this service.
  ~WebService();

  // From now on a request may speak for a player only with a statement signed with this key:
  // a chat line and a change of name or avatar need the writer's identity, a win the winner's
  // identity and a receipt of a room of the two players, and each room gives one win. Without
  // this call every request is taken at its word. Call before serving.
  void RequireStatements(const protocol::PublicKey& servicesKey, int64_t receiptMaxAgeSeconds);

  // From now on the operators' mutes and bans hold: a muted or banned player's chat lines are
  // refused, and a banned player's wins and name changes, each with 403 and an answer that
  // starts "muted until T" or "banned until T" (T in seconds since 1970), which the game shows.
  // Reports of chat lines are kept. Without this call there are neither. Call before serving.
  void UseSanctions(std::unique_ptr<SanctionWatch> sanctions);

  // The five POST exchanges; body is the raw form body, proofs the request's statements.
  Reply TopList(std::string_view body, const Proofs& proofs = {});      // /get_TL.php
  Reply OwnPosition(std::string_view body, const Proofs& proofs = {});  // /get_TL1.php
  Reply Win(std::string_view body, const Proofs& proofs = {});          // /set_win.php
  // The same three answering through done instead of holding the calling thread: at once, or,
  // when a change must be made durable first and the storage TellsDurable(), later on the
  // storage's writer thread (so done must be quick). Otherwise done is called before return.
  using Done = std::function<void(Reply)>;
  void TopList(std::string_view body, const Proofs& proofs, Done done);
  void OwnPosition(std::string_view body, const Proofs& proofs, Done done);
  void Win(std::string_view body, const Proofs& proofs, Done done);
  // Whether the three above answer without holding their caller.
  bool AnswersLater() const { return store_->TellsDurable(); }
  // Wins on a shared database still wait in their handler (for the log and the claim).
  bool WinsAnswerLater() const { return store_->TellsDurable() && !store_->Shared(); }
  Reply GetChat(std::string_view body);                                 // /get_chat.php
  Reply PostChat(std::string_view body, const std::string& clientAddress,
                 const Proofs& proofs = {});  // /set_chat.php
  // A player's report of a chat line: the reporter's id and the line's number (the fifth field
  // of a chat answer's record). "1" once kept; 404 for a line that does not exist.
  Reply ReportChat(std::string_view body, const Proofs& proofs = {});  // /report_chat.php

  size_t PlayerCount() const;
  // A hash of every player id in ladder order: equal on two servers holding the same order.
  uint64_t OrderHash() const;
  // The ladder's and the storage's lines for /metrics (Prometheus text format).
  std::string Metrics() const;
  // Empty while the storage takes writes; what broke it otherwise (the health check says it).
  // A failed storage is tried again first (a full disk may have room again).
  std::string StorageProblem();
  // What the public pages read. Generation() changes whenever anything they show may have
  // changed (a player joined, was renamed or moved, a win was counted).
  uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }
  // The players at ranks first .. first + count - 1 (fewer past the bottom).
  std::vector<PlayerView> Ranks(size_t first, size_t count) const;
  // Up to limit players whose name passes the test, best first.
  std::vector<PlayerView> FindPlayers(const std::function<bool(std::string_view name)>& match,
                                      size_t limit) const;
  std::optional<PlayerView> PlayerById(const std::string& id) const;
  // The player's newest counted wins and losses, newest first.
  Result<std::vector<ClaimRoom>> RecentResults(const std::string& id, size_t limit);

  // Log lines about the stored state found at start (a repaired ladder), empty when none.
  const std::string& StartNote() const { return startNote_; }
  // The storage's line on its commits, for the log at stop.
  std::string CommitSummary() const { return store_->CommitSummary(); }

  // Commits what is queued and closes the database.
  void Close();

 private:
  struct Player {
    std::string id;
    std::string name;
    int32_t avatar = 0;
  };
  // One checked win report and, once applied, its outcome.
  struct WinJob {
    std::string winner, loser, room;
    int32_t winnerAvatar = 0, loserAvatar = 0;
    std::optional<Reply> refusal;
    std::string rank;
  };

  WebService(const protocol::KeyCodes& keyCodes, const WebLimits& limits);
  Status Load();
  void Touch(std::string_view body, bool withTopList, const Proofs& proofs, Done done);
  // The answer when it is known at once; otherwise done has been handed on and is empty.
  std::optional<Reply> TouchNow(std::string_view body, bool withTopList, const Proofs& proofs,
                                Done& done);
  std::optional<Reply> WinNow(std::string_view body, const Proofs& proofs, Done& done);
  // Calls done with answer() once the ticket is durable, or with a 503 when it will not be.
  void AnswerWhenDurable(uint64_t ticket, std::function<Reply()> answer, Done& done);
  // What an answering call gives done, waited for.
  static Reply Wait(const std::function<void(Done)>& start);
  Reply ChatAnswer(const std::string& room, int32_t channel);
  // Whether writes may go to the storage; one that failed is tried again now and then, and on
  // taking writes again the players and ladder are read again from it.
  bool StorageTakesWrites();
  // The refusal for a request the storage could not take, with its reason.
  Reply StorageFailed() const;
  uint32_t Find(const std::string& id) const;
  // The refusal of a player under a ban (chat too: also under a mute), if one is in force.
  std::optional<Reply> Sanctioned(const std::string& player, bool chat) const;
  PlayerView View(uint32_t num) const;
  // After a change the pages show; the caller holds mutex_ or has just made a change durable.
  void Changed() { generation_.fetch_add(1, std::memory_order_acq_rel); }
  std::string TopListAnswer(size_t position) const;
  // Moves a player to rank p (< its rank) in memory and lists the linked-list updates.
  void MoveTo(uint32_t num, size_t p, std::vector<WriteOp>& ops);
  // A win over a shared storage: logged (its room claimed) and applied from the log.
  Reply SharedWin(const std::string& winner, const std::string& loser, const std::string& room,
                  int32_t winnerAvatar, int32_t loserAvatar);
  // Events of the shared log, in its order: players join, are renamed and move.
  void ApplyLogged(const std::vector<LogEvent>& events);
  // One win on the ladder, the lock held; its changes go to ops.
  void ApplyWin(WinJob& job, std::vector<WriteOp>& ops);

  const protocol::KeyCodes keyCodes_;
  const WebLimits limits_;
  std::unique_ptr<WebStorage> store_;
  std::optional<StatementCheck> check_;  // set once before serving, read-only after
  RateLimiter playerPosts_, addressPosts_, reports_;
  std::unique_ptr<SanctionWatch> sanctions_;  // set once before serving

  mutable std::shared_mutex mutex_;  // players_, byId_ and ladder_
  std::deque<Player> players_;       // by player number; entry 0 unused; stable addresses
  std::unordered_map<std::string_view, uint32_t> byId_;  // views into players_
  Ladder ladder_;
  // Rooms whose win is queued but not yet durable; the store answers for the others.
  std::unordered_set<std::string> claimingRooms_;
  std::string startNote_;
  std::atomic<uint64_t> generation_{1};
  std::atomic<int64_t> lastRecoveryMs_{0};
};

}  // namespace twang::web
