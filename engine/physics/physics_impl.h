// Engine-side state behind a Body or a HingeJoint: the Box2D objects made for it and the world
// that owns them. It lives as long as its component; a world that goes first clears its
// pointers, so a component never reaches into a destroyed world.
#pragma once

#include <box2d/box2d.h>

#include <cstddef>
#include <vector>

#include "platform/math.h"
#include "platform/physics.h"

namespace twang {

class PhysicsWorld;

struct BodyImpl {
  PhysicsWorld* world = nullptr;  // null until a world has seen the component
  b2Body* body = nullptr;         // null while the component is not live
  Body* owner = nullptr;
  SceneObject* object = nullptr;  // kept for comparisons after the object starts to go away
  size_t slot = 0;                // position in the world's registry

  // What the b2Body was last built from.
  unsigned appliedRevision = 0;
  size_t shapeCount = 0;
  Vec2 scale{1, 1};
  int layer = 0;
  BodyType type = BodyType::Static;

  // The object's world transform as last seen or written; a difference means a script moved it.
  Vec2 lastPos;
  float lastRot = 0;

  // Forces asked for before the b2Body existed; applied when it is made.
  struct PendingPush {
    Vec2 amount;
    Vec2 point;
    bool impulse;
  };
  std::vector<PendingPush> pendingPushes;
};

struct JointImpl {
  PhysicsWorld* world = nullptr;
  b2Joint* joint = nullptr;
  HingeJoint* owner = nullptr;
  SceneObject* object = nullptr;
  SceneObject* connected = nullptr;
  // The connected object was removed: the component's pointer to it must never be used again.
  bool broken = false;
  size_t slot = 0;
};

}  // namespace twang
