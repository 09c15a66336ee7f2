// The session manager's side of the main menu: what runs when the menu opens, and the way into
// a quick match, which becomes the random bot when no room answers within 15 seconds.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "ads/ads_manager_interst.h"
#include "opponents/multiplayer_job1.h"
#include "platform/runtime.h"
#include "protocol/player_id.h"
#include "platform/scene_names.h"
#include "platform/ui.h"
#include "state/globals.h"
#include "state/gpgs_manager.h"
#include "state/sec_fun.h"

namespace twang {

namespace {

constexpr float kStartCheckSeconds = 15.0f;

UiText* FindText(Runtime& rt, const char* name) {
  SceneObject* o = rt.Find(name);
  return o ? o->Get<UiText>() : nullptr;
}

void Hide(Runtime& rt, const char* name) {
  if (SceneObject* o = rt.Find(name)) o->SetActive(false);
}

void ShowWaitingText(Runtime& rt) {
  if (UiText* wait = FindText(rt, "TextWait"))
    wait->text = ChooseText("Waiting for players ...", "Ожидание игроков ...");
}

// The signed-in player's identity as the web server knows it, and the name on the menu's card.
void TakeIdentity(Runtime& rt) {
  gl::idGP = protocol::WebIdOf(rt.Services().PlayerId());
  gl::DisplayNameGP = rt.Services().DisplayName();
  gl::User1Name = gl::DisplayNameGP;
  if (UiText* name = FindText(rt, "TextPlayerName")) name->text = gl::DisplayNameGP;
  for (const char* view : {"ButtonAchievements", "ButtonTopList"})
    if (SceneObject* b = rt.Find(view))
      if (auto* button = b->Get<UiButton>()) button->interactable = true;
}

// Runs a room request; an error raised on the way is logged and its text put in "Messageid".
template <typename F>
void Guarded(Runtime& rt, F&& request) {
  try {
    request();
  } catch (const std::exception& e) {
    rt.Write(e.what());
    if (UiText* m = FindText(rt, "Messageid")) m->text = e.what();
  }
}

// Hides the loading panel a second after a successful sign-in, once its logo has turned.
class PanelFinish : public Script {
 public:
  void Start() override { StartSequence(Run()); }

