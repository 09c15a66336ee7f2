/*
 * Assembles the menus' compound pieces from the kit's plain rectangles. Each builder creates its
 * objects through the scene, hangs them under the given parent and returns a reference, so callers
 * can go on adding children or components. Modal is put together from Stretch and Flat, and
 * MenuBackdrop creates the scene's camera along with world sprites that lie outside the canvas.
 */
#include "scenes/menu_widgets.h"

#include "platform/runtime.h"
#include "scenes/ui_kit.h"

namespace twang::kit {

SceneObject& Flat(Scene& scene, SceneObject& parent, const std::string& name, Vec2 anchor, Vec2 pos,
                  Vec2 size, Color color) {
  SceneObject& o = Rect(scene, parent, name, anchor, pos, size);
  o.Add<UiImage>(Sprite{}, color);
  return o;
}

SceneObject& Stretch(Scene& scene, SceneObject& parent, const std::string& name) {
  SceneObject& o = scene.Create(name, &parent);
  auto& r = o.Add<RectTransform>();
  r.anchorMin = {0, 0};
  r.anchorMax = {1, 1};
  r.size = {0, 0};
  return o;
}

SceneObject& IconButton(Scene& scene, SceneObject& parent, const std::string& name,
                        const std::string& icon, Vec2 anchor, Vec2 pos, float side,
                        std::function<void()> onClick) {
  SceneObject& b = Rect(scene, parent, name, anchor, pos, {side, side});
  auto& bg = b.Add<UiImage>(scene.Rt().Assets().GetSprite("ui/button"));
  bg.sliced = true;
  bg.border = 20;
  b.Add<UiButton>().onClick = std::move(onClick);
  SceneObject& pic = Rect(scene, b, "Icon", {0.5f, 0.5f}, {0, 2}, {side * 0.7f, side * 0.7f});
  auto& img = pic.Add<UiImage>(scene.Rt().Assets().GetSprite(icon));
  img.preserveAspect = true;
  // The picture lies over the button's middle; it must not catch taps, or those on the icon would
  // miss the button.
  img.raycastTarget = false;
  return b;
}

SceneObject& Modal(Scene& scene, SceneObject& parent, const std::string& name, Vec2 size,
                   SceneObject*& face) {
  SceneObject& root = Stretch(scene, parent, name);
  SceneObject& veil = Stretch(scene, root, "Veil");
  veil.Add<UiImage>(Sprite{}, kVeil);
  // Frame and face share a centre and the frame is 8 larger each way, so a 4-wide gold edge shows:
  // a 760x520 face gets a 768x528 frame.
  SceneObject& frame =
      Flat(scene, root, "Frame", {0.5f, 0.5f}, {0, 0}, {size.x + 8, size.y + 8}, kFrameGold);
  face = &Flat(scene, frame, "Face", {0.5f, 0.5f}, {0, 0}, size, kNavy);
  root.SetActive(false);
  return root;
}

// Sorting orders rise from -100 for the sky to -50 for the ground, so nearer pieces cover farther
// ones. Ground copies stand 2.5 apart, a little under their 2.56 width, which hides the seams.
void MenuBackdrop(Scene& scene, int gradient) {
  Camera& cam = MainCamera(scene);
  cam.background = {118, 178, 230, 255};
  // The gradient pictures are 256x512 (1.28 x 2.56 units): stretched over a 21:9 view at least.
  WorldSprite(scene, nullptr, "Sky", "bg/gradient_" + std::to_string(gradient), {0, 0, 5}, -100,
              {18.0f, 4.2f});
  WorldSprite(scene, nullptr, "Cloud1", "bg/cloud_0", {-6.2f, 3.3f, 4}, -80);
  WorldSprite(scene, nullptr, "Cloud2", "bg/cloud_2", {1.2f, 3.9f, 4}, -80, {0.8f, 0.8f});
  WorldSprite(scene, nullptr, "Cloud3", "bg/cloud_3", {6.8f, 2.4f, 4}, -80);
  WorldSprite(scene, nullptr, "Hills", "bg/hills", {0, -2.7f, 4}, -60, {2.9f, 1.5f});
  // The ground picture is 2.56 units wide: repeated across the view.
  for (int i = -4; i <= 4; ++i)
    WorldSprite(scene, nullptr, "Ground", "bg/ground", {i * 2.5f, -4.45f, 3}, -50);
}

}  // namespace twang::kit
