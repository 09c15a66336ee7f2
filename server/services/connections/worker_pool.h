// Threads that run jobs in order of arrival, for the services' password hashing and database
// work. Shutdown() drops the jobs not yet begun and waits for the running ones.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace twang::services {

class WorkerPool {
 public:
  ~WorkerPool() { Shutdown(); }
  // The workers run at a lower priority than the network thread, so that password hashing on a
  // busy machine takes its time rather than the relay's.
  void Start(size_t threads);
  void Post(std::function<void()> job);
  void Shutdown();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace twang::services
