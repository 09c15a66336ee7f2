// Test helpers for the opponents: a headless engine whose game services record what is sent,
// a session manager that records what it is handed, and a small duel scene with the objects the
// handler and the bot reach (an archer on each side, player 2's bow arm and ready arrow).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "duel/control_script.h"
#include "duel/move.h"
#include "engine/audio/audio_mixer.h"
#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/core/file_log.h"
#include "engine/device/device_desktop.h"
#include "engine/device/env_lookup.h"
#include "engine/http/http_fake.h"
#include "engine/prefs/prefs_memory.h"
#include "engine/render/backend.h"
#include "engine/resources/resource_store.h"
#include "engine/services/offline_services.h"
#include "opponents/bot_system.h"
#include "opponents/multiplayer_job1.h"
#include "platform/audio.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "state/globals.h"

namespace twang::test {

// Offline services that keep every message sent and let a test say whether the room holds.
class RecordingServices : public OfflineGameServices {
 public:
  struct Sent {
    bool reliable;
    std::string text;
  };
  std::vector<Sent> sent;
  bool roomConnected = true;
  int leaves = 0;
  std::vector<Participant> people;
  Participant self;

  void SendMessageToAll(bool reliable, const std::vector<uint8_t>& data) override {
    sent.push_back({reliable, std::string(data.begin(), data.end())});
  }
  bool IsRoomConnected() const override { return roomConnected; }
  void LeaveRoom() override { ++leaves; }
  std::vector<Participant> Participants() const override { return people; }
  Participant Self() const override { return self; }

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Sent& s : sent) out.push_back(s.text);
    return out;
  }
};

// A headless engine like MakeTestEngine's, with the recording services.
inline std::unique_ptr<Engine> MakeEngine(RecordingServices*& services,
                                          const std::filesystem::path& dataDir, uint64_t seed = 1) {
  Settings settings;
  settings.seed = seed;
  settings.dataDir = dataDir;
  EngineParts parts;
  auto recording = std::make_unique<RecordingServices>();
  services = recording.get();
  parts.services = std::move(recording);
  return MakeTestEngine(std::move(settings), {}, std::move(parts));
}

// A session manager that keeps every text it is handed, with the game time, and passes it on
// to the real handler only when told to.
class SpyJob : public MultiplayerJob1 {
 public:
  struct Received {
    double time;
    std::string text;
  };
  std::vector<Received> received;
  bool forward = false;

  void OnMessage(const std::string& text) override {
    received.push_back({Rt().Clock().TimeSinceStart(), text});
    if (forward) MultiplayerJob1::OnMessage(text);
  }
  std::vector<Received> Starting(std::string_view prefix) const {
    std::vector<Received> out;
    for (const Received& r : received)
      if (std::string_view(r.text).starts_with(prefix)) out.push_back(r);
    return out;
  }
};

// The objects of a duel that the opponents' code touches. The controller is disabled unless a
// test wants its own round start: the handler calls its operations either way.
struct DuelObjects {
  SceneObject* main = nullptr;
  SpyJob* job = nullptr;
  ControlScript* control = nullptr;
  SceneObject* body1 = nullptr;
  SceneObject* body2 = nullptr;
  SceneObject* pl2_arm2 = nullptr;
  SceneObject* pl2_arrow = nullptr;
  BotSystem* bot = nullptr;
  UiText* name1 = nullptr;
  UiText* name2 = nullptr;
};

// Player 2's arrow as the controller expects one: picture child, trail child, a sound source
// and a disabled flight script.
inline SceneObject& MakeArrow(Scene& scene, SceneObject* parent) {
  SceneObject& arrow = scene.Create("arrow", parent);
  arrow.SetTag("arrow");
  scene.Create("picture", &arrow).Add<SpriteRenderer>();
  scene.Create("trail", &arrow).Add<Trail>();
  arrow.Add<AudioSource>();
  Move& move = arrow.Add<Move>();
  move.IDPlayer = 2;
  move.SetEnabled(false);
  return arrow;
}

inline SceneObject& MakeLabel(Scene& scene, const char* name, UiText*& text) {
  SceneObject& label = scene.Create(name);
  label.Add<RectTransform>();
  SceneObject& child = scene.Create("Text", &label);
  child.Add<RectTransform>();
  text = &child.Add<UiText>();
  return label;
}

