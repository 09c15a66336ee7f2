#include "state/sec_fun.h"

#include "menus/set_skin_script.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "protocol/scrambler.h"
#include "state/globals.h"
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

void SecFun::loadLocal(Runtime& rt) {
  if (!rt.Store().HasKey(kSaveKey)) return;
  std::string error;
  auto r = stockUnit::FromJson(rt.Store().GetString(kSaveKey), &error);
  if (!r) {
    // Keep what the globals hold and leave the stored text for a later, fixed build to read.
    rt.Write("savegame unreadable (" + error + "), keeping current state");
    return;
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
  if (!GL::Authenticate || !rt.Services().IsAuthenticated()) return;
  stockUnit r = RecordFromGlobals();
  std::string text = r.ToJson();
  SavedGameMeta meta;
  meta.name = "Save1";
  rt.Services().Commit(meta, std::vector<uint8_t>(text.begin(), text.end()),
                       "Saved game at " + rt.Dev().DateTimeText(rt.Dev().Now()), 0.0,
                       [&rt](SavedGameStatus s, SavedGameMeta) {
                         rt.Write(std::string("Cloud data write status: ") +
                                  SavedGameStatusName(s));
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
