// The main menu "menu": the player's archer on its platform (tap: the shop), coins, the match
// buttons, the friendly-match panel with the wins options, language and adverts switches, the
// sign-in status, the exit question, and the loading panel that covers the menu as it opens.
#include <string>

#include "ads/ads_manager_interst.h"
#include "menus/events_menu.h"
#include "menus/lang_set.h"
#include "menus/screen_shot.h"
#include "menus/set_skin_script.h"
#include "menus/start_settings.h"
#include "opponents/multiplayer_job1.h"
#include "platform/runtime.h"
#include "scenes/archer_preview.h"
#include "scenes/leaderboard_panel.h"
#include "scenes/menu_scenes.h"
#include "scenes/menu_widgets.h"
#include "scenes/replay_shelf.h"
#include "scenes/replays_panel.h"
#include "scenes/scenes.h"
#include "scenes/ui_kit.h"
#include "state/archer_art.h"
#include "state/globals.h"

namespace twang {

namespace {

constexpr Color kSubtle = kit::kCream;
constexpr Color kStatus{255, 244, 214, 255};

// Runs the session manager's menu-opening steps on the menu's first frame: the manager itself
// outlives the menu, so its own first frame is long gone on later visits.
class MenuOpening : public Script {
 public:
  void Start() override {
    if (SceneObject* main = Rt().Find("Main"))
      if (auto* session = main->Get<MultiplayerJob1>()) session->OpenMenu();
  }
};

// Keeps controls that show saved state (the adverts switch, the next bot) in step with the
// globals, which the save may replace after the scene is built.
class MenuStateView : public Script {
 public:
  UiToggle* ads = nullptr;
  UiText* nextBot = nullptr;
  UiImage* nextBotFace = nullptr;
  UiButton* chat = nullptr;
  SpriteRenderer* bow = nullptr;
  SpriteRenderer* quiver = nullptr;
  SceneObject* play = nullptr;
  void Update() override {
    if (ads) ads->SetSilently(gl::ads);
    // The loading panel's "Play" waits under the services' dialogs (sign-in first of all),
    // which are shorter than the screen: it would show below them.
    if (play) {
      const bool dialog = ServicesDialogOpen();
      if (play->ActiveSelf() == dialog) play->SetActive(!dialog);
    }
    // The chat is for signed-in players; before that its button does nothing, so it looks off.
    if (chat) chat->interactable = !gl::idGP.empty();
    if (bot_ != gl::CurrentBot) {
      bot_ = gl::CurrentBot;
      if (nextBot) nextBot->text = "Bot" + std::to_string(bot_);
      if (nextBotFace)
        nextBotFace->sprite = Rt().Assets().GetSprite(AvatarPart(bot_, "head"));
    }
    if (weapon_ != gl::idWeapon1) {
      weapon_ = gl::idWeapon1;
          if (bow) bow->sprite = Rt().Assets().GetSprite(BowPart(weapon_, "bow"));
      if (quiver) quiver->sprite = Rt().Assets().GetSprite(BowPart(weapon_, "kolchan"));
    }
  }

 private:
  // The services open their dialogs as roots of the scene, each named "Services..."; the
  // notice banner is no dialog.
  bool ServicesDialogOpen() const {
    for (const SceneObject* root : Object().GetScene().Roots()) {
      const std::string& name = root->Name();
      if (name.rfind("Services", 0) == 0 && name != "ServicesNotice" && root->ActiveSelf() &&
          !root->PendingRemoval())
        return true;
    }
    return false;
  }

