// Interface elements: screen-space rectangles laid out from a 1280x720 reference with anchors,
// and the labels, images, buttons, toggles and text inputs drawn in them. They are drawn after
// the world in hierarchy order; the topmost interactable element under the pointer takes a tap.
#pragma once

#include <functional>
#include <string>

#include "platform/math.h"
#include "platform/resources.h"
#include "platform/scene.h"

namespace twang {

inline constexpr float kReferenceWidth = 1280.0f;
inline constexpr float kReferenceHeight = 720.0f;

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;  // lower-left corner and size
  bool Contains(Vec2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
  Vec2 Center() const { return {x + w / 2, y + h / 2}; }
};

// A layout rectangle. Anchors are fractions of the parent rectangle (or of the screen for a
// rectangle with no rectangle above it); position is the pivot's offset from the anchor point,
// in reference pixels.
class RectTransform : public Component {
 public:
  RectTransform() = default;
  RectTransform(Vec2 anchor, Vec2 pos, Vec2 sz) : anchorMin(anchor), anchorMax(anchor), position(pos), size(sz) {}
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 position;  // the layout rectangle's position, reference pixels
  Vec2 size{160, 40};  // added to the anchored span (stretching when anchors differ)

  // The rectangle in reference pixels, and on the screen in pixels.
  Rect ReferenceRect() const;
  Rect ScreenRect() const;
};

enum class TextAlign { Left, Center, Right };

class UiText : public Component {
 public:
  UiText() = default;
  explicit UiText(std::string t, float fs = 28, Color c = {255, 255, 255, 255})
      : text(std::move(t)), fontSize(fs), color(c) {}
  std::string text;  // UTF-8; "\n" breaks lines
  float fontSize = 28;  // reference pixels
  Color color{255, 255, 255, 255};
  TextAlign align = TextAlign::Center;
  bool bold = false;
  bool wrap = true;  // wrap at the rectangle's width
  Color outline{0, 0, 0, 0};  // drawn behind the text when its alpha is not 0
};

class UiImage : public Component {
 public:
  UiImage() = default;
  explicit UiImage(Sprite s, Color c = {255, 255, 255, 255}) : sprite(std::move(s)), color(c) {}
  Sprite sprite;  // empty: a flat rectangle of the colour, unless `picture`
  Color color{255, 255, 255, 255};
  // A picture of an art part: with no sprite (none given, or its file missing) it shows
  // nothing. Any image whose sprite was asked for by path and is missing shows nothing too.
  bool picture = false;
  bool sliced = false;  // nine-slice with `border` pixels kept at each edge
  float border = 24;
  bool preserveAspect = false;
  bool raycastTarget = true;  // blocks taps to elements below
};

class UiButton : public Component {
 public:
  bool interactable = true;
  std::function<void()> onClick;
  bool pressed = false;  // engine side: held down on this button
};

// The back key for an overlay (an advert, a services screen): while the object is active, a
// back key press goes to the topmost one in drawing order and no script sees it that frame.
class UiBackKey : public Component {
 public:
  std::function<void()> onBack;
};

class UiToggle : public Component {
 public:
  bool isOn = false;
  bool interactable = true;
  std::function<void(bool)> onValueChanged;
  // Sets the state; calls onValueChanged when it changes (as a tap does).
  void Set(bool on) {
    if (on == isOn) return;
    isOn = on;
    if (onValueChanged) onValueChanged(isOn);
  }
  // Sets the state without notifying.
  void SetSilently(bool on) { isOn = on; }
};

class UiTextInput : public Component {
 public:
  std::string text;
  std::string placeholder;
  int maxLength = 200;  // in characters
  bool focused = false;
  float fontSize = 26;
  bool masked = false;  // drawn as dots, for passwords
  std::function<void(const std::string&)> onSubmit;
};

}  // namespace twang
