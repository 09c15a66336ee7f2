// An avatar item: the main menu's avatar preview and the shop's avatar entries. SetSkin draws
// avatar `id` onto the item's children (body, then head and limbs one level down).
#pragma once

#include "platform/scene.h"

namespace twang {

class SetSkinScript : public Script {
 public:
  int price = 1000;
  int id = 0;
  SceneObject* frame_glow2 = nullptr;  // optional highlight frame

  void Start() override { SetSkin(); }
  void SetSkin();
};

}  // namespace twang
