// An HTTP client for tests: requests are kept in sending order and answered by the test;
// answers reach their callbacks only in DeliverCompleted(), as with the real client.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/http.h"

namespace twang {

class FakeHttpClient : public HttpClient {
 public:
  void Send(HttpRequest req, std::function<void(HttpResult)> done) override;

  // Every request sent so far, in order; the index is the one Answer takes.
  const std::vector<HttpRequest>& Requests() const { return requests_; }
  // Queues the answer of request i for the next DeliverCompleted(). Each request is answered
  // at most once; later answers for the same request are ignored.
  void Answer(size_t i, HttpResult result);
  // Shorthand for an answer with status 200 and this body.
  void AnswerOk(size_t i, std::string body);
  bool Answered(size_t i) const;
  // Runs the callbacks of the queued answers in the order they were given; returns how many.
  size_t DeliverCompleted();

 private:
  struct Entry {
    std::function<void(HttpResult)> done;
    bool answered = false;
  };
  std::vector<HttpRequest> requests_;
  std::vector<Entry> entries_;
  std::vector<std::pair<size_t, HttpResult>> queued_;
};

}  // namespace twang
