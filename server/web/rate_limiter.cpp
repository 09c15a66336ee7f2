/*
 * Refills a bucket only when its key is used again, from the time passed, so no timer is needed;
 * one lock covers the table.
 */
#include "server/web/rate_limiter.h"

#include <algorithm>

namespace twang::web {

bool RateLimiter::Allow(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (buckets_.size() >= pruneAt_) Prune(now);
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, now});
  Bucket& b = it->second;
  if (!fresh) {
    double elapsed = std::chrono::duration<double>(now - b.last).count();
    // At 6 per minute, 5 seconds give back 0.5. A now earlier than last counts as no time.
    b.tokens = std::min(burst_, b.tokens + std::max(0.0, elapsed) * perSecond_);
    b.last = now;
  }
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

void RateLimiter::Prune(Clock::time_point now) {
  // A bucket that has refilled completely is the same as no bucket.
  std::erase_if(buckets_, [&](const auto& entry) {
    double elapsed = std::chrono::duration<double>(now - entry.second.last).count();
    return entry.second.tokens + elapsed * perSecond_ >= burst_;
  });
  // With 5000 buckets left, the next full scan waits for 10000.
  pruneAt_ = std::max<size_t>(4096, buckets_.size() * 2);
}

}  // namespace twang::web
