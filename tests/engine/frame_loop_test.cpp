// The frame loop's order of callbacks and sequences, time scale, and ownership of sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/clock.h"
#include "engine/core/engine.h"
#include "engine/core/test_engine.h"

namespace twang {
namespace {

// Runs small scripts in a headless test engine and checks when their callbacks and sequences run.
// A test registers a scene builder, loads the scene, runs frames or seconds, and then reads what
// the scripts recorded. The scripts start sequences that suspend on a frame, a time or another
// sequence, so the records show both the order within a frame and what ends a wait early. Time
// scale, delayed removal, late enabling and parent transforms are checked the same way, on the
// clock or scene directly where no script is needed.
struct Recorder : Script {
  std::vector<std::string>* log = nullptr;
  void OnLoad() override { log->push_back("load"); }
  void Start() override { log->push_back("start"); }
  void FixedUpdate() override { log->push_back("fixed"); }
  void Update() override {
    log->push_back("update");
    // The sequence is started in the first frame alone, so its steps appear once in the log.
    if (Rt().Clock().FrameCount() == 1) StartSequence(Run());
  }
  Sequence Run() {
    log->push_back("seq:begin");
    co_await NextFrame();
    log->push_back("seq:next-frame");
    co_await EndOfFrame();
    log->push_back("seq:end-of-frame");
  }
};

class FrameLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings s;
    s.headlessFrameTime = 0.02f;  // one physics step per frame
    engine = MakeTestEngine(s);
    engine->Register("a", [this](Scene& scene) {
      auto& r = scene.Create("rec").Add<Recorder>();
      // This must be set inside the builder: log starts out null and OnLoad already pushes to it.
      r.log = &log;
    });
    engine->Register("b", [](Scene& scene) { scene.Create("other"); });
    ASSERT_TRUE(engine->LoadSceneNow("a"));
  }
  std::unique_ptr<Engine> engine;
  std::vector<std::string> log;
};

TEST_F(FrameLoop, CallbacksAndSequencesRunInFrameOrder) {
  engine->RunFrames(3);
  std::vector<std::string> expected = {
      "load",
      // frame 1: start comes before the first physics step; the sequence runs to its first wait
      "start", "fixed", "update", "seq:begin",
      // frame 2: physics, update, then the next-frame wait resumes, then end of frame
      "fixed", "update", "seq:next-frame", "seq:end-of-frame",
      // frame 3
      "fixed", "update"};
  EXPECT_EQ(log, expected);
}

TEST_F(FrameLoop, SceneLoadReplacesAllButKeptObjects) {
  Scene& scene = engine->CurrentScene();
  SceneObject& kept = scene.Create("Main");
  // The child is not marked itself. It has to survive the load through its kept parent.
  scene.Create("child", &kept);
  scene.KeepAcrossLoads(kept);
  // Unlike LoadSceneNow in SetUp, this only asks for the load. The scene reference taken above
  // stays in use afterwards, since the load swaps the objects and not the Scene.
  engine->LoadScene("b");
  EXPECT_NE(scene.Find("rec"), nullptr) << "a load waits for the end of the frame";
  engine->RunFrames(1);
  EXPECT_EQ(engine->ActiveSceneName(), "b");
  EXPECT_EQ(scene.Find("rec"), nullptr);
  EXPECT_NE(scene.Find("Main"), nullptr);
  EXPECT_NE(scene.Find("child"), nullptr);
  EXPECT_NE(scene.Find("other"), nullptr);
}

// A script whose sequence waits in game time and counts when it resumes.
struct Waiter : Script {
  float seconds = 1;
  // A negative value means the wait has not ended yet, as game time starts at zero or later.
  double resumedAt = -1;
  int* resumes = nullptr;
  void Start() override { StartSequence(Wait()); }
  Sequence Wait() {
    co_await Seconds(seconds);
    resumedAt = Rt().Clock().TimeSinceStart();
    if (resumes) ++*resumes;
  }
};

