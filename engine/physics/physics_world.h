// The Box2D world of the running game. It owns every b2Body and b2Joint made for the scene's
// Body and HingeJoint components, keeps them in step with their objects before each physics
// step, writes simulated bodies back afterwards and collects the contacts that began.
#pragma once

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/physics.h"
#include "platform/scene.h"

class b2World;

namespace twang {

struct BodyImpl;
struct JointImpl;

// A contact that began in the last step. The pointers are good until the end of the frame.
struct ContactEvent {
  SceneObject* a;
  SceneObject* b;
  bool trigger;  // either side is a sensor
};

class PhysicsWorld : public Physics {
 public:
  explicit PhysicsWorld(float stepSeconds);
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  float StepSeconds() const { return stepSeconds_; }

  // Before each step: makes bodies and joints for new live components, drops those that are
  // no longer live, applies changed settings and moves held bodies to their objects.
  void SyncBodies(Scene& scene);
  // One step of dt seconds; then every simulated body moves its object.
  void Step(float dt);
  // Contacts that began in the last step (each pair of objects once).
  std::vector<ContactEvent> TakeContacts();
  // Called before the scene deletes obj: its body and every joint touching it go now.
  void OnObjectRemoved(SceneObject& obj);
  // Scene load: every body, joint and pending contact goes; gravity and layer rules stay.
  void Clear();

  std::vector<RayHit> LineCast(Vec2 a, Vec2 b, LayerMask mask, int maxHits) override;
  void SetLayerCollision(int layerA, int layerB, bool collide) override;
  bool LayersCollide(int layerA, int layerB) const;
  void SetGravity(Vec2 g) override;
  Vec2 Gravity() const;

  // How many b2Bodies and b2Joints exist right now.
  int BodyCount() const;
  int JointCount() const;

  // Component side (Body and HingeJoint call these).
  void ApplyBodySettings(Body& body);
  void ForgetBody(BodyImpl& impl);
  void DestroyJoint(JointImpl& impl);
  void ForgetJoint(JointImpl& impl);

 private:
  class Listener;
  friend class Listener;

  void Register(Body& body);
  void Register(HingeJoint& joint);
  void CreateB2Body(BodyImpl& impl);
  void DestroyB2Body(BodyImpl& impl);
  void BuildFixtures(BodyImpl& impl);
  void Refilter(BodyImpl& impl);
  // Moves held bodies to their objects and teleports simulated ones that a script moved.
  void FollowObjects();
  void FollowObject(BodyImpl& impl);
  void SyncJoint(JointImpl& impl);
  void RecordObjectTransform(BodyImpl& impl);
  void BreakJointsTo(SceneObject* obj);
  void DropEventsOf(SceneObject* obj);

  float stepSeconds_;
  std::unique_ptr<b2World> world_;
  std::unique_ptr<Listener> listener_;
  uint32_t layerMasks_[32];
  std::vector<BodyImpl*> bodies_;
  std::vector<JointImpl*> joints_;
  std::vector<ContactEvent> events_;
  // Touching fixture pairs per body pair: an object pair reports only its first contact.
  std::map<std::tuple<const BodyImpl*, const BodyImpl*, bool>, int> touching_;
};

}  // namespace twang
