// What the scene remembers between changes (world transforms, activity, Find's answers) always
// matches the tree as it is now.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"

namespace twang {
namespace {

// A new chain of objects with the same local transforms as obj and its parents: its world
// transform is worked out with nothing remembered.
SceneObject& FreshCopy(Scene& scene, const SceneObject& obj) {
  SceneObject* parent = obj.Parent() ? &FreshCopy(scene, *obj.Parent()) : nullptr;
  SceneObject& copy = scene.Create("copy of " + obj.Name(), parent);
  copy.SetLocalPosition(obj.LocalPosition());
  copy.SetLocalRotation(obj.LocalRotation());
  copy.SetLocalScale(obj.LocalScale());
  return copy;
}

struct Chain {
  SceneObject& root;
  SceneObject& mid;
  SceneObject& leaf;
  SceneObject& other;  // a second root to move things under
};

Chain MakeChain(Scene& scene) {
  SceneObject& root = scene.Create("root");
  root.SetLocalPosition({2, 1, 0.5f});
  root.SetLocalRotation(30);
  SceneObject& mid = scene.Create("mid", &root);
  mid.SetLocalPosition({1, -1, 0.25f});
  mid.SetLocalRotation(-75);
  mid.SetLocalScale({1.5f, 0.5f});
  SceneObject& leaf = scene.Create("leaf", &mid);
  leaf.SetLocalPosition({0.5f, 2, 1});
  leaf.SetLocalRotation(10);
  SceneObject& other = scene.Create("other");
  other.SetLocalPosition({-3, 4, 0});
  other.SetLocalRotation(200);
  return {root, mid, leaf, other};
}

TEST(SceneMemory, WorldTransformFollowsEveryChangeAbove) {
  struct Case {
    const char* what;
    std::function<void(Chain&)> change;
  };
  const Case cases[] = {
      {"root moved", [](Chain& c) { c.root.SetLocalPosition({-1, 5, 2}); }},
      {"root turned", [](Chain& c) { c.root.Rotate(45); }},
      {"root mirrored", [](Chain& c) { c.root.SetLocalScale({-1, 1}); }},
      {"mid placed in the world", [](Chain& c) { c.mid.SetPosition({7, -2, 3}); }},
      {"mid turned in the world", [](Chain& c) { c.mid.SetRotation(300); }},
      {"mid moved along its axes", [](Chain& c) { c.mid.Translate({0.5f, 0.25f}); }},
      {"leaf under another root", [](Chain& c) { c.leaf.SetParent(&c.other, false); }},
      {"mid under another root", [](Chain& c) { c.mid.SetParent(&c.other, false); }},
      {"mid to the root, world kept", [](Chain& c) { c.mid.SetParent(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto engine = MakeTestEngine();
    Scene& scene = engine->CurrentScene();
    Chain chain = MakeChain(scene);
    // Read first, so whatever is remembered is from before the change.
    (void)chain.leaf.Position();
    (void)chain.leaf.Rotation();
    (void)chain.mid.Position();
    c.change(chain);
    SceneObject& fresh = FreshCopy(scene, chain.leaf);
    const Vec3 got = chain.leaf.Position(), want = fresh.Position();
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
    EXPECT_EQ(chain.leaf.Rotation(), fresh.Rotation());
    EXPECT_EQ(chain.leaf.Up().x, fresh.Up().x);
  }
}

struct Probe : Script {};

TEST(SceneMemory, ActivityFollowsSwitchesAbove) {
  auto engine = MakeTestEngine();
  Scene& scene = engine->CurrentScene();
  Chain chain = MakeChain(scene);
  Probe& probe = chain.leaf.Add<Probe>();
  struct Step {
    const char* what;
    std::function<void()> change;
    bool live;
  };
  const Step steps[] = {
      {"all on", [] {}, true},
      {"mid off", [&] { chain.mid.SetActive(false); }, false},
      {"root off too", [&] { chain.root.SetActive(false); }, false},
      {"mid on, root still off", [&] { chain.mid.SetActive(true); }, false},
      {"root on", [&] { chain.root.SetActive(true); }, true},
      {"other off", [&] { chain.other.SetActive(false); }, true},
      {"leaf under the switched-off root", [&] { chain.leaf.SetParent(&chain.other); }, false},
      {"leaf back to the world's root", [&] { chain.leaf.SetParent(nullptr); }, true},
      {"leaf itself off", [&] { chain.leaf.SetActive(false); }, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    EXPECT_EQ(chain.leaf.ActiveInHierarchy(), s.live);
    EXPECT_EQ(probe.IsLive(), s.live);
  }
}

TEST(SceneMemory, FindAnswersForTheTreeAsItIsNow) {
  auto engine = MakeTestEngine();
  Scene& scene = engine->CurrentScene();
  SceneObject& a = scene.Create("a");
  SceneObject& k = scene.Create("k", &a);
  SceneObject& b = scene.Create("b");
  SceneObject& x1 = scene.Create("x", &b);
  EXPECT_EQ(scene.Find("x"), &x1);
  EXPECT_EQ(scene.Find("y"), nullptr);

  // A new object earlier in hierarchy order wins; one that was missing is found.
  SceneObject& x2 = scene.Create("x", &k);
  EXPECT_EQ(scene.Find("x"), &x2);
  SceneObject& y = scene.Create("y", &b);
  EXPECT_EQ(scene.Find("y"), &y);

  // Renamed, moved, a root on its way out.
  x2.SetName("z");
  EXPECT_EQ(scene.Find("x"), &x1);
  EXPECT_EQ(scene.Find("z"), &x2);
  x1.SetParent(&k);
  y.SetParent(&k);
  EXPECT_EQ(scene.Find("y"), &y);
  scene.Destroy(b);
  EXPECT_EQ(scene.Find("b"), nullptr);
  EXPECT_EQ(scene.Find("x"), &x1);

  // Once removed, an object is never answered again.
  scene.Destroy(k);
  EXPECT_EQ(scene.Find("z"), &x2);  // below the root, still there until removals run
  scene.RemoveDue(engine->GameTime().TimeSinceStart());
  for (const char* name : {"k", "x", "y", "z", "b"}) EXPECT_EQ(scene.Find(name), nullptr) << name;
  EXPECT_EQ(scene.Find("a"), &a);
}

}  // namespace
}  // namespace twang
