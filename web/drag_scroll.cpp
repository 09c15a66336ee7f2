/*
 * Turns a press and the frames after it into a scroll offset, measured from the remembered press
 * rather than from the previous frame.
 */
#include "web/drag_scroll.h"

#include <algorithm>

#include "platform/runtime.h"

namespace twang {

bool DragToScroll(const Input& input, float& inPos, float& inPosText, bool& held,
                  RectTransform& element, float low, float high) {
  if (input.PointerPressed()) {
    inPos = input.PointerPosition().y;
    inPosText = element.position.y;
    held = true;
    return false;
  }
  if (!input.PointerHeld()) held = false;
  if (!held) return false;
  const float rise = input.PointerPosition().y - inPos;
  // From -100, a rise of 150 gives 50, clamped to SwipeTL's 0.
  element.position.y = std::clamp(inPosText + rise, low, high);
  return true;
}

void SwipeTL::Update() {
  if (text) DragToScroll(Rt().Pointer(), inPos, inPosText, held, *text, kLow, kHigh);
}

}  // namespace twang
