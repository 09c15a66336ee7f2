/*
 * Draws an avatar item and answers taps on it, with the active scene deciding how. In the menu the
 * item takes on the player's avatar and a tap loads the shop; in the shop it keeps its own id, and
 * a tap chooses that avatar or leads to the purchase offer.
 */
#include "menus/set_skin_script.h"

#include <string>

#include "common/picture.h"
#include "menus/menu2_events.h"
#include "menus/shop_groups.h"
#include "menus/shop_item.h"
#include "platform/runtime.h"
#include "platform/scene_names.h"
#include "state/archer_art.h"
#include "state/globals.h"
#include "state/sec_fun.h"

namespace twang {

void SetSkinScript::SetSkin() {
  // Child layout of an avatar item: child 0 the body, children 1..7 hold one picture each.
  static constexpr const char* kNested[] = {"head", "leg1", "leg2", "leg1", "leg2", "arm1", "arm"};
  SceneObject& self = Object();
  Resources& res = Rt().Assets();
  SetPicture(self.Child(0), res.GetSprite(AvatarPart(id, "body")));
  for (int i = 0; i < 7; ++i) {
    // The picture sits on the holder's child 0: i = 3 puts leg1 under child 4.
    SceneObject* holder = self.Child(i + 1);
    if (holder) SetPicture(holder->Child(0), res.GetSprite(AvatarPart(id, kNested[i])));
  }
}

void SetSkinScript::Refresh() {
  const std::string& scene = Rt().Scenes().ActiveSceneName();
  if (scene == kSceneMenu) {
    id = gl::idAvatar1;
    SetSkin();
  } else if (scene == kSceneMenu2) {
    shop::ShowTag(Object().Child(9), stock::OwnsAvatar(id), id == gl::idAvatar1, price);
  }
}

void SetSkinScript::Update() {
  if (tap.Released(Object())) OnTap();
}

void SetSkinScript::OnTap() {
  if (gl::UIMode) return;
  Runtime& rt = Rt();
  const std::string& scene = rt.Scenes().ActiveSceneName();
  if (scene == kSceneMenu) {
    if (frame_glow2) frame_glow2->SetActive(true);
    rt.Scenes().LoadScene(kSceneMenu2);
    return;
  }
  if (scene != kSceneMenu2) return;
  if (stock::OwnsAvatar(id)) {
    gl::idAvatar1 = id;
    SecFun::saveLocal(rt, false);
    // The global has already changed, so refreshing the whole group also takes the marker off the
    // item chosen before.
    if (SceneObject* parent = Object().Parent())
      if (auto* group = parent->Get<BodyGroupControl>()) group->UpdateBody();
    return;
  }
  shop::OfferPurchase(rt, id, 0, price);
}

}  // namespace twang
