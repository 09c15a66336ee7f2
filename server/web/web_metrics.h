// What /metrics serves, in the Prometheus text format: requests by exchange and status, and a
// latency histogram per exchange. Counted by the HTTP front after each answer; the storage and
// the ladder add their own lines. One per server, safe from every request thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace twang::web {

// Writes per committed transaction, as a histogram family of its own (powers of two).
class BatchSizes {
 public:
  void Add(uint64_t writes);
  // The family's lines under the name twang_web_commit_batch_writes.
  std::string Text() const;

 private:
  static constexpr size_t kBuckets = 9;  // at most 1, 2, 4, ... 128, and more
  std::array<std::atomic<uint64_t>, kBuckets> buckets_{};
  std::atomic<uint64_t> count_{0}, sum_{0};
};

class WebMetrics {
 public:
  // The exchange's label for a request path ("win" for /set_win.php, "other" for the unknown).
  static const char* ExchangeOf(std::string_view path);

  void Count(std::string_view path, int status, double seconds);
  // The lines of the requests' families.
  std::string Text() const;

 private:
  static constexpr size_t kExchanges = 10;
  static constexpr std::array<double, 11> kBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                     0.05,   0.1,   0.25,   0.5,   1.0};
  struct Latency {
    std::array<std::atomic<uint64_t>, kBounds.size() + 1> buckets{};  // the last: above all
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> sumMicros{0};
  };
  std::array<Latency, kExchanges> latency_;
  mutable std::mutex mutex_;
  std::map<std::pair<size_t, int>, uint64_t> byStatus_;  // (exchange, status) -> requests
};

}  // namespace twang::web
