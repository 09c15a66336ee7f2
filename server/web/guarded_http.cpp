#include "server/web/guarded_http.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

namespace twang::web {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

using Clock = std::chrono::steady_clock;

// Longest request header (request line and fields); cpp-httplib itself refuses a longer line.
constexpr size_t kMostHeaderBytes = 32 * 1024;
// Longest line of a chunk size.
constexpr size_t kMostChunkLine = 1024;
// How often each loop looks for connections past their deadline.
constexpr auto kSweepEvery = std::chrono::milliseconds(50);
// Once the server stops, an answer still going out gets this long.
constexpr double kStopWriteSeconds = 0.3;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

Clock::time_point After(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// Calls fn(name, value) for each header line of a request (its header and the blank line).
template <typename Fn>
void ForEachHeader(std::string_view head, Fn fn) {
  for (size_t at = head.find("\r\n") + 2; at < head.size();) {
    const size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) return;
    const std::string_view line = head.substr(at, end - at);
    at = end + 2;
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) fn(line.substr(0, colon), Trim(line.substr(colon + 1)));
  }
}

// The values of the named headers in a request's head, in the names' order: empty for one
// absent or given more than once. Also whether the client asked to close.
struct NamedHeaders {
  std::vector<std::string> values;
  bool repeated = false;  // a named header came more than once
  bool closeAsked = false;
};
NamedHeaders ReadNamed(std::string_view head, const std::vector<std::string>& names) {
  NamedHeaders out{std::vector<std::string>(names.size())};
  std::vector<int> seen(names.size());
  bool connectionSeen = false;
  ForEachHeader(head, [&](std::string_view name, std::string_view value) {
    if (!connectionSeen && EqualNoCase(name, "Connection")) {
      connectionSeen = true;
      out.closeAsked = value == "close";
    }
    for (size_t i = 0; i < names.size(); ++i)
      if (EqualNoCase(name, names[i]) && seen[i]++ == 0) out.values[i] = value;
  });
  for (size_t i = 0; i < seen.size(); ++i)
    if (seen[i] > 1) {
      out.repeated = true;
      out.values[i].clear();
    }
  return out;
}

// Where one request ends in what a connection has received, read as cpp-httplib reads it:
// a body only for the methods that carry one, by Content-Length or in chunks.
struct Framing {
  enum Kind {
    kIncomplete,    // more bytes needed
    kComplete,      // the first `length` bytes are the request
    kBodyTooLarge,  // the header (`length` bytes) announces a body over the limit
    kBad,           // never a request: a header over the limit, a chunk line that never ends
  } kind = kIncomplete;
  size_t length = 0;
  bool chunked = false;
  bool expectsContinue = false;  // the client waits for "100 Continue" before its body
  size_t bodyStart = 0;          // of a complete request
};

