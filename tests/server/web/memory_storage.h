// A second storage for the web service's tests, kept in memory: players by number, the top one,
// chat and claimed rooms, shared by the storages opened over the same records.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/web/web_store.h"

namespace twang::web {

// What a second backend keeps: players by number, the top one, chat and claimed rooms.
struct Records {
  std::map<uint32_t, StoredPlayer> players;
  uint32_t head = 0;
  std::vector<InsertChat> chat;
  std::vector<std::string> rooms;
  std::vector<ClaimRoom> claims;  // the rooms above with their players, in order of claiming
};

// Applies every change at once; from `failing` on, nothing is durable any more. While held,
// WaitDurable keeps its callers until Release.
class MemoryStorage final : public WebStorage {
 public:
  explicit MemoryStorage(std::shared_ptr<Records> records) : r_(std::move(records)) {}
  std::atomic<bool> failing = false;
  std::atomic<int> submitted = 0;  // Submit calls so far

  void Hold() {
    std::lock_guard lock(holdMutex_);
    held_ = true;
  }
  void Release() {
    std::lock_guard lock(holdMutex_);
    held_ = false;
    released_.notify_all();
  }

  Result<StoredLadder> LoadPlayers() override {
    if (failing) return LastError();
    StoredLadder ladder;
    for (const auto& [num, p] : r_->players) ladder.players.push_back(p);
    ladder.head = r_->head;
    return ladder;
  }
  uint64_t Submit(std::vector<WriteOp> ops) override {
    ++submitted;
    if (failing) return ++tickets_;
    for (WriteOp& op : ops) std::visit([this](auto& o) { Apply(o); }, op);
    return ++tickets_;
  }
  Status WaitDurable(uint64_t) override {
    std::unique_lock lock(holdMutex_);
    released_.wait(lock, [this] { return !held_; });
    if (failing) return LastError();
    return Ok{};
  }
  bool Failed() const override { return failing; }
  Error LastError() const override {
    return failing ? Error{ErrorKind::Unavailable, "disk gone"} : Error{};
  }
  Result<std::vector<ChatRow>> RecentChat(const std::string& room, int32_t channel,
                                          size_t limit) override {
    if (failing) return LastError();
    std::vector<ChatRow> rows;
    for (auto it = r_->chat.rbegin(); it != r_->chat.rend() && rows.size() < limit; ++it)
      if (it->room == room && it->channel == channel) rows.push_back({it->time, it->writer, it->text, 0});
    return rows;
  }
  Result<bool> RoomClaimed(const std::string& room) override {
    if (failing) return LastError();
    return std::find(r_->rooms.begin(), r_->rooms.end(), room) != r_->rooms.end();
  }
  Result<std::vector<ClaimRoom>> RecentClaims(const std::string& player, size_t limit) override {
    if (failing) return LastError();
    std::vector<ClaimRoom> rows;
    for (auto it = r_->claims.rbegin(); it != r_->claims.rend() && rows.size() < limit; ++it)
      if (it->winner == player || it->loser == player) rows.push_back(*it);
    return rows;
  }
  void Close() override {}

 private:
  void Apply(const InsertPlayer& o) { r_->players[o.player.num] = o.player; }
  void Apply(const UpdatePlayer& o) {
    r_->players[o.num].name = o.name;
    r_->players[o.num].avatar = o.avatar;
  }
  void Apply(const SetNext& o) { r_->players[o.num].next = o.next; }
  void Apply(const SetHead& o) { r_->head = o.num; }
  void Apply(const InsertChat& o) { r_->chat.push_back(o); }
  void Apply(const ClaimRoom& o) {
    r_->rooms.push_back(o.room);
    r_->claims.push_back(o);
  }
  // A storage of one server keeps links; the shared log's events never come here.
  void Apply(const LogJoin&) {}
  void Apply(const LogWin&) {}

  std::shared_ptr<Records> r_;
  uint64_t tickets_ = 0;
  std::mutex holdMutex_;
  std::condition_variable released_;
  bool held_ = false;
};

}  // namespace twang::web
