// The mutes and bans in force, as a running twang-web sees them: read again from the database
// every second by a thread of its own, so what an operator's admin command writes (on this
// node's SQLite file or on the PostgreSQL database every node shares) holds within a second or
// two everywhere, and a request's check costs a look-up in memory. Also passes players' reports
// of chat lines to the store. Owned by the web service; the thread stops with it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "server/moderation/moderation_admin.h"
#include "server/moderation/moderation_store.h"

namespace twang::web {

class SanctionWatch {
 public:
  using Opener = std::function<Result<std::unique_ptr<moderation::ModerationStore>>()>;
  // Opens the store and reads the measures once before returning, then every `period`. A store
  // that cannot be opened yet (a database away, its tables not made yet) is tried again each
  // period; meanwhile no measure holds and no report is kept. log: a line when reading starts
  // failing and when it works again.
  static std::unique_ptr<SanctionWatch> Start(Opener open,
                                              std::function<void(std::string_view)> log,
                                              std::chrono::milliseconds period = moderation::kReadEvery);
  // Over a store already open (tests).
  static std::unique_ptr<SanctionWatch> Start(std::unique_ptr<moderation::ModerationStore> store,
                                              std::chrono::milliseconds period);
  ~SanctionWatch();
  SanctionWatch(const SanctionWatch&) = delete;
  SanctionWatch& operator=(const SanctionWatch&) = delete;

  // When the player's measure of this kind ends, if one is in force at now.
  std::optional<int64_t> Until(const char* kind, const std::string& player, int64_t now) const;

  // How many reads of the measures have worked so far.
  uint64_t Reads() const { return reads_.load(); }
  // A player's report of a chat line; false when the line does not exist.
  Result<bool> Report(const std::string& reporter, int64_t message, int64_t now);

 private:
  SanctionWatch() = default;
  // Opens the store if it is not, and reads the measures.
  Status Read();
  void Loop();
  moderation::ModerationStore* Store() const;

  Opener open_;
  mutable std::mutex storeMutex_;  // store_ is set once, by the watch's thread or at start
  std::unique_ptr<moderation::ModerationStore> store_;
  std::function<void(std::string_view)> log_;
  std::chrono::milliseconds period_{1000};

  mutable std::shared_mutex mapMutex_;
  // By player, then kind: the end of each measure read last.
  std::unordered_map<std::string, std::unordered_map<std::string, int64_t>> ends_;

  std::mutex stopMutex_;
  std::condition_variable stopWake_;
  bool stopping_ = false;
  std::atomic<bool> failing_{false};
  std::atomic<uint64_t> reads_{0};
  std::thread thread_;
};

}  // namespace twang::web