Framing FrameRequest(std::string_view in, size_t maxBody) {
  size_t headerEnd = in.find("\r\n\r\n");
  if (headerEnd == std::string_view::npos) {
    // Bare line feeds never make a request: cpp-httplib refuses it once it has it whole.
    const size_t bare = in.find("\n\n");
    if (bare != std::string_view::npos) return {Framing::kComplete, bare + 2};
    return {in.size() > kMostHeaderBytes ? Framing::kBad : Framing::kIncomplete};
  }
  if (headerEnd + 4 > kMostHeaderBytes) return {Framing::kBad};
  const std::string_view head = in.substr(0, headerEnd + 2);
  const size_t firstLineEnd = head.find("\r\n");
  const std::string_view method = head.substr(0, std::min(head.find(' '), firstLineEnd));
  uint64_t contentLength = 0;
  bool chunked = false, expects = false;
  ForEachHeader(head, [&](std::string_view name, std::string_view value) {
    if (EqualNoCase(name, "Content-Length")) {
      // As strtoull reads it: the leading digits, 0 for none.
      contentLength = 0;
      for (char c : value) {
        if (c < '0' || c > '9') break;
        contentLength = std::min<uint64_t>(contentLength * 10 + static_cast<uint64_t>(c - '0'),
                                           uint64_t{1} << 62);
      }
    } else if (EqualNoCase(name, "Transfer-Encoding")) {
      chunked = EqualNoCase(value, "chunked");
    } else if (EqualNoCase(name, "Expect")) {
      expects = EqualNoCase(value, "100-continue");
    }
  });
  const size_t bodyStart = headerEnd + 4;
  const bool withBody = method == "POST" || method == "PUT" || method == "PATCH" ||
                        method == "PRI" || method == "DELETE";
  if (!withBody) return {Framing::kComplete, bodyStart, false, expects, bodyStart};
  if (chunked) {
    size_t at = bodyStart, total = 0;
    while (true) {
      const size_t eol = in.find("\r\n", at);
      if (eol == std::string_view::npos) {
        if (in.size() - at > kMostChunkLine) return {Framing::kBad};
        return {Framing::kIncomplete, 0, true, expects};
      }
      const std::string line(in.substr(at, eol - at));
      const size_t size = std::strtoul(line.c_str(), nullptr, 16);
      at = eol + 2;
      if (size == 0) {
        const size_t end = in.find("\r\n", at);
        if (end == std::string_view::npos) return {Framing::kIncomplete, 0, true, expects};
        return {Framing::kComplete, end + 2, true, expects, bodyStart};
      }
      total += size;
      if (total > maxBody) return {Framing::kBodyTooLarge, bodyStart, true};
      if (in.size() < at + size + 2) return {Framing::kIncomplete, 0, true, expects};
      at += size + 2;
    }
  }
  if (contentLength > maxBody) return {Framing::kBodyTooLarge, bodyStart};
  if (in.size() - bodyStart < contentLength) return {Framing::kIncomplete, 0, false, expects};
  return {Framing::kComplete, bodyStart + static_cast<size_t>(contentLength), false, expects,
          bodyStart};
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 503:
      return "Service Unavailable";
    default:
      return "Internal Server Error";
  }
}

// A connection's address, looked up once.
struct Endpoints {
  std::string remoteIp, localIp;
  int remotePort = 0, localPort = 0;
  int fd = -1;
};

// One whole request as cpp-httplib reads it, and its answer gathered for sending.
class SliceStream final : public httplib::Stream {
 public:
  SliceStream(std::string_view in, std::string& out, const Endpoints& ends)
      : in_(in), out_(out), ends_(ends) {}
  bool is_readable() const override { return at_ < in_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t take = std::min(size, in_.size() - at_);
    std::memcpy(ptr, in_.data() + at_, take);
    at_ += take;
    return static_cast<ssize_t>(take);
  }
  ssize_t write(const char* ptr, size_t size) override {
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = ends_.remoteIp;
    port = ends_.remotePort;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = ends_.localIp;
    port = ends_.localPort;
  }
  socket_t socket() const override { return ends_.fd; }

 private:
  std::string_view in_;
  size_t at_ = 0;
  std::string& out_;
  const Endpoints& ends_;
};

// Threads made on demand for handlers that may wait, up to a cap; idle ones wait for the next
// task. Tasks beyond the cap wait their turn. Shutdown runs what is queued and joins.
class GrowingPool {
 public:
  explicit GrowingPool(size_t maxThreads) : max_(std::max<size_t>(maxThreads, 1)) {}
  ~GrowingPool() { Shutdown(); }

  void Enqueue(std::function<void()> fn) {
    std::unique_lock lock(mutex_);
    tasks_.push_back(std::move(fn));
    if (idle_ > 0) {
      wake_.notify_one();
    } else if (threads_.size() < max_) {
      threads_.emplace_back([this] { Work(); });
    }
  }

  void Shutdown() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      down_ = true;
      threads.swap(threads_);
      wake_.notify_all();
    }
    for (std::thread& t : threads) t.join();
  }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      wake_.wait(lock, [&] { return !tasks_.empty() || down_; });
      --idle_;
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  const size_t max_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool down_ = false;
};

class Connection;

// One event loop: its thread, its connections and the timer that cuts the late ones.
struct Loop {
  asio::io_context context{1};
  asio::steady_timer sweep{context};
  std::unordered_set<Connection*> connections;  // touched on this loop's thread only
  std::thread thread;
};

struct QuickRoute {
  std::string path;
  std::vector<std::string> headers;
  const char* contentType;
  QuickHandler handler;
};

}  // namespace

