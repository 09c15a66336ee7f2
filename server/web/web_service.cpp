/*
 * Answers ladder touches, wins, chat and reports from players and ranks held in memory, with a
 * storage behind them that makes each change last. A request is split into fields and checked,
 * then its proof, sanctions and the storage's health are looked at before anything is written.
 * With a plain storage a ladder change is made in memory first, submitted as write operations and
 * answered once durable; with a shared one it is only logged, and ApplyLogged brings it into
 * memory. mutex_ guards the players, the id index, the ladder and the rooms being claimed. Open
 * must have loaded the ladder before requests arrive.
 */
#include "server/web/web_service.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <mutex>

#include "protocol/list_format.h"
#include "protocol/text_utf.h"

namespace twang::web {
namespace {

using protocol::CleanText;
using protocol::CodePointCount;

// How often a failed storage is tried again, at most.
constexpr int64_t kRecoveryEveryMs = 500;
// A player reports a few lines a minute at most; each is a write.
constexpr double kReportsPerMinute = 6;
constexpr double kReportsBurst = 3;

Reply Refuse(int status, std::string why) {
  return Reply{status, std::move(why)};
}

// The form's "str" value split into exactly `count` fields (16-bit), or a refusal.
std::optional<Reply> Fields(std::string_view body, size_t count, bool scrambled,
                            const protocol::KeyCodes& key, std::vector<std::u16string>& out) {
  // The value is unscrambled as a whole before the split, since the separators are scrambled along
  // with the fields. A wrong number of fields is refused and never padded, so callers may index
  // `out` up to count - 1 once they get nullopt.
  auto value = protocol::ReadFormField(body);
  if (!value) return Refuse(400, "malformed form body");
  if (scrambled) *value = protocol::Unscramble(*value, key);
  out = protocol::SplitRequest(std::u16string_view(*value));
  if (out.size() != count)
    return Refuse(
        400, "expected " + std::to_string(count) + " fields, got " + std::to_string(out.size()));
  return std::nullopt;
}

// Text that is no number and a number outside lo to hi both give nullopt; nothing is clamped. The
// bounds must fit in 32 bits, because the checked value is narrowed on that promise alone.
std::optional<int32_t> Integer(std::u16string_view field, int64_t lo, int64_t hi) {
  auto v = protocol::ParseInteger(protocol::Utf16ToUtf8(field));
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return static_cast<int32_t>(*v);
}

// An avatar id of the game's set (0: none).
std::optional<int32_t> Avatar(std::u16string_view field, int32_t maxAvatar) {
  return Integer(field, 0, maxAvatar);
}

// Wall-clock seconds since 1970, because these times are stored, shown and compared with times
// from elsewhere. Intervals within the process, as in StorageTakesWrites, use the steady clock
// instead, which does not jump when the system time is set.
int64_t NowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// UTC without a year: 0 gives "01.01 00:00". gmtime_r fills the caller's own tm, where plain
// gmtime would share one buffer between the serving threads.
std::string ChatTime(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m %H:%M", &tm);
  return buf;
}

}  // namespace

// Leaves store_ empty, and most methods use it unchecked; Open fills it and loads the ladder
// before anyone else gets the object.
WebService::WebService(const protocol::KeyCodes& keyCodes, const WebLimits& limits)
    : keyCodes_(keyCodes),
      limits_(limits),
      playerPosts_(limits.chatPlayerPerMinute, limits.chatPlayerBurst),
      addressPosts_(limits.chatAddressPerMinute, limits.chatAddressBurst),
      reports_(kReportsPerMinute, kReportsBurst) {}

// The storage goes first: its event sink and its durability callbacks hold a pointer to this
// object and use its lock, players and rooms, so those must still exist while it shuts down.
WebService::~WebService() { store_.reset(); }

Result<std::unique_ptr<WebService>> WebService::Open(const std::filesystem::path& dbPath,
                                                     const protocol::KeyCodes& keyCodes,
                                                     const WebLimits& limits) {
  auto store = OpenStorage(dbPath.string());
  if (!store) return store.error();
  return Open(std::move(*store), keyCodes, limits);
}

// Takes over the storage. If loading fails, the half-built service is destroyed together with it
// and the caller gets just the error.
Result<std::unique_ptr<WebService>> WebService::Open(std::unique_ptr<WebStorage> storage,
                                                     const protocol::KeyCodes& keyCodes,
                                                     const WebLimits& limits) {
  if (!storage) return Error{ErrorKind::Internal, "no storage"};
  std::unique_ptr<WebService> s(new WebService(keyCodes, limits));
  s->store_ = std::move(storage);
  if (auto loaded = s->Load(); !loaded) return loaded.error();
  return s;
}

// Takes no lock itself. During Open nobody else knows the object yet, and StorageTakesWrites
// already holds mutex_ exclusively when it calls this, so locking here would deadlock. That second
// caller must also have emptied byId_, as entries are only added here.
Status WebService::Load() {
  if (store_->Shared()) {
    // The storage replays the shared log into memory, in the background.
    players_.assign(1, Player{});
    store_->SetEventSink([this](const std::vector<LogEvent>& events) { ApplyLogged(events); });
    return Ok{};
  }
  auto loaded = store_->LoadPlayers();
  if (!loaded) return loaded.error();
  std::vector<StoredPlayer>& stored = loaded->players;
  const uint32_t head = loaded->head;
  // Relies on the rows coming in ascending number, since the last one sizes all the tables.
  // Numbers 1, 2 and 5 give six slots, with 3 and 4 marked as not present.
  uint32_t maxNum = stored.empty() ? 0 : stored.back().num;
  players_.assign(static_cast<size_t>(maxNum) + 1, Player{});
  std::vector<uint32_t> next(players_.size(), 0);
  std::vector<bool> present(players_.size(), false);
  for (auto& p : stored) {
    next[p.num] = p.next;
    present[p.num] = true;
    // Older servers kept any avatar id; one outside the set is served as none.
    const int32_t avatar = p.avatar >= 0 && p.avatar <= limits_.maxAvatar ? p.avatar : 0;
    players_[p.num] = Player{std::move(p.id), std::move(p.name), avatar};
  }
  for (uint32_t n = 1; n < players_.size(); ++n)
    if (present[n]) byId_.emplace(players_[n].id, n);

  // Walk the stored list from the top. A damaged list (a loop, a number that does not exist,
  // players nobody links to) is repaired: the reachable order stands, the rest follow in order
  // of arrival, and the repaired list is written back.
  std::vector<uint32_t> order;
  order.reserve(stored.size());
  std::vector<bool> seen(players_.size(), false);
  bool damaged = false;
  // Take head 3, links 3 to 1 and 1 back to 3, and a player 2 nobody links to. The walk keeps 3,
  // 1, then stops because 3 was seen; the loop below adds 2, and the order becomes 3, 1, 2. The
  // range test must come first, as a damaged link may point past the tables.
  for (uint32_t n = head; n != 0; n = next[n]) {
    if (n >= players_.size() || !present[n] || seen[n]) {
      damaged = true;
      break;
    }
    seen[n] = true;
    order.push_back(n);
  }
  if (!damaged && head == 0 && !stored.empty()) damaged = true;
  for (uint32_t n = 1; n < players_.size(); ++n) {
    if (present[n] && !seen[n]) {
      damaged = true;
      order.push_back(n);
    }
  }
  ladder_.Build(order);
  if (damaged) {
    // The whole chain is rewritten, not just the broken link, and the last player gets 0 as its
    // end mark. It is waited for, because later moves write only the few links they touch and
    // count on the rest being right in the file.
    std::vector<WriteOp> ops;
    ops.emplace_back(SetHead{order.empty() ? 0 : order.front()});
    for (size_t i = 0; i < order.size(); ++i)
      ops.emplace_back(SetNext{order[i], i + 1 < order.size() ? order[i + 1] : 0});
    if (auto durable = store_->WaitDurable(store_->Submit(std::move(ops))); !durable)
      return Error{durable.error().kind, "repairing the ladder: " + store_->LastError().message};
    startNote_ =
        "ladder list was damaged; repaired with " + std::to_string(order.size()) + " players";
  }
  Changed();
  return Ok{};
}

// From here on wins, chat posts, reports and ladder changes need proof; while check_ is empty,
// requests are taken at their word. Requests read check_ without a lock, so this belongs before
// serving starts. The same holds for UseSanctions.
void WebService::RequireStatements(const protocol::PublicKey& servicesKey,
                                   int64_t receiptMaxAgeSeconds) {
  check_.emplace(servicesKey, receiptMaxAgeSeconds);
}

void WebService::UseSanctions(std::unique_ptr<SanctionWatch> sanctions) {
  sanctions_ = std::move(sanctions);
}

// A ban covers everything asked here, while a mute is looked up for chat alone. A player under
// both is told of the ban. Without a sanction watch nobody is refused.
std::optional<Reply> WebService::Sanctioned(const std::string& player, bool chat) const {
  if (!sanctions_) return std::nullopt;
  const int64_t now = NowUnix();
  if (auto until = sanctions_->Until(moderation::kBan, player, now))
    return Refuse(403, "banned until " + std::to_string(*until) + " (" +
                           moderation::FormatUtc(*until) + "): '" + player + "'");
  if (!chat) return std::nullopt;
  if (auto until = sanctions_->Until(moderation::kMute, player, now))
    return Refuse(403, "muted until " + std::to_string(*until) + " (" +
                           moderation::FormatUtc(*until) + "): '" + player + "'");
  return std::nullopt;
}

void WebService::Close() {
  if (store_) store_->Close();
}

// True when a write may be submitted now. On a failed storage the calling request itself tries the
// recovery, so it must not hold mutex_, which is taken exclusively below.
bool WebService::StorageTakesWrites() {
  if (!store_->Failed()) return true;
  if (store_->Shared()) return false;  // it reconnects by itself
  // One try at a time, and a few a second at most: each is a write.
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  int64_t last = lastRecoveryMs_.load();
  // Of several threads that read the same `last`, the exchange lets one through; the others give
  // up at once instead of queueing. With the last try at 10000 ms, a call at 10300 is turned away
  // and one at 10500 may try.
  if (now - last < kRecoveryEveryMs || !lastRecoveryMs_.compare_exchange_strong(last, now))
    return false;
  // No change is made while the memory is read again: they all take this lock.
  std::unique_lock lock(mutex_);
  if (!store_->Recover()) return false;
  // The failed writes never reached the file, and memory had them: it is read again.
  players_.clear();
  byId_.clear();
  claimingRooms_.clear();
  if (Status loaded = Load(); !loaded) return false;
  // Asked once more, because Load may itself have written a repair of the list.
  return !store_->Failed();
}

// An empty string means healthy. The first call is made for its side effect: asking for the state
// also drives the recovery, so a failed storage can come back even when no player sends a write.
std::string WebService::StorageProblem() {
  StorageTakesWrites();
  if (!store_->Failed() && !store_->Ready()) return "the ladder is still being read";
  if (!store_->Failed()) return {};
  std::string why = store_->LastError().message;
  return why.empty() ? "storage failed" : "storage failed: " + why;
}

size_t WebService::PlayerCount() const {
  std::shared_lock lock(mutex_);
  return ladder_.Size();
}

// Gives 0 for an unknown id. The caller holds mutex_, shared or exclusive, and the number is good
// only while that lock is held, since a recovery or a log reset numbers the players anew.
uint32_t WebService::Find(const std::string& id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? 0 : it->second;
}

Reply WebService::StorageFailed() const {
  return Refuse(503, "storage failed: " + store_->LastError().message);
}

// Moves `done` away, so the caller must not use it afterwards and has to report nullopt. Call it
// without mutex_: some answers take that lock themselves, and would deadlock if the callback ran
// at once on this thread.
void WebService::AnswerWhenDurable(uint64_t ticket, std::function<Reply()> answer, Done& done) {
  store_->WhenDurable(ticket, [this, answer = std::move(answer), done = std::move(done)](Status s) {
    done(s ? answer() : StorageFailed());
  });
}

// Turns a callback-style request into a blocking one. It works whether `start` answers at once or
// from another thread, since the predicate is tested before sleeping. A `start` that never calls
// its callback would block here forever.
Reply WebService::Wait(const std::function<void(Done)>& start) {
  std::mutex m;
  std::condition_variable given;
  std::optional<Reply> reply;
  start([&](Reply r) {
    // Told under the lock: this frame is gone once the waiter sees the reply.
    std::lock_guard lock(m);
    reply = std::move(r);
    given.notify_one();
  });
  std::unique_lock lock(m);
  given.wait(lock, [&] { return reply.has_value(); });
  return std::move(*reply);
}

// The first record is the asker's own position, 0 for a player without a place; up to ten records
// of rank, name and avatar follow. Reads the ladder and players, so the caller holds mutex_.
std::string WebService::TopListAnswer(size_t position) const {
  protocol::ListAnswer list{{std::to_string(position)}};
  size_t rank = 0;
  for (uint32_t n : ladder_.Top(10)) {
    const Player& p = players_[n];
    list.push_back({std::to_string(++rank), p.name, std::to_string(p.avatar)});
  }
  return protocol::JoinAnswer(list);
}

void WebService::Touch(std::string_view body, bool withTopList, const Proofs& proofs, Done done) {
  if (std::optional<Reply> now = TouchNow(body, withTopList, proofs, done)) done(std::move(*now));
}

// A returned reply means `done` is untouched and the caller must call it; nullopt means it was
// handed to the storage, which calls it later. WinNow keeps the same contract, so each request is
// answered once.
std::optional<Reply> WebService::TouchNow(std::string_view body, bool withTopList,
                                          const Proofs& proofs, Done& done) {
  std::vector<std::u16string> f;
  if (auto bad = Fields(body, 3, false, keyCodes_, f)) return *bad;
  // The id is cleaned without a length limit and refused if too long, because cutting it could
  // turn two long ids into the same player. A name identifies nobody, so it is given its limit
  // right away.
  std::string id = CleanText(std::u16string_view(f[0]), std::numeric_limits<size_t>::max());
  if (CodePointCount(id) > limits_.maxIdLength) return Refuse(400, "player id too long");
  std::string name = CleanText(std::u16string_view(f[1]), limits_.maxNameLength);
  auto avatar = Avatar(f[2], limits_.maxAvatar);
  if (!avatar) return Refuse(400, "avatar id is not 0 to " + std::to_string(limits_.maxAvatar));

  auto answer = [&](size_t position) {
    return withTopList ? TopListAnswer(position) : std::to_string(position);
  };
  if (!store_->Ready()) return Refuse(503, "the ladder is still being read from the database");
  // Before sign-in the id is empty: such a player has no place and is not kept.
  if (id.empty()) {
    std::shared_lock lock(mutex_);
    return Reply{200, answer(0)};
  }
  {
    // The usual case, a player whose name and avatar have not changed, ends here under a shared
    // lock. It needs no proof as nothing is changed, and it still gets its rank while the storage
    // refuses writes.
    std::shared_lock lock(mutex_);
    uint32_t n = Find(id);
    if (n && players_[n].name == name && players_[n].avatar == *avatar)
      return Reply{200, answer(ladder_.Rank(n))};
  }
  // Joining the ladder or changing a name or an avatar speaks for the player. The top list is
  // still shown to a request that may not (as it is before sign-in); only the change is left.
  if (check_) {
    Status proven = check_->Identity(proofs, id, NowUnix());
    if (!proven) {
      if (!withTopList) return Refuse(403, proven.error().message);
      std::shared_lock lock(mutex_);
      uint32_t n = Find(id);
      return Reply{200, answer(n ? ladder_.Rank(n) : 0)};
    }
  }
  // A banned player keeps its name: the top list is still shown, the change is left.
  if (auto banned = Sanctioned(id, false)) {
    std::shared_lock lock(mutex_);
    const uint32_t n = Find(id);
    // Only a new name is held back. A request that changes just the avatar, or that comes from a
    // player not on the ladder yet, goes on to the write.
    if (n && players_[n].name != name) {
      if (!withTopList) return *banned;
      return Reply{200, answer(ladder_.Rank(n))};
    }
  }
  if (!StorageTakesWrites()) return StorageFailed();
  if (store_->Shared()) {
    // Joining or renaming is an event of the shared log; this server learns it from there like
    // every other one, before the write is durable.
    std::vector<WriteOp> ops;
    ops.emplace_back(LogJoin{id, name, *avatar});
    // The rank is looked up inside the callback and not before it, since a new player has no
    // number until ApplyLogged has taken in the join. Everything it needs is captured by value,
    // because this frame is gone by then.
    AnswerWhenDurable(
        store_->Submit(std::move(ops)),
        [this, id, withTopList] {
          std::shared_lock lock(mutex_);
          const size_t rank = ladder_.Rank(Find(id));
          return Reply{200, withTopList ? TopListAnswer(rank) : std::to_string(rank)};
        },
        done);
    return std::nullopt;
  }
  std::unique_lock lock(mutex_);
  std::vector<WriteOp> ops;
  // Looked up again, because the shared lock was released in between and another request may have
  // added or renamed the same player. If that one already made this change, no operation is left
  // to write.
  uint32_t n = Find(id);
  if (!n) {
    // A new player starts at the bottom.
    n = static_cast<uint32_t>(players_.size());
    // Read before Append, which would make the new player its own predecessor. With players 1 to 3
    // and 2 at the bottom, the new one gets number 4, the link 2 to 4 is written, and 4 is stored
    // with 0 after it. On an empty ladder it becomes the head.
    uint32_t bottom = ladder_.At(ladder_.Size());
    players_.push_back(Player{id, name, *avatar});
    byId_.emplace(players_.back().id, n);
    if (bottom)
      ops.emplace_back(SetNext{bottom, n});
    else
      ops.emplace_back(SetHead{n});
    ops.emplace_back(InsertPlayer{StoredPlayer{n, id, name, *avatar, 0}});
    ladder_.Append(n);
  } else if (players_[n].name != name || players_[n].avatar != *avatar) {
    players_[n].name = name;
    players_[n].avatar = *avatar;
    ops.emplace_back(UpdatePlayer{n, name, *avatar});
  }
  // Built while the lock is held, so the answer shows the ladder as this change left it, even if
  // others move before the write is durable.
  std::string text = answer(ladder_.Rank(n));
  if (!ops.empty()) Changed();
  // Submitted before the lock is released, so the stored links change in the same order as those
  // in memory.
  uint64_t ticket = ops.empty() ? 0 : store_->Submit(std::move(ops));
  lock.unlock();
  if (ticket == 0) return Reply{200, std::move(text)};
  AnswerWhenDurable(ticket, [text = std::move(text)] { return Reply{200, text}; }, done);
  return std::nullopt;
}

// The blocking forms may pass body and proofs by reference, because Wait does not return until the
// request has been answered.
Reply WebService::TopList(std::string_view body, const Proofs& proofs) {
  return Wait([&](Done done) { Touch(body, true, proofs, std::move(done)); });
}
Reply WebService::OwnPosition(std::string_view body, const Proofs& proofs) {
  return Wait([&](Done done) { Touch(body, false, proofs, std::move(done)); });
}
Reply WebService::Win(std::string_view body, const Proofs& proofs) {
  return Wait([&](Done done) { Win(body, proofs, std::move(done)); });
}
void WebService::TopList(std::string_view body, const Proofs& proofs, Done done) {
  Touch(body, true, proofs, std::move(done));
}
void WebService::OwnPosition(std::string_view body, const Proofs& proofs, Done done) {
  Touch(body, false, proofs, std::move(done));
}
void WebService::Win(std::string_view body, const Proofs& proofs, Done done) {
  if (std::optional<Reply> now = WinNow(body, proofs, done)) done(std::move(*now));
}

// Needs p above the player's present rank and mutex_ held exclusively. Three link writes do,
// however long the ladder is. Moving D to 2 in A, B, C, D writes C to nobody, A to D and D to B,
// giving A, D, B, C. For p = 1 the second write sets the head instead.
void WebService::MoveTo(uint32_t num, size_t p, std::vector<WriteOp>& ops) {
  size_t from = ladder_.Rank(num);
  // Close the gap where the player stood (from >= 2, since p < from).
  uint32_t above = ladder_.At(from - 1), below = ladder_.At(from + 1);
  ops.emplace_back(SetNext{above, below});
  // Link in at p: between the players now at p - 1 and p.
  uint32_t newAbove = p > 1 ? ladder_.At(p - 1) : 0, displaced = ladder_.At(p);
  if (newAbove)
    ops.emplace_back(SetNext{newAbove, num});
  else
    ops.emplace_back(SetHead{num});
  ops.emplace_back(SetNext{num, displaced});
  // Last, because every At above must still see the old order.
  ladder_.Move(num, p);
}

std::optional<Reply> WebService::WinNow(std::string_view body, const Proofs& proofs, Done& done) {
  std::vector<std::u16string> f;
  if (auto bad = Fields(body, 4, true, keyCodes_, f)) return *bad;
  const size_t anyLength = std::numeric_limits<size_t>::max();
  std::string winner = CleanText(std::u16string_view(f[0]), anyLength);
  std::string loser = CleanText(std::u16string_view(f[1]), anyLength);
  if (CodePointCount(winner) > limits_.maxIdLength || CodePointCount(loser) > limits_.maxIdLength)
    return Refuse(400, "player id too long");
  auto winnerAvatar = Avatar(f[2], limits_.maxAvatar),
       loserAvatar = Avatar(f[3], limits_.maxAvatar);
  if (!winnerAvatar || !loserAvatar)
    return Refuse(400, "avatar id is not 0 to " + std::to_string(limits_.maxAvatar));
  // Compared after cleaning, in the form in which the ladder looks the ids up.
  if (winner == loser) return Refuse(403, "self-win of '" + winner + "'");
  // Only the winner may report, only a match the services judged it won, and a room once.
  std::string room;
  if (check_) {
    // One `now` serves both proofs, so they are judged at the same moment. Result also fills in
    // the room; without check_ it stays empty, and then ApplyWin claims no room and the same
    // report can count again.
    const int64_t now = NowUnix();
    Status proven = check_->Identity(proofs, winner, now);
    if (proven) proven = check_->Result(proofs, winner, loser, now, room);
    if (!proven) return Refuse(403, proven.error().message);
  }
  if (auto banned = Sanctioned(winner, false)) return *banned;
  if (!StorageTakesWrites()) return StorageFailed();
  if (store_->Shared()) return SharedWin(winner, loser, room, *winnerAvatar, *loserAvatar);

  WinJob job;
  job.winner = std::move(winner);
  job.loser = std::move(loser);
  job.room = std::move(room);
  job.winnerAvatar = *winnerAvatar;
  job.loserAvatar = *loserAvatar;
  uint64_t ticket = 0;
  {
    std::unique_lock lock(mutex_);
    std::vector<WriteOp> ops;
    ApplyWin(job, ops);
    // ApplyWin refuses before it changes anything, so there is nothing to undo here.
    if (job.refusal) return std::move(*job.refusal);
    if (!ops.empty()) Changed();
    // Under the lock, so the store keeps the ladder's order of changes.
    if (!ops.empty() && (ticket = store_->Submit(std::move(ops))) == 0) return StorageFailed();
  }
  // No operation was needed: the winner already stood high enough, the avatars were the same and
  // no room was claimed. Nothing has to become durable, so the rank is given at once.
  if (ticket == 0) return Reply{200, std::move(job.rank)};
  AnswerWhenDurable(
      ticket,
      [this, room = std::move(job.room), rank = std::move(job.rank)] {
        // Once durable the store knows the room. After a failed write the room stays claimed
        // here: the store takes nothing more, and the win must not be counted twice after all.
        if (!room.empty()) {
          std::unique_lock relock(mutex_);
          claimingRooms_.erase(room);
        }
        // A page read between the move and the commit may have missed the counted room.
        Changed();
        return Reply{200, rank};
      },
      done);
  return std::nullopt;
}

// Needs mutex_ held exclusively. Changes memory and appends the matching operations to `ops`,
// leaving either a refusal or the winner's rank in the job. All refusals must stay ahead of the
// first change, as the caller drops `ops` on a refusal.
void WebService::ApplyWin(WinJob& job, std::vector<WriteOp>& ops) {
  const std::string& winner = job.winner;
  const std::string& loser = job.loser;
  const std::string& room = job.room;
  if (!room.empty()) {
    // claimingRooms_ holds rooms whose claim is submitted but not yet durable, which the store may
    // not report yet. Without it, two reports of one room in quick succession could both count.
    Result<bool> claimed =
        claimingRooms_.contains(room) ? Result<bool>(true) : store_->RoomClaimed(room);
    if (!claimed) {
      job.refusal = Refuse(503, "claimed rooms could not be read");
      return;
    }
    if (*claimed) {
      job.refusal = Refuse(403, "room '" + protocol::CleanText(std::string_view(room), 64) +
                                    "' already gave a win; claimed again by '" + winner + "'");
      return;
    }
  }
  uint32_t w = Find(winner), l = Find(loser);
  if (!w) {
    job.refusal = Refuse(403, "unknown winner '" + winner + "'");
    return;
  }
  if (!room.empty()) {
    ops.emplace_back(ClaimRoom{room, winner, loser, NowUnix()});
    claimingRooms_.insert(room);
  }
  size_t wr = ladder_.Rank(w);
  // An unknown loser stands at the bottom, which never lies above the winner.
  size_t lr = l ? ladder_.Rank(l) : ladder_.Size();
  const size_t p = WinPlace(wr, lr);
  if (p < wr) MoveTo(w, p, ops);
  // Skips number 0, the unknown loser, and writes nothing for an unchanged avatar. The operation
  // carries the name too, so the present one is passed along.
  auto keepAvatar = [&](uint32_t n, int32_t avatar) {
    if (!n || players_[n].avatar == avatar) return;
    players_[n].avatar = avatar;
    ops.emplace_back(UpdatePlayer{n, players_[n].name, avatar});
  };
  keepAvatar(w, job.winnerAvatar);
  // The loser's avatar is only the winner's word once players have to prove who they are.
  if (!check_) keepAvatar(l, job.loserAvatar);
  // Read after the move, so the winner is told its new place.
  job.rank = std::to_string(ladder_.Rank(w));
}

// Changes nothing in memory itself; the move arrives through ApplyLogged. Unlike WinNow's other
// path, it blocks the calling thread until the write is durable.
Reply WebService::SharedWin(const std::string& winner, const std::string& loser,
                            const std::string& room, int32_t winnerAvatar, int32_t loserAvatar) {
  if (!store_->Ready()) return Refuse(503, "the ladder is still being read from the database");
  auto known = [&] {
    std::shared_lock lock(mutex_);
    return Find(winner) != 0;
  };
  if (!known()) {
    // The winner may have joined through another server a moment ago, so the log is read up before
    // refusing. `known` releases the lock each time, because ApplyLogged needs it exclusively to
    // bring that join in.
    store_->ReadLatest();
    if (!known()) return Refuse(403, "unknown winner '" + winner + "'");
  }
  // The database takes the room once; the log's order decides the move on every server.
  std::vector<WriteOp> ops;
  // A loser's avatar of -1 lies outside the range ApplyLogged accepts, so the loser keeps the one
  // it has. It is sent when statements are required, since the winner cannot speak for the loser.
  ops.emplace_back(LogWin{winner, loser, winnerAvatar, check_ ? -1 : loserAvatar, room,
                          NowUnix()});
  Status durable = store_->WaitDurable(store_->Submit(std::move(ops)));
  if (!durable && durable.error().kind == ErrorKind::Conflict)
    return Refuse(403, "room '" + protocol::CleanText(std::string_view(room), 64) +
                           "' already gave a win; claimed again by '" + winner + "'");
  if (!durable) return Refuse(503, "storage failed: " + durable.error().message);
  Changed();
  std::shared_lock lock(mutex_);
  return Reply{200, std::to_string(ladder_.Rank(Find(winner)))};
}

// Servers agree on the order only if it follows from the events and the ladder alone; a local
// clock or setting must not decide a move. The whole batch is applied under one lock, so no reader
// sees half of it.
void WebService::ApplyLogged(const std::vector<LogEvent>& events) {
  std::unique_lock lock(mutex_);
  for (const LogEvent& e : events) {
    if (std::holds_alternative<LogReset>(e)) {
      byId_.clear();
      players_.assign(1, Player{});
      ladder_ = Ladder{};
      continue;
    }
    if (auto* j = std::get_if<LogJoin>(&e)) {
      const int32_t avatar = j->avatar >= 0 && j->avatar <= limits_.maxAvatar ? j->avatar : 0;
      // A known player only gets the new name and avatar and keeps its place; appending it again
      // would list it twice.
      if (uint32_t n = Find(j->id)) {
        players_[n].name = j->name;
        players_[n].avatar = avatar;
        continue;
      }
      const auto n = static_cast<uint32_t>(players_.size());
      players_.push_back(Player{j->id, j->name, avatar});
      byId_.emplace(players_.back().id, n);
      ladder_.Append(n);
      continue;
    }
    // The same rule as ApplyWin's, on every server in the same order.
    const auto& w = std::get<LogWin>(e);
    const uint32_t wn = Find(w.winner), ln = Find(w.loser);
    if (!wn) continue;
    const size_t wr = ladder_.Rank(wn);
    const size_t lr = ln ? ladder_.Rank(ln) : ladder_.Size();
    if (const size_t p = WinPlace(wr, lr); p < wr) ladder_.Move(wn, p);
    // An avatar outside the set leaves the present one alone, whereas in a join it becomes 0, as a
    // new player has none to keep.
    if (w.winnerAvatar >= 0 && w.winnerAvatar <= limits_.maxAvatar)
      players_[wn].avatar = w.winnerAvatar;
    if (ln && w.loserAvatar >= 0 && w.loserAvatar <= limits_.maxAvatar)
      players_[ln].avatar = w.loserAvatar;
  }
  Changed();
}

std::string WebService::Metrics() const {
  std::string out =
      "# HELP twang_web_ladder_players Players on the ladder held by this server.\n"
      "# TYPE twang_web_ladder_players gauge\n"
      "twang_web_ladder_players " +
      std::to_string(PlayerCount()) + "\n";
  out +=
      "# HELP twang_web_storage_failed Whether writes are refused for the storage's sake.\n"
      "# TYPE twang_web_storage_failed gauge\n"
      "twang_web_storage_failed " +
      std::string(store_->Failed() ? "1" : "0") + "\n";
  return out + store_->MetricLines();
}

// Takes no lock, since the callers hold one already and a thread must not lock a shared mutex
// twice.
PlayerView WebService::View(uint32_t num) const {
  const Player& p = players_[num];
  return PlayerView{ladder_.Rank(num), p.id, p.name, p.avatar};
}

std::vector<PlayerView> WebService::Ranks(size_t first, size_t count) const {
  std::vector<PlayerView> rows;
  std::shared_lock lock(mutex_);
  // Ranks start at 1 and end before first + count: 21 and 20 give 21 to 40. With first 0 the
  // missing rank 0 still counts, so 0 and 10 give 1 to 9. Past the bottom At gives 0, which ends
  // the page early.
  for (size_t rank = std::max<size_t>(first, 1); rank < first + count; ++rank) {
    const uint32_t n = ladder_.At(rank);
    if (!n) break;
    const Player& p = players_[n];
    rows.push_back(PlayerView{rank, p.id, p.name, p.avatar});
  }
  return rows;
}

// `match` runs under the shared lock, so it must be quick and must not call back into methods that
// take the lock.
std::vector<PlayerView> WebService::FindPlayers(
    const std::function<bool(std::string_view name)>& match, size_t limit) const {
  std::shared_lock lock(mutex_);
  // By number, then the best `limit` of the matches by rank: no walk of the whole order.
  std::vector<std::pair<size_t, uint32_t>> found;
  for (uint32_t n = 1; n < players_.size(); ++n)
    if (ladder_.Contains(n) && match(players_[n].name)) found.emplace_back(ladder_.Rank(n), n);
  const size_t keep = std::min(limit, found.size());
  // Pairs compare by rank first, and only the kept part is put in order. Matches at ranks 9, 2, 7
  // and 4 with a limit of 3 give 2, 4, 7.
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(keep), found.end());
  std::vector<PlayerView> rows;
  for (size_t i = 0; i < keep; ++i) rows.push_back(View(found[i].second));
  return rows;
}

