#include "server/web/guarded_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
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
  std::unique_lock lock(mutex_);
  if (down_) {
    // Nothing runs tasks any more: this one runs here, so that its connection is closed.
    lock.unlock();
    fn();
    return;
  }
  if (!idle_.empty()) {
    Idle* idle = idle_.back();
    idle_.pop_back();
    idle->task = std::move(fn);
    idle->wake.notify_one();
  } else if (threads_.size() < max_) {
    threads_.emplace_back([this, first = std::move(fn)]() mutable { Work(std::move(first)); });
  } else {
    tasks_.push_back(std::move(fn));
  }
}

void GrowingPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    down_ = true;
    threads.swap(threads_);
    for (Idle* idle : idle_) idle->wake.notify_one();
  }
  for (std::thread& t : threads) t.join();
}

void GrowingPool::Work(std::function<void()> first) {
  std::function<void()> task = std::move(first);
  std::unique_lock lock(mutex_);
  while (true) {
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    if (!tasks_.empty()) {
      task = std::move(tasks_.front());
      tasks_.pop_front();
      continue;
    }
    if (down_) return;
    Idle me;
    idle_.push_back(&me);
    me.wake.wait(lock, [&] { return me.task || down_; });
    if (!me.task) {
      std::erase(idle_, &me);
      return;  // shut down with nothing left to run
    }
    task = std::move(me.task);
  }
}

// ---- The stream of one connection -----------------------------------------------------------

// Reads and writes are tried at once and wait (for the deadline at most) only when the socket
// has nothing to give or no room: a busy connection costs no poll per exchange. An answer is
// gathered and sent in one piece once its request is done (or before waiting for more input).
class GuardedHttpServer::DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int fd, const GuardedHttpServer& owner, std::string remoteIp, int remotePort)
      : fd_(fd), owner_(owner), remoteIp_(std::move(remoteIp)), remotePort_(remotePort) {}
  ~DeadlineStream() override {
    if (ssl_) {
      SSL_shutdown(ssl_);  // one try, not waited for: the socket closes next
      SSL_free(ssl_);
    }
  }

  // Speaks TLS from now on: the handshake must be done by the request deadline. False when it
  // is not (a client speaking plain HTTP, a failed handshake, silence).
  bool AcceptTls(SSL_CTX* context) {
    ssl_ = SSL_new(context);
    if (!ssl_) return false;
    // OpenSSL reads and writes the socket itself, so it must never block there.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    SSL_set_fd(ssl_, fd_);
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const Clock::time_point deadline = After(owner_.limits_.requestSeconds);
    while (true) {
      const int r = SSL_accept(ssl_);
      if (r == 1) return true;
      if (!WaitTls(r, deadline)) {
        ERR_clear_error();
        return false;
      }
    }
  }

  // The next request's header and body must all arrive by the deadline.
  void BeginRequest() { readDeadline_ = After(owner_.limits_.requestSeconds); }

  // Waits for the first byte of a next request; false when none comes in time or the client
  // has closed.
  bool WaitForRequest() { return start_ < end_ || Fill(After(owner_.limits_.idleSeconds)) > 0; }

  bool is_readable() const override {
    return start_ < end_ || (ssl_ && SSL_pending(ssl_) > 0) || WaitFor(fd_, POLLIN, readDeadline_);
  }
  bool is_writable() const override { return WaitFor(fd_, POLLOUT, WriteDeadline()); }

  ssize_t read(char* ptr, size_t size) override {
    // The parser reads a line a byte at a time, so reads go through a buffer.
    if (start_ == end_) {
      const ssize_t n = Fill(readDeadline_);
      if (n <= 0) return n;
    }
    const size_t take = std::min(size, end_ - start_);
    std::memcpy(ptr, buffer_ + start_, take);
    start_ += take;
    return static_cast<ssize_t>(take);
  }

  ssize_t write(const char* ptr, size_t size) override {
    out_.append(ptr, size);
    if (out_.size() >= kFlushBytes && !Flush()) return -1;
    return static_cast<ssize_t>(size);
  }

  // Sends what has been written; false when the client does not take it by the deadline.
  bool Flush() {
    size_t sent = 0;
    Clock::time_point deadline{};
    while (sent < out_.size()) {
      if (ssl_) {
        const int n = SSL_write(ssl_, out_.data() + sent, static_cast<int>(out_.size() - sent));
        if (n > 0) {
          sent += static_cast<size_t>(n);
          continue;
        }
        if (deadline == Clock::time_point{}) deadline = WriteDeadline();
        if (!WaitTls(n, deadline)) break;
        continue;
      }
      const ssize_t n =
          ::send(fd_, out_.data() + sent, out_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) break;
      if (deadline == Clock::time_point{}) deadline = WriteDeadline();
      if (!WaitFor(fd_, POLLOUT, deadline)) break;
    }
    const bool all = sent == out_.size();
    out_.clear();
    return all;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = remoteIp_;
    port = remotePort_;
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

  // Takes what has arrived into the empty buffer, waiting until the deadline if nothing has:
  // the bytes read, 0 when the client has closed, -1 on an error or at the deadline.
  ssize_t Fill(Clock::time_point deadline) {
    // Whatever the other side waits for goes out before this side waits.
    if (!out_.empty() && !Flush()) return -1;
    while (ssl_) {
      const int n = SSL_read(ssl_, buffer_, sizeof buffer_);
      if (n > 0) {
        start_ = 0;
        end_ = static_cast<size_t>(n);
        return n;
      }
      if (SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN) return 0;
      if (!WaitTls(n, deadline)) return -1;
    }
    while (true) {
      const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
      if (n >= 0) {
        start_ = 0;
        end_ = static_cast<size_t>(n);
        return n;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!WaitFor(fd_, POLLIN, deadline)) return -1;
    }
  }

  // After a TLS call returned r: waits for what it wants from the socket. False on an error,
  // the other side's close, or at the deadline.
  bool WaitTls(int r, Clock::time_point deadline) {
    switch (SSL_get_error(ssl_, r)) {
      case SSL_ERROR_WANT_READ: return WaitFor(fd_, POLLIN, deadline);
      case SSL_ERROR_WANT_WRITE: return WaitFor(fd_, POLLOUT, deadline);
      default: return false;
    }
  }

  const int fd_;
  SSL* ssl_ = nullptr;  // owned; null: plain
  const GuardedHttpServer& owner_;
  const std::string remoteIp_;
  const int remotePort_;
  static constexpr size_t kFlushBytes = 64 * 1024;
  std::string out_;
  Clock::time_point readDeadline_ = Clock::now();
  char buffer_[4096];
  size_t start_ = 0, end_ = 0;
};

