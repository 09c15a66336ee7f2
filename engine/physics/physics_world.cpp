/*
 * Keeps a Box2D world and the scene's bodies and hinge joints in agreement. SyncBodies registers
 * components and creates, updates or destroys their Box2D counterparts, bodies before joints
 * because a joint needs both of its bodies. Step then advances the simulation and writes the poses
 * of simulated bodies back to their objects, and TakeContacts hands over the contacts that began.
 * Each BodyImpl remembers the last transform, which tells a script's move from the simulation's
 * own. Box2D refuses structural changes during its step, so several methods return early while the
 * world is locked.
 */
#include "engine/physics/physics_world.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "engine/physics/physics_impl.h"

namespace twang {

namespace {

constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;
// Box2D asserts on degenerate shapes; a part drawn smaller than this still gets a body.
constexpr float kMinExtent = 0.001f;
// Differences up to these limits count as rounding and not as movement.
constexpr float kSamePosition = 1e-5f;
constexpr float kSameAngleDeg = 1e-3f;

b2Vec2 ToB2(Vec2 v) {
  return {v.x, v.y};
}
Vec2 FromB2(const b2Vec2& v) {
  return {v.x, v.y};
}

b2BodyType ToB2(BodyType t) {
  switch (t) {
    case BodyType::Static:
      return b2_staticBody;
    case BodyType::Kinematic:
      return b2_kinematicBody;
    case BodyType::Dynamic:
      return b2_dynamicBody;
  }
  return b2_staticBody;
}

// An invalid layer stops a debug build and is clamped otherwise: 40 becomes 31 and -1 becomes 0.
// The 32-bit masks are shifted by this index, so it must stay in that range.
int LayerIndex(int layer) {
  assert(layer >= 0 && layer < 32 && "object layers are 0..31");
  return std::clamp(layer, 0, 31);
}

// The user data is the impl's address, set when the b2Body is made, so an impl must not move in
// memory while its body exists.
BodyImpl* ImplOf(b2Fixture* f) {
  return reinterpret_cast<BodyImpl*>(f->GetBody()->GetUserData().pointer);
}

bool SamePosition(Vec2 a, Vec2 b) {
  return std::fabs(a.x - b.x) <= kSamePosition && std::fabs(a.y - b.y) <= kSamePosition;
}

// Takes the shorter way round the circle: 359.9995 and 0.0003 differ by 359.9992 one way but
// 0.0008 the other, so they count as the same angle.
bool SameAngle(float aDeg, float bDeg) {
  float d = WrapDegrees360(aDeg - bDeg);
  return std::min(d, 360.0f - d) <= kSameAngleDeg;
}

int Depth(const SceneObject* obj) {
  int d = 0;
  for (const SceneObject* p = obj->Parent(); p; p = p->Parent()) ++d;
  return d;
}

// True for bodies whose pose comes from the solver. The others are held: they follow their
// objects.
bool IsSimulated(const b2Body* body) {
  return body->GetType() == b2_dynamicBody && body->IsEnabled();
}

}  // namespace

// Box2D calls back into the world for layer filtering and for contacts that begin or end.
class PhysicsWorld::Listener : public b2ContactListener, public b2ContactFilter {
 public:
  explicit Listener(PhysicsWorld& w) : w_(w) {}

  // Replaces Box2D's own filter, so the layer masks decide and not the fixtures' filter data.
  bool ShouldCollide(b2Fixture* fa, b2Fixture* fb) override {
    const BodyImpl* a = ImplOf(fa);
    const BodyImpl* b = ImplOf(fb);
    if (!a || !b) return true;
    return w_.LayersCollide(a->layer, b->layer);
  }

