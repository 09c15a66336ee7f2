// A bow item of the shop: tapped, it chooses an owned bow or offers to buy it. Child 4 holds
// the price tag (child 0, price text on its child 1) and the selected marker (child 1).
#pragma once

#include "common/world_tap.h"
#include "platform/scene.h"

namespace twang {

class SetBowScript : public Script {
 public:
  int price = 1000;
  int id = 0;
  WorldTap tap;

  void Start() override { Refresh(); }
  void Update() override;

  // The first-frame routine: the price tag or the selected marker (shop only).
  void Refresh();
  void OnTap();
};

}  // namespace twang
