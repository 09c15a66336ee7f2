/*
 * Choosing and buying share one tap path: a tap on an owned bow stores its id, saves, and has the
 * parent's group refresh the shown bows, so the old marker goes out as the new one lights. A bow
 * not owned is handed to the shared purchase offer.
 */
#include "menus/set_bow_script.h"

#include "menus/shop_groups.h"
#include "menus/shop_item.h"
#include "platform/runtime.h"
#include "platform/scene_names.h"
#include "state/globals.h"
#include "state/sec_fun.h"

namespace twang {

void SetBowScript::Refresh() {
  if (Rt().Scenes().ActiveSceneName() != kSceneMenu2) return;
  shop::ShowTag(Object().Child(4), stock::OwnsBow(id), id == gl::idWeapon1, price);
}

void SetBowScript::Update() {
  if (tap.Released(Object())) OnTap();
}

void SetBowScript::OnTap() {
  // UIMode is set while a question is open, so items behind it must not react.
  if (gl::UIMode) return;
  Runtime& rt = Rt();
  if (rt.Scenes().ActiveSceneName() != kSceneMenu2) return;
  if (stock::OwnsBow(id)) {
    gl::idWeapon1 = id;
    SecFun::saveLocal(rt, false);
    if (SceneObject* parent = Object().Parent())
      if (auto* group = parent->Get<BowGroupControl>()) group->UpdateBow();
    return;
  }
  shop::OfferPurchase(rt, 0, id, price);
}

}  // namespace twang
