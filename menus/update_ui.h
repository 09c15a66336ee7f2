// UpdateUI: the shop's coin label, and the developer's coin grant.
#pragma once

#include "platform/scene.h"

namespace twang {

class UpdateUI : public Script {
 public:
  void Start() override { Refresh(); }
  // Writes stock::gold into "TextCoin" ("#,###", empty for 0); shop only.
  void Refresh();
  // Adds 5000 coins without saving (they reach the save with the next save).
  void GetCoins();
};

}  // namespace twang
