// Where timed sequences wait: on game time, on the next frame, or on the end of the frame.
// Entries hold the sequence's shared state, so a sequence whose owner has gone is skipped.
#pragma once

#include <coroutine>
#include <memory>
#include <vector>

#include "platform/sequence.h"

namespace twang {

class Scheduler {
 public:
  void WaitSeconds(const std::shared_ptr<SequenceState>& s, std::coroutine_handle<> h, double dueAt);
  void WaitNextFrame(const std::shared_ptr<SequenceState>& s, std::coroutine_handle<> h);
  void WaitEndOfFrame(const std::shared_ptr<SequenceState>& s, std::coroutine_handle<> h);
  // Resumes h on the main thread at the next ResumeTimed, whatever the time (answers of
  // exchanges that finished between frames).
  void Post(const std::shared_ptr<SequenceState>& s, std::coroutine_handle<> h);

  // Game time and frame number as the engine advances them.
  void SetNow(double now, long frame) {
    now_ = now;
    frame_ = frame;
  }
  double Now() const { return now_; }

  // Resumes waits on time that are due and next-frame waits made in an earlier frame.
  void ResumeTimed();
  // Resumes every end-of-frame wait made before this call.
  void ResumeEndOfFrame();
  size_t Waiting() const { return timed_.size() + endOfFrame_.size(); }

  // Resumes h (the root or a nested step of s) and frees the frame afterwards when the
  // sequence finished or was stopped while it ran. Every resume goes through here.
  static void Resume(SequenceState& s, std::coroutine_handle<> h);

 private:
  struct Entry {
    std::shared_ptr<SequenceState> state;
    std::coroutine_handle<> handle;
    double dueAt;
    long frame;  // frame in which the wait began
  };
  static void ResumeEntry(Entry& e);
  std::vector<Entry> timed_;
  std::vector<Entry> endOfFrame_;
  double now_ = 0;
  long frame_ = 0;
};

}  // namespace twang