std::string FormatAnswer(int status, const std::string& body, const char* contentType, bool close,
                         long keepAliveSeconds, size_t keepAliveMax) {
  // cpp-httplib writes its headers in name order.
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (contentType) out.append("Content-Type: ").append(contentType).append("\r\n");
  if (!close)
    out += "Keep-Alive: timeout=" + std::to_string(keepAliveSeconds) +
           ", max=" + std::to_string(keepAliveMax) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

struct GuardedHttpServer::Impl {
  Impl(GuardedHttpServer& owner, const ConnectionLimits& caps, size_t loopCount, size_t workers)
      : server(owner),
        limits(caps),
        loops(std::max<size_t>(loopCount, 1)),
        pool(workers),
        acceptor(loops[0].context) {}

  bool Process(std::string_view request, bool last, std::string& out, const Endpoints& ends) {
    SliceStream stream(request, out, ends);
    bool closedByClient = false;
    const bool handled = server.process_request(stream, last, closedByClient, nullptr);
    return !handled || closedByClient || last;
  }
  std::string Answer(int status, const std::string& body, const char* type, bool close) const {
    return FormatAnswer(status, body, type, close,
                        static_cast<long>(server.keep_alive_timeout_sec_),
                        server.keep_alive_max_count_);
  }
  size_t MaxBody() const { return server.payload_max_length_; }
  long KeepAliveSeconds() const { return static_cast<long>(server.keep_alive_timeout_sec_); }
  size_t KeepAliveMax() const { return server.keep_alive_max_count_; }
  // The quick exchange a complete request is, if it is one in the plain form.
  const QuickRoute* QuickRouteFor(std::string_view request, const Framing& f) const {
    if (quick.empty() || f.chunked || f.expectsContinue || !request.starts_with("POST "))
      return nullptr;
    std::string_view line = request.substr(5, request.find("\r\n") - 5);
    constexpr std::string_view kVersion = " HTTP/1.1";
    if (!line.ends_with(kVersion)) return nullptr;
    line.remove_suffix(kVersion.size());
    for (const QuickRoute& route : quick)
      if (route.path == line) return &route;
    return nullptr;
  }
  // The target of a plain GET the quick GET handler may take; empty when it is none.
  std::string_view QuickGetTarget(std::string_view request, const Framing& f) const {
    if (!quickGet || f.chunked || f.expectsContinue || !request.starts_with("GET ")) return {};
    std::string_view line = request.substr(4, request.find("\r\n") - 4);
    constexpr std::string_view kVersion = " HTTP/1.1";
    if (!line.ends_with(kVersion)) return {};
    line.remove_suffix(kVersion.size());
    if (!line.starts_with('/') || line.find_first_of("%+ #") != std::string_view::npos) return {};
    return line;
  }
  bool OnWorkers(std::string_view request) const {
    if (workerPaths.empty()) return false;
    const size_t start = request.find(' ');
    if (start == std::string_view::npos) return false;
    std::string_view target = request.substr(start + 1);
    target = target.substr(0, std::min(target.find(' '), target.find('?')));
    return std::find(workerPaths.begin(), workerPaths.end(), target) != workerPaths.end();
  }

  bool Admit(const std::string& address);
  void Leave(const std::string& address);
  void Accept();
  void Sweep(Loop& loop);

  GuardedHttpServer& server;
  const ConnectionLimits limits;
  std::deque<Loop> loops;
  GrowingPool pool;
  tcp::acceptor acceptor;
  std::unique_ptr<asio::ssl::context> tls;  // null: plain HTTP
  std::vector<std::string> workerPaths;
  std::vector<QuickRoute> quick;
  std::vector<std::string> quickGetHeaders;
  QuickGetHandler quickGet;
  size_t nextLoop = 0;
  std::atomic<bool> stopping{false};
  bool serving = false, stopped = false;

  mutable std::mutex mutex;  // the counts below
  size_t open = 0, refused = 0;
  std::map<std::string, size_t> perAddress;
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Impl = GuardedHttpServer::Impl;
  Connection(Impl& owner, Loop& loop, tcp::socket socket, Endpoints ends)
      : owner_(owner), loop_(loop), ends_(std::move(ends)) {
    if (owner_.tls)
      tls_.emplace(std::move(socket), *owner_.tls);
    else
      plain_.emplace(std::move(socket));
  }

  // On the loop's thread.
  void Start() {
    loop_.connections.insert(this);
    if (owner_.stopping) {
      Close();
      return;
    }
    if (!tls_) {
      Pump();
      return;
    }
    deadline_ = After(owner_.limits.requestSeconds);
    tls_->async_handshake(asio::ssl::stream_base::server,
                          [self = shared_from_this()](const error_code& ec) {
                            if (self->closed_) return;
                            if (ec) return self->Close();
                            self->Pump();
                          });
  }

  // From the sweep: cuts the connection when its deadline has passed.
  void Check(Clock::time_point now) {
    if (closed_) return;
    if (parked_) {
      std::lock_guard lock(handoff_);
      // Its answer went out from another thread: it waits for its next request like any other.
      if (park_ == Handoff::kSent && now >= sentAt_ + IdleTime()) return CloseLocked();
    }
    if (now >= deadline_) Close();
  }
  // At stop: a connection waiting for a request is cut; an answer going out gets a short while.
  void Stop() {
    if (closed_) return;
    if (writing_) {
      deadline_ =
          std::min(deadline_, After(std::min(owner_.limits.writeSeconds, kStopWriteSeconds)));
      return;
    }
    if (parked_) {
      std::lock_guard lock(handoff_);
      // Its answer is out and it waits for a request: cut like the idle ones. Else the answer
      // comes through Finish, which closes after it.
      if (park_ == Handoff::kSent) return CloseLocked();
      park_ = Handoff::kNone;
      parked_ = false;
    }
    if (!busy_) Close();
  }

  // The answer of a quick exchange given after its handler returned, on any thread. A plain
  // connection parked for it (nothing else to send, its read armed) is written to at once from
  // this thread: no hop to the loop and back, and the loop is woken by the client's next request
  // only. Anything else goes to the loop.
  void Answered(std::string bytes, bool close) {
    if (!close) {
      std::unique_lock lock(handoff_);
      if (park_ == Handoff::kWaiting) {
        const ssize_t sent = ::send(ends_.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(bytes.size())) {
          park_ = Handoff::kSent;
          sentAt_ = Clock::now();
          return;
        }
        // The rest (or all of it, or the error) is the loop's to deal with.
        park_ = Handoff::kNone;
        if (sent > 0) bytes.erase(0, static_cast<size_t>(sent));
      }
    }
    asio::post(loop_.context, [self = shared_from_this(), bytes = std::move(bytes), close]() mutable {
      self->Finish(std::move(bytes), close);
    });
  }

  // An answer that comes after its handler returned (or from a worker thread): on the loop.
  void Finish(std::string bytes, bool close) {
    Unpark();
    busy_ = false;
    quickPending_ = false;
    if (closed_) return;
    out_ += bytes;
    if (close) closeAfterWrite_ = true;
    Pump();
  }

  Impl& owner() { return owner_; }

 private:
  tcp::socket& Socket() { return tls_ ? tls_->next_layer() : *plain_; }

  // Handles every whole request received, sends what is to be sent, and reads when there is
  // nothing else to do.
  void Pump() {
    while (!closed_ && !busy_ && !closeAfterWrite_ && at_ < in_.size()) {
      const std::string_view rest = std::string_view(in_).substr(at_);
      const Framing f = FrameRequest(rest, owner_.MaxBody());
      if (f.kind == Framing::kIncomplete) {
        if (f.expectsContinue && !continued_) {
          out_ += kContinue;
          continued_ = true;
        }
        break;
      }
      if (f.kind == Framing::kBad || (f.kind == Framing::kBodyTooLarge && f.chunked)) {
        out_ += owner_.Answer(f.kind == Framing::kBad ? 400 : 413, "", nullptr, true);
        closeAfterWrite_ = true;
        break;
      }
      // A body over the limit is not read: the header alone gets its refusal, then the end.
      if (f.kind == Framing::kBodyTooLarge) closeAfterWrite_ = true;
      Handle(rest.substr(0, f.length), f);
      at_ += f.length;
      continued_ = false;
      // The next request has begun already: its deadline runs from now.
      if (at_ < in_.size()) requestDeadline_ = After(owner_.limits.requestSeconds);
    }
    if (at_ > 0) {
      in_.erase(0, at_);
      at_ = 0;
    }
    if (closed_ || writing_) return;
    if (!out_.empty() && !Write()) return;
    if (busy_) {
      deadline_ = Clock::time_point::max();
      Park();
      return;
    }
    if (closeAfterWrite_ || owner_.stopping) return Close();
    if (!reading_) Read();
  }

  // A quick answer is to come: a plain connection with nothing else to send or to handle takes
  // it from the thread that gives it (see Answered), its read armed meanwhile so that the
  // client's next request finds the loop listening.
  void Park() {
    if (!quickPending_ || !plain_ || writing_ || !out_.empty() || !in_.empty() ||
        closeAfterWrite_ || owner_.stopping)
      return;
    if (!parked_) {
      std::lock_guard lock(handoff_);
      park_ = Handoff::kWaiting;
      parked_ = true;
    }
    if (!reading_) Read();
  }

  // On the loop, once the client sent more, went away or the answer came by the loop: ends the
  // parking. True when the answer went out meanwhile (the connection is then idle again).
  bool Unpark() {
    if (!parked_) return false;
    std::lock_guard lock(handoff_);
    parked_ = false;
    const bool sent = park_ == Handoff::kSent;
    park_ = Handoff::kNone;
    return sent;
  }

  Clock::duration IdleTime() const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(owner_.limits.idleSeconds));
  }

  void Handle(std::string_view request, const Framing& f) {
    const bool last = ++served_ >= owner_.limits.maxRequestsPerConnection || owner_.stopping;
    if (f.kind == Framing::kComplete && HandleQuickGet(request, f, last)) return;
    if (const QuickRoute* route =
            f.kind == Framing::kComplete ? owner_.QuickRouteFor(request, f) : nullptr) {
      HandleQuick(*route, request, f, last);
      return;
    }
    if (owner_.OnWorkers(request)) {
      // Busy, the connection stays among its loop's, which keeps the loop running meanwhile.
      busy_ = true;
      owner_.pool.Enqueue([self = shared_from_this(), bytes = std::string(request), last] {
        std::string out;
        const bool close = self->owner_.Process(bytes, last, out, self->ends_);
        asio::post(self->loop_.context, [self, out = std::move(out), close]() mutable {
          self->Finish(std::move(out), close);
        });
      });
      return;
    }
    const size_t before = out_.size();
    const bool close = owner_.Process(request, last, out_, ends_);
    // The client was told to go on already.
    if (continued_ && out_.compare(before, kContinue.size(), kContinue) == 0)
      out_.erase(before, kContinue.size());
    if (close) closeAfterWrite_ = true;
  }

  void HandleQuick(const QuickRoute& route, std::string_view request, const Framing& f, bool last);
  // False when the request is not a quick GET, or its handler left it to the routes.
  bool HandleQuickGet(std::string_view request, const Framing& f, bool last);

  void Read() {
    reading_ = true;
    deadline_ = busy_            ? Clock::time_point::max()
                : in_.empty()    ? After(owner_.limits.idleSeconds)
                                 : requestDeadline_;
    auto self = shared_from_this();
    if (tls_) {
      tls_->async_read_some(asio::buffer(buffer_), [self](const error_code& ec, size_t n) {
        self->reading_ = false;
        if (self->closed_) return;
        if (ec) return self->Close();
        self->Received(n);
      });
      return;
    }
    // Waits for bytes, then takes all there are: no read that finds nothing.
    plain_->async_wait(tcp::socket::wait_read, [self](const error_code& ec) {
      self->reading_ = false;
      if (self->closed_) return;
      if (self->Unpark()) {
        // The answer went out from another thread: the request is done.
        self->busy_ = false;
        self->quickPending_ = false;
        if (self->owner_.stopping) return self->Close();
        // Its idle time ran from the answer; a new request's deadline runs from now.
      }
      if (ec) return self->Close();
      error_code readError;
      const size_t n = self->plain_->read_some(asio::buffer(self->buffer_), readError);
      if (readError == asio::error::would_block) return self->Pump();
      if (readError) return self->Close();
      self->Received(n);
    });
  }

  void Received(size_t n) {
    if (in_.empty()) requestDeadline_ = After(owner_.limits.requestSeconds);
    in_.append(buffer_.data(), n);
    Pump();
  }

  // Sends out_: true when it all went at once, false when a send is under way (or the
  // connection is closed).
  bool Write() {
    sending_.swap(out_);
    out_.clear();
    size_t sent = 0;
    if (plain_) {
      error_code ec;
      sent = plain_->write_some(asio::buffer(sending_), ec);
      if (ec && ec != asio::error::would_block) {
        Close();
        return false;
      }
      if (ec) sent = 0;
      if (sent == sending_.size()) {
        sending_.clear();
        return true;
      }
    }
    writing_ = true;
    deadline_ = After(owner_.stopping ? std::min(owner_.limits.writeSeconds, kStopWriteSeconds)
                                      : owner_.limits.writeSeconds);
    auto done = [self = shared_from_this()](const error_code& ec, size_t) {
      self->writing_ = false;
      if (self->closed_) return;
      if (ec) return self->Close();
      self->sending_.clear();
      self->Pump();
    };
    auto rest = asio::buffer(sending_.data() + sent, sending_.size() - sent);
    if (tls_)
      asio::async_write(*tls_, rest, std::move(done));
    else
      asio::async_write(*plain_, rest, std::move(done));
    return false;
  }

  void Close() {
    if (closed_) return;
    if (parked_) {
      std::lock_guard lock(handoff_);
      return CloseLocked();
    }
    CloseLocked();
  }

  // Close with handoff_ held when parked: no answer is sent on the descriptor once it closes.
  void CloseLocked() {
    if (closed_) return;
    closed_ = true;
    parked_ = false;
    park_ = Handoff::kClosed;
    error_code ignored;
    Socket().shutdown(tcp::socket::shutdown_both, ignored);
    Socket().close(ignored);
    loop_.connections.erase(this);
    owner_.Leave(ends_.remoteIp);
  }

  Impl& owner_;
  Loop& loop_;
  const Endpoints ends_;
  std::optional<tcp::socket> plain_;
  std::optional<asio::ssl::stream<tcp::socket>> tls_;
  std::array<char, 16 * 1024> buffer_;
  std::string in_;  // received, not yet handled; at_ bytes of it are done
  size_t at_ = 0;
  std::string out_;      // to send
  std::string sending_;  // being sent
  size_t served_ = 0;
  bool reading_ = false, writing_ = false;
  bool busy_ = false;             // a handler's answer is still to come
  bool quickPending_ = false;     // ... and it is a quick exchange's
  bool parked_ = false;           // park_ may be other than kNone (the loop's own copy)
  // The handoff of a quick answer to a parked connection (see Answered), under handoff_.
  enum class Handoff { kNone, kWaiting, kSent, kClosed };
  std::mutex handoff_;
  Handoff park_ = Handoff::kNone;
  Clock::time_point sentAt_;
  bool closeAfterWrite_ = false;  // the last answer is in out_ or being sent
  bool continued_ = false;        // "100 Continue" went out for the request being received
  bool closed_ = false;
  Clock::time_point requestDeadline_ = Clock::time_point::max();
  Clock::time_point deadline_ = Clock::time_point::max();
};

