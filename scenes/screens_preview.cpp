// Developer scenes that open one of the services' screens with sample data over the main menu,
// for looking at them (and taking their pictures with --capture-after). Registered only in
// builds with the developer controls.
#include "scenes/screens_preview.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/services_screens_ui.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "scenes/menu_scenes.h"
#include "state/globals.h"

namespace twang {

namespace {

const char* const kPreviews[] = {"signin", "signin_refused", "signin_busy", "invite", "invite_empty",
                                 "inbox", "inbox_empty", "achievements", "toplist", "notice"};

std::vector<AchievementView> SampleAchievements() {
  return {
      {"first_coin", "First coin", "Первая монета", "Win your first online match.",
       "Выиграйте первый матч по сети.", 1, 1, true},
      {"coins_10", "Treasure hunter", "Охотник за сокровищами", "Win 10 coins in online matches.",
       "Выиграйте 10 монет в матчах по сети.", 3, 10, false},
      {"first_buy", "Fresh look", "Новый облик", "Buy an avatar or a bow in the shop.",
       "Купите аватар или лук в магазине.", 1, 1, true},
      {"coins_100", "Champion", "Чемпион", "Win 100 coins in online matches.",
       "Выиграйте 100 монет в матчах по сети.", 3, 100, false},
      {"spent_50", "Big spender", "Транжира", "Spend 50 coins in the shop.",
       "Потратьте 50 монет в магазине.", 0, 50, false},
  };
}

std::vector<TopListEntry> SampleTopList() {
  const char* names[] = {"Robin_Hood", "Стрелок", "Artemis", "Legolas99", "Тетива",
                         "Quiver Queen", "Bullseye", "Соколиный глаз", "Fletcher", "Longbow"};
  std::vector<TopListEntry> out;
  uint64_t coins = 1874;
  for (int i = 0; i < 10; ++i) {
    out.push_back({i + 1, names[i], coins, i == 4});
    coins = coins * 3 / 4;
  }
  return out;
}

class ScreensPreview : public Script {
 public:
  std::string what;
  void Update() override {
    if (screens_ || Rt().Clock().TimeSinceStart() < opensAt_) return;
    // The menu's loading panel would stand between the menu and the screen.
    if (SceneObject* load = Rt().Find("LoadPanelFirst")) load->SetActive(false);
    screens_ = std::make_unique<UiServicesScreens>(Rt());
    screens_->SetLanguage([] { return gl::lang; });
    const bool ru = gl::lang == 2;
    auto nothing = [] {};
    if (what == "signin" || what == "signin_busy") {
      screens_->ShowSignIn("", [](const std::string&, const std::string&, bool) {}, nothing);
    } else if (what == "signin_refused") {
      screens_->ShowSignIn(ru ? "Неверное имя или пароль." : "Wrong name or password.",
                           [](const std::string&, const std::string&, bool) {}, nothing);
    } else if (what == "invite" || what == "invite_empty") {
      std::vector<std::string> names;
      if (what == "invite")
        names = {"Artemis", "Стрелок", "Quiver Queen", "Fletcher", "Тетива", "Longbow", "Robin_Hood"};
      screens_->ShowInvitePicker(names, [](const std::string&) {}, nothing);
    } else if (what == "inbox" || what == "inbox_empty") {
      std::vector<Invitation> list;
      if (what == "inbox") list = {{"i1", "p1", "Artemis", 0}, {"i2", "p2", "Стрелок", 0}};
      screens_->ShowInbox(list, [](const std::string&) {}, [](const std::string&) {}, nothing);
    } else if (what == "achievements") {
      screens_->ShowAchievements(SampleAchievements());
    } else if (what == "toplist") {
      screens_->ShowTopList(SampleTopList());
    } else if (what == "notice") {
      screens_->ShowNotice(ru ? "Приглашение от Artemis" : "Invitation from Artemis", nothing);
    }
    // Typed sample text, as a player would have typed it.
    if (SceneObject* root = screens_->ScreenRoot()) {
      if (SceneObject* n = root->FindChild("InputName"))
        if (auto* in = n->Get<UiTextInput>(); in) in->text = "Artemis";
      if (SceneObject* p = root->FindChild("InputPassword"))
        if (auto* in = p->Get<UiTextInput>(); in) in->text = "bowstring";
    }
    if (what == "signin_busy") screens_->ShowSignInBusy();
  }

 private:
  double opensAt_ = 0.5;
  std::unique_ptr<UiServicesScreens> screens_;
};

}  // namespace

void RegisterScreensPreviews(SceneLoader& loader) {
  for (const char* what : kPreviews) {
    for (int lang : {1, 2}) {
      const std::string name = std::string("test_screens_") + what + (lang == 2 ? "_ru" : "");
      const std::string w = what;
      loader.Register(name, [w, lang](Scene& scene) {
        gl::lang = lang;
        gl::langSet = true;
        BuildMenuScene(scene);
        scene.Create("ScreensPreview").Add<ScreensPreview>().what = w;
      });
    }
  }
}

}  // namespace twang
