// The real duel scene in a headless engine whose game services keep what is sent, plus small
// helpers to fire an arrow at a chosen body part and to find what the round produced.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "duel/control_script.h"
#include "duel/move.h"
#include "engine/audio_mixer.h"
#include "engine/backend.h"
#include "engine/device_desktop.h"
#include "engine/engine.h"
#include "engine/env_lookup.h"
#include "engine/file_log.h"
#include "engine/http_fake.h"
#include "engine/offline_services.h"
#include "engine/prefs_memory.h"
#include "engine/resource_store.h"
#include "platform/physics.h"
#include "scenes/game_scene.h"
#include "scenes/scenes.h"
#include "state/globals.h"
#include "tests/support/temp_dir.h"

namespace twang::test {

class SentMessages : public OfflineGameServices {
 public:
  std::vector<std::string> sent;
  void SendMessageToAll(bool, const std::vector<uint8_t>& data) override {
    sent.emplace_back(data.begin(), data.end());
  }
  bool IsRoomConnected() const override { return true; }
};

inline std::unique_ptr<Engine> MakeDuelEngine(SentMessages*& services,
                                              const std::filesystem::path& dir, uint64_t seed) {
  Settings settings;
  settings.seed = seed;
  settings.dataDir = dir;
  EngineParts parts;
  auto recording = std::make_unique<SentMessages>();
  services = recording.get();
  parts.services = std::move(recording);
  return MakeTestEngine(std::move(settings), {}, std::move(parts));
}

class DuelTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllGlobals(); }
  void TearDown() override {
    engine_.reset();
    ResetAllGlobals();
  }

  // A round of a ladder bot match (bot switched off unless asked) or of an online match.
  void StartRound(bool online, bool withBot = false, uint64_t seed = 1) {
    engine_ = MakeDuelEngine(services_, dir_.Path(), seed);
    RegisterScenes(*engine_);
    if (online) {
      gl::OnlineMode = true;
      gl::RandomBot = false;
      gl::MaxWin = 5;
    } else {
      SetUpLadderBotMatch();
    }
    ASSERT_TRUE(engine_->LoadSceneNow("game"));
    if (!withBot) engine_->CurrentScene().Find("BotSystem1")->SetActive(false);
    // Two frames: the scene's first frame and one physics step, so every body exists.
    engine_->RunFrames(2);
    ASSERT_TRUE(C().SetUpOk());
  }

  ControlScript& C() { return *engine_->CurrentScene().Find("Control")->Get<ControlScript>(); }
  Scene& S() { return engine_->CurrentScene(); }
  double Now() { return engine_->GameTime().TimeSinceStart(); }

  // Runs frames until the bow is reloaded (ready to aim).
  void WaitForReload() {
    for (int i = 0; i < 600 && C().ztimec != C().ztimeMax; ++i) engine_->RunFrames(1);
    ASSERT_EQ(C().ztimec, C().ztimeMax);
  }

  // Fires a copy of a player's arrow template straight at a world point from `back` units
  // before it, the way a shot arrives there.
  Move& FireAt(int player, Vec2 target, float back = 0.4f) {
    ControlScript& c = C();
    const Prefab& pref = player == 1 ? c.arrowPref : c.pl2_arrowPref;
    const float dir = player == 1 ? 1.0f : -1.0f;
    const Vec2 from{target.x - dir * back, target.y};
    SceneObject& a = S().Instantiate(pref, {from.x, from.y, 0}, 0);
    Move& m = *a.Get<Move>();
    m.Force0 = 16;
    m.alfa = player == 1 ? 0.0f : 180.0f;
    m.posStart = m.posLast = from;
    m.SetEnabled(true);
    return m;
  }

  SceneObject& Part(SceneObject* body, const char* name) { return *body->FindChild(name); }

  // The messages of one kind that went out (online matches).
  std::vector<std::string> Sent(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& t : services_->sent)
      if (t.starts_with(prefix)) out.push_back(t);
    return out;
  }

  static int BloodOn(SceneObject& part) {
    int n = 0;
    for (SceneObject* c : part.Children()) n += c->Name() == "Blood";
    return n;
  }

  TempDir dir_;
  SentMessages* services_ = nullptr;
  std::unique_ptr<Engine> engine_;
};

}  // namespace twang::test