// The answer of a quick exchange on its way: given while the handler still runs, it is written
// at once; given later (on another thread), it is posted to the connection's loop.
class QuickState {
 public:
  QuickState(const char* contentType, bool close) : contentType_(contentType), close_(close) {}
  ~QuickState() {
    if (connection_) Give(500, "internal error: no answer");
  }

  void Give(int status, std::string body) {
    std::unique_lock lock(mutex_);
    if (given_) return;
    given_ = true;
    if (inHandler_) {
      status_ = status;
      body_ = std::move(body);
      return;
    }
    std::shared_ptr<Connection> connection = std::move(connection_);
    lock.unlock();
    connection->Answered(connection->owner().Answer(status, body, contentType_, close_), close_);
  }
  // After the handler returned: the bytes to send now, or nullopt when the answer comes later
  // (the connection waits for it meanwhile).
  std::optional<std::string> HandlerReturned(std::shared_ptr<Connection> connection) {
    std::lock_guard lock(mutex_);
    inHandler_ = false;
    if (given_) return connection->owner().Answer(status_, body_, contentType_, close_);
    // The connection stays among its loop's while it waits, which keeps the loop running.
    connection_ = std::move(connection);
    return std::nullopt;
  }

 private:
  const char* const contentType_;
  const bool close_;
  std::mutex mutex_;
  bool inHandler_ = true, given_ = false;
  int status_ = 500;
  std::string body_;
  std::shared_ptr<Connection> connection_;
};