std::optional<PlayerView> WebService::PlayerById(const std::string& id) const {
  std::shared_lock lock(mutex_);
  const uint32_t n = Find(id);
  if (!n || !ladder_.Contains(n)) return std::nullopt;
  return View(n);
}

Result<std::vector<ClaimRoom>> WebService::RecentResults(const std::string& id, size_t limit) {
  return store_->RecentClaims(id, limit);
}

// Hashes ids and not numbers: on a shared log the numbers are just slots in this server's memory,
// while the ids are the same everywhere.
uint64_t WebService::OrderHash() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> ids;
  for (uint32_t n : ladder_.Order()) ids.push_back(players_[n].id);
  return LadderOrderHash(ids);
}

uint64_t LadderOrderHash(const std::vector<std::string>& ids) {
  // FNV-1a over the ids, each ended by a zero byte.
  uint64_t h = 1469598103934665603ull;
  for (const std::string& id : ids) {
    for (unsigned char ch : id) h = (h ^ ch) * 1099511628211ull;
    // Marks where an id ends; without it "ab", "c" and "a", "bc" would hash alike. The xor with 0
    // changes nothing, the multiplication does the work.
    h = (h ^ 0u) * 1099511628211ull;
  }
  return h;
}

// The first record is the number of lines that follow. Both reading and posting end here, so a
// writer gets the channel's recent lines back with the answer.
Reply WebService::ChatAnswer(const std::string& room, int32_t channel) {
  auto rows = store_->RecentChat(room, channel, limits_.chatAnswerCount);
  if (!rows) return Refuse(503, "chat could not be read");
  protocol::ListAnswer list{{std::to_string(rows->size())}};
  for (const ChatRow& r : *rows)
    list.push_back({ChatTime(r.time), r.name, r.text, std::to_string(r.avatar),
                    std::to_string(r.num)});
  return Reply{200, protocol::JoinAnswer(list)};
}

