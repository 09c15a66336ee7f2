#include "menus/global_events.h"

#include "platform/runtime.h"

namespace twang {

void GlobalEvents::scene2() {
  Rt().Scenes().LoadScene("test2");
}

void GlobalEvents::scene3() {
  Rt().Scenes().LoadScene("test3");
}

}  // namespace twang
