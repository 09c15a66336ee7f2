// 2D rigid bodies on scene objects. A Body follows its object while static or kinematic and
// drives it while dynamic and simulated. Layers are the objects' layers (0..31); a LayerMask
// is a set of them. Contacts reach the scripts of both objects after each step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/scene.h"

namespace twang {

struct LayerMask {
  uint32_t bits = 0;
  static LayerMask Of(std::initializer_list<int> layers) {
    LayerMask m;
    for (int l : layers) m.bits |= (1u << l);
    return m;
  }
  bool Has(int layer) const { return (bits >> layer) & 1u; }
};

enum class BodyType { Static, Kinematic, Dynamic };

struct ShapeDef {
  enum class Kind { Box, Circle, Capsule } kind = Kind::Box;
  Vec2 size{1, 1};     // box: full width and height; capsule: width and full height
  float radius = 0.5f;  // circle
  Vec2 offset;          // centre in the object's local frame
  float angle = 0;      // box rotation in the local frame, degrees
  bool sensor = false;  // triggers report contacts but do not collide
  float density = 1.0f;
  float friction = 0.4f;
  float restitution = 0.1f;
};

struct BodyImpl;  // engine side

class Body : public Component {
 public:
  Body();
  ~Body() override;

  BodyType Type() const { return type_; }
  void SetType(BodyType t);
  // A body that is not simulated takes part in nothing (no contacts, no casts).
  bool Simulated() const { return simulated_; }
  void SetSimulated(bool on);
  void SetGravityScale(float g);
  float GravityScale() const { return gravityScale_; }
  void SetFixedRotation(bool on);
  bool FixedRotation() const { return fixedRotation_; }
  void SetLinearDamping(float d);
  void SetAngularDamping(float d);

  void AddShape(const ShapeDef& shape);
  const std::vector<ShapeDef>& Shapes() const { return shapes_; }

  Vec2 Velocity() const;
  void SetVelocity(Vec2 v);
  float AngularVelocity() const;
  void SetAngularVelocity(float degPerSec);
  // Impulse-free force at a world point, applied over the next step.
  void AddForceAtPosition(Vec2 force, Vec2 worldPoint);
  void AddImpulse(Vec2 impulse, Vec2 worldPoint);

  // Engine side.
  BodyImpl* Impl() const { return impl_.get(); }
  std::unique_ptr<BodyImpl>& ImplSlot() { return impl_; }
  float LinearDamping() const { return linearDamping_; }
  float AngularDamping() const { return angularDamping_; }
  unsigned Revision() const { return revision_; }

 protected:
  void OnEnabledChanged() override { ++revision_; }

 private:
  BodyType type_ = BodyType::Static;
  bool simulated_ = true;
  bool fixedRotation_ = false;
  float gravityScale_ = 1.0f;
  float linearDamping_ = 0.0f;
  float angularDamping_ = 0.05f;
  std::vector<ShapeDef> shapes_;
  unsigned revision_ = 0;  // bumped on changes the engine must apply to its body
  std::unique_ptr<BodyImpl> impl_;
  Vec2 pendingVelocity_;
  bool hasPendingVelocity_ = false;
  float pendingAngular_ = 0;
  bool hasPendingAngular_ = false;
  friend class PhysicsWorld;
};

struct JointImpl;

// A revolute joint from this object's Body to the Body of `connected`, at a local anchor of
// this object. Release() removes it for good (a head knocked off its neck).
class HingeJoint : public Component {
 public:
  HingeJoint(SceneObject* connected, Vec2 localAnchor, bool limit = false, float lowerDeg = 0,
             float upperDeg = 0);
  ~HingeJoint() override;
  SceneObject* Connected() const { return connected_; }
  Vec2 LocalAnchor() const { return anchor_; }
  bool Limited() const { return limit_; }
  float Lower() const { return lower_; }
  float Upper() const { return upper_; }
  bool Released() const { return released_; }
  void Release();

  std::unique_ptr<JointImpl>& ImplSlot() { return impl_; }

 private:
  SceneObject* connected_;
  Vec2 anchor_;
  bool limit_;
  float lower_, upper_;
  bool released_ = false;
  std::unique_ptr<JointImpl> impl_;
};

struct RayHit {
  SceneObject* object = nullptr;
  Vec2 point;
  Vec2 normal;
  float fraction = 0;  // 0 at the start of the line, 1 at its end
};

class Physics {
 public:
  virtual ~Physics() = default;
  // Hits of the segment a->b against simulated bodies on the mask's layers, nearest first,
  // at most maxHits of them (one per object).
  virtual std::vector<RayHit> LineCast(Vec2 a, Vec2 b, LayerMask mask, int maxHits) = 0;
  // Whether bodies on two layers collide with each other (default: all do).
  virtual void SetLayerCollision(int layerA, int layerB, bool collide) = 0;
  virtual void SetGravity(Vec2 g) = 0;
};

}  // namespace twang
