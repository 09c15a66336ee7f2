// Token buckets by key (a player id or a client address) for chat posts. Thread-safe; idle
// buckets are dropped once the table grows, so a flood of new keys cannot grow it forever.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace twang::web {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // perMinute tokens come back per minute, up to burst; each allowed post takes one.
  RateLimiter(double perMinute, double burst) : perSecond_(perMinute / 60.0), burst_(burst) {}

  // Takes a token for the key if it has one.
  bool Allow(const std::string& key, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens;
    Clock::time_point last;
  };
  void Prune(Clock::time_point now);

  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  double perSecond_, burst_;
  size_t pruneAt_ = 4096;
};

}  // namespace twang::web
