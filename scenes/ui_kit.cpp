/*
 * Creates the basic interface and world objects from which the scene builders assemble their
 * screens. Canvas makes the root, and Rect gives each anchored piece its object and transform;
 * Panel, Label, Button and Toggle then add their own components to it. Positions are offsets from
 * an anchor point in the parent, so pieces keep their place at an edge or centre when the parent's
 * size changes.
 */
#include "scenes/ui_kit.h"

#include "platform/runtime.h"

namespace twang::kit {

SceneObject& Canvas(Scene& scene, const std::string& name) {
  SceneObject& c = scene.Create(name);
  auto& r = c.Add<RectTransform>();
  // Anchors on opposite corners with no extra size make the rectangle follow its parent's full
  // extent.
  r.anchorMin = {0, 0};
  r.anchorMax = {1, 1};
  r.size = {0, 0};
  return c;
}

SceneObject& Rect(Scene& scene, SceneObject& parent, const std::string& name, Vec2 anchor, Vec2 pos,
                  Vec2 size) {
  SceneObject& o = scene.Create(name, &parent);
  o.Add<RectTransform>(anchor, pos, size);
  return o;
}

SceneObject& Panel(Scene& scene, SceneObject& parent, const std::string& name, Vec2 anchor, Vec2 pos,
                   Vec2 size, Color color, const std::string& sprite) {
  SceneObject& o = Rect(scene, parent, name, anchor, pos, size);
  // An empty path gives a plain coloured rectangle; slicing is then off too, as there is no
  // picture to slice.
  auto& img = o.Add<UiImage>(sprite.empty() ? Sprite{} : scene.Rt().Assets().GetSprite(sprite), color);
  img.sliced = !sprite.empty();
  return o;
}

UiText& Label(Scene& scene, SceneObject& parent, const std::string& name, const std::string& text,
              Vec2 anchor, Vec2 pos, Vec2 size, float fontSize, Color color, TextAlign align) {
  SceneObject& o = Rect(scene, parent, name, anchor, pos, size);
  auto& t = o.Add<UiText>(text, fontSize, color);
  t.align = align;
  return t;
}

SceneObject& Button(Scene& scene, SceneObject& parent, const std::string& name, const std::string& caption,
                    Vec2 anchor, Vec2 pos, Vec2 size, std::function<void()> onClick, float fontSize) {
  SceneObject& o = Rect(scene, parent, name, anchor, pos, size);
  auto& img = o.Add<UiImage>(scene.Rt().Assets().GetSprite("ui/button"));
  img.sliced = true;
  o.Add<UiButton>().onClick = std::move(onClick);
  // Caption finds the label by this name, so the two must stay the same.
  SceneObject& text = scene.Create("Text", &o);
  auto& r = text.Add<RectTransform>();
  r.anchorMin = {0, 0};
  r.anchorMax = {1, 1};
  // Relative to the stretched anchors, a negative size is an inset: on a 240x76 button the caption
  // gets 224x68, 8 free at each side and 4 above and below.
  r.size = {-16, -8};
  auto& t = text.Add<UiText>(caption, fontSize, kInk);
  t.bold = true;
  return o;
}

SceneObject& Toggle(Scene& scene, SceneObject& parent, const std::string& name, const std::string& caption,
                    Vec2 anchor, Vec2 pos, bool on, std::function<void(bool)> onChange) {
  SceneObject& o = Rect(scene, parent, name, anchor, pos, {44, 44});
  auto& tg = o.Add<UiToggle>();
  tg.isOn = on;
  tg.onValueChanged = std::move(onChange);
  // Anchored at the box's right edge: with its centre 90 away and a width of 150, the caption
  // starts 15 past the box.
  Label(scene, o, "Label", caption, {1, 0.5f}, {90, 0}, {150, 40}, 26, kCream, TextAlign::Left);
  return o;
}

SceneObject& WorldSprite(Scene& scene, SceneObject* parent, const std::string& name, const std::string& path,
                         Vec3 pos, int order, Vec2 scale) {
  SceneObject& o = scene.Create(name, parent);
  // Position and scale are local, so under a parent they add to the parent's own; without one they
  // are world values.
  o.SetLocalPosition(pos);
  o.SetLocalScale(scale);
  o.Add<SpriteRenderer>(scene.Rt().Assets().GetSprite(path), order);
  return o;
}

// Creates a new camera on every call, so a scene should call it once, directly or through
// MenuBackdrop. At z -10 it stands in front of sprites placed at z 0 to 5.
Camera& MainCamera(Scene& scene) {
  SceneObject& cam = scene.Create("Main Camera");
  cam.SetPosition({0, 0, -10});
  return cam.Add<Camera>();
}

// Gives null when there is no "Text" child or it holds no label; a button from IconButton, whose
// child is "Icon", gives null.
UiText* Caption(SceneObject& button) {
  SceneObject* t = button.FindChild("Text");
  return t ? t->Get<UiText>() : nullptr;
}

}  // namespace twang::kit
