#include "menus/update_ui.h"

#include "platform/runtime.h"
#include "platform/ui.h"
#include "state/globals.h"

namespace twang {

void UpdateUI::Refresh() {
  if (Rt().Scenes().ActiveSceneName() != "menu2") return;
  if (SceneObject* coin = Rt().Find("TextCoin"))
    if (auto* t = coin->Get<UiText>()) t->text = FormatGrouped(stock::gold);
}

void UpdateUI::GetCoins() {
  stock::gold += 5000;
  Refresh();
  Rt().Services().IncrementEvent(Rt().Config().eventCoinsAdded, 5000);
}

}  // namespace twang
