// Scene graph: transforms through parents, components, deferred removal and scene clearing.
#include <algorithm>
#include <cassert>

#include "engine/core/scheduler.h"
#include "platform/runtime.h"
#include "platform/scene.h"

namespace twang {

// ---- Component ----

Runtime& Component::Rt() const { return object_->Rt(); }

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  OnEnabledChanged();
}

bool Component::IsLive() const {
  return enabled_ && object_ && !object_->PendingRemoval() && object_->ActiveInHierarchy();
}

// ---- Script ----

Script::~Script() { StopAllSequences(); }

void Script::StartSequence(Sequence seq) {
  auto handle = seq.Release();
  if (!handle) return;
  // Finished sequences are pruned here, so a script that keeps starting short ones does not grow
  // its list without end.
  std::erase_if(sequences_, [](const auto& s) { return !s->alive; });
  auto state = std::make_shared<SequenceState>();
  state->root = handle;
  state->scheduler = &Rt().Sequences();
  handle.promise().state = state;
  // Listed before the first resume, so a StopAllSequences call made while it runs finds this
  // sequence too.
  sequences_.push_back(state);
  Scheduler::Resume(*state, handle);
}

void Script::StopAllSequences() {
  for (auto& s : sequences_) {
    if (!s->alive) continue;
    s->alive = false;
    // A sequence stopping itself is freed by its resumer once it has suspended.
    if (!s->running && s->root) {
      // Only a suspended coroutine may be destroyed; destroying one that is running is undefined
      // behaviour. Clearing the handle afterwards keeps other holders of the shared state from
      // using a dead frame.
      s->root.destroy();
      s->root = {};
    }
  }
  sequences_.clear();
}

// ---- SceneObject ----

SceneObject::SceneObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {}

SceneObject::~SceneObject() {
  // Scripts first: their sequences may refer to other components of this object.
  for (auto& c : components_)
    if (auto* s = dynamic_cast<Script*>(c.get())) s->StopAllSequences();
  components_.clear();
}

Runtime& SceneObject::Rt() const { return scene_->Rt(); }

void SceneObject::SetName(std::string n) {
  name_ = std::move(n);
  scene_->TreeChanged();
}

// The answer is cached with the scene's epoch number. SetActive and SetParent raise that number,
// which makes every cached answer stale at once without visiting the objects; each is worked out
// again, through its parents, when next asked.
bool SceneObject::ActiveInHierarchy() const {
  if (activeEpoch_ != scene_->activeEpoch_) {
    activeKnown_ = active_ && (!parent_ || parent_->ActiveInHierarchy());
    activeEpoch_ = scene_->activeEpoch_;
  }
  return activeKnown_;
}

void SceneObject::SetActive(bool on) {
  if (active_ && !on) {
    // Hiding an object ends the sequences of every script below it, as switching a part of
    // the scene off is meant to stop what it was doing.
    ForEachInHierarchy([](SceneObject& o) {
      for (auto& c : o.components_)
        if (auto* s = dynamic_cast<Script*>(c.get())) s->StopAllSequences();
    });
  }
  if (active_ != on) ++scene_->activeEpoch_;
  active_ = on;
}

