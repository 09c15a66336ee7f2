#include "state/sec_fun.h"

#include "menus/set_skin_script.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "protocol/scrambler.h"
#include "protocol/text_utf.h"
#include "state/globals.h"
#include "state/gpgs_manager.h"
#include "state/save_record.h"

namespace twang {

namespace {
constexpr const char* kSaveKey = "savegame";

void SetCoinLabel(Runtime& rt) {
  if (SceneObject* coin = rt.Find("TextCoin"))
    if (auto* text = coin->Get<UiText>()) text->text = FormatGrouped(stock::gold);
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
}  // namespace

void SecFun::saveLocal(Runtime& rt, bool first) {
  stockUnit r = RecordFromGlobals();
  rt.Store().SetString(kSaveKey, r.ToJson());
  if (!first) saveCloud(rt);
}

namespace {
// Copies a read record into the globals, in the save's field order; false when the text is not
// a save record (the globals are left as they are).
bool ApplyRecord(Runtime& rt, const std::string& text, const char* what) {
  std::string error;
  auto r = stockUnit::FromJson(text, &error);
  if (!r) {
    rt.Write(std::string(what) + " unreadable (" + error + "), keeping current state");
    return false;
  }
  // Arrays shorter than the id range are padded with "not owned", so no id reads past them.
  if (r->avatar.size() < stock::kSlots) r->avatar.resize(stock::kSlots, false);
  if (r->bows.size() < stock::kSlots) r->bows.resize(stock::kSlots, false);
  stock::avatar = std::move(r->avatar);
  stock::bows = std::move(r->bows);
  stock::gold = r->gold;
  gl::ads = r->ads;
  gl::idAvatar1 = r->idAvatar1;
  gl::idWeapon1 = r->idWeapon1;
  gl::CurrentBot = r->CurrentBot;
  return true;
}
}  // namespace

void SecFun::loadLocal(Runtime& rt) {
  if (!rt.Store().HasKey(kSaveKey)) return;
  // An unreadable text stays stored for a later, fixed build to read.
  if (!ApplyRecord(rt, rt.Store().GetString(kSaveKey), "savegame")) return;
  UpdateData(rt);
}

void SecFun::UpdateData(Runtime& rt) {
  const std::string& scene = rt.Scenes().ActiveSceneName();
  if (scene == "menu") {
    if (SceneObject* body = rt.Find("body"))
      if (auto* skin = body->Get<SetSkinScript>()) {
        skin->id = gl::idAvatar1;
        skin->SetSkin();
      }
    SetCoinLabel(rt);
  } else if (scene == "menu2") {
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
  GPGSManager::ReadSaveData(
      rt, GPGSManager::DEFAULT_SAVE_NAME, [r](SavedGameStatus status, std::vector<uint8_t> data) {
        if (status != SavedGameStatus::Success || data.empty()) {
          loadLocal(*r);
          return;
        }
        // Decoded as UTF-8: a malformed sequence becomes U+FFFD, which no record holds.
        const std::string text = protocol::Utf16ToUtf8(
            protocol::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data.data()),
                                                   data.size())));
        if (!ApplyRecord(*r, text, "cloud save")) {
          loadLocal(*r);
          return;
        }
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
  return rt.Assets().GetSprite("pers/" + id + "/" + name);
}

}  // namespace twang
