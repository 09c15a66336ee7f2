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

namespace {
// Keys that edit or leave the focused text field: their order against the typed text matters.
bool EditsText(Key key) { return key == Key::Backspace || key == Key::Enter || key == Key::Tab; }
}  // namespace

void InputState::BeginFrame() {
  pressed_ = released_ = false;
  keys_ = 0;
  text_.clear();
  bool transitioned = false;
  bool editKey = false;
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
      // A frame sees a key once, and a frame's text comes all before or all after a key that
      // edits it: the rest waits for the next frames, so slow frames lose and reorder nothing.
      const unsigned bit = 1u << static_cast<int>(e.key);
      if ((keys_ & bit) || (EditsText(e.key) && (editKey || !text_.empty()))) break;
      keys_ |= bit;
      editKey = editKey || EditsText(e.key);
    } else {
      if (editKey) break;
      text_ += e.text;
    }
    queue_.pop_front();
  }
}

}  // namespace twang
