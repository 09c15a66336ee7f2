// Layout of interface rectangles. The interface is designed on a 1280x720 reference and scaled
// by min(width/1280, height/720); anchors are fractions of the real screen (or parent), so a
// wider or taller screen spreads the anchored elements while their sizes keep the scale.
#pragma once

#include "platform/math.h"
#include "platform/ui.h"

namespace twang {

class SceneObject;

float UiScale(Vec2 screenSize);

// The nearest ancestor's rectangle transform, or null when the screen is the parent.
const RectTransform* ParentRect(const SceneObject& obj);

// The rectangle in reference pixels inside a parent rectangle, also in reference pixels.
Rect LayoutInParent(const RectTransform& rt, const Rect& parent);

// A rectangle in reference pixels (screenPixels false) or in screen pixels, origin at the lower
// left, for a screen of the given size.
Rect LayoutRect(const RectTransform& rt, Vec2 screenSize, bool screenPixels);

}  // namespace twang
