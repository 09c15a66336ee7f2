// Developer scenes that open one of the services' screens, the leaderboard or a house advert
// with sample data over the main menu, for looking at them (and taking their pictures with
// --capture-after). Registered only in builds with the developer controls.
#include "scenes/screens_preview.h"

#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "engine/ui/services_screens_ui.h"
#include "opponents/multiplayer_job1.h"
#include "platform/ads.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "scenes/game_scene.h"
#include "scenes/menu_scenes.h"
#include "scenes/web_scenes.h"
#include "scenes/replays_panel.h"
#include "state/archer_art.h"
#include "state/avatar_view.h"
#include "state/globals.h"
#include "web/chat_system.h"
#include "web/get_tl_www.h"

namespace twang {

namespace {

// Each name is used twice: as part of the scene's name at registration and as the key that Update
// compares with. A new entry also needs a branch in Update, or its scene shows only the menu.
const char* const kPreviews[] = {"signin", "signin_refused", "signin_busy", "invite", "invite_empty",
                                 "inbox", "inbox_empty", "achievements", "toplist", "notice"};

// Mixes finished rows (1 of 1), partly done ones (3 of 10, 3 of 100) and an untouched one (0 of
// 50), so that the list shows each state. Every title and description comes in English, then
// Russian.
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

// Ten rows in falling order, mixing Latin and Cyrillic names. Each amount is three quarters of the
// one before, rounded down: 1874, 1405, 1053, 789, 591 and so on. Only the fifth row, with 591,
// has its flag set.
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
    } else if (what == "signin_new") {
      // The screen switched over to making a new account, refused for a name that is taken.
      screens_->ShowSignIn(ru ? "Это имя занято" : "This name is taken",
                           [](const std::string&, const std::string&, bool) {}, nothing);
      if (SceneObject* mode = screens_->ScreenRoot()->FindChild("ButtonMode"))
        if (auto* b = mode->Get<UiButton>()) b->onClick();
      if (SceneObject* why = screens_->ScreenRoot()->FindChild("TextReason"))
        why->Get<UiText>()->text = ru ? "Это имя занято" : "This name is taken";
    } else if (what == "signin_typing") {
      // Empty fields for typing through the window system; what arrived is printed on submit.
      screens_->ShowSignIn("", [this](const std::string& name, const std::string& password, bool) {
        // The password's length only: a password is never printed.
        std::cout << nlohmann::json{{"typed_name", name}, {"password_bytes", password.size()}}.dump()
                  << std::endl;
        Rt().Dev().Quit();
      }, nothing);
      std::cout << nlohmann::json{{"typing_ready", true}}.dump() << std::endl;
      return;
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

// The menu's leaderboard panel open with ten sample rows.
// The chat with a few lines, each with its report button, and the notice of a muted player's
// refused line (kept on, where the screen clears it after a few seconds).
class ChatPreview : public Script {
 public:
  void Update() override {
    auto* chat = Rt().Find("ChatControl") ? Rt().Find("ChatControl")->Get<ChatSystem>() : nullptr;
    if (!chat) return;
    if (!drawn_) {
      drawn_ = true;
      const bool ru = gl::lang == 2;
      protocol::ListAnswer answer{{"3"}};
      answer.push_back({"02.01 21:44", "Robin_Hood", ru ? "Кто со мной на турнир?" : "Anyone up for a duel?", "5", "103"});
      answer.push_back({"02.01 21:43", "Стрелок", ru ? "Лук номер восемь лучший" : "Bow eight is the best", "9", "102"});
      answer.push_back({"02.01 21:41", "Artemis", ru ? "Всем привет!" : "Hello everyone!", "12", "101"});
      chat->Redraw(answer);
    }
    // Twenty minutes on, whatever the day.
    const int64_t until = (static_cast<int64_t>(std::time(nullptr)) / 60 + 20) * 60;
    if (chat->Notice) chat->Notice->text = ChatSystem::SanctionText({web::Sanction::Muted, until});
  }

 private:
  bool drawn_ = false;
};

class LeaderboardPreview : public Script {
 public:
  void Update() override {
    if (done_ || Rt().Clock().TimeSinceStart() < 0.5) return;
    done_ = true;
    if (SceneObject* load = Rt().Find("LoadPanelFirst")) load->SetActive(false);
    SceneObject* panel = Rt().Find("PanelTL");
    if (!panel) return;
    panel->SetActive(true);
    const char* names[] = {"Robin_Hood", "Стрелок", "Artemis", "Legolas99", "Тетива",
                           "Quiver Queen", "Bullseye", "Соколиный глаз", "Fletcher", "Longbow"};
    for (int i = 0; i < 10; ++i) {
      SceneObject* row = Rt().Find("Row" + std::to_string(i));
      if (!row) continue;
      row->SetActive(true);
      if (SceneObject* n = row->FindChild("Name"))
        if (auto* t = n->Get<UiText>()) t->text = names[i];
      const std::string avatar = std::to_string(i + 3);
      if (SceneObject* figure = row->FindChild("Figure")) GetTLwww::SetFigure(Rt(), *figure, avatar);
      if (SceneObject* head = row->FindChild("Head"))
        if (auto* img = head->Get<UiImage>()) img->sprite = Rt().Assets().GetSprite(AvatarPart(i + 3, "head"));
    }
  }

 private:
  bool done_ = false;
};

// A house advert loaded from the advert folder and shown over the menu.
class AdvertPreview : public Script {
 public:
  void Update() override {
    if (ad_ || Rt().Clock().TimeSinceStart() < 0.3) return;
    if (SceneObject* load = Rt().Find("LoadPanelFirst")) load->SetActive(false);
    ad_ = Rt().Ads().CreateInterstitial("preview");
    Interstitial* ad = ad_.get();
    ad_->onAdLoaded = [ad] { ad->Show(); };
    ad_->LoadAd({});
  }

 private:
  std::shared_ptr<Interstitial> ad_;
};

// The end of an online match won, as the winner sees it: the round's result, the new-victory
// notice with the new place, the coin.
// The duel while the opponent's game is gone: the countdown of the services' grace.
class OpponentAwayPreview : public Script {
 public:
  void Update() override {
    if (done_ || Rt().Clock().TimeSinceStart() < 0.3) return;
    done_ = true;
    gl::OnlineMode = true;
    MultiplayerJob1::EnsureMain(Rt().CurrentScene()).OnPeerAway("preview", 10);
  }

 private:
  bool done_ = false;
};

class MatchWonPreview : public Script {
 public:
  void Update() override {
    if (done_ || Rt().Clock().TimeSinceStart() < 0.8) return;
    done_ = true;
    const bool ru = gl::lang == 2;
    const std::string place = FormatGrouped(1234, Rt().Dev().GroupSeparator());
    auto text = [this](const char* name, const std::string& value, bool firstChild) {
      SceneObject* o = Rt().Find(name);
      if (o && firstChild) o = o->Child(0);
      if (UiText* t = o ? o->Get<UiText>() : nullptr) t->text = value;
    };
    text("Logs", std::string(ru ? "Победитель" : "Winner") + "\n" + gl::User1Name, false);
    if (SceneObject* image = Rt().Find("Imagelogs"))
      if (auto* img = image->Get<UiImage>()) img->SetEnabled(true);
    text("NewWinner",
         std::string(ru ? "Новая победа\nВы заняли место:\n" : "New victory!\nLeaderboard position:\n") +
             place,
         true);
    text("posTL1Text", place, false);
    text("posTL2Text", FormatGrouped(987, Rt().Dev().GroupSeparator()), false);
    for (const char* name : {"NewWinner", "coin_anim"})
      if (SceneObject* o = Rt().Find(name)) o->SetActive(true);
    if (SceneObject* giveUp = Rt().Find("Disconnect")) giveUp->SetActive(false);
  }

 private:
  bool done_ = false;
};

// Seven sample matches over two pages: won and lost, two starred, three online (with their ranked
// play), one file that does not read.
std::vector<ReplayEntry> SampleReplays() {
  const int64_t day = 86400;
  const int64_t base = 1798800000;  // early January 2027
  return {
      {"replays/7.twreplay", base + 6 * day + 3600, "Bot4", 5, 3, 71.4, false, ""},
      {"replays/6.twreplay", base + 5 * day + 5000, "Стрелок", 5, 4, 118.0, true, "", true},
      {"replays/5.twreplay", base + 4 * day + 7000, "Quiver Queen", 2, 5, 64.9, false, "", true},
      {"replays/4.twreplay", base + 3 * day, "", 0, 0, 0, false, "damaged (checksum does not match)"},
      {"replays/3.twreplay", base + 2 * day, "Соколиный глаз", 5, 0, 40.7, false, "", true},
      {"replays/2.twreplay", base + day, "Bot2", 5, 1, 52.3, true, ""},
      {"replays/1.twreplay", base, "Bot1", 5, 2, 61.0, false, ""},
  };
}

// The menu's Replays screen open on the sample matches.
class ReplaysPreview : public Script {
 public:
  void Update() override {
    if (done_ || Rt().Clock().TimeSinceStart() < 0.5) return;
    done_ = true;
    if (SceneObject* load = Rt().Find("LoadPanelFirst")) load->SetActive(false);
    SceneObject* panel = Rt().Find("PanelReplays");
    if (!panel) return;
    ReplayShelf shelf;
    shelf.list = [] { return SampleReplays(); };
    shelf.fetchRanked = [](const std::filesystem::path&, std::function<void(Status)>) {};
    SetReplayShelf(*panel, std::move(shelf));
    OpenReplays(*panel);
  }

 private:
  bool done_ = false;
};

}  // namespace

namespace {

// The menu dresses its archer only under its own scene name; a preview named otherwise does it.
class DressMenuArcher : public Script {
 public:
  void Start() override {
    if (SceneObject* body = Rt().Find("body"))
      if (auto* view = body->Get<AvatarView>()) view->ShowAvatar(gl::idAvatar1);
  }
};

// Registers "test_screens_<what>" in English and "..._ru" in Russian: the scene `base` builds,
// with `preview` added to it.
void RegisterBoth(SceneLoader& loader, const std::string& what, void (*base)(Scene&),
                  const std::function<void(Scene&)>& preview) {
  for (int lang : {1, 2}) {
    loader.Register("test_screens_" + what + (lang == 2 ? "_ru" : ""),
                    [lang, base, preview](Scene& scene) {
                      gl::lang = lang;
                      gl::langSet = true;
                      base(scene);
                      if (base == BuildMenuScene) scene.Create("DressMenuArcher").Add<DressMenuArcher>();
                      preview(scene);
                    });
  }
}

}  // namespace

void RegisterScreensPreviews(SceneLoader& loader) {
  RegisterBoth(loader, "leaderboard", BuildMenuScene, [](Scene& scene) {
    scene.Create("LeaderboardPreview").Add<LeaderboardPreview>();
  });
  RegisterBoth(loader, "friendly", BuildMenuScene, [](Scene& scene) {
    if (SceneObject* load = scene.Find("LoadPanelFirst")) load->SetActive(false);
    if (SceneObject* panel = scene.Find("PanelFriendly")) panel->SetActive(true);
  });
  RegisterBoth(loader, "chat_muted", BuildChatScene,
               [](Scene& scene) { scene.Create("ChatPreview").Add<ChatPreview>(); });
  RegisterBoth(loader, "advert", BuildMenuScene,
               [](Scene& scene) { scene.Create("AdvertPreview").Add<AdvertPreview>(); });
  RegisterBoth(loader, "won", BuildGameScene, [](Scene& scene) {
    gl::User1Name = "Artemis";
    gl::User2Name = "Стрелок";
    scene.Create("MatchWonPreview").Add<MatchWonPreview>();
  });
  RegisterBoth(loader, "disconnected", BuildGameScene, [](Scene& scene) {
    gl::User1Name = "Artemis";
    gl::User2Name = "Стрелок";
    scene.Create("OpponentAwayPreview").Add<OpponentAwayPreview>();
  });
  RegisterBoth(loader, "replays", BuildMenuScene,
               [](Scene& scene) { scene.Create("ReplaysPreview").Add<ReplaysPreview>(); });
  RegisterBoth(loader, "signin_typing", BuildMenuScene, [](Scene& scene) {
    scene.Create("ScreensPreview").Add<ScreensPreview>().what = "signin_typing";
  });
  RegisterBoth(loader, "signin_new", BuildMenuScene, [](Scene& scene) {
    scene.Create("ScreensPreview").Add<ScreensPreview>().what = "signin_new";
  });
  for (const char* what : kPreviews) {
    const std::string w = what;
    RegisterBoth(loader, w, BuildMenuScene,
                 [w](Scene& scene) { scene.Create("ScreensPreview").Add<ScreensPreview>().what = w; });
  }
}

}  // namespace twang
