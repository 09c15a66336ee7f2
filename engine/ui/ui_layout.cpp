/*
 * Turns anchors, pivots and sizes into rectangles. LayoutRect divides the screen size by UiScale,
 * then climbs through ParentRect to the outermost rectangle and lays out each one inside its
 * parent on the way back. The scale is multiplied in only at the end, for screen pixels.
 */
#include "engine/ui/ui_layout.h"

#include <algorithm>

#include "platform/runtime.h"

namespace twang {

float UiScale(Vec2 screen) {
  // A screen without area would give 0, by which LayoutRect divides, so it counts as scale 1.
  const float s = std::min(screen.x / kReferenceWidth, screen.y / kReferenceHeight);
  return s > 0 ? s : 1.0f;
}

const RectTransform* ParentRect(const SceneObject& obj) {
  for (const SceneObject* p = obj.Parent(); p; p = p->Parent())
    if (const auto* rt = p->Get<RectTransform>()) return rt;
  return nullptr;
}

// The size is added to the span between the anchors: in a 1280-wide parent, anchors 0 and 1 with
// size -40 give 1240, while both at 0.5 with size 200 give 200. With pivot 0.5 and position 0 the
// latter starts at 640 - 100 = 540.
Rect LayoutInParent(const RectTransform& rt, const Rect& parent) {
  const Vec2 lo{parent.x + parent.w * rt.anchorMin.x, parent.y + parent.h * rt.anchorMin.y};
  const Vec2 hi{parent.x + parent.w * rt.anchorMax.x, parent.y + parent.h * rt.anchorMax.y};
  const Vec2 size{hi.x - lo.x + rt.size.x, hi.y - lo.y + rt.size.y};
  const Vec2 pivotAt{lo.x + (hi.x - lo.x) * rt.pivot.x + rt.position.x,
                     lo.y + (hi.y - lo.y) * rt.pivot.y + rt.position.y};
  return {pivotAt.x - size.x * rt.pivot.x, pivotAt.y - size.y * rt.pivot.y, size.x, size.y};
}

namespace {

// In reference pixels: the screen measures screenSize / scale.
Rect ReferenceLayout(const RectTransform& rt, Vec2 refScreen) {
  const RectTransform* parentRt = ParentRect(rt.Object());
  return LayoutInParent(
      rt, parentRt ? ReferenceLayout(*parentRt, refScreen) : Rect{0, 0, refScreen.x, refScreen.y});
}

}  // namespace

Rect LayoutRect(const RectTransform& rt, Vec2 screenSize, bool screenPixels) {
  const float s = UiScale(screenSize);
  Rect r = ReferenceLayout(rt, {screenSize.x / s, screenSize.y / s});
  if (screenPixels) r = {r.x * s, r.y * s, r.w * s, r.h * s};
  return r;
}

Rect RectTransform::ReferenceRect() const {
  return LayoutRect(*this, Rt().Pointer().ScreenSize(), false);
}

Rect RectTransform::ScreenRect() const {
  return LayoutRect(*this, Rt().Pointer().ScreenSize(), true);
}

}  // namespace twang
