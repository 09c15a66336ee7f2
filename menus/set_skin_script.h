// An avatar item: the main menu's avatar preview "body" (tapped, it opens the shop) and the
// shop's avatar entries (tapped, they choose or offer to buy). SetSkin draws avatar `id` onto
// the item's children: child 0 the body, children 1..7 hold one picture each; in the shop,
// child 9 holds the price tag (child 0, price text on its child 1) and the selected marker.
#pragma once

#include "common/world_tap.h"
#include "platform/scene.h"
#include "state/avatar_view.h"

namespace twang {

class SetSkinScript : public Script, public AvatarView {
 public:
  int price = 1000;
  int id = 0;
  SceneObject* frame_glow2 = nullptr;  // optional highlight frame
  // Where a tap counts, around the item (scene units).
  WorldTap tap;

  void Start() override { Refresh(); }
  void Update() override;

  // The first-frame routine: in the menu, draw the player's avatar; in the shop, show the price
  // tag or the selected marker.
  void Refresh();
  void SetSkin();
  // AvatarView: id becomes avatarId, then SetSkin.
  void ShowAvatar(int avatarId) override {
    id = avatarId;
    SetSkin();
  }
  // A tap released on the item.
  void OnTap();
};

}  // namespace twang
