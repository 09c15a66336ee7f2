/*
 * Converts between screen pixels and world units through the main camera, and detects taps on
 * world objects. Released maps the pointer into the world and tests it against the object's zone,
 * but first walks the scene's interface tree so that a blocking element over the point wins.
 * Without a main camera both conversions return their input unchanged.
 */
#include "common/world_tap.h"

#include <cmath>

#include "platform/runtime.h"
#include "platform/ui.h"

namespace twang {

namespace {

float PixelsPerUnit(Runtime& rt, const Camera& cam) {
  // cam.size is half the visible height in units: a 1080-pixel screen at size 5 gives 108 pixels
  // per unit. The floor of 0.01 avoids division by zero.
  return rt.Pointer().ScreenSize().y / (2.0f * std::max(cam.size, 0.01f));
}

template <typename T>
bool Live(const SceneObject& o) {
  const T* c = o.Get<T>();
  return c && c->IsLive();
}

bool Blocks(const SceneObject& o) {
  // Live controls block whatever their image says; a plain image blocks only as a raycast target.
  if (Live<UiButton>(o) || Live<UiToggle>(o) || Live<UiTextInput>(o)) return true;
  const UiImage* img = o.Get<UiImage>();
  return img && img->IsLive() && img->raycastTarget;
}

bool AnyBlocking(const SceneObject& o, Vec2 screen) {
  // An inactive or removed object hides its whole subtree from the test.
  if (!o.ActiveSelf() || o.PendingRemoval()) return false;
  if (const auto* rt = o.Get<RectTransform>(); rt && Blocks(o) && rt->ScreenRect().Contains(screen))
    return true;
  // Children are tested even when the point is outside the parent's rectangle, as they may extend
  // beyond it.
  for (const SceneObject* c : o.Children())
    if (AnyBlocking(*c, screen)) return true;
  return false;
}

}  // namespace

Vec2 ScreenToWorld(Runtime& rt, Vec2 screen) {
  Camera* cam = rt.MainCamera();
  if (!cam) return screen;
  const Vec2 size = rt.Pointer().ScreenSize();
  const float ppu = PixelsPerUnit(rt, *cam);
  const Vec2 c = cam->Object().Position().XY();
  return {c.x + (screen.x - size.x / 2) / ppu, c.y + (screen.y - size.y / 2) / ppu};
}

Vec2 WorldToScreen(Runtime& rt, Vec2 world) {
  Camera* cam = rt.MainCamera();
  if (!cam) return world;
  const Vec2 size = rt.Pointer().ScreenSize();
  const float ppu = PixelsPerUnit(rt, *cam);
  const Vec2 c = cam->Object().Position().XY();
  return {size.x / 2 + (world.x - c.x) * ppu, size.y / 2 + (world.y - c.y) * ppu};
}

bool PointerOverInterface(Scene& scene, Vec2 screen) {
  for (const SceneObject* r : scene.Roots())
    if (AnyBlocking(*r, screen)) return true;
  return false;
}

bool WorldTap::Contains(SceneObject& obj, Vec2 world) const {
  const Vec2 scale = obj.WorldScale();
  const Vec2 centre = obj.TransformPoint(offset);
  // The absolute scale keeps the zone's extent positive for an object mirrored by a negative
  // scale.
  return std::fabs(world.x - centre.x) <= halfSize.x * std::fabs(scale.x) &&
         std::fabs(world.y - centre.y) <= halfSize.y * std::fabs(scale.y);
}

bool WorldTap::Released(SceneObject& obj) {
  Runtime& rt = obj.Rt();
  Input& in = rt.Pointer();
  auto inZone = [&] {
    const Vec2 screen = in.PointerPosition();
    return !PointerOverInterface(obj.GetScene(), screen) &&
           Contains(obj, ScreenToWorld(rt, screen));
  };
  // The press is handled before the release, so a press and release seen in the same frame can
  // still count as a tap.
  if (in.PointerPressed()) pressedHere_ = inZone();
  if (!in.PointerReleased()) return false;
  const bool tapped = pressedHere_ && inZone();
  pressedHere_ = false;
  return tapped;
}

}  // namespace twang
