// Timed sequences: C++20 coroutines that run in steps on the main thread.
// A sequence is owned by the script that started it and is destroyed with it; the engine's
// scheduler only resumes sequences whose owner is still alive.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

namespace twang {

class Scheduler;

// Shared between a running sequence, its owner and the scheduler entries that wait on it.
struct SequenceState {
  std::coroutine_handle<> root;
  Scheduler* scheduler = nullptr;
  bool alive = true;
  bool done = false;
  // Being resumed right now: a stop from inside the sequence (its object switched off) must
  // not free the frame that is executing; whoever resumed it frees it afterwards.
  bool running = false;
};

class [[nodiscard]] Sequence {
 public:
  struct promise_type {
    std::shared_ptr<SequenceState> state;
    std::coroutine_handle<> continuation;  // the awaiting parent, for nested sequences

    Sequence get_return_object() {
      return Sequence(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        auto& p = h.promise();
        if (p.continuation) return p.continuation;
        if (p.state) p.state->done = true;
        return std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    // Game code raises no errors; an escaping exception is a programmer error.
    void unhandled_exception() { std::terminate(); }
  };

  using Handle = std::coroutine_handle<promise_type>;

  Sequence() = default;
  explicit Sequence(Handle h) : handle_(h) {}
  Sequence(Sequence&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Sequence& operator=(Sequence&& o) noexcept {
    if (this != &o) {
      Reset();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;
  ~Sequence() { Reset(); }

  Handle Release() { return std::exchange(handle_, {}); }
  bool Valid() const { return static_cast<bool>(handle_); }

  // Awaiting a sequence runs it as a nested step of the caller; the caller resumes when it ends.
  bool await_ready() const noexcept { return !handle_ || handle_.done(); }
  template <typename P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
    handle_.promise().state = parent.promise().state;
    handle_.promise().continuation = parent;
    return handle_;
  }
  void await_resume() const noexcept {}

 private:
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// Wait this many seconds of game time (scaled by the time scale).
struct Seconds {
  float seconds;
  explicit Seconds(float s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Sequence::promise_type> h) const;
  void await_resume() const noexcept {}
};

// Wait until the next frame's sequence step.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Sequence::promise_type> h) const;
  void await_resume() const noexcept {}
};

// Wait until the current frame has been drawn completely.
struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<Sequence::promise_type> h) const;
  void await_resume() const noexcept {}
};

}  // namespace twang
