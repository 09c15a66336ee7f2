// The HTTP client against a loopback server, and sequences awaiting exchanges.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "engine/http/http_curl.h"
#include "engine/http/http_fake.h"

namespace twang {
namespace {

using namespace std::chrono_literals;

// A web server on 127.0.0.1, on a port of its own, stopped when the test ends.
class LoopbackServer {
 public:
  // Sets up the routes, binds a port, and only then starts the thread that serves it. The handlers
  // run on the server's threads, so what they share with the test is guarded by mutex_.
  LoopbackServer() {
    server_.Post("/get_TL.php", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      seenType_ = req.get_header_value("Content-Type");
      seenBody_ = req.body;
      seenIdentity_ = req.get_header_value("X-Twang-Identity");
      // The literal is cut into pieces because a hex escape takes in as many hex digits as follow
      // it: "\x14a" or "\x133" would be read as a single escape.
      res.set_content(
          "7\x14"
          "a\x13"
          "b\x13"
          "3",
          "text/plain");
    });
    server_.Get("/version.txt", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("111", "text/plain");
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    server_.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    server_.Get("/to-version", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/version.txt");
    });
    // Answers only once released (or after five seconds).
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      slowWaiting_ = true;
      // The wait lets go of the mutex while it sleeps, so SlowWaiting and the other readers can
      // still lock it while a request is held.
      released_.wait_for(lock, 5s, [this] { return release_; });
      slowWaiting_ = false;
      res.set_content("late", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Bound and listening already: connections queue until the thread accepts them.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // The slow handler is released before the server is stopped; otherwise the join could wait out
  // its five seconds. Setting release_ under the mutex keeps the handler from missing the wake-up
  // between testing its condition and going to sleep.
  ~LoopbackServer() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns copies made under the lock, since a server thread may write the strings again later.
  std::pair<std::string, std::string> Seen() {
    std::lock_guard lock(mutex_);
    return {seenType_, seenBody_};
  }
  std::string SeenIdentity() {
    std::lock_guard lock(mutex_);
    return seenIdentity_;
  }
  bool SlowWaiting() {
    std::lock_guard lock(mutex_);
    return slowWaiting_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  bool slowWaiting_ = false;
  std::string seenType_, seenBody_, seenIdentity_;
};

HttpRequest Request(HttpRequest::Method method, std::string url, std::string body = {}) {
  HttpRequest r;
  r.method = method;
  r.url = std::move(url);
  r.body = std::move(body);
  return r;
}

// Delivers between "frames" until every sent exchange has been answered.
void PumpUntilIdle(CurlHttpClient& client) {
  // The deadline turns a lost answer into a failed test instead of an endless loop.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (client.Pending() > 0 && std::chrono::steady_clock::now() < deadline) {
    client.DeliverCompleted();
    std::this_thread::sleep_for(2ms);
  }
  // A failed ASSERT leaves this function only, so the calling test still goes on to its own
  // checks.
  ASSERT_EQ(client.Pending(), 0u) << "exchanges still unanswered after 10 s";
}

// A port on loopback that nobody listens on.
int ClosedPort() {
  // Binding to port 0 lets the system pick a free port, and getsockname reads which one it was.
  // The socket is closed without ever listening, so a connection to that port should be refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST(CurlHttpClient, PostFormAndGetAnswerOnTheMainThreadOnlyWhenDelivered) {
  LoopbackServer server;
  CurlHttpClient client;
  const auto mainThread = std::this_thread::get_id();
  // True just around DeliverCompleted in the loop below, so a callback run at another moment fails
  // its check.
  bool delivering = false;
  std::vector<std::pair<std::string, HttpResult>> results;
  auto record = [&](std::string name) {
    // The name is copied because the returned callback outlives this call. Everything else is held
    // by reference to locals of the test, which live until the exchanges are answered.
    return [&, name](HttpResult r) {
      EXPECT_TRUE(delivering) << name << " answered outside DeliverCompleted";
      EXPECT_EQ(std::this_thread::get_id(), mainThread);
      results.emplace_back(name, std::move(r));
    };
  };

  client.Send(
      Request(HttpRequest::Method::Post, server.Url("/get_TL.php"), "str=id%14Name+%26%3D%14"),
      record("post"));
  // A callback may send the next exchange, as a sequence does.
  client.Send(Request(HttpRequest::Method::Get, server.Url("/version.txt")), [&](HttpResult r) {
    record("get")(std::move(r));
    // Sent from inside a delivery, this exchange has to count as pending, or the loop below could
    // end before its answer came.
    client.Send(Request(HttpRequest::Method::Get, server.Url("/to-version")), record("redirected"));
  });

  // Answers wait for the engine: nothing is called until DeliverCompleted.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(results.empty());
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (client.Pending() > 0 && std::chrono::steady_clock::now() < deadline) {
    delivering = true;
    client.DeliverCompleted();
    delivering = false;
    std::this_thread::sleep_for(2ms);
  }

  ASSERT_EQ(results.size(), 3u);
  // Different exchanges may finish in any order, so the results are looked up by name and not by
  // position.
  std::map<std::string, HttpResult> byName(results.begin(), results.end());
  EXPECT_TRUE(byName["post"].ok());
  EXPECT_EQ(byName["post"].status, 200);
  EXPECT_EQ(byName["post"].body,
            "7\x14"
            "a\x13"
            "b\x13"
            "3");
  // The body must arrive as it was given: encoding it again would turn %14 into %2514. The request
  // sets no content type of its own, so the form type comes from the client.
  EXPECT_EQ(server.Seen(), std::make_pair(std::string("application/x-www-form-urlencoded"),
                                          std::string("str=id%14Name+%26%3D%14")));
  EXPECT_TRUE(byName["get"].ok());
  EXPECT_EQ(byName["get"].body, "111");
  EXPECT_TRUE(byName["redirected"].ok());
  EXPECT_EQ(byName["redirected"].body, "111");
}

TEST(CurlHttpClient, FailuresComeBackAsResults) {
  LoopbackServer server;
  CurlHttpClient client;
  struct Case {
    HttpRequest req;
    int status;
    ErrorKind kind;
  };
  HttpRequest slow = Request(HttpRequest::Method::Get, server.Url("/slow"));
  // The server holds this request for up to five seconds, far longer than 0.2, so the client's own
  // limit ends it.
  slow.timeoutSeconds = 0.2f;
  // The status is the one received even when the exchange counts as failed: 404 for the missing
  // page, 302 for the refused redirect, and 0 where no answer came.
  std::vector<Case> cases = {
      {Request(HttpRequest::Method::Get, server.Url("/missing")), 404, ErrorKind::Status},
      {Request(HttpRequest::Method::Post,
               "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/get_TL1.php", "str="),
       0, ErrorKind::Connection},
      {slow, 0, ErrorKind::Timeout},
      // A redirect may not leave the web: no file:// answer.
      {Request(HttpRequest::Method::Get, server.Url("/to-file")), 302, ErrorKind::BadRequest},
      {Request(HttpRequest::Method::Get, "file:///etc/passwd"), 0, ErrorKind::BadRequest},
  };
  // Sized before sending, so the callbacks can fill their slots in any order. Each captures its
  // index by value, as i changes with the loop.
  std::vector<HttpResult> results(cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    client.Send(cases[i].req, [&results, i](HttpResult r) { results[i] = std::move(r); });
  PumpUntilIdle(client);

  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(results[i].ok()) << cases[i].req.url;
    EXPECT_EQ(results[i].status, cases[i].status) << cases[i].req.url;
    EXPECT_FALSE(results[i].error.message.empty()) << cases[i].req.url;
    // Comparing names makes a failure readable, and the std::string makes it a comparison of text
    // and not of pointers.
    EXPECT_EQ(ErrorKindName(results[i].error.kind), std::string(ErrorKindName(cases[i].kind)))
        << cases[i].req.url;
    // A password file normally holds a line for root, so this text in a body would mean that a
    // local file had been read.
    EXPECT_EQ(results[i].body.find("root:"), std::string::npos);
  }
  // The timed-out exchange gave up while the server was still holding it.
  EXPECT_TRUE(server.SlowWaiting());
}

TEST(CurlHttpClient, OwnHeadersTravelOnlyIntactAndOnlyToTheAddressedHost) {
  LoopbackServer server;
  CurlHttpClient client;
  // The request is taken by value, so post and redirect stay without headers and can be used for
  // several cases.
  auto withHeader = [](HttpRequest r, std::string name, std::string value) {
    r.headers.emplace_back(std::move(name), std::move(value));
    return r;
  };
  const HttpRequest post = Request(HttpRequest::Method::Post, server.Url("/get_TL.php"), "str=");
  const HttpRequest redirect = Request(HttpRequest::Method::Get, server.Url("/to-version"));
  struct Case {
    HttpRequest req;
    bool ok;
    int status;
  };
  // A line break in a value would begin a second header, and a colon in a name would end it early.
  // Such requests fail with status 0, before any answer.
  const Case cases[] = {
      {withHeader(post, "X-Twang-Identity", "abc.DEF_-"), true, 200},
      {withHeader(post, "X-Twang-Identity", "abc\r\nX-Other: 1"), false, 0},
      {withHeader(post, "X-Twang\nIdentity", "abc"), false, 0},
      {withHeader(post, "X-Twang:Identity", "abc"), false, 0},
      // Not followed: the header would go wherever the redirect points.
      {withHeader(redirect, "X-Twang-Identity", "abc"), false, 302},
  };
  for (const Case& c : cases) {
    HttpResult result;
    client.Send(c.req, [&result](HttpResult r) { result = std::move(r); });
    PumpUntilIdle(client);
    EXPECT_EQ(result.ok(), c.ok) << c.req.headers[0].first << ": " << c.req.headers[0].second;
    EXPECT_EQ(result.status, c.status) << c.req.headers[0].first;
    // Only the first, intact request ever reached the server with a header.
    EXPECT_EQ(server.SeenIdentity(), "abc.DEF_-");
  }
}

TEST(CurlHttpClient, DestroyingCancelsRunningExchangesWithoutCallingThem) {
  LoopbackServer server;
  // Declared outside the inner block because the callback refers to it and the client is destroyed
  // first.
  bool called = false;
  {
    CurlHttpClient client;
    client.Send(Request(HttpRequest::Method::Get, server.Url("/slow")),
                [&](HttpResult) { called = true; });
    // Waits up to five seconds until the handler holds the request, so that the client is
    // destroyed in the middle of an exchange and not before it began.
    for (int i = 0; i < 500 && !server.SlowWaiting(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(server.SlowWaiting());
  }
  // The client did not wait for the answer: the server still holds the request.
  EXPECT_TRUE(server.SlowWaiting());
  EXPECT_FALSE(called);
}

// A sequence that records its steps around one exchange.
Sequence Fetch(HttpClient& http, std::vector<std::string>& steps) {
  // Both parameters are references kept in the coroutine frame, so the client and the vector must
  // outlive the sequence.
  steps.push_back("sent");
  HttpResult r = co_await Post(http, "http://web.example/get_TL1.php", "str=abc");
  steps.push_back(r.ok() ? "got " + r.body : "failed");
}

// Starts a sequence the way the engine does: with a state shared with its owner.
struct Started {
  Sequence::Handle handle;
  std::shared_ptr<SequenceState> state = std::make_shared<SequenceState>();
  // The state is linked both ways before the first resume, because the sequence may reach a wait
  // during that call. The resume runs it up to its first co_await, so its request is sent by the
  // time the constructor returns.
  explicit Started(Sequence s) : handle(s.Release()) {
    handle.promise().state = state;
    state->root = handle;
    handle.resume();
  }
  // The resumer frees a finished frame and clears root; free it here only if it is still ours.
  ~Started() {
    if (state->root) state->root.destroy();
  }
};

TEST(Exchange, ResumesTheSequenceWithTheAnswerAtDelivery) {
  FakeHttpClient http;
  std::vector<std::string> steps;
  Started seq(Fetch(http, steps));
  ASSERT_EQ(http.Requests().size(), 1u);
  EXPECT_EQ(http.Requests()[0].method, HttpRequest::Method::Post);
  EXPECT_EQ(http.Requests()[0].url, "http://web.example/get_TL1.php");
  EXPECT_EQ(http.Requests()[0].body, "str=abc");

  // The answer is only queued here. DeliverCompleted hands it over and returns how many it
  // delivered, and the sequence resumes within that call.
  http.AnswerOk(0, "12");
  EXPECT_EQ(steps, std::vector<std::string>{"sent"});  // not before the delivery
  EXPECT_EQ(http.DeliverCompleted(), 1u);
  EXPECT_EQ(steps, (std::vector<std::string>{"sent", "got 12"}));
  EXPECT_TRUE(seq.state->done);
}

TEST(Exchange, DropsTheAnswerWhenTheOwnerIsGone) {
  FakeHttpClient http;
  std::vector<std::string> steps;
  {
    Started ended(Fetch(http, steps));
    // The frame still exists and could be resumed, so it is this flag that must hold the answer
    // back. Because root stays set, the destructor then frees the frame.
    ended.state->alive = false;  // owner ended, frame still there
    http.AnswerOk(0, "1");
    http.DeliverCompleted();
    EXPECT_FALSE(ended.state->done);
  }
  {
    auto destroyed = std::make_unique<Started>(Fetch(http, steps));
    destroyed.reset();  // frame and state both gone
    // The same client serves both blocks, so the second request has index 1. Its delivery must not
    // touch the frame, which is already freed.
    http.AnswerOk(1, "2");
    http.DeliverCompleted();
  }
  // Two "sent" steps and nothing after them: neither sequence went past its co_await.
  EXPECT_EQ(steps, (std::vector<std::string>{"sent", "sent"}));
}

}  // namespace
}  // namespace twang
