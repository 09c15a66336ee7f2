// Body and HingeJoint: settings live on the component; a live Box2D counterpart, when there is
// one, gets each change at once so that a script's next call (a push right after a kill) sees it.
#include <memory>

#include "engine/physics/physics_impl.h"
#include "engine/physics/physics_world.h"
#include "platform/physics.h"

namespace twang {

namespace {

// Does nothing until a world has registered the body; the settings are then read when the b2Body
// is made.
void ApplyNow(Body& body) {
  if (BodyImpl* impl = body.Impl(); impl && impl->world) impl->world->ApplyBodySettings(body);
}

// Null before the b2Body is made and again after it is destroyed; callers then keep the request
// for later.
b2Body* LiveB2(const Body& body) {
  return body.Impl() ? body.Impl()->body : nullptr;
}

}  // namespace

Body::Body() = default;

// The world's registry and the b2Body's user data point at impl_, so both must let go before it is
// freed.
Body::~Body() {
  if (impl_ && impl_->world) impl_->world->ForgetBody(*impl_);
}

void Body::SetType(BodyType t) {
  if (type_ == t) return;
  type_ = t;
  // The raised revision lets the next sync catch a change that could not be applied at once, such
  // as one made inside a step.
  ++revision_;
  ApplyNow(*this);
}

void Body::SetSimulated(bool on) {
  if (simulated_ == on) return;
  simulated_ = on;
  ++revision_;
  ApplyNow(*this);
}

void Body::SetGravityScale(float g) {
  gravityScale_ = g;
  ++revision_;
  ApplyNow(*this);
}

void Body::SetFixedRotation(bool on) {
  if (fixedRotation_ == on) return;
  fixedRotation_ = on;
  ++revision_;
  ApplyNow(*this);
}

void Body::SetLinearDamping(float d) {
  linearDamping_ = d;
  ++revision_;
  ApplyNow(*this);
}

void Body::SetAngularDamping(float d) {
  angularDamping_ = d;
  ++revision_;
  ApplyNow(*this);
}

void Body::AddShape(const ShapeDef& shape) {
  shapes_.push_back(shape);
  // Shapes are only ever appended, so the world sees from their number alone that the fixtures
  // need a rebuild.
  ++revision_;
  ApplyNow(*this);
}

Vec2 Body::Velocity() const {
  if (b2Body* b = LiveB2(*this)) return {b->GetLinearVelocity().x, b->GetLinearVelocity().y};
  return hasPendingVelocity_ ? pendingVelocity_ : Vec2{};
}

void Body::SetVelocity(Vec2 v) {
  if (b2Body* b = LiveB2(*this)) {
    // A held body moves only with its object.
    if (b->GetType() == b2_dynamicBody) b->SetLinearVelocity({v.x, v.y});
    return;
  }
  // Used when the b2Body is made, and then only for a dynamic body; the last value set wins.
  pendingVelocity_ = v;
  hasPendingVelocity_ = true;
}

float Body::AngularVelocity() const {
  // The component works in degrees and Box2D in radians.
  if (b2Body* b = LiveB2(*this)) return b->GetAngularVelocity() * kRadToDeg;
  return hasPendingAngular_ ? pendingAngular_ : 0.0f;
}

void Body::SetAngularVelocity(float degPerSec) {
  if (b2Body* b = LiveB2(*this)) {
    if (b->GetType() == b2_dynamicBody) b->SetAngularVelocity(degPerSec * kDegToRad);
    return;
  }
  pendingAngular_ = degPerSec;
  hasPendingAngular_ = true;
}

void Body::AddForceAtPosition(Vec2 force, Vec2 worldPoint) {
  if (b2Body* b = LiveB2(*this)) {
    // The last argument wakes a sleeping body, which would otherwise ignore the force.
    b->ApplyForce({force.x, force.y}, {worldPoint.x, worldPoint.y}, true);
    return;
  }
  // The impl may be made here before any world knows the body. Registering keeps it, so the push
  // is not lost.
  if (!impl_) impl_ = std::make_unique<BodyImpl>();
  impl_->pendingPushes.push_back({force, worldPoint, false});
}

void Body::AddImpulse(Vec2 impulse, Vec2 worldPoint) {
  if (b2Body* b = LiveB2(*this)) {
    b->ApplyLinearImpulse({impulse.x, impulse.y}, {worldPoint.x, worldPoint.y}, true);
    return;
  }
  if (!impl_) impl_ = std::make_unique<BodyImpl>();
  impl_->pendingPushes.push_back({impulse, worldPoint, true});
}

HingeJoint::HingeJoint(SceneObject* connected, Vec2 localAnchor, bool limit, float lowerDeg,
                       float upperDeg)
    : connected_(connected),
      anchor_(localAnchor),
      limit_(limit),
      lower_(lowerDeg),
      upper_(upperDeg) {}

HingeJoint::~HingeJoint() {
  if (impl_ && impl_->world) impl_->world->ForgetJoint(*impl_);
}

// The flag is set even when no joint exists yet, so that a later sync does not make one.
void HingeJoint::Release() {
  if (released_) return;
  released_ = true;
  if (impl_ && impl_->world) impl_->world->DestroyJoint(*impl_);
}

}  // namespace twang