TEST(Sequences, WaitsRunInScaledGameTime) {
  Settings s;
  s.headlessFrameTime = 0.01f;
  auto engine = MakeTestEngine(s);
  Waiter* w = nullptr;
  // The builder runs at the load and not at Register, so w is null until LoadSceneNow returns.
  engine->Register("w", [&w](Scene& scene) { w = &scene.Create("w").Add<Waiter>(); });
  engine->LoadSceneNow("w");
  engine->GameTime().SetTimeScale(0.05f);
  // One game second at 0.05 takes twenty real seconds: 2000 frames of 10 ms.
  engine->RunFrames(1990);
  EXPECT_LT(w->resumedAt, 0) << "resumed after " << engine->Clock().TimeSinceStart() << " s";
  // A frame adds 0.01 x 0.05 = 0.0005 game seconds. After 1990 frames that is 0.995, and after
  // 2010 it is 1.005, so the one-second wait has to end within these twenty.
  engine->RunFrames(20);
  EXPECT_GE(w->resumedAt, 1.0);
  EXPECT_LT(w->resumedAt, 1.01);
}

TEST(Clock, RefusesATimeScaleThatIsNotAFiniteNumberOfAtLeastZero) {
  GameClock clock(0.02f);
  clock.SetTimeScale(0.5f);
  for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity(), -0.01f, -1e30f}) {
    // A refused value leaves the scale as it was. Since 0.5 has an exact float form, plain
    // equality is enough.
    clock.SetTimeScale(bad);
    EXPECT_EQ(clock.TimeScale(), 0.5f) << bad;
  }
  // Zero is the lowest scale accepted and stops game time: a frame of 0.1 real seconds then yields
  // 0.
  clock.SetTimeScale(0);
  EXPECT_EQ(clock.TimeScale(), 0);
  EXPECT_EQ(clock.BeginFrame(0.1f), 0);
}

TEST(Sequences, EndWithTheirScript) {
  auto engine = MakeTestEngine();
  int resumes = 0;
  SceneObject* obj = nullptr;
  engine->Register("w", [&](Scene& scene) {
    obj = &scene.Create("w");
    obj->Add<Waiter>().resumes = &resumes;
  });
  engine->LoadSceneNow("w");
  engine->RunFrames(2);
  engine->CurrentScene().Destroy(*obj);
  // Removal is deferred, so one frame has to pass before the lookup. From then on obj must not be
  // used, which is why the object is looked up by name.
  engine->RunFrames(1);
  EXPECT_EQ(engine->CurrentScene().Find("w"), nullptr);
  // Two seconds go well past the one-second wait, so a sequence that had outlived its script would
  // have counted a resume by now.
  engine->RunSeconds(2);
  EXPECT_EQ(resumes, 0);
}

TEST(Sequences, EndWhenTheirObjectIsSwitchedOff) {
  auto engine = MakeTestEngine();
  int resumes = 0;
  SceneObject* parent = nullptr;
  engine->Register("w", [&](Scene& scene) {
    parent = &scene.Create("parent");
    scene.Create("w", parent).Add<Waiter>().resumes = &resumes;
  });
  engine->LoadSceneNow("w");
  engine->RunFrames(2);
  // Switching off the parent is enough to end the child's sequence, and switching it on again does
  // not bring it back. Had Start run a second time, its new one-second wait would end within the
  // two seconds below and resumes would be 1.
  parent->SetActive(false);
  parent->SetActive(true);
  engine->RunSeconds(2);
  EXPECT_EQ(resumes, 0);
}

TEST(Sequences, MaySwitchOffTheirOwnObject) {
  struct Hider : Script {
    std::vector<int> steps;
    void Start() override { StartSequence(Run()); }
    Sequence Run() {
      steps.push_back(1);
      co_await Seconds(0.1f);
      Object().SetActive(false);  // ends this very sequence once it suspends again
      steps.push_back(2);
      co_await Seconds(0.1f);
      steps.push_back(3);
    }
  };
  auto engine = MakeTestEngine();
  Hider* h = nullptr;
  engine->Register("h", [&](Scene& scene) { h = &scene.Create("h").Add<Hider>(); });
  engine->LoadSceneNow("h");
  // One second covers both waits of 0.1, so a missing 3 means the sequence was ended and not
  // merely still waiting. The 2 shows that the code after SetActive ran on to the next co_await.
  engine->RunSeconds(1);
  EXPECT_EQ(h->steps, (std::vector<int>{1, 2}));
}

