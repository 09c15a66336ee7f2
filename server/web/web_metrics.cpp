/*
 * Counts finished requests and commit sizes in memory and prints them as Prometheus text. A path
 * is first turned into an index, which then picks the latency slot, the status counter and the
 * printed label. Histogram cells are atomics, so threads add to them without a lock; the map of
 * status counts grows as new statuses turn up and sits behind a mutex. Each cell counts its own
 * bucket alone, and the sums the format wants are made while printing.
 */
#include "server/web/web_metrics.h"

#include <cstdio>

namespace twang::web {
namespace {

// The order is that of kPaths in IndexOf, then the two indexes it returns for the rest: 8 for ads,
// 9 for other. kExchanges must equal the number of names.
constexpr const char* kNames[] = {"top_list", "own_position", "win",     "get_chat", "post_chat",
                                  "version",  "health",       "metrics", "ads",      "other"};

size_t IndexOf(std::string_view path) {
  static constexpr std::string_view kPaths[] = {"/get_TL.php",  "/get_TL1.php",  "/set_win.php",
                                                "/get_chat.php", "/set_chat.php", "/version.txt",
                                                "/health",       "/metrics"};
  for (size_t i = 0; i < std::size(kPaths); ++i)
    if (path == kPaths[i]) return i;
  return path.starts_with("/ads/") ? 8 : 9;
}

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

void BatchSizes::Add(uint64_t writes) {
  // Finds the first power of two not below writes: 3 passes 1 and 2 and stops at b = 2, the bucket
  // up to 4. 200 passes 128 too and ends in the open bucket 8.
  size_t b = 0;
  while (b + 1 < kBuckets && writes > (uint64_t{1} << b)) ++b;
  buckets_[b].fetch_add(1, std::memory_order_relaxed);
  count_.fetch_add(1, std::memory_order_relaxed);
  sum_.fetch_add(writes, std::memory_order_relaxed);
}

std::string BatchSizes::Text() const {
  std::string out =
      "# HELP twang_web_commit_batch_writes Writes (requests' changes) per committed "
      "transaction.\n"
      "# TYPE twang_web_commit_batch_writes histogram\n";
  uint64_t cumulative = 0;
  for (size_t b = 0; b < kBuckets; ++b) {
    cumulative += buckets_[b].load();
    const std::string le = b + 1 < kBuckets ? std::to_string(uint64_t{1} << b) : "+Inf";
    out += "twang_web_commit_batch_writes_bucket{le=\"" + le + "\"} " +
           std::to_string(cumulative) + "\n";
  }
  out += "twang_web_commit_batch_writes_sum " + std::to_string(sum_.load()) + "\n";
  out += "twang_web_commit_batch_writes_count " + std::to_string(count_.load()) + "\n";
  return out;
}

const char* WebMetrics::ExchangeOf(std::string_view path) {
  return kNames[IndexOf(path)];
}

void WebMetrics::Count(std::string_view path, int status, double seconds) {
  const size_t e = IndexOf(path);
  Latency& l = latency_[e];
  // A time equal to a bound stays in that bound's bucket. 0.003 s passes 0.0025 and stops at b =
  // 3, up to 0.005; above 1.0, b reaches the extra last cell.
  size_t b = 0;
  while (b < kBounds.size() && seconds > kBounds[b]) ++b;
  l.buckets[b].fetch_add(1, std::memory_order_relaxed);
  l.count.fetch_add(1, std::memory_order_relaxed);
  // Whole microseconds keep the sum an integer; Text divides by 1e6 to print seconds.
  l.sumMicros.fetch_add(static_cast<uint64_t>(seconds * 1e6), std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  ++byStatus_[{e, status}];
}

std::string WebMetrics::Text() const {
  std::string out =
      "# HELP twang_web_requests_total Requests answered, by exchange and status.\n"
      "# TYPE twang_web_requests_total counter\n";
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, n] : byStatus_)
      out += std::string("twang_web_requests_total{exchange=\"") + kNames[key.first] +
             "\",status=\"" + std::to_string(key.second) + "\"} " + std::to_string(n) + "\n";
  }
  out +=
      "# HELP twang_web_request_seconds Time from a request's routing to its answer.\n"
      "# TYPE twang_web_request_seconds histogram\n";
  for (size_t e = 0; e < kExchanges; ++e) {
    const Latency& l = latency_[e];
    const uint64_t count = l.count.load();
    // An exchange not requested so far prints no latency lines.
    if (count == 0) continue;
    const std::string label = std::string("exchange=\"") + kNames[e] + "\"";
    uint64_t cumulative = 0;
    for (size_t b = 0; b <= kBounds.size(); ++b) {
      cumulative += l.buckets[b].load();
      const std::string le = b < kBounds.size() ? Number(kBounds[b]) : "+Inf";
      out += "twang_web_request_seconds_bucket{" + label + ",le=\"" + le + "\"} " +
             std::to_string(cumulative) + "\n";
    }
    out += "twang_web_request_seconds_sum{" + label + "} " +
           Number(static_cast<double>(l.sumMicros.load()) / 1e6) + "\n";
    out += "twang_web_request_seconds_count{" + label + "} " + std::to_string(count) + "\n";
  }
  return out;
}

}  // namespace twang::web
