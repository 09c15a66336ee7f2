// FollowWorld: keeps an interface element (a price, a mark) over a point of the world, so
// labels can ride on things drawn in the world, such as the shop's items as the list glides.
#pragma once

#include <memory>

#include "platform/math.h"
#include "platform/scene.h"

namespace twang {

class FollowWorld : public Script {
 public:
  // Offset from the object's world position, in reference pixels.
  Vec2 offset;

  // Hiding an object ends its scripts' sequences: the follower starts again whenever it finds
  // itself shown without one.
  void Update() override;
  // Places the element now.
  void Place();

 private:
  Sequence Follow(std::shared_ptr<bool> running);
  std::shared_ptr<bool> running_ = std::make_shared<bool>(false);
};

}  // namespace twang
