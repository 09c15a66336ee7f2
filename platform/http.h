// HTTP client: POST with a form body and plain GET. Exchanges run off the main thread; the
// answer is delivered on the main thread between frames to the sequence awaiting it.
#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/sequence.h"

namespace twang {

// The end of one exchange. A failure says why in `error`: its kind (Connection, Timeout, Status
// or BadRequest) and the message for the log. A failed exchange may still carry the answer's
// status and body.
struct HttpResult {
  int status = 0;    // 0 when no answer came
  std::string body;  // the whole answer as UTF-8 text
  Error error;       // kind None: the transport succeeded and the status is 2xx

  bool ok() const { return !error; }
};

struct HttpRequest {
  enum class Method { Get, Post } method = Method::Get;
  std::string url;
  std::string body;  // form body for POST (already encoded)
  std::string contentType = "application/x-www-form-urlencoded";
  float timeoutSeconds = 10.0f;
  // Extra request headers, name and value. A name or value holding a control character makes
  // the exchange fail. A request with headers of its own follows no redirect, so they never
  // reach a host other than the one addressed.
  std::vector<std::pair<std::string, std::string>> headers;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Starts an exchange; done is called on the main thread between frames.
  virtual void Send(HttpRequest req, std::function<void(HttpResult)> done) = 0;
};

// `co_await Exchange(http, req)` inside a sequence: resumes with the result. If the sequence's
// owner is gone by then, the answer is dropped.
class Exchange {
 public:
  Exchange(HttpClient& client, HttpRequest req) : client_(&client), req_(std::move(req)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Sequence::promise_type> h);
  HttpResult await_resume() { return std::move(*result_); }

 private:
  HttpClient* client_;
  HttpRequest req_;
  std::shared_ptr<HttpResult> result_ = std::make_shared<HttpResult>();
};

inline Exchange Post(HttpClient& c, std::string url, std::string formBody) {
  HttpRequest r;
  r.method = HttpRequest::Method::Post;
  r.url = std::move(url);
  r.body = std::move(formBody);
  return Exchange(c, std::move(r));
}
inline Exchange Get(HttpClient& c, std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return Exchange(c, std::move(r));
}

}  // namespace twang