TEST(Sequences, NestedSequenceResumesItsCaller) {
  struct Nest : Script {
    std::vector<int> steps;
    void Start() override { StartSequence(Outer()); }
    Sequence Inner() {
      steps.push_back(2);
      co_await Seconds(0.1f);
      steps.push_back(3);
    }
    Sequence Outer() {
      steps.push_back(1);
      co_await Inner();
      steps.push_back(4);
    }
  };
  auto engine = MakeTestEngine();
  Nest* n = nullptr;
  engine->Register("n", [&](Scene& scene) { n = &scene.Create("n").Add<Nest>(); });
  engine->LoadSceneNow("n");
  engine->RunFrames(1);
  // Awaiting Inner runs it at once, up to its own first wait, so 1 and 2 fall in the same frame.
  EXPECT_EQ(n->steps, (std::vector<int>{1, 2}));
  engine->RunSeconds(0.2f);
  EXPECT_EQ(n->steps, (std::vector<int>{1, 2, 3, 4}));
}

TEST(Removal, IsDeferredAndDelayed) {
  struct SelfDestruct : Script {
    bool foundAfterDestroy = false;
    void Update() override {
      if (Rt().Clock().FrameCount() != 2) return;
      Rt().CurrentScene().Destroy(Object());
      foundAfterDestroy = Rt().CurrentScene().Contains(&Object());
    }
  };
  auto engine = MakeTestEngine();
  SelfDestruct* sd = nullptr;
  engine->Register("r", [&](Scene& scene) {
    sd = &scene.Create("now").Add<SelfDestruct>();
    SceneObject& later = scene.Create("later");
    // The object goes after one second of delay. The two frames run first count towards it, so one
    // more second is enough to pass it.
    scene.Destroy(later, 1.0f);
  });
  engine->LoadSceneNow("r");
  engine->RunFrames(2);
  Scene& scene = engine->CurrentScene();
  EXPECT_EQ(scene.Find("now"), nullptr);
  EXPECT_NE(scene.Find("later"), nullptr);
  engine->RunSeconds(1.0f);
  EXPECT_EQ(scene.Find("later"), nullptr);
  (void)sd;
}

TEST(Lifecycle, ScriptEnabledLateStartsBeforeItsFirstStep) {
  struct Late : Script {
    std::vector<std::string> calls;
    void Start() override { calls.push_back("start"); }
    void FixedUpdate() override { calls.push_back("fixed"); }
  };
  struct Enabler : Script {
    Late* late = nullptr;
    void Update() override {
      if (Rt().Clock().FrameCount() == 2) late->SetEnabled(true);
    }
  };
  Settings s;
  s.headlessFrameTime = 0.02f;
  auto engine = MakeTestEngine(s);
  Late* late = nullptr;
  engine->Register("l", [&](Scene& scene) {
    SceneObject& o = scene.Create("o");
    late = &o.Add<Late>();
    // Switched off while the scene is being built, the script gets no Start in the first frames.
    late->SetEnabled(false);
    o.Add<Enabler>().late = late;
  });
  engine->LoadSceneNow("l");
  // Late is enabled in Update of frame 2, after that frame's physics step. Frame 3 therefore
  // brings its Start and then one step, as a frame of 0.02 s holds one.
  engine->RunFrames(3);
  EXPECT_EQ(late->calls, (std::vector<std::string>{"start", "fixed"}));
}

TEST(Transforms, ChildrenFollowParentsAndKeepWorldOnReparent) {
  auto engine = MakeTestEngine();
  Scene& scene = engine->CurrentScene();
  SceneObject& parent = scene.Create("p");
  parent.SetPosition({2, 1, 0});
  parent.SetRotation(90);
  SceneObject& child = scene.Create("c", &parent);
  child.SetLocalPosition({1, 0, 0});
  // A quarter turn takes the local offset (1, 0) to (0, 1). Added to the parent's (2, 1), that
  // gives (2, 2).
  Vec3 w = child.Position();
  EXPECT_NEAR(w.x, 2, 1e-5);
  EXPECT_NEAR(w.y, 2, 1e-5);
  EXPECT_NEAR(child.Rotation(), 90, 1e-4);
  // Detaching keeps the world position and rotation, so the local values have to change to match
  // them.
  child.SetParent(nullptr);
  EXPECT_NEAR(child.Position().x, 2, 1e-5);
  EXPECT_NEAR(child.Position().y, 2, 1e-5);
  EXPECT_NEAR(child.Rotation(), 90, 1e-4);
  // Up is +y at rotation 0. Turning it to +x is a quarter turn clockwise, reported as 270 and not
  // -90.
  child.SetUp({1, 0});
  EXPECT_NEAR(child.Up().x, 1, 1e-5);
  EXPECT_NEAR(child.Rotation(), 270, 1e-3);
}

}  // namespace
}  // namespace twang