Reply WebService::GetChat(std::string_view body) {
  std::vector<std::u16string> f;
  if (auto bad = Fields(body, 2, false, keyCodes_, f)) return *bad;
  std::string room = CleanText(std::u16string_view(f[0]), std::numeric_limits<size_t>::max());
  if (room.empty() || CodePointCount(room) > limits_.maxRoomLength)
    return Refuse(400, "bad room name");
  auto channel = Integer(f[1], 1, 5);
  if (!channel) return Refuse(400, "channel is not 1 to 5");
  return ChatAnswer(room, *channel);
}

Reply WebService::PostChat(std::string_view body, const std::string& clientAddress,
                           const Proofs& proofs) {
  std::vector<std::u16string> f;
  if (auto bad = Fields(body, 4, false, keyCodes_, f)) return *bad;
  const size_t anyLength = std::numeric_limits<size_t>::max();
  std::string writer = CleanText(std::u16string_view(f[0]), anyLength);
  if (writer.empty()) return Refuse(400, "no writer id");
  if (CodePointCount(writer) > limits_.maxIdLength) return Refuse(400, "player id too long");
  if (check_) {
    Status proven = check_->Identity(proofs, writer, NowUnix());
    if (!proven) return Refuse(403, proven.error().message);
  }
  if (auto refused = Sanctioned(writer, true)) return *refused;
  std::string room = CleanText(std::u16string_view(f[1]), anyLength);
  if (room.empty() || CodePointCount(room) > limits_.maxRoomLength)
    return Refuse(400, "bad room name");
  auto channel = Integer(f[2], 1, 5);
  if (!channel) return Refuse(400, "channel is not 1 to 5");
  std::string text = CleanText(std::u16string_view(f[3]), limits_.maxChatLineLength);
  if (text.empty()) return Refuse(400, "empty chat line");
  // Asked after all checks of the content, so a malformed line does not use up the writer's
  // allowance. Both limits must agree: one bounds a player on many addresses, the other many
  // player ids on one address.
  if (!playerPosts_.Allow(writer)) return Refuse(429, "chat rate limit of player '" + writer + "'");
  if (!addressPosts_.Allow(clientAddress))
    return Refuse(429, "chat rate limit of address " + clientAddress);
  if (!StorageTakesWrites()) return StorageFailed();
  uint64_t ticket = store_->Submit({InsertChat{room, *channel, writer, text, NowUnix()}});
  // Waited for before the channel is read, so the answer does not show lines that could still be
  // lost.
  if (!store_->WaitDurable(ticket)) return StorageFailed();
  return ChatAnswer(room, *channel);
}