void Connection::HandleQuick(const QuickRoute& route, std::string_view request, const Framing& f,
                             bool last) {
  NamedHeaders named = ReadNamed(request.substr(0, f.bodyStart - 2), route.headers);
  QuickRequest q{route.path, request.substr(f.bodyStart, f.length - f.bodyStart),
                 std::move(named.values), ends_.remoteIp};
  const bool close = last || named.closeAsked;
  auto state = std::make_shared<QuickState>(route.contentType, close);
  try {
    route.handler(q,
                  [state](int status, std::string body) { state->Give(status, std::move(body)); });
  } catch (const std::exception& e) {
    state->Give(500, std::string("internal error: ") + e.what());
  } catch (...) {
    state->Give(500, "internal error");
  }
  std::optional<std::string> now = state->HandlerReturned(shared_from_this());
  if (!now) {
    busy_ = true;
    quickPending_ = true;
    return;
  }
  out_ += *now;
  if (close) closeAfterWrite_ = true;
}

bool Connection::HandleQuickGet(std::string_view request, const Framing& f, bool last) {
  const std::string_view target = owner_.QuickGetTarget(request, f);
  if (target.empty()) return false;
  NamedHeaders named = ReadNamed(request.substr(0, f.bodyStart - 2), owner_.quickGetHeaders);
  if (named.repeated) return false;
  QuickRequest q{target, {}, std::move(named.values), ends_.remoteIp};
  QuickPage page;
  if (!owner_.quickGet(q, page)) return false;
  const bool close = last || named.closeAsked;
  const size_t length = page.body ? page.body->size() : 0;
  out_.reserve(out_.size() + page.headers.size() + length + 128);
  out_.append("HTTP/1.1 ").append(std::to_string(page.status)).append(" ");
  out_.append(Reason(page.status)).append("\r\n");
  if (close) out_ += "Connection: close\r\n";
  out_ += page.headers;
  out_.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
  if (!close)
    out_.append("Keep-Alive: timeout=")
        .append(std::to_string(owner_.KeepAliveSeconds()))
        .append(", max=")
        .append(std::to_string(owner_.KeepAliveMax()))
        .append("\r\n");
  out_ += "\r\n";
  if (page.body) out_ += *page.body;
  if (close) closeAfterWrite_ = true;
  return true;
}

}  // namespace