// ---- GuardedHttpServer ----------------------------------------------------------------------

GuardedHttpServer::~GuardedHttpServer() {
  if (tls_) SSL_CTX_free(tls_);
}

bool GuardedHttpServer::UseTls(const std::filesystem::path& certFile,
                               const std::filesystem::path& keyFile, std::string* error) {
  auto fail = [&](const std::string& what) {
    char reason[256] = "unknown reason";
    if (unsigned long e = ERR_get_error()) ERR_error_string_n(e, reason, sizeof reason);
    ERR_clear_error();
    if (error) *error = what + " (" + reason + ")";
    return false;
  };
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context) return fail("cannot set up TLS");
  if (tls_) SSL_CTX_free(tls_);
  tls_ = context;
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1)
    return fail("cannot load the certificate " + certFile.string());
  if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    return fail("cannot load the private key " + keyFile.string());
  if (SSL_CTX_check_private_key(context) != 1)
    return fail("the private key " + keyFile.string() + " does not match the certificate");
  return true;
}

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
    DeadlineStream stream(sock, *this, address, port);
    size_t served = 0;
    const bool ready = !tls_ || stream.AcceptTls(tls_);
    while (ready && !stopping_ && stream.WaitForRequest()) {
      stream.BeginRequest();
      const bool last = ++served >= limits_.maxRequestsPerConnection || stopping_;
      bool closedByClient = false;
      const bool handled = process_request(stream, last, closedByClient, nullptr);
      if (!stream.Flush() || !handled || closedByClient || last) break;
    }
    Leave(sock, address);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return true;
}

}  // namespace twang::web
