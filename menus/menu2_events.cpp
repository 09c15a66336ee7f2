/*
 * Runs the shop screen: the scroll buttons change gl::iteration, and Update glides the avatar
 * group to the height of that step. A purchase arrives through gl::tbuyavatar, gl::tbuybow and
 * gl::tprice, which must be set before BuyAvatarBow runs.
 */
#include "menus/menu2_events.h"

#include "menus/shop_groups.h"
#include "menus/update_ui.h"
#include "platform/runtime.h"
#include "platform/scene_names.h"
#include "state/globals.h"
#include "state/sec_fun.h"

namespace twang {

void Menu2Events::Start() {
  UpdateButton();
}

void Menu2Events::Update() {
  if (BodyGroup) {
    // Step 2 puts the target at 2 * 3.25 = 6.5 units. Multiplying the speed by the frame time
    // keeps the glide equally fast at any frame rate.
    const Vec3 target{0, gl::iteration * kStepHeight, 0};
    BodyGroup->SetPosition(
        MoveTowards(BodyGroup->Position(), target, kGlideSpeed * Rt().Clock().DeltaTime()));
  }
  if (Rt().Pointer().KeyPressed(Key::Back)) BackToMenu();
}

void Menu2Events::UpdateButton() {
  if (!ButtonUp || !ButtonDown) return;
  ButtonUp->SetActive(gl::iteration != 0);
  ButtonDown->SetActive(gl::iteration != Maxiteration_);
}

void Menu2Events::ButtonUpAction() {
  if (gl::iteration == 0) return;
  --gl::iteration;
  UpdateButton();
}

void Menu2Events::ButtonDownAction() {
  if (gl::iteration == Maxiteration_) return;
  ++gl::iteration;
  UpdateButton();
}

void Menu2Events::BuyAvatarBow() {
  gl::UIMode = false;
  if (PanelQ2) PanelQ2->SetActive(false);
  Runtime& rt = Rt();
  // Id 0 means nothing chosen, and with both ids set only the avatar is bought. The save follows
  // the changes to ownership, the worn id and the gold, so it runs with all three in place.
  if (gl::tbuyavatar != 0) {
    stock::avatar[gl::tbuyavatar] = true;
    gl::idAvatar1 = gl::tbuyavatar;
    stock::gold -= gl::tprice;
    rt.Services().IncrementEvent(rt.Config().eventCoinsSpent, static_cast<uint32_t>(gl::tprice));
    SecFun::saveLocal(rt, false);
    if (SceneObject* group = rt.Find("BodyGroup"))
      if (auto* c = group->Get<BodyGroupControl>()) c->UpdateBody();
  } else if (gl::tbuybow != 0) {
    stock::bows[gl::tbuybow] = true;
    gl::idWeapon1 = gl::tbuybow;
    stock::gold -= gl::tprice;
    rt.Services().IncrementEvent(rt.Config().eventCoinsSpent, static_cast<uint32_t>(gl::tprice));
    SecFun::saveLocal(rt, false);
    if (SceneObject* group = rt.Find("BowGroup"))
      if (auto* c = group->Get<BowGroupControl>()) c->UpdateBow();
  } else {
    return;
  }
  if (auto* ui = Object().Get<UpdateUI>()) ui->Refresh();
}

void Menu2Events::BackToMenu() {
  gl::UIMode = false;
  Rt().Scenes().LoadScene(kSceneMenu);
}

}  // namespace twang