// ---- Accepting and the deadlines --------------------------------------------------------

bool GuardedHttpServer::Impl::Admit(const std::string& address) {
  std::string why;
  {
    std::lock_guard lock(mutex);
    size_t& fromHere = perAddress[address];
    if (open >= limits.maxConnections) {
      why = "too many connections (" + std::to_string(limits.maxConnections) + ")";
    } else if (fromHere >= limits.maxPerAddress) {
      why = "too many connections from one address (" + std::to_string(limits.maxPerAddress) + ")";
    } else {
      ++fromHere;
      ++open;
      return true;
    }
    if (fromHere == 0) perAddress.erase(address);
    ++refused;
  }
  if (server.onRefused) server.onRefused("refused a connection from " + address + ": " + why);
  return false;
}

void GuardedHttpServer::Impl::Leave(const std::string& address) {
  std::lock_guard lock(mutex);
  --open;
  auto it = perAddress.find(address);
  if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
}

void GuardedHttpServer::Impl::Accept() {
  Loop& target = loops[nextLoop++ % loops.size()];
  acceptor.async_accept(target.context, [this, &target](const error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec && !stopping) {
      Endpoints ends;
      error_code e1, e2;
      const tcp::endpoint remote = socket.remote_endpoint(e1), local = socket.local_endpoint(e2);
      if (!e1 && !e2) {
        ends.remoteIp = remote.address().to_string();
        ends.remotePort = remote.port();
        ends.localIp = local.address().to_string();
        ends.localPort = local.port();
        ends.fd = socket.native_handle();
        if (Admit(ends.remoteIp)) {
          socket.set_option(tcp::no_delay(true), e1);
          socket.non_blocking(true, e1);
          auto connection =
              std::make_shared<Connection>(*this, target, std::move(socket), std::move(ends));
          asio::post(target.context, [connection] { connection->Start(); });
        }
      }
    }
    if (ec) {
      // Out of descriptors or the like: a moment's pause before the next try.
      auto pause =
          std::make_shared<asio::steady_timer>(loops[0].context, std::chrono::milliseconds(50));
      pause->async_wait([this, pause](const error_code&) {
        if (!stopping) Accept();
      });
      return;
    }
    Accept();
  });
}

