// SetPolicy: stores the player's answer to the advert consent question.
#pragma once

#include "platform/scene.h"

namespace twang {

class SetPolicy : public Script {
 public:
  // true: personalised adverts allowed. Takes effect from the next advert request.
  void SetValue(bool layer);
};

}  // namespace twang
