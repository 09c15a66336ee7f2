#include "server/web/guarded_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace twang::web {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point After(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(seconds));
}

// Waits until fd is ready for `events` or the deadline passes; true when ready.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

void AddressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                     : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ip.clear();
  port = 0;
  if (r != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  ip = text;
}

}  // namespace

// ---- GrowingPool ----------------------------------------------------------------------------

void GrowingPool::enqueue(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(fn));
  // Every waiting thread takes one task; a task more than that gets a new thread.
  if (tasks_.size() > idle_ && threads_.size() < max_) threads_.emplace_back([this] { Work(); });
  wake_.notify_one();
}

void GrowingPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    down_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& t : threads) t.join();
}

void GrowingPool::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    wake_.wait(lock, [this] { return down_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) return;  // shut down with nothing left to run
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

// ---- The stream of one connection -----------------------------------------------------------

class GuardedHttpServer::DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int fd, const GuardedHttpServer& owner) : fd_(fd), owner_(owner) {}

  // The next request's header and body must all arrive by the deadline.
  void BeginRequest() { readDeadline_ = After(owner_.limits_.requestSeconds); }

  // Waits for the first byte of a next request; false when none comes in time.
  bool WaitForRequest() {
    if (start_ < end_) return true;
    return WaitFor(fd_, POLLIN, After(owner_.limits_.idleSeconds));
  }

  bool is_readable() const override {
    return start_ < end_ || WaitFor(fd_, POLLIN, readDeadline_);
  }
  bool is_writable() const override { return WaitFor(fd_, POLLOUT, WriteDeadline()); }

  ssize_t read(char* ptr, size_t size) override {
    // The parser reads a line a byte at a time, so reads go through a buffer.
    if (start_ == end_) {
      if (!WaitFor(fd_, POLLIN, readDeadline_)) return -1;
      ssize_t n;
      do {
        n = ::recv(fd_, buffer_, sizeof buffer_, 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      start_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t take = std::min(size, end_ - start_);
    std::memcpy(ptr, buffer_ + start_, take);
    start_ += take;
    return static_cast<ssize_t>(take);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!WaitFor(fd_, POLLOUT, WriteDeadline())) return -1;
    ssize_t n;
    do {
      n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    AddressOf(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    AddressOf(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  // Once the server stops, an answer still going out gets a short while only.
  Clock::time_point WriteDeadline() const {
    const double seconds = owner_.stopping_ ? std::min(owner_.limits_.writeSeconds, 0.3)
                                            : owner_.limits_.writeSeconds;
    return After(seconds);
  }

  const int fd_;
  const GuardedHttpServer& owner_;
  Clock::time_point readDeadline_ = Clock::now();
  char buffer_[4096];
  size_t start_ = 0, end_ = 0;
};

// ---- GuardedHttpServer ----------------------------------------------------------------------

void GuardedHttpServer::DeepenListenQueue() {
  // Listening again on a bound socket only changes its queue length.
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, 1024);
}

bool GuardedHttpServer::Admit(int fd, const std::string& address) {
  std::string why;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    size_t& fromHere = perAddress_[address];
    if (open_.size() >= limits_.maxConnections) {
      why = "too many connections (" + std::to_string(limits_.maxConnections) + ")";
    } else if (fromHere >= limits_.maxPerAddress) {
      why = "too many connections from one address (" + std::to_string(limits_.maxPerAddress) + ")";
    } else {
      ++fromHere;
      open_.insert(fd);
      return true;
    }
    if (fromHere == 0) perAddress_.erase(address);
    ++refused_;
  }
  if (onRefused) onRefused("refused a connection from " + address + ": " + why);
  return false;
}

void GuardedHttpServer::Leave(int fd, const std::string& address) {
  std::lock_guard lock(mutex_);
  open_.erase(fd);
  auto it = perAddress_.find(address);
  if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

GuardedHttpServer::Counts GuardedHttpServer::Connections() const {
  std::lock_guard lock(mutex_);
  return {open_.size(), refused_};
}

void GuardedHttpServer::StopAll() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // A connection reading a request sees its end at once; one whose request is being
    // handled keeps its writing side for the answer.
    for (int fd : open_) ::shutdown(fd, SHUT_RD);
  }
  stop();
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock) {
  std::string address;
  int port = 0;
  AddressOf(sock, true, address, port);
  if (Admit(sock, address)) {
    DeadlineStream stream(sock, *this);
    size_t served = 0;
    while (!stopping_ && stream.WaitForRequest()) {
      stream.BeginRequest();
      const bool last = ++served >= limits_.maxRequestsPerConnection || stopping_;
      bool closedByClient = false;
      if (!process_request(stream, last, closedByClient, nullptr) || closedByClient || last) break;
    }
    Leave(sock, address);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

}  // namespace twang::web
