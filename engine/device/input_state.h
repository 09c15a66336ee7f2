// Input of the current frame, built from queued events (window or synthetic). Events queued
// during a frame take effect at the next BeginFrame, so a press and a release queued together
// still give one frame with the press and a later one with the release. Typing keeps its
// order the same way: a key twice, or text and a key that edits it (Backspace, Enter, Tab),
// are spread over frames.
#pragma once

#include <deque>
#include <string>

#include "platform/input.h"

namespace twang {

class InputState : public Input {
 public:
  // Queue side: the window backend, the autopilot and tests.
  void QueuePointerDown(Vec2 pos);
  void QueuePointerMove(Vec2 pos);
  void QueuePointerUp(Vec2 pos);
  void QueueKey(Key key);
  void QueueText(std::string utf8);
  void SetScreenSize(Vec2 size) { screen_ = size; }

  // What the game reads in one frame, as a whole: a recorder keeps it, a replay puts it back.
  struct Frame {
    bool pressed = false, held = false, released = false;
    Vec2 pos{};
    unsigned keys = 0;
    std::string text;
    bool operator==(const Frame&) const = default;
  };
  Frame Current() const { return {pressed_, held_, released_, pos_, keys_, text_}; }
  // Replaces this frame's state (after BeginFrame), dropping whatever is still queued.
  void Replace(const Frame& f);

  // Turns the queue into this frame's state. At most one pointer transition (down or up)
  // is taken per frame; later ones wait for the next frames.
  void BeginFrame();

  bool PointerPressed() const override { return pressed_; }
  bool PointerHeld() const override { return held_; }
  bool PointerReleased() const override { return released_; }
  Vec2 PointerPosition() const override { return pos_; }
  bool KeyPressed(Key key) const override { return (keys_ >> static_cast<int>(key)) & 1u; }
  std::string TextEntered() const override { return text_; }
  Vec2 ScreenSize() const override { return screen_; }
  bool HasQueuedEvents() const { return !queue_.empty(); }
  // The key counts as not pressed for the rest of this frame (an overlay took it).
  void ConsumeKey(Key key) { keys_ &= ~(1u << static_cast<int>(key)); }

 private:
  struct Event {
    enum class Kind { Down, Move, Up, Key, Text } kind;
    Vec2 pos{};
    Key key = Key::Back;
    std::string text{};
  };
  std::deque<Event> queue_;
  bool pressed_ = false, held_ = false, released_ = false;
  Vec2 pos_;
  unsigned keys_ = 0;
  std::string text_;
  Vec2 screen_{1280, 720};
};

}  // namespace twang
