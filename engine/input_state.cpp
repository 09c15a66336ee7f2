/*
 * Queues pointer, key and text events and turns them into the input of one frame. BeginFrame
 * resets what lasts a single frame, then takes events in order until the queue is empty or a
 * second pointer transition comes up. Position and held state carry over between frames.
 */
#include "engine/input_state.h"

namespace twang {

void InputState::QueuePointerDown(Vec2 pos) { queue_.push_back({Event::Kind::Down, pos}); }
void InputState::QueuePointerMove(Vec2 pos) { queue_.push_back({Event::Kind::Move, pos}); }
void InputState::QueuePointerUp(Vec2 pos) { queue_.push_back({Event::Kind::Up, pos}); }
void InputState::QueueKey(Key key) {
  Event e{Event::Kind::Key, {}};
  e.key = key;
  queue_.push_back(e);
}
void InputState::QueueText(std::string utf8) {
  Event e{Event::Kind::Text, {}};
  e.text = std::move(utf8);
  queue_.push_back(std::move(e));
}

// Down, Up and Down queued together take three frames, and whatever is queued behind a waiting
// event waits with it.
void InputState::BeginFrame() {
  pressed_ = released_ = false;
  keys_ = 0;
  text_.clear();
  bool transitioned = false;
  while (!queue_.empty()) {
    Event& e = queue_.front();
    if (e.kind == Event::Kind::Down || e.kind == Event::Kind::Up) {
      // One press or release per frame, so every edge is seen by the game.
      if (transitioned) break;
      bool down = e.kind == Event::Kind::Down;
      // A down while held, or an up while not held, only moves the pointer and does not use up the
      // frame's transition.
      if (down != held_) {
        transitioned = true;
        held_ = down;
        (down ? pressed_ : released_) = true;
      }
      pos_ = e.pos;
    } else if (e.kind == Event::Kind::Move) {
      pos_ = e.pos;
    } else if (e.kind == Event::Kind::Key) {
      keys_ |= 1u << static_cast<int>(e.key);
    } else {
      text_ += e.text;
    }
    queue_.pop_front();
  }
}

}  // namespace twang
