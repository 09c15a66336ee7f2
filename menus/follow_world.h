// FollowWorld: keeps an interface element (a price, a mark) over a point of the world, so
// labels can ride on things drawn in the world, such as the shop's items as the list glides.
#pragma once

#include "platform/math.h"
#include "platform/scene.h"

namespace twang {

class FollowWorld : public Script {
 public:
  // Offset from the object's world position, in reference pixels.
  Vec2 offset;

  void Start() override;
  // Places the element now.
  void Place();

 private:
  Sequence Follow();
};

}  // namespace twang
