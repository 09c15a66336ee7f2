// The main menu as far as the game has it: sky and scenery, the player's archer, coins,
// language switches and the menu's labels in the chosen language.
#include "menus/lang_set.h"
#include "menus/screen_shot.h"
#include "menus/set_skin_script.h"
#include "platform/runtime.h"
#include "scenes/archer_preview.h"
#include "scenes/scenes.h"
#include "scenes/ui_kit.h"
#include "state/globals.h"
#include "state/sec_fun.h"

namespace twang {

namespace {

// Marks the always-owned items and brings in the local save when the menu opens.
class MenuOpening : public Script {
 public:
  void Start() override {
    stock::avatar[1] = stock::avatar[2] = true;
    stock::bows[1] = true;
    SecFun::loadLocal(Rt());
    SecFun::UpdateData(Rt());
  }
};

void BuildBackdrop(Scene& scene) {
  Camera& cam = kit::MainCamera(scene);
  cam.background = {118, 178, 230, 255};
  // The gradients are 256x512 pictures; stretched over the whole view.
  kit::WorldSprite(scene, nullptr, "Sky", "bg/gradient_1", {0, 0, 5}, -100, {4.6f, 4.0f});
  kit::WorldSprite(scene, nullptr, "Hills", "bg/hills", {0, -2.6f, 4}, -60, {1.0f, 1.0f});
  kit::WorldSprite(scene, nullptr, "Cloud1", "bg/cloud_0", {-6.5f, 3.4f, 4}, -80);
  kit::WorldSprite(scene, nullptr, "Cloud2", "bg/cloud_2", {5.8f, 2.6f, 4}, -80);
  kit::WorldSprite(scene, nullptr, "Ground", "bg/ground", {0, -4.4f, 3}, -50, {1.0f, 1.0f});
  kit::WorldSprite(scene, nullptr, "Platform", "bg/platform", {-4.6f, -2.55f, 2}, -10, {1.3f, 1.3f});
}

}  // namespace

void BuildMenuScene(Scene& scene) {
  BuildBackdrop(scene);

  SceneObject& body = kit::ArcherPreview(scene, nullptr, "body", {-4.6f, -0.75f, 0}, 1.3f, 10);
  body.Add<SetSkinScript>().id = gl::idAvatar1;

  SceneObject& canvas = kit::Canvas(scene);
  SceneObject& logo = kit::Rect(scene, canvas, "Logo", {0.5f, 1}, {0, -100}, {460, 150});
  logo.Add<UiImage>(scene.Rt().Assets().GetSprite("ui/logo")).preserveAspect = true;

  // Coins, top right.
  SceneObject& coins = kit::Panel(scene, canvas, "CoinPanel", {1, 1}, {-130, -50}, {220, 64});
  kit::Rect(scene, coins, "CoinIcon", {0, 0.5f}, {36, 0}, {44, 44})
      .Add<UiImage>(scene.Rt().Assets().GetSprite("ui/icon_coin"));
  UiText& coinText = kit::Label(scene, coins, "TextCoin", "", {0.5f, 0.5f}, {24, 0}, {140, 50}, 32, kit::kGold,
                                TextAlign::Right);
  coinText.bold = true;

  // The match buttons: their matches arrive with the duel and the online play.
  SceneObject& column = kit::Rect(scene, canvas, "Buttons", {0.5f, 0.5f}, {250, -40}, {440, 360});
  struct Entry {
    const char* name;
    float y;
  } entries[] = {{"ButtonBot", 135}, {"ButtonQuick", 45}, {"ButtonFriend", -45}, {"ButtonLeaderboard", -135}};
  UiText* captions[4];
  for (int i = 0; i < 4; ++i) {
    SceneObject& b = kit::Button(scene, column, entries[i].name, "", {0.5f, 0.5f}, {0, entries[i].y}, {420, 74}, {});
    b.Get<UiButton>()->interactable = false;
    captions[i] = kit::Caption(b);
  }
  UiText& version = kit::Label(scene, canvas, "Version", "v1.1.1 (111)", {1, 0}, {-90, 24}, {160, 30}, 18,
                               {255, 255, 255, 160}, TextAlign::Right);
  (void)version;

  // Language switches, bottom left.
  SceneObject& langPanel = kit::Panel(scene, canvas, "LangPanel", {0, 0}, {170, 60}, {300, 84});
  auto& lang = canvas.Add<LangSet>();
  LangSet* langPtr = &lang;
  SceneObject& en = kit::Toggle(scene, langPanel, "check1", "English", {0, 0.5f}, {34, 18}, gl::lang == 1,
                                [langPtr](bool on) {
                                  if (on) langPtr->SetCheck(1);
                                });
  SceneObject& ru = kit::Toggle(scene, langPanel, "check2", "Русский", {0, 0.5f}, {34, -22}, gl::lang == 2,
                                [langPtr](bool on) {
                                  if (on) langPtr->SetCheck(2);
                                });
  en.SetLocalScale({1, 1});
  (void)ru;
  lang.check1 = &en;
  lang.check2 = &ru;
  lang.m_GameBotButton = captions[0];
  lang.QuickGame = captions[1];
  lang.FriendlyMatchText = captions[2];
  lang.LeaderboardText = captions[3];

  scene.Create("ScreenShot").Add<ScreenShot>();
  scene.Create("MenuOpening").Add<MenuOpening>();
}

}  // namespace twang
