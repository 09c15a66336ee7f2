// Scene objects, components and scripts. A Scene owns its objects; objects own their children
// and components. Removal is deferred to the end of the frame, so nothing disappears while the
// tree is being walked. Scripts reach the engine through Rt() (their object's runtime).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/math.h"
#include "platform/sequence.h"

namespace twang {

class Runtime;
class Scene;
class SceneObject;

class Component {
 public:
  virtual ~Component() = default;
  SceneObject& Object() const { return *object_; }
  Runtime& Rt() const;

  // A disabled component gets no callbacks (scripts) and is not drawn or simulated.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // Enabled and its object active in the hierarchy.
  bool IsLive() const;

 protected:
  virtual void OnEnabledChanged() {}

 private:
  friend class SceneObject;
  SceneObject* object_ = nullptr;
  bool enabled_ = true;
};

// Base of every game script. All callbacks are optional.
class Script : public Component {
 public:
  ~Script() override;

  virtual void OnLoad() {}       // once, right after its object (and the scene or copy) is built
  virtual void Start() {}        // before the script's first FixedUpdate or Update
  virtual void Update() {}       // every frame
  virtual void FixedUpdate() {}  // every physics step
  virtual void OnTriggerEnter(SceneObject& /*other*/) {}
  virtual void OnCollisionEnter(SceneObject& /*other*/) {}

  // Runs the sequence now until its first wait; it belongs to this script and ends with it.
  void StartSequence(Sequence seq);
  // Ends every sequence this script started.
  void StopAllSequences();

  bool Started() const { return started_; }

 private:
  friend class Engine;
  friend class SceneObject;
  friend class Scene;
  bool started_ = false;
  bool loaded_ = false;
  std::vector<std::shared_ptr<SequenceState>> sequences_;
};

// A template: builds a fresh object tree under the given parent (null: scene root).
using Prefab = std::function<SceneObject&(Scene& scene, SceneObject* parent)>;

class SceneObject {
 public:
  SceneObject(Scene& scene, std::string name);
  ~SceneObject();
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  Scene& GetScene() const { return *scene_; }
  Runtime& Rt() const;