void GuardedHttpServer::Impl::Sweep(Loop& loop) {
  if (stopping && loop.connections.empty()) return;  // lets the loop run out
  loop.sweep.expires_after(kSweepEvery);
  loop.sweep.async_wait([this, &loop](const error_code& ec) {
    if (ec) return;
    const auto now = Clock::now();
    std::vector<Connection*> all(loop.connections.begin(), loop.connections.end());
    for (Connection* c : all) c->Check(now);
    Sweep(loop);
  });
}

// ---- GuardedHttpServer ------------------------------------------------------------------

GuardedHttpServer::GuardedHttpServer(const ConnectionLimits& limits, size_t loops, size_t workers)
    : impl_(std::make_unique<Impl>(*this, limits, loops, workers)) {}

GuardedHttpServer::~GuardedHttpServer() {
  StopAll();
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
  impl_->tls = std::make_unique<asio::ssl::context>(context);  // owns it from here
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1)
    return fail("cannot load the certificate " + certFile.string());
  if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    return fail("cannot load the private key " + keyFile.string());
  if (SSL_CTX_check_private_key(context) != 1)
    return fail("the private key " + keyFile.string() + " does not match the certificate");
  return true;
}

void GuardedHttpServer::HandleOnWorkers(std::string path) {
  impl_->workerPaths.push_back(std::move(path));
}