struct DuelOptions {
  bool withControl = true;
  bool controlEnabled = false;
  bool withBot = false;
  bool withMain = true;
  Vec2 body1At{-5, 0};
  Vec2 body2At{5, 0};
};

inline DuelObjects BuildDuel(Scene& scene, const DuelOptions& options) {
  DuelObjects d;
  if (options.withMain) {
    d.main = &scene.Create("Main");
    d.job = &d.main->Add<SpyJob>();
  }
  d.body1 = &scene.Create("body1");
  d.body1->SetPosition({options.body1At, 0});
  d.body2 = &scene.Create("body2");
  d.body2->SetPosition({options.body2At, 0});
  d.pl2_arm2 = &scene.Create("pl2_arm2", d.body2);
  d.pl2_arm2->SetLocalPosition({-0.2f, 0.4f, 0});
  d.pl2_arm2->SetRotation(270);
  d.pl2_arrow = &MakeArrow(scene, d.pl2_arm2);
  d.pl2_arrow->SetLocalPosition({0.554f, 0, 0});
  MakeLabel(scene, "NameUser1", d.name1);
  MakeLabel(scene, "NameUser2", d.name2);
  if (options.withControl) {
    SceneObject& control = scene.Create("Control");
    d.control = &control.Add<ControlScript>();
    d.control->body1 = d.body1;
    d.control->body2 = d.body2;
    d.control->pl2_arm2 = d.pl2_arm2;
    d.control->pl2_arrow = d.pl2_arrow;
    d.control->pl2_arrowPref = [](Scene& s, SceneObject* parent) -> SceneObject& {
      return MakeArrow(s, parent);
    };
    // What deaths and the kill camera reach: platforms, bows, head wounds, blood, a camera.
    d.control->platform1 = &scene.Create("platform1", d.body1);
    d.control->platform2 = &scene.Create("platform2", d.body2);
    d.control->bow1 = &scene.Create("bow1", d.body1);
    d.control->bow2 = &scene.Create("bow2", d.body2);
    d.control->bloodHead1 = &scene.Create("bloodHead1", d.body1);
    d.control->bloodHead1->SetActive(false);
    d.control->bloodHead2 = &scene.Create("bloodHead2", d.body2);
    d.control->bloodHead2->SetActive(false);
    Prefab blood = [](Scene& s, SceneObject* parent) -> SceneObject& {
      return s.Create("blood", parent);
    };
    d.control->bloodPref = {blood, blood};
    d.control->blood41Pref = blood;
    d.control->blood43Pref = blood;
    SceneObject& camera = scene.Create("Main Camera");
    camera.SetPosition({0, 0, -10});
    d.control->cam = &camera.Add<Camera>();
    d.control->MainOB = d.main;
    // Player 1's rig and the round's labels, which the controller's own start checks for.
    d.control->arm2 = &scene.Create("arm2", d.body1);
    d.control->arm2->SetRotation(90);
    d.control->point3 = &scene.Create("point3", d.control->arm2);
    d.control->arrow = &MakeArrow(scene, d.control->arm2);
    d.control->arrowPref = [](Scene& s, SceneObject* parent) -> SceneObject& {
      return MakeArrow(s, parent);
    };
    d.control->NewWinner = &scene.Create("NewWinner");
    scene.Create("Text", d.control->NewWinner).Add<UiText>();
    d.control->NewWinner->SetActive(false);
    d.control->gradientGroup = &scene.Create("gradients");
    scene.Create("gradient_0", d.control->gradientGroup);
    scene.Create("gradient_1", d.control->gradientGroup);
    UiText* unused = nullptr;
    scene.Create("LogRound").Add<UiText>();
    scene.Create("posTL2Text").Add<UiText>();
    scene.Create("Logs").Add<UiText>();
    scene.Create("Imagelogs").Add<UiImage>();
    MakeLabel(scene, "pointsUser1", unused);
    MakeLabel(scene, "pointsUser2", unused);
    d.control->SetEnabled(options.controlEnabled);
  }
  if (options.withBot) {
    SceneObject& botObject = scene.Create("BotSystem1");
    d.bot = &botObject.Add<BotSystem>();
  }
  return d;
}

}  // namespace twang::test