  const std::string& Name() const { return name_; }
  void SetName(std::string n);
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string t) { tag_ = std::move(t); }
  // Physics layer, 0..31.
  int Layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }

  bool ActiveSelf() const { return active_; }
  bool ActiveInHierarchy() const;
  // Switching an object off also ends the sequences of the scripts in its hierarchy.
  void SetActive(bool on);

  // Hierarchy.
  SceneObject* Parent() const { return parent_; }
  // Re-parents this object; with keepWorld the world position and rotation are kept.
  void SetParent(SceneObject* parent, bool keepWorld = true);
  int ChildCount() const { return static_cast<int>(children_.size()); }
  SceneObject* Child(int index) const;
  const std::vector<SceneObject*>& Children() const { return children_; }
  // Depth-first search of the subtree below this object by name.
  SceneObject* FindChild(std::string_view name) const;
  // This object and every object below it, depth first.
  void ForEachInHierarchy(const std::function<void(SceneObject&)>& fn);

  // Local transform (relative to the parent).
  Vec3 LocalPosition() const { return localPos_; }
  void SetLocalPosition(Vec3 p);
  float LocalRotation() const { return localRot_; }  // degrees about z
  void SetLocalRotation(float deg);
  Vec2 LocalScale() const { return localScale_; }
  void SetLocalScale(Vec2 s);

  // World transform.
  Vec3 Position() const;
  void SetPosition(Vec3 p);
  float Rotation() const;  // degrees, 0..360
  void SetRotation(float deg);
  void Rotate(float deg) { SetLocalRotation(localRot_ + deg); }
  // Moves along the object's own axes.
  void Translate(Vec2 delta);
  // The object's +y axis in the world; SetUp turns the object so +y points along dir.
  Vec2 Up() const;
  void SetUp(Vec2 dir);
  Vec2 TransformPoint(Vec2 local) const;
  Vec2 InverseTransformPoint(Vec2 world) const;
  Vec2 WorldScale() const;

  // Components.
  template <typename T, typename... Args>
  T& Add(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    AddComponent(std::move(c));
    return ref;
  }
  template <typename T>
  T* Get() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  // Every component of type T in this object and its subtree, including inactive ones.
  template <typename T>
  std::vector<T*> GetInHierarchy() {
    std::vector<T*> out;
    ForEachInHierarchy([&out](SceneObject& o) {
      for (auto& c : o.components_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    });
    return out;
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  bool PendingRemoval() const { return pendingRemoval_; }

  // Transform change counter, bumped whenever this object's world transform may have changed.
  unsigned TransformVersion() const { return transformVersion_; }

 private:
  friend class Scene;
  void AddComponent(std::unique_ptr<Component> c);
  void MarkTransformChanged();
  void DetachFromParent();

  Scene* scene_;
  std::string name_;
  std::string tag_;
  int layer_ = 0;
  bool active_ = true;
  bool pendingRemoval_ = false;
  SceneObject* parent_ = nullptr;
  std::vector<SceneObject*> children_;
  Vec3 localPos_;
  float localRot_ = 0;
  Vec2 localScale_{1, 1};
  unsigned transformVersion_ = 0;
  // The world position and rotation as last worked out, kept until the transform changes: the
  // same values the walk up the parents gives, without walking again.
  enum : unsigned char { kPositionKnown = 1, kRotationKnown = 2 };
  mutable unsigned char worldKnown_ = 0;
  mutable Vec3 worldPos_;
  mutable float worldRot_ = 0;
  // ActiveInHierarchy as last worked out, good while the scene's activity count stays at epoch.
  mutable unsigned activeEpoch_ = 0;
  mutable bool activeKnown_ = false;
  size_t ownedIndex_ = 0;
  std::vector<std::unique_ptr<Component>> components_;
};

// The loaded scene: its objects plus those kept across loads.
class Scene {
 public:
  explicit Scene(Runtime& rt) : rt_(&rt) {}
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  Runtime& Rt() const { return *rt_; }

  // Creates an object under parent (null: at the root).
  SceneObject& Create(std::string name, SceneObject* parent = nullptr);
  // Builds a copy of a template at a world position and rotation under parent; its scripts
  // get OnLoad once the copy is complete.
  SceneObject& Instantiate(const Prefab& prefab, Vec3 position, float rotation,
                           SceneObject* parent = nullptr);

  // First object with this name anywhere in the scene (active or not); null when absent.
  SceneObject* Find(std::string_view name) const;
  std::vector<SceneObject*> FindAllWithTag(std::string_view tag) const;
  const std::vector<SceneObject*>& Roots() const { return roots_; }

  // Removal at the end of the frame (delay 0) or after delay seconds of game time.
  void Destroy(SceneObject& obj, float delaySeconds = 0);
  // Keeps a root object (and its subtree) when another scene loads.
  void KeepAcrossLoads(SceneObject& obj);
  bool IsKept(const SceneObject& obj) const;

  // Engine side: calls OnLoad on every script not yet loaded.
  void RunPendingLoads();
  // Engine side: removes what is due; returns how many objects were removed.
  int RemoveDue(double gameTime);
  // Engine side: removes every object that is not kept (scene change).
  void ClearForLoad();
  // Every object in the scene, depth first (a snapshot, safe against changes during use).
  std::vector<SceneObject*> AllObjects() const;
  size_t ObjectCount() const { return owned_.size(); }

  // Every script, and every component of exactly type T, in the order they were added; a
  // registry kept as components come and go, so per-frame walks need not visit every object.
  const std::vector<Script*>& Scripts() const { return scripts_; }
  template <typename T>
  const std::vector<Component*>& ComponentsOfType() const {
    static const std::vector<Component*> kNone;
    auto it = byType_.find(std::type_index(typeid(T)));
    return it == byType_.end() ? kNone : it->second;
  }

 private:
  friend class SceneObject;
  void Unroot(SceneObject* obj);
  void Reroot(SceneObject* obj);
  void DeleteTree(SceneObject* obj);
  // The tree's shape, a name or a root's removal changed: Find looks afresh.
  void TreeChanged() { found_.clear(); }

  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  Runtime* rt_;
  // Bumped whenever an object is switched on or off or moves to another parent, so that no
  // remembered ActiveInHierarchy outlives a change above it.
  unsigned activeEpoch_ = 1;
  // What Find answered for each name (null too) since the tree last changed.
  mutable std::unordered_map<std::string, SceneObject*, NameHash, std::equal_to<>> found_;
  std::vector<std::unique_ptr<SceneObject>> owned_;  // every object, in creation order
  std::vector<SceneObject*> roots_;
  std::vector<SceneObject*> kept_;
  struct PendingRemoval {
    SceneObject* obj;
    double dueAt;
  };
  std::vector<PendingRemoval> removals_;
  std::vector<Script*> unloaded_;
  std::unordered_set<const SceneObject*> live_;
  std::vector<Script*> scripts_;
  std::unordered_map<std::type_index, std::vector<Component*>> byType_;

 public:
  // Engine side: told about every object just before it is deleted (physics clean-up).
  std::function<void(SceneObject&)> onObjectRemoved;
  bool Contains(const SceneObject* obj) const { return live_.count(obj) != 0; }
};

}  // namespace twang
