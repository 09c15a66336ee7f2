// The HTTP front's connection handling: cpp-httplib's request parsing and routing, with our own
// connection loop around it so that no client can hold the server. Each connection has a
// thread of its own while it lasts (threads are made as needed, up to a cap), and
//   - a request's header and body must arrive within a deadline, whatever the client drips;
//   - a kept-alive connection waits a bounded time for its next request and serves a bounded
//     number of requests;
//   - connections are capped in all and per client address (the excess is closed at once);
//   - Stop() ends every connection within a fraction of a second: those waiting for a request
//     are cut, requests being handled finish and get a short time to send their answer;
//   - with a certificate set, every connection speaks TLS (1.2 or later), its handshake held
//     to the request deadline like a request.
// One instance per WebServer, from Start() to Stop().
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/web/web_server.h"

namespace twang::web {

// Threads made on demand for the connections, up to a cap; idle ones are kept for the next
// connection, which goes to the one idle the shortest time (its stack and cache are still warm,
// where a long-idle one would be cold). Tasks beyond the cap wait their turn. shutdown() runs
// what is queued and joins every thread.
class GrowingPool : public httplib::TaskQueue {
 public:
  explicit GrowingPool(size_t maxThreads) : max_(maxThreads ? maxThreads : 1) {}
  ~GrowingPool() override { shutdown(); }
  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  // A thread waiting for its next task; lives on that thread's stack while it waits.
  struct Idle {
    std::condition_variable wake;
    std::function<void()> task;
  };
  void Work(std::function<void()> first);

  const size_t max_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::vector<Idle*> idle_;  // the most recently idle last
  std::vector<std::thread> threads_;
  bool down_ = false;
};

class GuardedHttpServer : public httplib::Server {
 public:
  explicit GuardedHttpServer(const ConnectionLimits& limits) : limits_(limits) {}
  ~GuardedHttpServer() override;

  // Before serving: TLS with the certificate chain and private key in these PEM files. False
  // when they do not load or do not match; *error says which and why.
  bool UseTls(const std::filesystem::path& certFile, const std::filesystem::path& keyFile,
              std::string* error);

  // After binding: a listen queue deep enough for a burst of connections.
  void DeepenListenQueue();
  // Cuts every connection that waits for a request and shortens every answer's deadline, then
  // stops the listener. Called before joining the listener thread.
  void StopAll();

  struct Counts {
    size_t open = 0, refused = 0;
  };
  Counts Connections() const;
  // One line per connection refused for a cap; set before Start, called from request threads.
  std::function<void(const std::string&)> onRefused;

 private:
  class DeadlineStream;
  struct Connection {
    int fd = -1;
    std::string address;
  };

  bool process_and_close_socket(socket_t sock) override;
  bool Admit(int fd, const std::string& address);
  void Leave(int fd, const std::string& address);

  const ConnectionLimits limits_;
  SSL_CTX* tls_ = nullptr;  // owned; null: plain HTTP
  mutable std::mutex mutex_;
  std::set<int> open_;
  std::map<std::string, size_t> perAddress_;
  size_t refused_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace twang::web
