/*
 * Records requests and lets the caller supply the answers. Send stores request and callback at the
 * same index, Answer queues a result for that index, and DeliverCompleted runs the callbacks.
 */
#include "engine/http/http_fake.h"

#include <cassert>

namespace twang {

void FakeHttpClient::Send(HttpRequest req, std::function<void(HttpResult)> done) {
  requests_.push_back(std::move(req));
  entries_.push_back({std::move(done), false});
}

void FakeHttpClient::Answer(size_t i, HttpResult result) {
  assert(i < entries_.size() && "answer for a request that was never sent");
  // With asserts compiled out, an unknown index is ignored here.
  if (i >= entries_.size() || entries_[i].answered) return;
  entries_[i].answered = true;
  queued_.emplace_back(i, std::move(result));
}

void FakeHttpClient::AnswerOk(size_t i, std::string body) {
  HttpResult r;
  r.status = 200;
  r.body = std::move(body);
  Answer(i, std::move(r));
}

bool FakeHttpClient::Answered(size_t i) const {
  return i < entries_.size() && entries_[i].answered;
}

size_t FakeHttpClient::DeliverCompleted() {
  // An answer queued by a callback lands in the emptied queue and waits for the next call.
  auto ready = std::move(queued_);
  queued_.clear();
  for (auto& [i, result] : ready) {
    // Moved out: a callback may send again and grow entries_.
    auto done = std::move(entries_[i].done);
    if (done) done(std::move(result));
  }
  return ready.size();
}

}  // namespace twang