 private:
  Sequence Run() {
    co_await Seconds(1.0f);
    Hide(Rt(), "LoadPanelFirst");
    gl::UIMode = false;
    Rt().CurrentScene().Destroy(Object());
  }
};

void FinishPanelAfterSignIn(Runtime& rt) {
  Hide(rt, "ImageLogoC2");
  if (SceneObject* logo = rt.Find("ImageLogoC1"))
    if (auto* img = logo->Get<UiImage>()) img->color = {243, 176, 103, 255};
  // Owned by the menu scene: leaving the menu within the second leaves nothing to hide.
  rt.CurrentScene().Create("PanelFinish").Add<PanelFinish>();
}

// The save to load after a successful sign-in: the cloud copy the first time on this device
// ("nonewgame" not yet stored), the local one every later time.
void LoadAfterSignIn(Runtime& rt) {
  if (rt.Store().HasKey("nonewgame")) {
    SecFun::loadLocal(rt);
    return;
  }
  rt.Store().SetInt("nonewgame", 1);
  try {
    SecFun::loadCloud(rt);
  } catch (const std::exception& e) {
    rt.Write(e.what());
  }
}

// Before asking for a room: out of the one this game is in, and an online match to maxWin wins.
GameServices& PrepareRoom(Runtime& rt, int maxWin) {
  GameServices& services = rt.Services();
  if (services.IsRoomConnected()) services.LeaveRoom();
  gl::MaxWin = maxWin;
  gl::OnlineMode = true;
  return services;
}

}  // namespace

uint32_t MultiplayerJob1::RankBand(int pos) {
  if (pos <= 0) return 0;
  if (pos <= 100) return 1;
  if (pos <= 1000) return 2;
  if (pos <= 10000) return 3;
  if (pos <= 100000) return 4;
  if (pos <= 1000000) return 5;
  return 6;
}

void MultiplayerJob1::OpenMenu() {
  Runtime& rt = Rt();
  if (rt.Scenes().ActiveSceneName() != kSceneMenu) return;
  message = FindText(rt, "Messageid");
  Text1 = FindText(rt, "Text1id");
  GameServices& services = rt.Services();
  if (!GL::Activate) {
    services.Activate(this);
    GL::Activate = true;
    GPGSManager::Initialize(rt);
  }
  Attach(services);
  if (services.IsAuthenticated()) {
    GL::Authenticate = true;
    // Said on every start, not only right after the sign-in screen.
    if (Text1) Text1->text = ChooseText("Signed in", "Вход выполнен");
    SecFun::loadLocal(rt);
    TakeIdentity(rt);
    if (gl::ads && gl::session_ads) {
      gl::session_ads = false;
      if (AdsManagerInterst* ads = AdsManagerInterst::Find(rt.CurrentScene())) ads->ShowADS();
    } else {
      Hide(rt, "LoadPanelFirst");
    }
    GetPosTL();
    return;
  }
  if (Text1) Text1->text = ChooseText("Connection", "Подключение");
  std::weak_ptr<bool> alive = alive_;
  services.Authenticate([this, alive](bool ok) {
    // The services hold this answer; the manager may have gone with its engine's scene.
    if (alive.expired()) return;
    Runtime& r = Rt();
    // The answer may come after the menu was left: its labels are looked up again.
    const bool inMenu = r.Scenes().ActiveSceneName() == kSceneMenu;
    Text1 = inMenu ? FindText(r, "Text1id") : nullptr;
    if (ok) {
      if (Text1) Text1->text = ChooseText("Signed in", "Вход выполнен");
      GL::Authenticate = true;
      GPGSManager::Auth(r);
      TakeIdentity(r);
      LoadAfterSignIn(r);
      GetPosTL();
      if (inMenu) FinishPanelAfterSignIn(r);
      return;
    }
    if (Text1) Text1->text = ChooseText("Login failed", "Ошибка входа");
    if (inMenu) Hide(r, "ImageLogoC2");
    SecFun::loadLocal(r);
  });
}

void MultiplayerJob1::StartQuickGame() {
  Runtime& rt = Rt();
  Attach(rt.Services());
  if (!GL::Authenticate) {
    if (!gl::StartCheckConnect) {
      gl::StartCheckConnect = true;
      StartSequence(CheckStartOnline());
    }
    ShowWaitingText(rt);
    return;
  }
  Guarded(rt, [&] {
    GameServices& services = PrepareRoom(rt, 5);
    services.CreateQuickGame(1, 1, RankBand(gl::PosTL));
    ShowWaitingText(rt);
    if (!gl::StartCheckConnect) {
      gl::StartCheckConnect = true;
      StartSequence(CheckStartOnline());
    }
  });
}

void MultiplayerJob1::CreateWithInvitationScreen() {
  Runtime& rt = Rt();
  if (!GL::Authenticate) return;
  Attach(rt.Services());
  Guarded(rt, [&] {
    PrepareRoom(rt, 50).CreateWithInvitationScreen(1, 1, 0);
    ShowWaitingText(rt);
  });
}

void MultiplayerJob1::OnGetInvite(const Invitation& invitation, bool shouldAutoAccept) {
  if (!shouldAutoAccept) {
    GetConnect();
    return;
  }
  Runtime& rt = Rt();
  Guarded(rt, [&] {
    PrepareRoom(rt, 50).AcceptInvitation(invitation.id);
  });
}

void MultiplayerJob1::GetConnect() {
  Runtime& rt = Rt();
  Attach(rt.Services());
  Guarded(rt, [&] {
    PrepareRoom(rt, 50).AcceptFromInbox();
  });
}

Sequence MultiplayerJob1::CheckStartOnline() {
  const unsigned mine = ++startCheck_;
  co_await Seconds(kStartCheckSeconds);
  // A room answer, good or bad, has ended the wait (and this check with it).
  if (mine != startCheck_ || !gl::StartCheckConnect) co_return;
  gl::StartCheckConnect = false;
  Runtime& rt = Rt();
  if (!rt.Services().HasRealTimeClient()) {
    if (rt.Scenes().ActiveSceneName() != kSceneGame) ShowRandomGameBot();
    co_return;
  }
  if (rt.Services().IsRoomConnected()) co_return;
  if (rt.Scenes().ActiveSceneName() == kSceneGame) co_return;
  rt.Services().LeaveRoom();
  ShowRandomGameBot();
}

void MultiplayerJob1::ShowRandomGameBot() {
  Runtime& rt = Rt();
  gl::idWeapon2 = rt.RandomInt(1, 4);
  int avatar = rt.RandomInt(1, 10);
  // Avatars 3..9 are the first ladder bots: the random bot never looks like one of them.
  if (avatar > 2) avatar += 7;
  gl::idAvatar2 = avatar;
  gl::RandomBot = true;
  gl::User2Name = GenNameBot();
  gl::OnlineMode = false;
  gl::MaxWin = 5;
  rt.Scenes().LoadScene(kSceneGame);
}

std::string MultiplayerJob1::GenNameBot() {
  Runtime& rt = Rt();
  const std::string text = rt.Assets().GetText("text/nicknames").value_or(std::string());
  std::vector<std::string> entries;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      entries.push_back(text.substr(start));
      break;
    }
    entries.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  const int n = static_cast<int>(entries.size());
  // The last entry is never taken: a list ending in a line break ends in an empty entry.
  const int i = n > 1 ? rt.RandomInt(0, n - 2) : 0;
  return entries[i] + std::to_string(rt.RandomInt(10, 11998));
}

}  // namespace twang
