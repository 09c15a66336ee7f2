// Taps and typing for the interface. Each frame, right after input is polled, the pointer's
// press and release go to the topmost interface element under it; typed text goes to the
// focused text input. Keeps only the element being pressed and the focused input between frames.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/input.h"
#include "platform/math.h"
#include "platform/scene.h"

namespace twang {

class UiBackKey;
class UiTextInput;

class UiSystem {
 public:
  void Process(Scene& scene, const Input& input);

  // The element a tap at this screen position (pixels, origin lower left) would reach: the
  // nearest button, toggle or text input at or above the topmost element hit, else the
  // topmost blocking image; null when the tap would reach the world.
  SceneObject* HitTest(Scene& scene, Vec2 screenPos) const;
  // Screen centre of an active interface object, in pointer coordinates; none for an object
  // without a layout rectangle or not active in the hierarchy.
  std::optional<Vec2> ScreenCenterOf(SceneObject& obj) const;

  // The topmost active back-key handler in drawing order, if any.
  UiBackKey* TopBackKey(Scene& scene) const;

  // The text input now taking typed text, if any.
  UiTextInput* FocusedInput(Scene& scene);

 private:
  SceneObject* Hit(Scene& scene, Vec2 screenPos, Vec2 screenSize) const;
  bool Valid(Scene& scene, SceneObject* obj) const;
  void Focus(Scene& scene, UiTextInput* input);
  void Type(UiTextInput& field, const Input& input);

  SceneObject* pressed_ = nullptr;  // button or toggle that took the press
  SceneObject* focused_ = nullptr;  // owner of the focused text input
};

// Number of UTF-8 code points in text (continuation bytes are not counted).
size_t Utf8Length(std::string_view text);
// Removes the last code point.
void Utf8PopBack(std::string& text);

}  // namespace twang