Reply WebService::ReportChat(std::string_view body, const Proofs& proofs) {
  std::vector<std::u16string> f;
  if (auto bad = Fields(body, 2, false, keyCodes_, f)) return *bad;
  std::string reporter =
      CleanText(std::u16string_view(f[0]), std::numeric_limits<size_t>::max());
  if (reporter.empty()) return Refuse(400, "no reporter id");
  if (CodePointCount(reporter) > limits_.maxIdLength) return Refuse(400, "player id too long");
  // Parsed directly and not with Integer, which would narrow the line number to 32 bits.
  auto message = protocol::ParseInteger(protocol::Utf16ToUtf8(f[1]));
  if (!message || *message < 1) return Refuse(400, "chat line number is not a positive integer");
  if (check_) {
    Status proven = check_->Identity(proofs, reporter, NowUnix());
    if (!proven) return Refuse(403, proven.error().message);
  }
  if (!sanctions_) return Refuse(503, "this server keeps no reports");
  if (!reports_.Allow(reporter)) return Refuse(429, "report rate limit of player '" + reporter + "'");
  // Three outcomes: an error means the report could not be stored, false that no such chat line
  // exists, true that it was kept. It goes through the sanction watch and not store_, so
  // StorageTakesWrites is not asked.
  auto kept = sanctions_->Report(reporter, *message, NowUnix());
  if (!kept) return Refuse(503, "the report could not be kept: " + kept.error().message);
  if (!*kept) return Refuse(404, "no chat line " + std::to_string(*message));
  return Reply{200, "1"};
}

}  // namespace twang::web
