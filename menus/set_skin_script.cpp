#include "menus/set_skin_script.h"

#include <string>

#include "menus/picture.h"
#include "platform/runtime.h"

namespace twang {

void SetSkinScript::SetSkin() {
  // Child layout of an avatar item: child 0 the body, children 1..7 hold one picture each.
  static constexpr const char* kNested[] = {"head", "leg1", "leg2", "leg1", "leg2", "arm1", "arm"};
  SceneObject& self = Object();
  Resources& res = Rt().Assets();
  const std::string base = "pers/" + std::to_string(id) + "/";
  SetPicture(self.Child(0), res.GetSprite(base + "body"));
  for (int i = 0; i < 7; ++i) {
    SceneObject* holder = self.Child(i + 1);
    if (holder) SetPicture(holder->Child(0), res.GetSprite(base + kNested[i]));
  }
}

}  // namespace twang
