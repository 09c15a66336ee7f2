/*
 * Runs posted jobs on a fixed set of threads that share one queue under mutex_. Jobs begin in
 * order but may end in any order when there are several threads.
 */
#include "server/services/connections/worker_pool.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace twang::services {

void WorkerPool::Start(size_t threads) {
  for (size_t i = 0; i < threads; ++i)
    threads_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "services-work");
      // On Linux a thread id here changes the nice value of that thread alone, so each worker sets
      // its own.
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
      Run();
    });
}

void WorkerPool::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
  threads_.clear();
}

void WorkerPool::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Checked before the queue, so stopping wins over waiting jobs.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace twang::services
