// The mutes and bans in force, as a running twang-web sees them: read again from the database
// every second by a thread of its own, so what an operator's admin command writes (on this
// node's SQLite file or on the PostgreSQL database every node shares) holds within a second or
// two everywhere, and a request's check costs a look-up in memory. Also passes players' reports
// of chat lines to the store. Owned by the web service; the thread stops with it.
#pragma once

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

#include "server/moderation/moderation_store.h"

namespace twang::web {

class SanctionWatch {
 public:
  // Reads the measures once before returning (a failure there is the caller's to report), then
  // every `period`. log: a line when reading starts failing and when it works again.
  static Result<std::unique_ptr<SanctionWatch>> Start(
      std::unique_ptr<moderation::ModerationStore> store, std::function<void(std::string_view)> log,
      std::chrono::milliseconds period = std::chrono::seconds(1));
  ~SanctionWatch();
  SanctionWatch(const SanctionWatch&) = delete;
  SanctionWatch& operator=(const SanctionWatch&) = delete;

  // When the player's measure of this kind ends, if one is in force at now.
  std::optional<int64_t> Until(const char* kind, const std::string& player, int64_t now) const;

  // A player's report of a chat line; false when the line does not exist.
  Result<bool> Report(const std::string& reporter, int64_t message, int64_t now);

 private:
  SanctionWatch() = default;
  Status Read();
  void Loop();

  std::unique_ptr<moderation::ModerationStore> store_;
  std::function<void(std::string_view)> log_;
  std::chrono::milliseconds period_{1000};

  mutable std::shared_mutex mapMutex_;
  // By player, then kind: the end of each measure read last.
  std::unordered_map<std::string, std::unordered_map<std::string, int64_t>> ends_;

  std::mutex stopMutex_;
  std::condition_variable stopWake_;
  bool stopping_ = false;
  bool failing_ = false;
  std::thread thread_;
};

}  // namespace twang::web