SceneObject* SceneObject::Child(int index) const {
  if (index < 0 || index >= ChildCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

// Searches depth first: a child is compared before its own descendants, and its whole subtree
// before the next sibling. The object itself is not compared.
SceneObject* SceneObject::FindChild(std::string_view name) const {
  for (SceneObject* c : children_) {
    if (c->name_ == name) return c;
    if (SceneObject* d = c->FindChild(name)) return d;
  }
  return nullptr;
}

void SceneObject::ForEachInHierarchy(const std::function<void(SceneObject&)>& fn) {
  fn(*this);
  // Index loop: fn may add children (they are visited too), but never removes any.
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->ForEachInHierarchy(fn);
}

// Leaves the object in neither a parent's child list nor the roots, so the caller must attach it
// again, as SetParent does, or delete it, as DeleteTree does.
void SceneObject::DetachFromParent() {
  scene_->TreeChanged();
  if (parent_) {
    std::erase(parent_->children_, this);
    parent_ = nullptr;
  } else {
    scene_->Unroot(this);
  }
}

void SceneObject::SetParent(SceneObject* parent, bool keepWorld) {
  if (parent == parent_) return;
  for (SceneObject* p = parent; p; p = p->parent_)
    assert(p != this && "an object cannot become its own descendant");
  // The world pose depends on the old parent, so it has to be read before detaching.
  Vec3 wp = Position();
  float wr = Rotation();
  Vec2 ws = WorldScale();
  DetachFromParent();
  parent_ = parent;
  if (parent) {
    parent->children_.push_back(this);
  } else {
    scene_->Reroot(this);
  }
  scene_->TreeChanged();
  ++scene_->activeEpoch_;
  if (keepWorld) {
    SetPosition(wp);
    SetRotation(wr);
    Vec2 ps = parent ? parent->WorldScale() : Vec2{1, 1};
    // A world scale of 2 under a parent scaled by 4 becomes a local scale of 0.5. On an axis where
    // the parent's scale is 0 no local value can restore it, so the world value is stored
    // undivided.
    localScale_ = {ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y};
  }
  MarkTransformChanged();
}

// A world pose depends on every ancestor, so the cached position and rotation are dropped for the
// whole subtree. Code that writes a local field directly must call this afterwards.
void SceneObject::MarkTransformChanged() {
  ++transformVersion_;
  worldKnown_ = 0;
  for (SceneObject* c : children_) c->MarkTransformChanged();
}

void SceneObject::SetLocalPosition(Vec3 p) {
  localPos_ = p;
  MarkTransformChanged();
}
void SceneObject::SetLocalRotation(float deg) {
  localRot_ = deg;
  MarkTransformChanged();
}
void SceneObject::SetLocalScale(Vec2 s) {
  localScale_ = s;
  MarkTransformChanged();
}

Vec2 SceneObject::WorldScale() const {
  Vec2 s = localScale_;
  for (const SceneObject* p = parent_; p; p = p->parent_) s = {s.x * p->localScale_.x, s.y * p->localScale_.y};
  return s;
}

// A mirrored parent (one negative scale) turns its children's rotations the other way.
static bool Mirrored(Vec2 s) { return (s.x < 0) != (s.y < 0); }

// Applies scale, then rotation, then position, and repeats that up through the parents. For
// example (1, 0) with scale 2, rotation 90 and position (5, 0) becomes (2, 0), then (0, 2), then
// (5, 2).
Vec2 SceneObject::TransformPoint(Vec2 local) const {
  Vec2 scaled{local.x * localScale_.x, local.y * localScale_.y};
  Vec2 p = twang::Rotate(scaled, localRot_) + localPos_.XY();
  return parent_ ? parent_->TransformPoint(p) : p;
}

// Undoes TransformPoint in reverse, starting at the outermost ancestor. A zero scale cannot be
// inverted, so that coordinate is passed on undivided.
Vec2 SceneObject::InverseTransformPoint(Vec2 world) const {
  Vec2 p = parent_ ? parent_->InverseTransformPoint(world) : world;
  p = twang::Rotate(p - localPos_.XY(), -localRot_);
  return {localScale_.x != 0 ? p.x / localScale_.x : p.x, localScale_.y != 0 ? p.y / localScale_.y : p.y};
}

Vec3 SceneObject::Position() const {
  if (!parent_) return localPos_;
  if (!(worldKnown_ & kPositionKnown)) {
    Vec2 xy = parent_->TransformPoint(localPos_.XY());
    // Depth simply adds up along the parents; scale and rotation affect x and y only.
    worldPos_ = {xy.x, xy.y, parent_->Position().z + localPos_.z};
    worldKnown_ |= kPositionKnown;
  }
  return worldPos_;
}

void SceneObject::SetPosition(Vec3 p) {
  if (!parent_) {
    localPos_ = p;
  } else {
    Vec2 xy = parent_->InverseTransformPoint(p.XY());
    localPos_ = {xy.x, xy.y, p.z - parent_->Position().z};
  }
  MarkTransformChanged();
}

float SceneObject::Rotation() const {
  if (!(worldKnown_ & kRotationKnown)) {
    float r = localRot_;
    for (const SceneObject* p = parent_; p; p = p->parent_) {
      // The flip applies to the angle gathered so far, before this parent's own rotation is added.
      // A local 30 under a mirrored parent turned by 10 gives -30 + 10 = -20, then wrapped.
      if (Mirrored(p->localScale_)) r = -r;
      r += p->localRot_;
    }
    worldRot_ = WrapDegrees360(r);
    worldKnown_ |= kRotationKnown;
  }
  return worldRot_;
}

void SceneObject::SetRotation(float deg) {
  if (!parent_) {
    localRot_ = deg;
  } else {
    float pr = parent_->Rotation();
    Vec2 ps = parent_->WorldScale();
    float r = deg - pr;
    // Inverts Rotation. The parent's world scale has mixed signs when an odd number of ancestors
    // are mirrored, which is exactly when the local angle counts backwards.
    localRot_ = Mirrored(ps) ? -r : r;
  }
  MarkTransformChanged();
}

// The delta is along the object's own axes: it is turned by the world rotation but not scaled, so
// its length is in world units.
void SceneObject::Translate(Vec2 delta) {
  Vec2 d = twang::Rotate(delta, Rotation());
  Vec3 p = Position();
  SetPosition({p.x + d.x, p.y + d.y, p.z});
}

Vec2 SceneObject::Up() const { return twang::Rotate({0, 1}, Rotation()); }

void SceneObject::SetUp(Vec2 dir) {
  if (dir.Length() < 1e-6f) return;
  // Rotation that takes +y onto dir.
  float deg = std::atan2(dir.y, dir.x) * kRadToDeg - 90.0f;
  // A direction of (1, 0) gives 0 - 90 = -90, which wraps to 270.
  SetRotation(WrapDegrees360(deg));
}

void SceneObject::AddComponent(std::unique_ptr<Component> c) {
  c->object_ = this;
  if (auto* s = dynamic_cast<Script*>(c.get())) {
    // OnLoad is not called here; the script waits in unloaded_ until RunPendingLoads.
    scene_->unloaded_.push_back(s);
    scene_->scripts_.push_back(s);
  } else {
    // The key is the component's concrete type, and DeleteTree builds the same key to find the
    // entry again.
    scene_->byType_[std::type_index(typeid(*c))].push_back(c.get());
  }
  components_.push_back(std::move(c));
}

// ---- Scene ----

Scene::~Scene() {
  // Children before parents, so no object outlives the one it points to.
  while (!roots_.empty()) DeleteTree(roots_.back());
}

SceneObject& Scene::Create(std::string name, SceneObject* parent) {
  auto obj = std::make_unique<SceneObject>(*this, std::move(name));
  SceneObject* raw = obj.get();
  // Remembers the slot in owned_ so that DeleteTree can reach it without a search.
  raw->ownedIndex_ = owned_.size();
  owned_.push_back(std::move(obj));
  live_.insert(raw);
  TreeChanged();
  raw->parent_ = parent;
  if (parent) {
    parent->children_.push_back(raw);
  } else {
    roots_.push_back(raw);
  }
  return *raw;
}

SceneObject& Scene::Instantiate(const Prefab& prefab, Vec3 position, float rotation, SceneObject* parent) {
  assert(prefab && "template not set");
  SceneObject& obj = prefab(*this, parent);
  obj.SetPosition(position);
  obj.SetRotation(rotation);
  // Loading comes after placement, so the OnLoad calls made here see the requested position and
  // rotation.
  RunPendingLoads();
  return obj;
}

SceneObject* Scene::Find(std::string_view name) const {
  if (auto it = found_.find(name); it != found_.end()) return it->second;
  // Depth first from the roots, so the first object in hierarchy order wins.
  SceneObject* hit = nullptr;
  for (SceneObject* r : roots_) {
    if (r->pendingRemoval_) continue;
    if (r->name_ == name) {
      hit = r;
      break;
    }
    if ((hit = r->FindChild(name))) break;
  }
  // A miss is stored as well, as null, so asking again for an absent name does not repeat the
  // walk.
  found_.emplace(std::string(name), hit);
  return hit;
}

std::vector<SceneObject*> Scene::FindAllWithTag(std::string_view tag) const {
  std::vector<SceneObject*> out;
  for (SceneObject* o : AllObjects())
    if (o->tag_ == tag) out.push_back(o);
  return out;
}

std::vector<SceneObject*> Scene::AllObjects() const {
  std::vector<SceneObject*> out;
  out.reserve(owned_.size());
  // Roots and children are pushed in reverse so they pop in order: a root A with children B and C
  // comes out as A, B, C.
  std::vector<SceneObject*> stack(roots_.rbegin(), roots_.rend());
  while (!stack.empty()) {
    SceneObject* o = stack.back();
    stack.pop_back();
    out.push_back(o);
    for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

// Nothing is freed here. Without a delay the object is marked as pending at once, which ends
// IsLive for its components, and RemoveDue deletes it later. With a delay of 2.5 at time 10 it
// stays live until a RemoveDue at 12.5 or after.
void Scene::Destroy(SceneObject& obj, float delaySeconds) {
  double due = rt_->Clock().TimeSinceStart() + std::max(0.0f, delaySeconds);
  if (delaySeconds <= 0) {
    obj.pendingRemoval_ = true;
    TreeChanged();
  }
  removals_.push_back({&obj, due});
}

void Scene::KeepAcrossLoads(SceneObject& obj) {
  assert(!obj.parent_ && "only root objects are kept across loads");
  if (!IsKept(obj)) kept_.push_back(&obj);
}

bool Scene::IsKept(const SceneObject& obj) const {
  return std::find(kept_.begin(), kept_.end(), &obj) != kept_.end();
}

void Scene::RunPendingLoads() {
  // OnLoad may create more objects; those are loaded in the same pass.
  while (!unloaded_.empty()) {
    std::vector<Script*> batch;
    // Swapping empties unloaded_ first, so scripts added by an OnLoad go to a fresh list and not
    // into the batch being walked.
    batch.swap(unloaded_);
    for (Script* s : batch) {
      if (s->loaded_) continue;
      s->loaded_ = true;
      s->OnLoad();
    }
  }
}

int Scene::RemoveDue(double gameTime) {
  int removed = 0;
  std::vector<SceneObject*> due;
  // Due entries are taken out before any deletion, so code run by a deletion cannot disturb this
  // walk. An object destroyed twice is listed twice, and the Contains check skips the second.
  std::erase_if(removals_, [&](const PendingRemoval& r) {
    if (r.dueAt > gameTime) return false;
    due.push_back(r.obj);
    return true;
  });
  for (SceneObject* o : due) {
    if (!Contains(o)) continue;  // already gone with an ancestor
    size_t before = owned_.size();
    DeleteTree(o);
    // Counts the whole tree: removing an object with two children adds 3.
    removed += static_cast<int>(before - owned_.size());
  }
  return removed;
}

void Scene::ClearForLoad() {
  // Collected first because DeleteTree edits roots_. A kept root keeps all of its descendants.
  std::vector<SceneObject*> doomed;
  for (SceneObject* r : roots_)
    if (!IsKept(*r)) doomed.push_back(r);
  for (SceneObject* r : doomed) DeleteTree(r);
  // Entries for deleted objects must go, or a new object allocated at the same address could be
  // removed in their place. Kept objects retain their pending removals.
  std::erase_if(removals_, [this](const PendingRemoval& r) { return !Contains(r.obj); });
}

void Scene::Unroot(SceneObject* obj) { std::erase(roots_, obj); }
void Scene::Reroot(SceneObject* obj) { roots_.push_back(obj); }

void Scene::DeleteTree(SceneObject* obj) {
  while (!obj->children_.empty()) DeleteTree(obj->children_.back());
  // Runs while the object still has its components and its parent, so the listener can read both;
  // the engine uses it to let physics and its camera cache forget the object.
  if (onObjectRemoved) onObjectRemoved(*obj);
  obj->DetachFromParent();
  std::erase(kept_, obj);
  // A script deleted before its OnLoad must leave this list, or RunPendingLoads would call into
  // freed memory.
  std::erase_if(unloaded_, [obj](Script* s) { return &s->Object() == obj; });
  for (auto& c : obj->components_) {
    Component* raw = c.get();
    if (auto* s = dynamic_cast<Script*>(raw)) {
      auto it = std::find(scripts_.rbegin(), scripts_.rend(), s);
      // The search runs from the back, and next(it).base() is the forward iterator to the same
      // element, which erase needs.
      if (it != scripts_.rend()) scripts_.erase(std::next(it).base());
    } else {
      auto& bucket = byType_[std::type_index(typeid(*raw))];
      auto it = std::find(bucket.rbegin(), bucket.rend(), raw);
      if (it != bucket.rend()) bucket.erase(std::next(it).base());
    }
  }
  live_.erase(obj);
  size_t idx = obj->ownedIndex_;
  std::unique_ptr<SceneObject> victim = std::move(owned_[idx]);
  // Fills the gap with the last entry to avoid shifting the rest: deleting slot 2 of 5 moves slot
  // 4 into 2 and updates that object's index.
  if (idx != owned_.size() - 1) {
    owned_[idx] = std::move(owned_.back());
    owned_[idx]->ownedIndex_ = idx;
  }
  owned_.pop_back();
  // Destroyed last, when the scene's lists no longer point to it; the destructor then stops its
  // scripts' sequences.
  victim.reset();
}

}  // namespace twang
