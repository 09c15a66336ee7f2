// The HTTP client over libcurl. One worker thread runs every exchange through a curl multi
// handle; finished answers wait in a queue until the engine calls DeliverCompleted() on the
// main thread between frames, where the callbacks run. Owned by the engine for the whole run.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/http.h"

namespace twang {

class CurlHttpClient : public HttpClient {
 public:
  // caFile: the authority https:// servers are checked with; empty: the system's.
  explicit CurlHttpClient(std::filesystem::path caFile = {});
  // Cancels exchanges still running and joins the worker; their callbacks are never called.
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  // Main thread only. Never blocks on the network.
  void Send(HttpRequest req, std::function<void(HttpResult)> done) override;
  // Main thread only: runs the callbacks of every exchange finished so far; returns how many.
  size_t DeliverCompleted();
  // Exchanges sent whose callbacks have not run yet.
  size_t Pending() const { return callbacks_.size(); }

 private:
  struct Job {
    uint64_t id;
    HttpRequest req;
  };
  struct Done {
    uint64_t id;
    HttpResult result;
  };
  // Starts the worker on the first exchange, so a run that sends nothing never loads libcurl;
  // the worker loads and starts libcurl itself, so the game's thread never waits for that.
  void Start();
  // Interrupts the worker's wait, once it waits at all.
  void Wake();
  void Run();

  const std::filesystem::path caFile_;
  // CURLM*, made and used by the worker; null until the worker has made it (and the main
  // thread's wakeups are then not needed: the worker reads the queue before it first waits).
  std::atomic<void*> multi_{nullptr};
  std::mutex mutex_;
  std::vector<Job> incoming_;
  std::vector<Done> completed_;
  bool stopping_ = false;
  std::thread worker_;

  // Main-thread side: callbacks never travel to the worker.
  uint64_t nextId_ = 1;
  std::unordered_map<uint64_t, std::function<void(HttpResult)>> callbacks_;
};

}  // namespace twang