void GuardedHttpServer::Quick(std::string path, std::vector<std::string> headers,
                              const char* contentType, QuickHandler handler) {
  impl_->quick.push_back(
      QuickRoute{std::move(path), std::move(headers), contentType, std::move(handler)});
}

void GuardedHttpServer::QuickGet(std::vector<std::string> headers, QuickGetHandler handler) {
  impl_->quickGetHeaders = std::move(headers);
  impl_->quickGet = std::move(handler);
}

uint16_t GuardedHttpServer::Bind(const std::string& host, uint16_t port) {
  error_code ec;
  tcp::endpoint endpoint;
  const asio::ip::address address = asio::ip::make_address(host, ec);
  if (!ec) {
    endpoint = tcp::endpoint(address, port);
  } else {
    tcp::resolver resolver(impl_->loops[0].context);
    auto found = resolver.resolve(host, std::to_string(port), ec);
    if (ec || found.empty()) return 0;
    endpoint = *found.begin();
  }
  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return 0;
  // SO_REUSEADDR only: a quick restart over old connections, never a second server sharing
  // the port (a game would then split its traffic between two servers).
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(1024, ec);
  if (ec) {
    acceptor.close(ec);
    return 0;
  }
  return acceptor.local_endpoint(ec).port();
}

void GuardedHttpServer::Serve() {
  Impl& impl = *impl_;
  if (impl.serving || impl.stopped) return;
  impl.serving = true;
  impl.Accept();
  for (Loop& loop : impl.loops) {
    impl.Sweep(loop);
    loop.thread = std::thread([&loop] { loop.context.run(); });
  }
}

void GuardedHttpServer::StopAll() {
  Impl& impl = *impl_;
  if (impl.stopped) return;
  impl.stopped = true;
  impl.stopping = true;
  if (!impl.serving) return;
  asio::post(impl.loops[0].context, [&impl] {
    error_code ignored;
    impl.acceptor.close(ignored);
  });
  for (Loop& loop : impl.loops) {
    asio::post(loop.context, [&loop] {
      std::vector<Connection*> all(loop.connections.begin(), loop.connections.end());
      for (Connection* c : all) c->Stop();
    });
  }
  for (Loop& loop : impl.loops)
    if (loop.thread.joinable()) loop.thread.join();
  impl.pool.Shutdown();
}

GuardedHttpServer::Counts GuardedHttpServer::Connections() const {
  std::lock_guard lock(impl_->mutex);
  return {impl_->open, impl_->refused};
}

}  // namespace twang::web
