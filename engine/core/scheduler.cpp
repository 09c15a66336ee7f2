/*
 * Keeps suspended coroutines in two queues, one judged by game time and frame number, the other
 * emptied as a whole. An awaitable's await_suspend files the handle together with its sequence's
 * shared state. Both resuming passes take their entries out of the queue before running them, so a
 * coroutine that waits again cannot disturb the loop. SetNow has to come before ResumeTimed, which
 * compares entries with the stored time and frame.
 */
#include "engine/core/scheduler.h"

#include <cassert>

namespace twang {

void Scheduler::WaitSeconds(const std::shared_ptr<SequenceState>& s, std::coroutine_handle<> h,
                            double dueAt) {
  timed_.push_back({s, h, dueAt, frame_});
}

void Scheduler::WaitNextFrame(const std::shared_ptr<SequenceState>& s, std::coroutine_handle<> h) {
  timed_.push_back({s, h, now_, frame_});
}

void Scheduler::WaitEndOfFrame(const std::shared_ptr<SequenceState>& s, std::coroutine_handle<> h) {
  endOfFrame_.push_back({s, h, 0, frame_});
}

void Scheduler::Post(const std::shared_ptr<SequenceState>& s, std::coroutine_handle<> h) {
  // With time and frames counted from 0, -1 is always in the past, so the entry is ready even in
  // the frame that posted it.
  timed_.push_back({s, h, -1, -1});
}

void Scheduler::Resume(SequenceState& s, std::coroutine_handle<> h) {
  if (!s.alive) return;
  s.running = true;
  h.resume();
  s.running = false;
  if (s.done || !s.alive) {
    // The coroutine frame is freed only after resume has returned, since a sequence stopped from
    // within is still executing in it.
    s.alive = false;
    if (s.root) s.root.destroy();
    s.root = {};
  }
}

void Scheduler::ResumeEntry(Entry& e) { Resume(*e.state, e.handle); }

void Scheduler::ResumeTimed() {
  // Take what is due now; waits made while resuming go to a later frame.
  std::vector<Entry> due;
  std::vector<Entry> keep;
  keep.reserve(timed_.size());
  for (auto& e : timed_) {
    if (!e.state->alive) continue;
    // A wait of 0 seconds made in frame 7 has dueAt equal to now_, yet the strict frame test holds
    // it until frame 8.
    bool ready = e.frame < frame_ && e.dueAt <= now_;
    (ready ? due : keep).push_back(std::move(e));
  }
  timed_.swap(keep);
  for (auto& e : due) ResumeEntry(e);
}

void Scheduler::ResumeEndOfFrame() {
  std::vector<Entry> due;
  due.swap(endOfFrame_);
  for (auto& e : due) ResumeEntry(e);
}

// Awaitables: the awaiting sequence's state names the scheduler it waits on.

void Seconds::await_suspend(std::coroutine_handle<Sequence::promise_type> h) const {
  auto& st = h.promise().state;
  assert(st && st->scheduler && "sequences must be started by a script");
  st->scheduler->WaitSeconds(st, h, st->scheduler->Now() + seconds);
}

void NextFrame::await_suspend(std::coroutine_handle<Sequence::promise_type> h) const {
  auto& st = h.promise().state;
  assert(st && st->scheduler && "sequences must be started by a script");
  st->scheduler->WaitNextFrame(st, h);
}

void EndOfFrame::await_suspend(std::coroutine_handle<Sequence::promise_type> h) const {
  auto& st = h.promise().state;
  assert(st && st->scheduler && "sequences must be started by a script");
  st->scheduler->WaitEndOfFrame(st, h);
}

}  // namespace twang
