// The real duel scene in a headless engine whose game services relay what is sent, plus small
// helpers to fire an arrow at a chosen body part and to find what the round produced.
#pragma once

#include <gtest/gtest.h>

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
#include "platform/physics.h"
#include "scenes/game_scene.h"
#include "scenes/scenes.h"
#include "state/globals.h"
#include "tests/support/services_memory.h"
#include "tests/support/temp_dir.h"

namespace twang::test {

// The duel's game services: this player's client of an in-memory hub, in a room with a peer,
// so everything the duel sends goes through the hub's relay, which keeps a log of it.
struct DuelSeat {
  ServicesHub hub;
  MemoryGameServices* me = nullptr;  // owned by the engine
  std::unique_ptr<MemoryGameServices> peer;

  // The texts this player sent to the room, in order.
  std::vector<std::string> Sent() const {
    std::vector<std::string> out;
    for (const std::string& line : hub.RelayLog()) {
      if (!line.starts_with("Self>")) continue;
      const size_t kind = line.find(':');
      out.push_back(line.substr(kind + 3));  // past ":r:" or ":u:"
    }
    return out;
  }
};

inline std::unique_ptr<Engine> MakeDuelEngine(DuelSeat& seat, const std::filesystem::path& dir,
                                              uint64_t seed) {
  Settings settings;
  settings.seed = seed;
  settings.dataDir = dir;
  EngineParts parts;
  auto me = std::make_unique<MemoryGameServices>(seat.hub, "Self", "self-password");
  seat.me = me.get();
  seat.peer = std::make_unique<MemoryGameServices>(seat.hub, "Peer", "peer-password");
  seat.me->SignInNow();
  seat.peer->SignInNow();
  seat.me->CreateQuickGame(1, 1, 0);
  seat.peer->CreateQuickGame(1, 1, 0);
  MemoryGameServices* raw = seat.me;
  parts.pumps.push_back([raw] { raw->DeliverPending(); });
  parts.services = std::move(me);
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
    engine_.reset();  // its client of the old hub goes first
    seat_ = std::make_unique<DuelSeat>();
    engine_ = MakeDuelEngine(*seat_, dir_.Path(), seed);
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
    for (const auto& t : seat_->Sent())
      if (t.starts_with(prefix)) out.push_back(t);
    return out;
  }

  static int BloodOn(SceneObject& part) {
    int n = 0;
    for (SceneObject* c : part.Children()) n += c->Name() == "Blood";
    return n;
  }

  TempDir dir_;
  std::unique_ptr<DuelSeat> seat_;  // outlives the engine, whose client of its hub it holds
  std::unique_ptr<Engine> engine_;
};

}  // namespace twang::test
