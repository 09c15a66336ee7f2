// Taps on things drawn in the world (the archers of the menu and the shop): a press and a
// release both inside a rectangle around an object, with no interface element in the way.
// Keeps only whether the current press began on the object.
#pragma once

#include "platform/math.h"
#include "platform/scene.h"

namespace twang {

class Runtime;

// The world point under a screen position (pixels, origin lower left) through the main camera.
Vec2 ScreenToWorld(Runtime& rt, Vec2 screen);
// The screen position (pixels, origin lower left) of a world point through the main camera.
Vec2 WorldToScreen(Runtime& rt, Vec2 world);
// True when an interface element that takes or blocks taps lies under the screen position.
bool PointerOverInterface(Scene& scene, Vec2 screen);

class WorldTap {
 public:
  // The tap zone: a rectangle of halfSize (scene units, scaled with the object) around the
  // object's position moved by offset.
  Vec2 offset;
  Vec2 halfSize{1, 1};

  // Called once a frame; true on the frame the pointer is released after a press that began in
  // the zone, when the release is in the zone too.
  bool Released(SceneObject& obj);
  bool Contains(SceneObject& obj, Vec2 world) const;

 private:
  bool pressedHere_ = false;
};

}  // namespace twang
