// `co_await Exchange(...)`: the sequence waits for the answer and resumes with it on the main
// thread, from the client's delivery. An answer for a sequence whose owner has gone is dropped.
#include <cassert>

#include "engine/core/scheduler.h"
#include "platform/http.h"

namespace twang {

void Exchange::await_suspend(std::coroutine_handle<Sequence::promise_type> h) {
  std::shared_ptr<SequenceState>& state = h.promise().state;
  assert(state && "a sequence awaits an exchange before the engine started it");
  // Weak: a dropped sequence must not be kept alive by an answer still on its way.
  std::weak_ptr<SequenceState> weak = state;
  client_->Send(std::move(req_), [weak, h, result = result_](HttpResult r) {
    std::shared_ptr<SequenceState> s = weak.lock();
    if (!s || !s->alive || s->done) return;
    *result = std::move(r);
    Scheduler::Resume(*s, h);
  });
}

}  // namespace twang
