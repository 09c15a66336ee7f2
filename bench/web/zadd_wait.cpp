// Load client for the Redis anchor of a durable win: each request is ZADD on the ladder's sorted
// set followed by WAIT for a replica, sent together and answered once both replies are in, so a
// request counts as done only when the write is on the primary's disk (appendfsync always) and
// acknowledged by its replica. redis-benchmark sends one command per request and cannot do it.
//   zadd_wait --port P [--host H] [--connections C] [--seconds S] [--players N] [--replicas R]
// R = 0 leaves WAIT out. Prints one line: rps, p99_ms, errors and requests.
#include <hiredis/hiredis.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  int connections = 24;
  double seconds = 10;
  long long players = 1000000;
  int replicas = 1;
};

struct Tally {
  std::vector<uint32_t> micros;  // latency of each request done
  long long errors = 0;
};

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const char* v = argv[i + 1];
    if (flag == "--host") o.host = v;
    else if (flag == "--port") o.port = std::atoi(v);
    else if (flag == "--connections") o.connections = std::atoi(v);
    else if (flag == "--seconds") o.seconds = std::atof(v);
    else if (flag == "--players") o.players = std::atoll(v);
    else if (flag == "--replicas") o.replicas = std::atoi(v);
    else return false;
  }
  return o.port > 0 && o.connections > 0 && o.seconds > 0 && o.players > 0 && o.replicas >= 0;
}

void Run(const Options& o, int index, std::chrono::steady_clock::time_point end, Tally& t) {
  timeval timeout{5, 0};
  redisContext* c = redisConnectWithTimeout(o.host.c_str(), o.port, timeout);
  if (!c || c->err) {
    std::fprintf(stderr, "zadd_wait: connection %d: %s\n", index, c ? c->errstr : "out of memory");
    if (c) redisFree(c);
    ++t.errors;
    return;
  }
  redisSetTimeout(c, timeout);
  std::mt19937_64 random(static_cast<uint64_t>(index) * 7919 + 1);
  std::uniform_int_distribution<long long> pick(0, o.players - 1);
  char member[32];
  while (std::chrono::steady_clock::now() < end) {
    const long long m = pick(random);
    std::snprintf(member, sizeof member, "m:%012lld", m);
    const auto started = std::chrono::steady_clock::now();
    redisAppendCommand(c, "ZADD ladder %lld %s", pick(random), member);
    if (o.replicas > 0) redisAppendCommand(c, "WAIT %d 5000", o.replicas);
    bool ok = true;
    for (int reply = 0; reply < (o.replicas > 0 ? 2 : 1); ++reply) {
      void* r = nullptr;
      if (redisGetReply(c, &r) != REDIS_OK || !r) {
        std::fprintf(stderr, "zadd_wait: connection %d: %s\n", index, c->errstr);
        redisFree(c);
        ++t.errors;
        return;
      }
      auto* rr = static_cast<redisReply*>(r);
      if (rr->type == REDIS_REPLY_ERROR) ok = false;
      // WAIT answers how many replicas took the write; fewer than asked is a failed request.
      if (reply == 1 && (rr->type != REDIS_REPLY_INTEGER || rr->integer < o.replicas)) ok = false;
      freeReplyObject(rr);
    }
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    if (ok)
      t.micros.push_back(static_cast<uint32_t>(took.count()));
    else
      ++t.errors;
  }
  redisFree(c);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: zadd_wait --port P [--host H] [--connections C] [--seconds S] "
                 "[--players N] [--replicas R]\n");
    return 2;
  }
  std::vector<Tally> tallies(static_cast<size_t>(o.connections));
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(o.seconds));
  for (int i = 0; i < o.connections; ++i)
    threads.emplace_back([&, i] { Run(o, i, end, tallies[static_cast<size_t>(i)]); });
  for (auto& th : threads) th.join();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<uint32_t> all;
  long long errors = 0;
  for (auto& t : tallies) {
    all.insert(all.end(), t.micros.begin(), t.micros.end());
    errors += t.errors;
  }
  double p99 = 0;
  if (!all.empty()) {
    const size_t at = std::min(all.size() - 1, all.size() * 99 / 100);
    std::nth_element(all.begin(), all.begin() + static_cast<long>(at), all.end());
    p99 = all[at] / 1000.0;
  }
  std::printf("rps=%.0f p99_ms=%.3f errors=%lld requests=%zu\n", all.size() / elapsed, p99, errors,
              all.size());
  return 0;
}
