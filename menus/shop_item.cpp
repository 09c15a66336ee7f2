/*
 * Switches an item between its price and its selected marker, and starts a purchase when the item
 * is not owned. The offer takes no coins: it leaves the item and price in globals and opens a
 * question.
 */
#include "menus/shop_item.h"

#include <string>

#include "menus/menu2_events.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "state/globals.h"

namespace twang::shop {

void ShowTag(SceneObject* tagGroup, bool owned, bool chosen, int price) {
  if (!tagGroup) return;
  SceneObject* tag = tagGroup->Child(0);
  SceneObject* marker = tagGroup->Child(1);
  if (owned) {
    if (tag) tag->SetActive(false);
    if (marker) marker->SetActive(chosen);
    return;
  }
  // The text is written before the tag is shown, so it appears with the current price.
  if (tag) {
    if (SceneObject* text = tag->Child(1))
      if (auto* t = text->Get<UiText>()) t->text = std::to_string(price);
    tag->SetActive(true);
  }
  if (marker) marker->SetActive(false);
}

void OfferPurchase(Runtime& rt, int avatarId, int bowId, int price) {
  SceneObject* control = rt.Find("ControlMenu2");
  Menu2Events* shop = control ? control->Get<Menu2Events>() : nullptr;
  // Exactly enough is enough: 1000 coins against a price of 1000 reach the question, 999 do not.
  if (stock::gold < price) {
    gl::UIMode = true;
    if (shop && shop->PanelQ1) shop->PanelQ1->SetActive(true);
    return;
  }
  gl::tbuyavatar = avatarId;
  gl::tbuybow = bowId;
  gl::tprice = price;
  gl::UIMode = true;
  if (!shop) return;
  // The nonzero id tells the kinds apart, so item ids must start at 1.
  const bool avatar = avatarId != 0;
  if (shop->TextPanelQ2) {
    if (gl::lang == 1) {
      shop->TextPanelQ2->text = avatar ? "Want to buy an avatar?" : "Want to buy bow?";
    } else if (gl::lang == 2) {
      shop->TextPanelQ2->text = avatar ? "Хотите купить аватар?" : "Хотите купить лук?";
    } else {
      // Any other language value clears the text, so an earlier question does not stay on the
      // panel.
      shop->TextPanelQ2->text.clear();
    }
  }
  if (shop->AmountCoinsText) shop->AmountCoinsText->text = std::to_string(price);
  if (shop->PanelQ2) shop->PanelQ2->SetActive(true);
}

}  // namespace twang::shop
