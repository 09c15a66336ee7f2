#include "state/sec_fun.h"

#include <cstdio>
#include <fstream>

#include "platform/runtime.h"
#include "platform/scene_names.h"
#include "platform/ui.h"
#include "protocol/scrambler.h"
#include "protocol/text_utf.h"
#include "state/archer_art.h"
#include "state/avatar_view.h"
#include "state/globals.h"
#include "state/gpgs_manager.h"
#include "state/save_record.h"

namespace twang {

namespace {
constexpr const char* kSaveKey = "savegame";

void SetCoinLabel(Runtime& rt) {
  if (SceneObject* coin = rt.Find("TextCoin"))
    if (auto* text = coin->Get<UiText>()) text->text = FormatGrouped(stock::gold, rt.Dev().GroupSeparator());
}
stockUnit RecordFromGlobals() {
  stockUnit r;
  r.avatar = stock::avatar;
  r.bows = stock::bows;
  r.gold = stock::gold;
  r.ads = gl::ads;
  r.idAvatar1 = gl::idAvatar1;
  r.idWeapon1 = gl::idWeapon1;
  r.CurrentBot = gl::CurrentBot;
  return r;
}

// Writes a stored text that did not read wholly to its own file in the data folder, named with
// the date, so a later build or a person can still recover it once the save replaces it.
void KeepUnreadText(Runtime& rt, const std::string& text) {
  const LocalDateTime t = rt.Dev().Now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d%02d%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  const std::filesystem::path path =
      rt.Dev().DataFolder() / ("savegame unread " + std::string(stamp) + ".json");
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (out) {
    rt.Write("savegame: the text that did not read is kept in " + path.string());
  } else {
    // No file: the preferences store keeps it under a key of its own instead.
    const std::string key = "savegame unread " + std::string(stamp);
    rt.Store().SetString(key, text);
    rt.Write("savegame: the text that did not read is kept under the key \"" + key + "\"");
  }
}

// An id inside the inventory; the resources must also hold its set (its first part is there).
bool InSlots(int id) {
  return id > 0 && id < stock::kSlots;
}

// Loaded values outside their sets are brought to the nearest valid one, with one log line.
void BringIntoSets(Runtime& rt) {
  const int lowestBot = 3;
  if (gl::CurrentBot < lowestBot || gl::CurrentBot > gl::MaxAvatar) {
    const int was = gl::CurrentBot;
    gl::CurrentBot = gl::CurrentBot < lowestBot ? lowestBot : gl::MaxAvatar;
    rt.Write("savegame: CurrentBot " + std::to_string(was) + " is outside " +
             std::to_string(lowestBot) + ".." + std::to_string(gl::MaxAvatar) + ", now " +
             std::to_string(gl::CurrentBot));
  }
  if (!SecFun::AvatarExists(rt, gl::idAvatar1)) {
    rt.Write("savegame: no avatar " + std::to_string(gl::idAvatar1) + ", now 1");
    gl::idAvatar1 = 1;
  }
  // Bow 0 is "no bow chosen", which the drawing knows.
  if (gl::idWeapon1 != 0 && !SecFun::BowExists(rt, gl::idWeapon1)) {
    rt.Write("savegame: no bow " + std::to_string(gl::idWeapon1) + ", now 1");
    gl::idWeapon1 = 1;
  }
}

}  // namespace

bool SecFun::AvatarExists(Runtime& rt, int id) {
  return InSlots(id) && rt.Assets().GetSprite(AvatarPart(id, "body"));
}

bool SecFun::BowExists(Runtime& rt, int id) {
  return InSlots(id) && rt.Assets().GetSprite(BowPart(id, "bow"));
}

void SecFun::saveLocal(Runtime& rt, bool first) {
  if (unreadText_) {
    KeepUnreadText(rt, *unreadText_);
    unreadText_.reset();
  }
  stockUnit r = RecordFromGlobals();
  rt.Store().SetString(kSaveKey, r.ToJson());
  // The save is on disk before anything shows what it holds. The store logged a refusal, and
  // one in memory only (its file unusable) says why at every flush; either way the player is
  // told, since what was just won would go with the run.
  if (Error failed = rt.Store().Flush()) {
    saveError_ = failed.message.empty() ? "the save could not be written" : failed.message;
    rt.Write("savegame: not saved: " + saveError_);
    if (saveFailed_) saveFailed_(saveError_);
  }
  if (!first) saveCloud(rt);
}

namespace {
// Copies a read record into the globals, in the save's field order, and brings ids and the
// ladder into their sets.
void ApplyRecord(Runtime& rt, stockUnit r) {
  // Arrays shorter than the id range are padded with "not owned", so no id reads past them.
  if (r.avatar.size() < stock::kSlots) r.avatar.resize(stock::kSlots, false);
  if (r.bows.size() < stock::kSlots) r.bows.resize(stock::kSlots, false);
  stock::avatar = std::move(r.avatar);
  stock::bows = std::move(r.bows);
  stock::gold = r.gold;
  gl::ads = r.ads;
  gl::idAvatar1 = r.idAvatar1;
  gl::idWeapon1 = r.idWeapon1;
  gl::CurrentBot = r.CurrentBot;
  BringIntoSets(rt);
}
}  // namespace

void SecFun::loadLocal(Runtime& rt) {
  if (!rt.Store().HasKey(kSaveKey)) return;
  const std::string text = rt.Store().GetString(kSaveKey);
  SaveReading read = stockUnit::Read(text, RecordFromGlobals());
  if (!read.clean()) {
    std::string why;
    for (const std::string& p : read.problems) why += (why.empty() ? "" : ", ") + p;
    rt.Write("savegame did not read wholly (" + why + "), those fields keep their current values");
    // The text is kept whole before the first save replaces it.
    if (!unreadText_) unreadText_ = text;
  }
  ApplyRecord(rt, std::move(read.record));
  UpdateData(rt);
}

void SecFun::UpdateData(Runtime& rt) {
  const std::string& scene = rt.Scenes().ActiveSceneName();
  if (scene == kSceneMenu) {
    if (SceneObject* body = rt.Find("body"))
      if (auto* view = body->Get<AvatarView>()) view->ShowAvatar(gl::idAvatar1);
    SetCoinLabel(rt);
  } else if (scene == kSceneMenu2) {
    SetCoinLabel(rt);
  }
}

void SecFun::saveCloud(Runtime& rt) {
  // Only a signed-in player has a cloud copy.
  if (!GPGSManager::IsAuthenticated(rt)) return;
  const std::string text = RecordFromGlobals().ToJson();
  GPGSManager::WriteSaveData(rt, std::vector<uint8_t>(text.begin(), text.end()));
}

void SecFun::loadCloud(Runtime& rt) {
  Runtime* r = &rt;
  ++cloudLoadsPending_;
  GPGSManager::ReadSaveData(
      rt, GPGSManager::DEFAULT_SAVE_NAME, [r](SavedGameStatus status, std::vector<uint8_t> data) {
        --cloudLoadsPending_;
        if (status != SavedGameStatus::Success || data.empty()) {
          loadLocal(*r);
          return;
        }
        // Decoded as UTF-8: a malformed sequence becomes U+FFFD, which no record holds.
        const std::string text = protocol::ToValidUtf8(
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        // A cloud text that does not read wholly is not taken: the local save stands.
        auto record = stockUnit::FromJson(text);
        if (!record) {
          r->Write("cloud save unreadable (" + record.error().message + "), keeping current state");
          loadLocal(*r);
          return;
        }
        ApplyRecord(*r, std::move(*record));
        UpdateData(*r);
        saveLocal(*r, true);
      });
}

std::u16string SecFun::WPass() {
  std::u16string p1(1, keyCodes_[0]), p2(1, keyCodes_[1]), p3(1, keyCodes_[2]);
  return p1 + p2 + p3 + p1 + p2 + p3;
}

std::u16string SecFun::Coder(std::u16string_view Txt) {
  std::u16string key = WPass();
  return protocol::Scramble(Txt, {key[0], key[1], key[2]});
}

Sprite SecFun::GetAv(Runtime& rt, const std::string& id, const std::string& name) {
  return rt.Assets().GetSprite(AvatarPart(id, name));
}

}  // namespace twang