  void BeginContact(b2Contact* c) override {
    BodyImpl* a = ImplOf(c->GetFixtureA());
    BodyImpl* b = ImplOf(c->GetFixtureB());
    if (!a || !b) return;
    bool trigger = c->GetFixtureA()->IsSensor() || c->GetFixtureB()->IsSensor();
    // Counts touching fixture pairs for each pair of bodies, and only the step from 0 to 1 makes
    // an event. A capsule whose box and end circle both reach the floor counts to 2 but is
    // reported once.
    if (++w_.touching_[Key(a, b, trigger)] == 1)
      w_.events_.push_back(ContactEvent{a->object, b->object, trigger});
  }

  void EndContact(b2Contact* c) override {
    BodyImpl* a = ImplOf(c->GetFixtureA());
    BodyImpl* b = ImplOf(c->GetFixtureB());
    if (!a || !b) return;
    bool trigger = c->GetFixtureA()->IsSensor() || c->GetFixtureB()->IsSensor();
    auto it = w_.touching_.find(Key(a, b, trigger));
    // The entry goes only when the last fixture pair parts, after which a new touch is reported
    // again.
    if (it != w_.touching_.end() && --it->second <= 0) w_.touching_.erase(it);
  }

 private:
  static std::tuple<const BodyImpl*, const BodyImpl*, bool> Key(const BodyImpl* a,
                                                                const BodyImpl* b, bool trig) {
    // Ordering by address gives (a, b) and (b, a) the same count. std::less orders unrelated
    // pointers reliably, which the plain operator does not promise.
    if (std::less<const BodyImpl*>()(b, a)) std::swap(a, b);
    return {a, b, trig};
  }
  PhysicsWorld& w_;
};

PhysicsWorld::PhysicsWorld(float stepSeconds)
    : stepSeconds_(stepSeconds),
      world_(std::make_unique<b2World>(b2Vec2(0.0f, -9.81f))),
      listener_(std::make_unique<Listener>(*this)) {
  // All bits set: every layer collides with every other until SetLayerCollision says otherwise.
  std::fill(std::begin(layerMasks_), std::end(layerMasks_), ~0u);
  world_->SetContactListener(listener_.get());
  world_->SetContactFilter(listener_.get());
}

PhysicsWorld::~PhysicsWorld() {
  // Components may outlive the world; leave them nothing to reach back into.
  for (BodyImpl* impl : bodies_) {
    impl->body = nullptr;
    impl->world = nullptr;
  }
  for (JointImpl* impl : joints_) {
    impl->joint = nullptr;
    impl->world = nullptr;
  }
  // Detached first so that no callback can reach the listener while the world is taken down.
  world_->SetContactListener(nullptr);
  world_->SetContactFilter(nullptr);
  world_.reset();
}

void PhysicsWorld::Register(Body& body) {
  auto& slot = body.ImplSlot();
  // An impl may already exist, made by a push that came before registration; it is kept along with
  // its pending pushes.
  if (!slot) slot = std::make_unique<BodyImpl>();
  if (slot->world == this) return;
  assert(!slot->world && "a body belongs to one world");
  slot->world = this;
  slot->owner = &body;
  slot->object = &body.Object();
  // The index lets ForgetBody remove the entry without a search.
  slot->slot = bodies_.size();
  bodies_.push_back(slot.get());
}

void PhysicsWorld::Register(HingeJoint& joint) {
  auto& slot = joint.ImplSlot();
  if (!slot) slot = std::make_unique<JointImpl>();
  if (slot->world == this) return;
  assert(!slot->world && "a joint belongs to one world");
  slot->world = this;
  slot->owner = &joint;
  slot->object = &joint.Object();
  slot->connected = joint.Connected();
  slot->slot = joints_.size();
  joints_.push_back(slot.get());
}

// Registration comes first, so the loops below also cover components added since the last call.
void PhysicsWorld::SyncBodies(Scene& scene) {
  if (world_->IsLocked()) return;
  for (Component* c : scene.ComponentsOfType<Body>()) {
    auto* body = static_cast<Body*>(c);
    if (!body->Impl() || body->Impl()->world != this) Register(*body);
  }
  for (Component* c : scene.ComponentsOfType<HingeJoint>()) {
    auto* hinge = static_cast<HingeJoint*>(c);
    if (!hinge->ImplSlot() || hinge->ImplSlot()->world != this) Register(*hinge);
  }

  for (BodyImpl* impl : bodies_) {
    Body& body = *impl->owner;
    if (!body.IsLive()) {
      // A body that is no longer live loses its velocity with its b2Body. If it comes back, it
      // starts from the object's pose, at rest unless a velocity was set in the meantime.
      DestroyB2Body(*impl);
      impl->pendingPushes.clear();
      continue;
    }
    if (!impl->body) {
      CreateB2Body(*impl);
      continue;
    }
    // Catches changes made while the world was locked.
    if (impl->appliedRevision != body.Revision()) ApplyBodySettings(body);
    Vec2 scale = impl->object->WorldScale();
    // The rebuild also reads the layer, so the layer needs its own check only when the scale is
    // unchanged.
    if (!SamePosition(scale, impl->scale)) {
      BuildFixtures(*impl);
    } else if (impl->layer != LayerIndex(impl->object->Layer())) {
      // Stored before refiltering, because ShouldCollide reads the layer from the impl.
      impl->layer = LayerIndex(impl->object->Layer());
      Refilter(*impl);
    }
    FollowObject(*impl);
  }

  for (JointImpl* impl : joints_) SyncJoint(*impl);
}

void PhysicsWorld::CreateB2Body(BodyImpl& impl) {
  Body& b = *impl.owner;
  SceneObject& obj = *impl.object;
  b2BodyDef def;
  def.type = ToB2(b.type_);
  def.position = ToB2(obj.Position().XY());
  def.angle = obj.Rotation() * kDegToRad;
  def.enabled = b.simulated_;
  def.fixedRotation = b.fixedRotation_;
  def.gravityScale = b.gravityScale_;
  def.linearDamping = b.linearDamping_;
  def.angularDamping = b.angularDamping_;
  def.userData.pointer = reinterpret_cast<uintptr_t>(&impl);
  // Held bodies move only with their objects, so a velocity asked for early means nothing.
  if (b.type_ == BodyType::Dynamic) {
    if (b.hasPendingVelocity_) def.linearVelocity = ToB2(b.pendingVelocity_);
    if (b.hasPendingAngular_) def.angularVelocity = b.pendingAngular_ * kDegToRad;
  }
  // Cleared for held bodies as well, so that an old request does not surface when the type changes
  // later.
  b.hasPendingVelocity_ = false;
  b.hasPendingAngular_ = false;

  impl.body = world_->CreateBody(&def);
  impl.appliedRevision = b.revision_;
  impl.type = b.type_;
  impl.layer = LayerIndex(obj.Layer());
  BuildFixtures(impl);
  RecordObjectTransform(impl);

  // Pushes come after the fixtures, since the mass and its centre, and so the resulting spin,
  // depend on them.
  for (const auto& push : impl.pendingPushes) {
    if (push.impulse)
      impl.body->ApplyLinearImpulse(ToB2(push.amount), ToB2(push.point), true);
    else
      impl.body->ApplyForce(ToB2(push.amount), ToB2(push.point), true);
  }
  impl.pendingPushes.clear();
}

void PhysicsWorld::DestroyB2Body(BodyImpl& impl) {
  if (!impl.body) return;
  // Box2D would take the joints down with the body; do it here so no JointImpl dangles.
  for (b2JointEdge* edge = impl.body->GetJointList(); edge;) {
    b2Joint* joint = edge->joint;
    // The edge is part of the joint, so the next one must be read before the joint is destroyed.
    edge = edge->next;
    if (auto* ji = reinterpret_cast<JointImpl*>(joint->GetUserData().pointer)) ji->joint = nullptr;
    world_->DestroyJoint(joint);
  }
  world_->DestroyBody(impl.body);
  impl.body = nullptr;
  // A count left behind under this impl would swallow the first contact event of the body made
  // next for it.
  std::erase_if(touching_, [&impl](const auto& entry) {
    return std::get<0>(entry.first) == &impl || std::get<1>(entry.first) == &impl;
  });
}

// Box2D shapes have no scale of their own, so a new scale means new fixtures. Dropping the old
// ones ends their contacts, so a body that is touching something can report that contact again in
// the next step.
void PhysicsWorld::BuildFixtures(BodyImpl& impl) {
  b2Body* body = impl.body;
  while (b2Fixture* f = body->GetFixtureList()) body->DestroyFixture(f);

  const Body& b = *impl.owner;
  Vec2 s = impl.object->WorldScale();
  impl.scale = s;
  impl.shapeCount = b.shapes_.size();
  impl.layer = LayerIndex(impl.object->Layer());
  // A mirrored object turns its shapes the other way.
  bool mirrored = s.x * s.y < 0;
  // A circle cannot become an ellipse, so it takes the larger factor: with scale (2, -3) a radius
  // of 0.5 becomes 1.5. The same scale is mirrored, its product being -6.
  float scaleAbs = std::max(std::fabs(s.x), std::fabs(s.y));

  for (const ShapeDef& shape : b.shapes_) {
    b2FixtureDef fd;
    fd.density = shape.density;
    fd.friction = shape.friction;
    fd.restitution = shape.restitution;
    fd.isSensor = shape.sensor;
    // The sign of the scale is kept here, so a mirrored object has the part on its other side; the
    // sizes below use absolute values.
    Vec2 centre{shape.offset.x * s.x, shape.offset.y * s.y};
    float angle = (mirrored ? -shape.angle : shape.angle) * kDegToRad;
    float w = std::fabs(shape.size.x * s.x);
    float h = std::fabs(shape.size.y * s.y);

    // SetAsBox takes half extents, and CreateFixture copies the shape, so the local one may go.
    auto addBox = [&](float halfW, float halfH) {
      b2PolygonShape poly;
      poly.SetAsBox(std::max(halfW, kMinExtent), std::max(halfH, kMinExtent), ToB2(centre), angle);
      fd.shape = &poly;
      body->CreateFixture(&fd);
    };
    auto addCircle = [&](Vec2 at, float r) {
      b2CircleShape circle;
      circle.m_p = ToB2(at);
      circle.m_radius = std::max(r, kMinExtent);
      fd.shape = &circle;
      body->CreateFixture(&fd);
    };

    switch (shape.kind) {
      case ShapeDef::Kind::Box:
        addBox(w / 2, h / 2);
        break;
      case ShapeDef::Kind::Circle:
        addCircle(centre, shape.radius * scaleAbs);
        break;
      case ShapeDef::Kind::Capsule: {
        // A box between two end circles, along the longer side.
        bool upright = h >= w;
        // For w = 1 and h = 3 the radius is 0.5 and the straight part 2: a box with half extents
        // 0.5 and 1, and circles 1 above and 1 below the centre, which together are 3 high.
        float r = (upright ? w : h) / 2;
        float straight = upright ? h - w : w - h;
        Vec2 axis = Rotate(upright ? Vec2{0, 1} : Vec2{1, 0}, angle * kRadToDeg);
        // With nearly equal sides there is no straight part, and the single circle below is the
        // whole shape.
        if (straight > kMinExtent) {
          if (upright)
            addBox(r, straight / 2);
          else
            addBox(straight / 2, r);
        }
        addCircle(centre + axis * (straight / 2), r);
        if (straight > kMinExtent) addCircle(centre - axis * (straight / 2), r);
        break;
      }
    }
  }
  body->ResetMassData();
}

void PhysicsWorld::Refilter(BodyImpl& impl) {
  if (!impl.body) return;
  // Box2D keeps contacts it has already accepted, so it must be told to ask the filter again.
  for (b2Fixture* f = impl.body->GetFixtureList(); f; f = f->GetNext()) f->Refilter();
}

void PhysicsWorld::ApplyBodySettings(Body& b) {
  BodyImpl* impl = b.Impl();
  // While locked (inside a step) the next sync applies it.
  if (!impl || impl->world != this || !impl->body || world_->IsLocked()) return;
  b2Body* body = impl->body;
  b2BodyType type = ToB2(b.type_);
  if (body->GetType() != type) {
    body->SetType(type);
    if (type == b2_dynamicBody) {
      // Start from the pose the object shows now, which may be newer than the last sync.
      body->SetTransform(ToB2(impl->object->Position().XY()), impl->object->Rotation() * kDegToRad);
      RecordObjectTransform(*impl);
    } else {
      // A kinematic body would otherwise drift on at the speed it had while dynamic.
      body->SetLinearVelocity(b2Vec2_zero);
      body->SetAngularVelocity(0);
    }
  }
  if (body->IsEnabled() != b.simulated_) body->SetEnabled(b.simulated_);
  if (body->IsFixedRotation() != b.fixedRotation_) body->SetFixedRotation(b.fixedRotation_);
  body->SetGravityScale(b.gravityScale_);
  body->SetLinearDamping(b.linearDamping_);
  body->SetAngularDamping(b.angularDamping_);
  // Comparing the count is enough because AddShape only appends.
  if (b.shapes_.size() != impl->shapeCount) BuildFixtures(*impl);
  impl->type = b.type_;
  impl->appliedRevision = b.revision_;
}

void PhysicsWorld::RecordObjectTransform(BodyImpl& impl) {
  impl.lastPos = impl.object->Position().XY();
  impl.lastRot = impl.object->Rotation();
}

void PhysicsWorld::FollowObject(BodyImpl& impl) {
  b2Body* body = impl.body;
  if (!body) return;
  SceneObject& obj = *impl.object;
  Vec2 pos = obj.Position().XY();
  float rot = obj.Rotation();
  if (IsSimulated(body)) {
    // The body drives its object; only a script moving the object sends it elsewhere.
    if (SamePosition(pos, impl.lastPos) && SameAngle(rot, impl.lastRot)) return;
  } else if (SamePosition(pos, FromB2(body->GetPosition())) &&
             SameAngle(rot, body->GetAngle() * kRadToDeg)) {
    return;
  }
  // This moves the body at once and leaves its velocity as it was.
  body->SetTransform(ToB2(pos), rot * kDegToRad);
  impl.lastPos = pos;
  impl.lastRot = rot;
}

void PhysicsWorld::FollowObjects() {
  if (world_->IsLocked()) return;
  for (BodyImpl* impl : bodies_)
    if (impl->body && impl->owner->IsLive()) FollowObject(*impl);
}

void PhysicsWorld::SyncJoint(JointImpl& impl) {
  HingeJoint& hinge = *impl.owner;
  // Checked before Connected() is read, because a broken joint's pointer may lead to an object
  // that is gone.
  if (hinge.Released() || impl.broken || !hinge.IsLive()) {
    DestroyJoint(impl);
    return;
  }
  // Bodies drop their joints when they go, so an existing joint is still between live bodies.
  if (impl.joint) return;
  SceneObject* other = hinge.Connected();
  if (!other || other == impl.object) return;
  Body* a = impl.object->Get<Body>();
  Body* b = other->Get<Body>();
  if (!a || !b || !a->Impl() || !b->Impl() || a->Impl()->world != this || b->Impl()->world != this)
    return;
  b2Body* bodyA = a->Impl()->body;
  b2Body* bodyB = b->Impl()->body;
  // With one of the bodies not made yet, the next sync tries again.
  if (!bodyA || !bodyB) return;

  Vec2 scale = impl.object->WorldScale();
  // A b2Body has no scale, so the anchor is scaled here: 0.5 on an object of scale 2 lies 1 unit
  // from its origin.
  Vec2 local{hinge.LocalAnchor().x * scale.x, hinge.LocalAnchor().y * scale.y};
  b2RevoluteJointDef def;
  // Initialize takes the present poses as angle zero, so the limits count from the pose in which
  // the joint is made.
  def.Initialize(bodyA, bodyB, bodyA->GetWorldPoint(ToB2(local)));
  def.enableLimit = hinge.Limited();
  def.lowerAngle = hinge.Lower() * kDegToRad;
  def.upperAngle = hinge.Upper() * kDegToRad;
  def.collideConnected = false;
  def.userData.pointer = reinterpret_cast<uintptr_t>(&impl);
  impl.joint = world_->CreateJoint(&def);
}

void PhysicsWorld::DestroyJoint(JointImpl& impl) {
  if (!impl.joint || impl.world != this) return;
  world_->DestroyJoint(impl.joint);
  impl.joint = nullptr;
}

void PhysicsWorld::ForgetBody(BodyImpl& impl) {
  if (impl.world != this) return;
  DestroyB2Body(impl);
  BreakJointsTo(impl.object);
  DropEventsOf(impl.object);
  // The last entry fills the gap: of five bodies, removing slot 1 moves the one from slot 4 there.
  // Its stored slot must change too, or its own removal would hit the wrong entry. When the
  // removed body is the last one, it is simply written onto itself.
  BodyImpl* last = bodies_.back();
  bodies_[impl.slot] = last;
  last->slot = impl.slot;
  bodies_.pop_back();
  impl.world = nullptr;
}

void PhysicsWorld::ForgetJoint(JointImpl& impl) {
  if (impl.world != this) return;
  DestroyJoint(impl);
  JointImpl* last = joints_.back();
  joints_[impl.slot] = last;
  last->slot = impl.slot;
  joints_.pop_back();
  impl.world = nullptr;
}

// Joints leading to the object are broken for good. Those that the object owns only lose their
// b2Joint, and a sync may make it again.
void PhysicsWorld::BreakJointsTo(SceneObject* obj) {
  for (JointImpl* j : joints_) {
    if (j->connected == obj) {
      DestroyJoint(*j);
      j->broken = true;
    } else if (j->object == obj) {
      DestroyJoint(*j);
    }
  }
}

void PhysicsWorld::DropEventsOf(SceneObject* obj) {
  std::erase_if(events_, [obj](const ContactEvent& e) { return e.a == obj || e.b == obj; });
}

// Only the Box2D side goes here; the impls stay registered until their components are destroyed.
void PhysicsWorld::OnObjectRemoved(SceneObject& obj) {
  for (const auto& c : obj.Components()) {
    if (auto* body = dynamic_cast<Body*>(c.get())) {
      if (body->Impl() && body->Impl()->world == this) DestroyB2Body(*body->Impl());
    }
  }
  BreakJointsTo(&obj);
  DropEventsOf(&obj);
}

// Registrations stay, so the next sync makes new b2Bodies for components that are still live.
void PhysicsWorld::Clear() {
  for (BodyImpl* impl : bodies_) {
    DestroyB2Body(*impl);
    impl->pendingPushes.clear();
  }
  for (JointImpl* impl : joints_) DestroyJoint(*impl);
  events_.clear();
  touching_.clear();
}

void PhysicsWorld::Step(float dt) {
  // Contacts that were not taken since the last step are lost here, even when dt is zero or
  // negative and nothing moves.
  events_.clear();
  if (dt <= 0) return;
  world_->Step(dt, kVelocityIterations, kPositionIterations);

  // Parents first: moving a parent carries its children, which then take their own pose.
  std::vector<std::pair<int, BodyImpl*>> driven;
  for (BodyImpl* impl : bodies_)
    if (impl->body && IsSimulated(impl->body)) driven.emplace_back(Depth(impl->object), impl);
  std::stable_sort(driven.begin(), driven.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& [depth, impl] : driven) {
    SceneObject& obj = *impl->object;
    b2Vec2 p = impl->body->GetPosition();
    // The simulation is flat, so the object keeps its own z.
    obj.SetPosition(Vec3{p.x, p.y, obj.Position().z});
    obj.SetRotation(WrapDegrees360(impl->body->GetAngle() * kRadToDeg));
    // Without this the next sync would take the pose just written for a script's move.
    RecordObjectTransform(*impl);
  }
}

std::vector<ContactEvent> PhysicsWorld::TakeContacts() {
  // Leaves the list empty, so a contact is handed out once.
  return std::exchange(events_, {});
}

std::vector<RayHit> PhysicsWorld::LineCast(Vec2 a, Vec2 b, LayerMask mask, int maxHits) {
  std::vector<RayHit> hits;
  // Box2D asserts on a zero-length ray.
  if (maxHits <= 0 || (b - a).Length() < 1e-6f || world_->IsLocked()) return hits;
  // Casts come between steps; held parts may have moved with their rig since the last sync.
  FollowObjects();

  struct Collector : b2RayCastCallback {
    LayerMask mask;
    std::vector<RayHit>* hits;
    float ReportFixture(b2Fixture* f, const b2Vec2& point, const b2Vec2& normal,
                        float fraction) override {
      // Returning -1 makes Box2D skip this fixture and go on along the ray.
      if (f->IsSensor()) return -1;
      const BodyImpl* impl = ImplOf(f);
      // The layer is read from the object, so a change made since the last sync already counts.
      if (!impl || !impl->owner->IsLive() || !mask.Has(LayerIndex(impl->object->Layer())))
        return -1;
      // An object with several fixtures yields one hit, the nearest. Box2D reports fixtures in no
      // particular order, so a later one may replace the stored hit.
      auto it = std::find_if(hits->begin(), hits->end(),
                             [impl](const RayHit& h) { return h.object == impl->object; });
      RayHit hit{impl->object, FromB2(point), FromB2(normal), fraction};
      if (it == hits->end())
        hits->push_back(hit);
      else if (fraction < it->fraction)
        *it = hit;
      return 1;  // keep the whole line: every hit counts, not just the nearest
    }
  } collector;
  collector.mask = mask;
  collector.hits = &hits;
  world_->RayCast(&collector, ToB2(a), ToB2(b));

  // Sorted before it is cut: fractions 0.7, 0.2 and 0.5 with maxHits 2 leave 0.2 and 0.5.
  std::sort(hits.begin(), hits.end(),
            [](const RayHit& x, const RayHit& y) { return x.fraction < y.fraction; });
  if (hits.size() > static_cast<size_t>(maxHits)) hits.resize(maxHits);
  return hits;
}

// Both masks change together, so LayersCollide gives the same answer in either order. Switching
// off 3 and 5 clears bit 5 in mask 3 and bit 3 in mask 5.
void PhysicsWorld::SetLayerCollision(int layerA, int layerB, bool collide) {
  int a = LayerIndex(layerA), b = LayerIndex(layerB);
  if (collide) {
    layerMasks_[a] |= 1u << b;
    layerMasks_[b] |= 1u << a;
  } else {
    layerMasks_[a] &= ~(1u << b);
    layerMasks_[b] &= ~(1u << a);
  }
  if (world_->IsLocked()) return;
  for (BodyImpl* impl : bodies_) Refilter(*impl);
}

bool PhysicsWorld::LayersCollide(int layerA, int layerB) const {
  return (layerMasks_[LayerIndex(layerA)] >> LayerIndex(layerB)) & 1u;
}

void PhysicsWorld::SetGravity(Vec2 g) {
  world_->SetGravity(ToB2(g));
}

Vec2 PhysicsWorld::Gravity() const {
  return FromB2(world_->GetGravity());
}

// Counts the bodies that exist in Box2D; registered components that are not live are not among
// them.
int PhysicsWorld::BodyCount() const {
  return world_->GetBodyCount();
}

int PhysicsWorld::JointCount() const {
  return world_->GetJointCount();
}

}  // namespace twang
