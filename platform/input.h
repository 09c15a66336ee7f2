// Player input as the game reads it: the primary pointer, the back key and F12.
// Pointer positions are screen pixels with the origin at the lower left and y up.
#pragma once

#include <string>

#include "platform/math.h"

namespace twang {

// Tab: the next text field. Space, Right, PageUp, PageDown and the digits drive a replay's
// window (pause, a frame on, the round before and after, the speed).
enum class Key { Back, F12, Backspace, Enter, Tab, Space, Right, PageUp, PageDown, Digit1, Digit2, Digit4 };

class Input {
 public:
  virtual ~Input() = default;
  virtual bool PointerPressed() const = 0;   // went down this frame
  virtual bool PointerHeld() const = 0;      // down now (including the frame it went down)
  virtual bool PointerReleased() const = 0;  // went up this frame
  virtual Vec2 PointerPosition() const = 0;
  virtual bool KeyPressed(Key key) const = 0;  // went down this frame
  // Text typed this frame (UTF-8), for the focused text input.
  virtual std::string TextEntered() const = 0;
  // Screen size in pixels.
  virtual Vec2 ScreenSize() const = 0;
};

}  // namespace twang
