// The shop's two item groups: "BodyGroup" (every avatar item) and "BowGroup" (every bow item).
// A refresh reruns the first-frame routine of each shown item, after a choice or a purchase.
#pragma once

#include "platform/scene.h"

namespace twang {

class BodyGroupControl : public Script {
 public:
  void UpdateBody();
};

class BowGroupControl : public Script {
 public:
  void UpdateBow();
};

}  // namespace twang
