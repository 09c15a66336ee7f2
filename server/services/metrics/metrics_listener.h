// The HTTP listener of --metrics-port: GET /metrics answers with the process's counters in the
// Prometheus text format, from a thread of its own; nothing else is served. Started after the
// services are up and stopped before they go, so the text source outlives every request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/result.h"

namespace httplib {
class Server;
}

namespace twang::services {

class MetricsListener {
 public:
  // text: called on the listener's thread for each scrape; outlives Stop().
  explicit MetricsListener(std::function<std::string()> text);
  ~MetricsListener();  // stops
  MetricsListener(const MetricsListener&) = delete;
  MetricsListener& operator=(const MetricsListener&) = delete;

  // Binds host:port (0: any free port) and serves; the bound port.
  Result<uint16_t> Start(const std::string& host, uint16_t port);
  // Within a second; idempotent.
  void Stop();

 private:
  std::function<std::string()> text_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
};

}  // namespace twang::services
