// GlobalEvents: the test screens' buttons that move between them.
#pragma once

#include "platform/scene.h"

namespace twang {

class GlobalEvents : public Script {
 public:
  void scene2();
  void scene3();
};

}  // namespace twang
