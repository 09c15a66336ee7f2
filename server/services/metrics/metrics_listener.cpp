#include "server/services/metrics/metrics_listener.h"

#include <httplib.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace twang::services {

MetricsListener::MetricsListener(std::function<std::string()> text) : text_(std::move(text)) {}

MetricsListener::~MetricsListener() { Stop(); }

Result<uint16_t> MetricsListener::Start(const std::string& host, uint16_t port) {
  http_ = std::make_unique<httplib::Server>();
  // A scrape every few seconds needs one thread, not the library's pool.
  http_->new_task_queue = [] { return new httplib::ThreadPool(1); };
  // The library's default also sets SO_REUSEPORT, which would let a second process share the
  // port and answer half the scrapes; a port in use must be refused instead.
  http_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  http_->set_read_timeout(2, 0);
  http_->set_write_timeout(2, 0);
  http_->set_keep_alive_timeout(1);
  http_->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(text_(), "text/plain; version=0.0.4");
  });
  int bound = port;
  if (port == 0) bound = http_->bind_to_any_port(host);
  else if (!http_->bind_to_port(host, port)) bound = -1;
  if (bound <= 0) {
    http_.reset();
    return Error{ErrorKind::Unavailable,
                 "cannot listen for metrics on " + host + ":" + std::to_string(port)};
  }
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, ended] {
    pthread_setname_np(pthread_self(), "services-metric");
    http_->listen_after_bind();
    *ended = true;
  });
  // A stop before the loop runs would be missed, and the thread never joined.
  while (!http_->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return static_cast<uint16_t>(bound);
}

void MetricsListener::Stop() {
  if (!http_) return;
  http_->stop();
  if (thread_.joinable()) thread_.join();
  http_.reset();
}

}  // namespace twang::services
