// The cloud save over the services: what the first sign-in on a device loads, what a second
// device receives, that a cloud copy is never written straight back, writes while signed out,
// a failed open, and the played time of consecutive writes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/device/device_desktop.h"
#include "platform/ui.h"
#include "state/gpgs_manager.h"
#include "state/save_record.h"
#include "state/sec_fun.h"
#include "tests/support/two_games.h"

namespace twang {
namespace {

using test::OnlineGame;

stockUnit Record(int gold, int currentBot) {
  stockUnit r;
  r.avatar.assign(100, false);
  r.bows.assign(100, false);
  r.avatar[1] = r.avatar[2] = r.bows[1] = true;
  r.gold = gold;
  r.CurrentBot = currentBot;
  return r;
}

// What the hub holds in "Save1" for the game's account, read through its own client.
struct Stored {
  SavedGameMeta meta;
  std::optional<stockUnit> record;
};
Stored CloudOf(OnlineGame& g) {
  Stored out;
  g.services->Open("Save1", [&out, &g](SavedGameStatus s, SavedGameMeta meta) {
    if (s != SavedGameStatus::Success) return;
    out.meta = meta;
    g.services->Read(meta, [&out](SavedGameStatus rs, std::vector<uint8_t> data) {
      if (rs == SavedGameStatus::Success && !data.empty())
        out.record = stockUnit::FromJson(std::string(data.begin(), data.end()));
    });
  });
  g.services->DeliverPending();
  g.services->DeliverPending();
  return out;
}

void OpenMenu(OnlineGame& g) {
  g.As([](Engine& e) {
    e.LoadSceneNow("menu");
    e.RunFrames(4);
  });
}

std::optional<stockUnit> LocalOf(OnlineGame& g) {
  if (!g.engine->Store().HasKey("savegame")) return std::nullopt;
  return stockUnit::FromJson(g.engine->Store().GetString("savegame"));
}

class CloudSave : public ::testing::Test {
 protected:
  ~CloudSave() override { ResetAllGlobals(); }
  ServicesHub hub_;
};

TEST_F(CloudSave, FreshAccountLoadsTheLocalSaveAndTheNextSaveFillsTheCloud) {
  OnlineGame g(hub_, "Alice", 1);
  g.engine->Store().SetString("savegame", Record(7, 5).ToJson());
  OpenMenu(g);
  EXPECT_EQ(g.globals.stock_gold, 7);
  EXPECT_EQ(g.globals.gl_CurrentBot, 5);
  EXPECT_EQ(g.engine->Store().GetInt("nonewgame"), 1);
  EXPECT_FALSE(CloudOf(g).record.has_value()) << "the open made an empty Save1";
  g.As([](Engine& e) {
    SecFun::saveLocal(e, false);
    e.RunFrames(3);
  });
  Stored cloud = CloudOf(g);
  ASSERT_TRUE(cloud.record.has_value());
  EXPECT_EQ(cloud.record->gold, 7);
  EXPECT_EQ(cloud.record->CurrentBot, 5);
  EXPECT_TRUE(cloud.meta.description.starts_with("Saved game at "));
}

TEST_F(CloudSave, SecondDeviceTakesTheCloudCopyAndDoesNotWriteItBack) {
  {
    OnlineGame first(hub_, "Alice", 1);
    OpenMenu(first);
    first.As([](Engine& e) {
      stock::gold = 3;
      gl::CurrentBot = 12;
      SecFun::saveLocal(e, false);
      e.RunFrames(3);
    });
    ASSERT_TRUE(CloudOf(first).record.has_value());
  }
  // Progress made on the second device before its first sign-in gives way to the cloud copy.
  OnlineGame second(hub_, "Alice", 2);
  second.engine->Store().SetString("savegame", Record(0, 9).ToJson());
  OpenMenu(second);
  EXPECT_EQ(second.globals.stock_gold, 3);
  EXPECT_EQ(second.globals.gl_CurrentBot, 12);
  EXPECT_EQ(second.As([](Engine& e) { return e.Find("TextCoin")->Get<UiText>()->text; }), "3");
  auto local = LocalOf(second);
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->gold, 3);
  EXPECT_EQ(second.services->Calls("Commit"), 0);
}

TEST_F(CloudSave, LaterSignInsOnTheDeviceNeverReadTheCloud) {
  OnlineGame writer(hub_, "Alice", 1);
  OpenMenu(writer);
  writer.As([](Engine& e) {
    stock::gold = 40;
    SecFun::saveLocal(e, false);
    e.RunFrames(3);
  });
  OnlineGame device(hub_, "Alice", 2);
  device.engine->Store().SetInt("nonewgame", 1);
  device.engine->Store().SetString("savegame", Record(2, 4).ToJson());
  OpenMenu(device);
  EXPECT_EQ(device.globals.stock_gold, 2);
  EXPECT_EQ(device.services->Calls("Read"), 0);
}

TEST_F(CloudSave, WritesWhileSignedOutOrEmptyDoNothing) {
  OnlineGame g(hub_, "Alice", 1);
  g.As([](Engine& e) {
    GPGSManager::WriteSaveData(e, {'{', '}'});
    SecFun::saveCloud(e);
  });
  EXPECT_EQ(g.services->Calls("Open"), 0);
  ASSERT_TRUE(g.services->SignInNow());
  g.As([](Engine& e) {
    GPGSManager::WriteSaveData(e, {});
    e.RunFrames(2);
  });
  EXPECT_EQ(g.services->Calls("Open"), 0);
  EXPECT_EQ(g.services->Calls("Commit"), 0);
}

TEST_F(CloudSave, FailedOpenOnTheFirstSignInStillLoadsLocally) {
  OnlineGame g(hub_, "Alice", 1);
  g.engine->Store().SetString("savegame", Record(5, 6).ToJson());
  g.As([](Engine& e) {
    e.LoadSceneNow("menu");
    e.RunFrames(1);  // the sign-in is asked for and granted; its answer comes next frame
  });
  hub_.SetReachable(false);
  g.RunFrames(3);
  EXPECT_TRUE(g.globals.GL_Authenticate);
  EXPECT_EQ(g.services->Calls("Read"), 0);
  EXPECT_EQ(g.globals.stock_gold, 5);
  EXPECT_EQ(g.globals.gl_CurrentBot, 6);
}

TEST_F(CloudSave, PlayedTimeGrowsByTheTimeBetweenWrites) {
  OnlineGame g(hub_, "Alice", 1);
  auto* device = dynamic_cast<DesktopDevice*>(&g.engine->Dev());
  ASSERT_NE(device, nullptr);
  const LocalDateTime start{2026, 12, 31, 23, 58, 0};
  device->SetFixedNow(start);
  OpenMenu(g);  // activation: play time counts from here
  const std::pair<LocalDateTime, double> writes[] = {
      {{2026, 12, 31, 23, 59, 30}, 90},  // 90 s after activation
      {{2027, 1, 1, 0, 0, 0}, 120},      // 30 s later, across a year's end
  };
  for (const auto& [at, played] : writes) {
    device->SetFixedNow(at);
    g.As([](Engine& e) {
      SecFun::saveCloud(e);
      e.RunFrames(3);
    });
    const Stored cloud = CloudOf(g);
    EXPECT_DOUBLE_EQ(cloud.meta.playedSeconds, played);
    EXPECT_EQ(cloud.meta.description, "Saved game at " + device->DateTimeText(at));
  }
  // The first write of the run opened "Save1"; the second committed to what it remembered.
  EXPECT_EQ(g.services->Calls("Commit"), 2);
}

}  // namespace
}  // namespace twang