  int bot_ = -1;
  int weapon_ = -1;
};

// One big button of the main column with an icon at its left.
SceneObject& MainButton(Scene& scene, SceneObject& column, const std::string& name, float y,
                        const std::string& icon, std::function<void()> onClick) {
  SceneObject& b =
      kit::Button(scene, column, name, "", {0.5f, 1}, {0, y}, {460, 92}, std::move(onClick), 30);
  // The caption keeps to the right of the icon, with room to spare for the longest one.
  if (UiText* caption = kit::Caption(b)) {
    caption->Object().Get<RectTransform>()->position = {44, 4};
    caption->Object().Get<RectTransform>()->size = {-116, -8};
    caption->fontSize = 28;
  }
  if (!icon.empty()) {
    SceneObject& pic = kit::Rect(scene, b, "Icon", {0, 0.5f}, {52, 4}, {58, 58});
    auto& img = pic.Add<UiImage>(scene.Rt().Assets().GetSprite(icon));
    img.preserveAspect = true;
    img.raycastTarget = false;
  }
  return b;
}

}  // namespace

void BuildMenuScene(Scene& scene) {
  Runtime& rt = scene.Rt();
  kit::MenuBackdrop(scene, 1);

  // The player's archer on the left, on its platform, with the highlight shown as it is tapped.
  kit::WorldSprite(scene, nullptr, "Platform", "bg/platform", {-4.9f, -2.95f, 2}, -10,
                   {1.5f, 1.5f});
  SceneObject& glow = kit::WorldSprite(scene, nullptr, "frame_glow2", "ui/panel", {-4.9f, -0.8f, 1},
                                       5, {1.75f, 2.85f});
  glow.Get<SpriteRenderer>()->color = {255, 214, 90, 150};
  glow.SetActive(false);
  SceneObject& body = kit::ArcherPreview(scene, nullptr, "body", {-4.9f, -0.78f, 0}, 1.55f, 10);
  auto& skin = body.Add<SetSkinScript>();
  skin.id = gl::idAvatar1;
  skin.frame_glow2 = &glow;
  skin.tap.offset = {0, 0.15f};
  skin.tap.halfSize = {0.8f, 1.5f};
  SetSkinScript* skinPtr = &skin;
  // The chosen bow in the bow hand and the quiver on the back, beyond the avatar's own children.
  SceneObject& bowHolder = scene.Create("Bow", body.Child(7));
  bowHolder.SetLocalPosition({0.02f, -0.6f, 0});
  bowHolder.SetLocalRotation(-18);
  auto& bowPicture = bowHolder.Add<SpriteRenderer>(Sprite{}, 16);
  SceneObject& quiver = scene.Create("Quiver", &body);
  quiver.SetLocalPosition({(22 - 48) / 200.0f, -(70 - 76) / 200.0f, 0});
  quiver.SetLocalRotation(28);
  auto& quiverPicture = quiver.Add<SpriteRenderer>(Sprite{}, 9);

  // The session manager (kept for the run) and the advert manager.
  MultiplayerJob1::EnsureMain(scene);
  scene.Create("ADS").Add<AdsManagerInterst>();

  SceneObject& control = scene.Create("ControlMenu");
  auto& events = control.Add<EventsMenu>();
  auto& settings = control.Add<StartSettings>();
  EventsMenu* ev = &events;
  StartSettings* st = &settings;

  SceneObject& canvas = kit::Canvas(scene);
  auto& lang = canvas.Add<LangSet>();
  LangSet* langPtr = &lang;

  // Title and the way out, top left.
  kit::IconButton(scene, canvas, "ButtonExit", "ui/icon_back", {0, 1}, {56, -52}, 72, [st] {
    gl::UIMode = true;
    if (st->PanelQExit) st->PanelQExit->SetActive(true);
  });
  SceneObject& logo = kit::Rect(scene, canvas, "Logo", {0, 1}, {330, -78}, {420, 132});
  logo.Add<UiImage>(rt.Assets().GetSprite("ui/logo")).preserveAspect = true;
  logo.Get<UiImage>()->raycastTarget = false;

  // Coins and sign-in, top right.
  SceneObject& card = kit::Panel(scene, canvas, "PlayerCard", {1, 1}, {-206, -62}, {380, 100});
  // The status line keeps a clear gap before the two buttons, whatever its language.
  SceneObject& coinIcon = kit::Rect(scene, card, "CoinIcon", {0, 0.5f}, {40, 0}, {52, 52});
  coinIcon.Add<UiImage>(rt.Assets().GetSprite("ui/icon_coin")).raycastTarget = false;
  UiText& coinText = kit::Label(scene, card, "TextCoin", "", {0, 0.5f}, {140, 12}, {130, 46}, 34,
                                kit::kGold, TextAlign::Left);
  coinText.bold = true;
  coinText.outline = kit::kInk;
  UiText& text1 = kit::Label(scene, card, "Text1id", "", {0, 0.5f}, {146, -24}, {148, 28}, 17,
                             kStatus, TextAlign::Left);
  SceneObject& signIn = kit::Button(
      scene, card, "ButtonSignIn", "", {1, 0.5f}, {-66, 22}, {116, 38}, [ev] { ev->SingIn(); }, 17);
  SceneObject& signOut = kit::Button(
      scene, card, "ButtonSignOut", "", {1, 0.5f}, {-66, -22}, {116, 38}, [ev] { ev->LogOut(); },
      17);
  // The signed-in player's name, under the card (the session manager fills it in).
  UiText& playerName = kit::Label(scene, canvas, "TextPlayerName", "", {1, 1}, {-206, -130},
                                  {380, 30}, 22, kit::kCream);
  playerName.bold = true;
  playerName.outline = kit::kInk;
  playerName.wrap = false;
  // The services' own views in the top row, between the logo and the position badge:
  // achievements and the top list by coins won.
  Runtime* rtp = &rt;
  SceneObject& achievements = kit::IconButton(scene, canvas, "ButtonAchievements", "ui/icon_medal",
                                              {1, 1}, {-698, -62}, 64,
                                              [rtp] { rtp->Services().ShowAchievements(); });
  SceneObject& topList = kit::IconButton(scene, canvas, "ButtonTopList", "ui/icon_coin", {1, 1},
                                         {-628, -62}, 64,
                                         [rtp] { rtp->Services().ShowLeaderboard(); });
  // The saved matches, beside them.
  SceneObject& replays = kit::Button(scene, canvas, "ButtonReplays", "", {1, 1}, {-506, -62},
                                     {160, 64}, {}, 22);
  lang.m_Replays = kit::Caption(replays);
  // Open to a signed-in player (the session manager opens them).
  for (SceneObject* b : {&achievements, &topList})
    b->Get<UiButton>()->interactable = rt.Services().IsAuthenticated();
  lang.m_SignIn = kit::Caption(signIn);
  lang.m_SignOut = kit::Caption(signOut);
  // The status line is the session manager's: a language switch must not write "Connection..."
  // over "Login failed", so LangSet leaves it alone here.
  (void)text1;

  // The main column on the right.
  SceneObject& column = kit::Rect(scene, canvas, "Buttons", {1, 0.5f}, {-300, -30}, {480, 500});
  SceneObject& bot =
      MainButton(scene, column, "ButtonBot", -46, "ui/icon_trophy", [ev] { ev->ShowGameBot(); });
  UiImage* botFace = bot.FindChild("Icon")->Get<UiImage>();
  UiText& upTo5 = kit::Label(scene, column, "UpTo5Bot", "", {0.5f, 1}, {-60, -110}, {320, 28}, 20,
                             kSubtle, TextAlign::Left);
  upTo5.outline = kit::kInk;
  UiText& nextBot = kit::Label(scene, column, "NextBot", "", {0.5f, 1}, {150, -110}, {140, 28}, 21,
                               kit::kGold, TextAlign::Right);
  nextBot.bold = true;
  nextBot.outline = kit::kInk;
  SceneObject& quick = MainButton(scene, column, "ButtonQuick", -176, "ui/icon_coin",
                                  [ev] { ev->StartQuickGame(); });
  UiText& wait =
      kit::Label(scene, column, "TextWait", "", {0.5f, 1}, {0, -240}, {460, 28}, 21, kit::kGold);
  wait.outline = kit::kInk;
  SceneObject& friendly = MainButton(scene, column, "ButtonFriendly", -306, "ui/icon_chat", {});
  SceneObject& leaderboard =
      MainButton(scene, column, "ButtonLeaderboard", -412, "ui/icon_trophy", [] {});
  leaderboard.Get<RectTransform>()->size = {356, 92};
  leaderboard.Get<RectTransform>()->position = {-52, -412};
  friendly.FindChild("Icon")->Get<UiImage>()->sprite = rt.Assets().GetSprite(AvatarPart(2, "head"));
  lang.m_GameBotButton = kit::Caption(bot);
  lang.m_UpTo5_Bot = &upTo5;
  lang.QuickGame = kit::Caption(quick);
  lang.FriendlyMatchText = kit::Caption(friendly);
  lang.LeaderboardText = kit::Caption(leaderboard);

  // The chat, open to signed-in players.
  SceneObject& chat = kit::IconButton(scene, column, "ButtonChat", "ui/icon_chat", {0.5f, 1},
                                      {188, -412}, 92, [ev] { ev->ShowChatScene(); });

  // The shop badge under the archer: the same as tapping the archer.
  SceneObject& shopBadge = kit::Button(
      scene, canvas, "ButtonShop", "", {0, 0}, {287, 58}, {236, 66},
      [skinPtr] { skinPtr->OnTap(); }, 27);
  if (UiText* c = kit::Caption(shopBadge)) c->Object().Get<RectTransform>()->position = {28, 2};
  SceneObject& shopIcon = kit::Rect(scene, shopBadge, "Icon", {0, 0.5f}, {38, 3}, {46, 46});
  shopIcon.Add<UiImage>(rt.Assets().GetSprite("ui/icon_shop")).raycastTarget = false;
  lang.m_Shop = kit::Caption(shopBadge);

  // Switches along the bottom: language and adverts.
  SceneObject& switches = kit::Panel(scene, canvas, "SwitchPanel", {0, 0}, {724, 50}, {640, 72});
  SceneObject& en = kit::Toggle(scene, switches, "check1", "English", {0, 0.5f}, {40, 0},
                                gl::lang == 1, [langPtr](bool) { langPtr->SetCheck(1); });
  SceneObject& ru = kit::Toggle(scene, switches, "check2", "Русский", {0, 0.5f}, {245, 0},
                                gl::lang == 2, [langPtr](bool) { langPtr->SetCheck(2); });
  lang.check1 = &en;
  lang.check2 = &ru;
  SceneObject& adsToggle =
      kit::Toggle(scene, switches, "ToggleAds", "", {0, 0.5f}, {450, 0}, gl::ads, [ev](bool on) {
        if (on) {
          ev->Set_ADS_On();
        } else {
          ev->Set_ADS_Off();
        }
      });
  for (SceneObject* t : {&en, &ru, &adsToggle}) {
    t->Get<RectTransform>()->size = {40, 40};
    auto* label = t->FindChild("Label")->Get<RectTransform>();
    label->position = {92, 0};
    label->size = {130, 36};
  }
  lang.m_Ads = adsToggle.FindChild("Label")->Get<UiText>();

  // Status line and version, along the bottom.
  UiText& message =
      kit::Label(scene, canvas, "Messageid", "", {0.5f, 0}, {-120, 112}, {520, 30}, 20, kStatus);
  message.outline = kit::kInk;
  kit::Label(scene, canvas, "Version", "v1.1.1 (" + std::to_string(gl::version) + ")", {1, 0},
             {-96, 22}, {160, 26}, 17, {255, 255, 255, 190}, TextAlign::Right);
  if (kit::kDevControls) {
    SceneObject& tests = kit::Button(
        scene, canvas, "ButtonTests", "", {1, 0}, {-96, 62}, {110, 40},
        [ev] { ev->LoadTestScene(); }, 18);
    lang.m_Tests = kit::Caption(tests);
  }

  // The leaderboard panel, over everything of the menu but its own modal panels.
  SceneObject* loader = &BuildLeaderboardPanel(scene, canvas);
  leaderboard.Get<UiButton>()->onClick = [loader] { OpenLeaderboard(*loader); };

  // The Replays screen, over the menu like the leaderboard.
  SceneObject* replaysPanel = &BuildReplaysPanel(scene, canvas, MenuReplayShelf(rt));
  replays.Get<UiButton>()->onClick = [replaysPanel] { OpenReplays(*replaysPanel); };

  // The friendly match: invite or accept, and how many wins it runs to.
  SceneObject* face = nullptr;
  SceneObject& friendlyRoot = kit::Modal(scene, canvas, "PanelFriendly", {620, 470}, face);
  SceneObject* friendlyPanel = &friendlyRoot;
  UiText& friendlyTitle =
      kit::Label(scene, *face, "Title", "", {0.5f, 1}, {0, -44}, {560, 48}, 34, kit::kFrameGold);
  friendlyTitle.bold = true;
  lang.m_FriendlyTitle = &friendlyTitle;
  SceneObject& invite = kit::Button(
      scene, *face, "ButtonInvite", "", {0.5f, 1}, {0, -124}, {460, 74},
      [ev] { ev->CreateWithInvitationScreen(); }, 26);
  SceneObject& accept = kit::Button(
      scene, *face, "ButtonAccept", "", {0.5f, 1}, {0, -208}, {460, 74}, [ev] { ev->GetConnect(); },
      26);
  lang.invite = kit::Caption(invite);
  lang.acceptInvite = kit::Caption(accept);
  UiText* wins[3] = {};
  for (int i = 0; i < 3; ++i) {
    SceneObject& t =
        kit::Toggle(scene, *face, "ToggleWins" + std::to_string(i), "", {0, 1},
                    {96 + i * 0.0f, -278 - i * 46.0f}, false, [st, i](bool) { st->SetCheck(i); });
    t.Get<RectTransform>()->size = {38, 38};
    t.FindChild("Label")->Get<RectTransform>()->position = {134, 0};
    t.FindChild("Label")->Get<RectTransform>()->size = {230, 36};
    wins[i] = t.FindChild("Label")->Get<UiText>();
    settings.check.push_back(&t);
  }
  lang.UpTo2 = wins[0];
  lang.UpTo10 = wins[1];
  lang.UpTo50 = wins[2];
  SceneObject& closeFriendly = kit::Button(
      scene, *face, "ButtonClose", "", {1, 0}, {-130, 52}, {200, 64},
      [ev, friendlyPanel] {
        friendlyPanel->SetActive(false);
        ev->SetUIMode(false);
      },
      26);
  lang.m_Close = kit::Caption(closeFriendly);
  friendly.Get<UiButton>()->onClick = [ev, friendlyPanel] {
    ev->SetUIMode(true);
    friendlyPanel->SetActive(true);
  };

  // The exit question, on the back key and the exit button.
  SceneObject* exitFace = nullptr;
  SceneObject& exitPanel = kit::Modal(scene, canvas, "PanelQExit", {560, 260}, exitFace);
  UiText& exitText =
      kit::Label(scene, *exitFace, "Text", "", {0.5f, 1}, {0, -80}, {500, 90}, 32, kit::kCream);
  exitText.bold = true;
  SceneObject* exitPtr = &exitPanel;
  SceneObject& yes = kit::Button(
      scene, *exitFace, "ButtonYes", "", {0.5f, 0}, {-130, 60}, {210, 72}, [st] { st->SetQuit(); },
      28);
  SceneObject& no = kit::Button(
      scene, *exitFace, "ButtonNo", "", {0.5f, 0}, {130, 60}, {210, 72},
      [ev, exitPtr] {
        exitPtr->SetActive(false);
        ev->SetUIMode(false);
      },
      28);
  lang.m_ExitText = &exitText;
  lang.m_YesButton = kit::Caption(yes);
  lang.m_NoButton = kit::Caption(no);
  settings.PanelQExit = &exitPanel;

  // The loading panel over the menu as it opens: the game's logo over the studios' two logos,
  // one on the other, the second shown until the sign-in answers. After a failed sign-in the
  // panel stays until the player goes on with "Play".
  SceneObject& load = kit::Stretch(scene, canvas, "LoadPanelFirst");
  load.Add<UiImage>(Sprite{}, kit::kDeepNavy);
  SceneObject& loadLogo = kit::Rect(scene, load, "Logo", {0.5f, 1}, {0, -110}, {520, 163});
  loadLogo.Add<UiImage>(rt.Assets().GetSprite("ui/logo")).preserveAspect = true;
  SceneObject& logoC1 = kit::Rect(scene, load, "ImageLogoC1", {0.5f, 0.5f}, {0, -20}, {250, 250});
  logoC1.Add<UiImage>(rt.Assets().GetSprite("ui/logo_c1")).preserveAspect = true;
  SceneObject& logoC2 = kit::Rect(scene, load, "ImageLogoC2", {0.5f, 0.5f}, {0, -20}, {250, 250});
  logoC2.Add<UiImage>(rt.Assets().GetSprite("ui/logo_c2")).preserveAspect = true;
  UiText& loadText = kit::Label(scene, load, "LoadText", "", {0.5f, 0}, {0, 172}, {400, 36}, 26,
                                {196, 204, 226, 255});
  lang.LoadText = &loadText;
  SceneObject* loadPtr = &load;
  SceneObject& play = kit::Button(
      scene, load, "ButtonPlay", "", {0.5f, 0}, {0, 96}, {300, 86},
      [ev, loadPtr] {
        loadPtr->SetActive(false);
        ev->SetUIMode(false);
      },
      34);
  lang.m_Play = kit::Caption(play);

  auto& view = control.Add<MenuStateView>();
  view.ads = adsToggle.Get<UiToggle>();
  view.nextBot = &nextBot;
  view.nextBotFace = botFace;
  view.chat = chat.Get<UiButton>();
  view.bow = &bowPicture;
  view.quiver = &quiverPicture;
  view.play = &play;
  scene.Create("ScreenShot").Add<ScreenShot>();
  scene.Create("MenuOpening").Add<MenuOpening>();
}

}  // namespace twang
