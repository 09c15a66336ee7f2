// Drag-to-scroll, shared by the chat's message panel, the leaderboard list and the consent
// text: a press anywhere remembers the pointer's height and the element's; while the pointer
// stays down the element follows the pointer's rise, clamped to the member's range.
#pragma once

#include "platform/input.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace twang {

// One frame of dragging. inPos and inPosText are the member's own memory of the press (the
// pointer's height and the element's); screen pixels are added to the layout position as
// they are. `held` says the member saw the press, so a press made before the member was live
// (the tap that opened its panel) moves nothing. Returns true when the element was moved.
bool DragToScroll(const Input& input, float& inPos, float& inPosText, bool& held,
                  RectTransform& element, float low, float high);

// The leaderboard list: `text` scrolls between -517 and 0; its horizontal position stays.
class SwipeTL : public Script {
 public:
  RectTransform* text = nullptr;
  float inPos = 0;
  float inPosText = 0;
  bool held = false;

  static constexpr float kLow = -517;
  static constexpr float kHigh = 0;

  void Update() override;
};

}  // namespace twang
