/*
 * Coins change in memory first and the label is redrawn from them afterwards; outside the shop
 * scene the redraw is skipped, but the grant still counts.
 */
#include "menus/update_ui.h"

#include "platform/runtime.h"
#include "platform/scene_names.h"
#include "platform/ui.h"
#include "state/globals.h"
#include "state/sec_fun.h"

namespace twang {

void UpdateUI::Refresh() {
  if (Rt().Scenes().ActiveSceneName() != kSceneMenu2) return;
  SecFun::UpdateData(Rt());  // the shop's coin label
}

void UpdateUI::GetCoins() {
  stock::gold += 5000;
  Refresh();
  Rt().Services().IncrementEvent(Rt().Config().eventCoinsAdded, 5000);
}

}  // namespace twang
