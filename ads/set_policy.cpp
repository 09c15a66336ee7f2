/*
 * Keeps the consent answer in memory and stores it as 1 or 0.
 */
#include "ads/set_policy.h"

#include "platform/runtime.h"
#include "state/globals.h"

namespace twang {

void SetPolicy::SetValue(bool layer) {
  gl::EClicense = layer;
  Rt().Store().SetInt("EClicense", layer ? 1 : 0);
}

}  // namespace twang
