#include "engine/device/input_state.h"

namespace twang {

void InputState::QueuePointerDown(Vec2 pos) { queue_.push_back(Event{Event::Kind::Down, pos, Key::Back, {}}); }
void InputState::QueuePointerMove(Vec2 pos) { queue_.push_back(Event{Event::Kind::Move, pos, Key::Back, {}}); }
void InputState::QueuePointerUp(Vec2 pos) { queue_.push_back(Event{Event::Kind::Up, pos, Key::Back, {}}); }
void InputState::QueueKey(Key key) {
  queue_.push_back(Event{Event::Kind::Key, {}, key, {}});
}
void InputState::QueueText(std::string utf8) {
  queue_.push_back(Event{Event::Kind::Text, {}, Key::Back, std::move(utf8)});
}

void InputState::Replace(const Frame& f) {
  queue_.clear();
  pressed_ = f.pressed;
  held_ = f.held;
  released_ = f.released;
  pos_ = f.pos;
  keys_ = f.keys;
  text_ = f.text;
}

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
