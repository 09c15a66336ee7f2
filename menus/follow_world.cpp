#include "menus/follow_world.h"

#include <algorithm>

#include "common/world_tap.h"
#include "platform/runtime.h"
#include "platform/ui.h"

namespace twang {

void FollowWorld::Update() {
  if (!*running_) StartSequence(Follow(running_));
}

void FollowWorld::Place() {
  auto* rt = Object().Get<RectTransform>();
  if (!rt) return;
  const Vec2 screen = Rt().Pointer().ScreenSize();
  const float scale =
      std::max(0.01f, std::min(screen.x / kReferenceWidth, screen.y / kReferenceHeight));
  const Vec2 at = WorldToScreen(Rt(), Object().Position().XY());
  rt->anchorMin = rt->anchorMax = {0, 0};
  rt->position = at / scale + offset;
}

Sequence FollowWorld::Follow(std::shared_ptr<bool> running) {
  // Cleared when the sequence ends, however it ends.
  struct Flag {
    std::shared_ptr<bool> on;
    ~Flag() { *on = false; }
  } flag{std::move(running)};
  *flag.on = true;
  // Sequences resume after every script's Update, so the element sits where its object ended
  // up this frame.
  for (;;) {
    Place();
    co_await NextFrame();
  }
}

}  // namespace twang
