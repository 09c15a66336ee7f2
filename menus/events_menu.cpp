/*
 * Turns button presses into a change of the gl globals, a scene load, or a call on the
 * MultiplayerJob1 attached to "Main". The online handlers go through Session() and do nothing when
 * it finds no manager. Status texts are written to objects looked up by name, so a scene without
 * them simply shows nothing.
 */
#include "menus/events_menu.h"

#include <string>

#include "opponents/multiplayer_job1.h"
#include "platform/runtime.h"
#include "platform/scene_names.h"
#include "platform/ui.h"
#include "state/globals.h"
#include "state/sec_fun.h"

namespace twang {

namespace {
void SetText(Runtime& rt, const char* name, const std::string& text) {
  if (SceneObject* o = rt.Find(name))
    if (auto* t = o->Get<UiText>()) t->text = text;
}
}  // namespace

void EventsMenu::OnLoad() {
  Main = Rt().Find("Main");
}

// Null when the scene has no "Main" or that object carries no MultiplayerJob1, so callers must
// test the result.
MultiplayerJob1* EventsMenu::Session() {
  // "Main" may have been replaced since this script loaded (a kept one arriving later).
  if (!Main || !Object().GetScene().Contains(Main)) Main = Rt().Find("Main");
  return Main ? Main->Get<MultiplayerJob1>() : nullptr;
}

// The name is built from the bot's number: bot 3 plays as "Bot3". Clearing OnlineMode also makes
// ExitRoom take its plain path to the menu.
void EventsMenu::ShowGameBot() {
  gl::RandomBot = false;
  gl::User2Name = "Bot" + std::to_string(gl::CurrentBot);
  gl::OnlineMode = false;
  gl::MaxWin = 5;
  Rt().Scenes().LoadScene(kSceneGame);
}

void EventsMenu::StartQuickGame() {
  if (MultiplayerJob1* s = Session()) s->StartQuickGame();
}

void EventsMenu::CreateWithInvitationScreen() {
  if (MultiplayerJob1* s = Session()) s->CreateWithInvitationScreen();
}

void EventsMenu::GetConnect() {
  if (MultiplayerJob1* s = Session()) s->GetConnect();
}

// Online, leaving is left to the session manager and no scene is loaded here; offline, or without
// a manager, the menu loads at once.
void EventsMenu::ExitRoom() {
  if (gl::OnlineMode) {
    if (MultiplayerJob1* s = Session()) {
      s->ExitRoom();
      return;
    }
  }
  Rt().Scenes().LoadScene(kSceneMenu);
}

void EventsMenu::RestartGame() {
  Rt().Scenes().LoadScene(kSceneGame);
}

void EventsMenu::Loadmenu() {
  Rt().Scenes().LoadScene(kSceneMenu);
}

void EventsMenu::ShowChatScene() {
  if (!gl::idGP.empty()) Rt().Scenes().LoadScene(kSceneChat);
}

void EventsMenu::SetUIMode(bool value) {
  gl::UIMode = value;
}

void EventsMenu::Set_ADS_On() {
  gl::ads = true;
  SecFun::saveLocal(Rt(), false);
  SecFun::UpdateData(Rt());
  Rt().Write("ads on");
}

void EventsMenu::Set_ADS_Off() {
  gl::ads = false;
  SecFun::saveLocal(Rt(), false);
  SecFun::UpdateData(Rt());
  Rt().Write("ads off");
}

void EventsMenu::SingIn() {
  // These two status texts are Russian whatever the language setting.
  SetText(Rt(), "Text1id", "Подключение");
  // The callback keeps the runtime, not this script or the label, and finds the text again when
  // the answer comes, since the scene may have changed by then.
  Runtime* rt = &Rt();
  Rt().Services().Authenticate(
      [rt](bool ok) { SetText(*rt, "Text1id", ok ? "Вход выполнен" : "Ошибка входа"); });
}

void EventsMenu::LogOut() {
  Rt().Services().SignOut();
  SetText(Rt(), "Text1id", "Выход");
}

void EventsMenu::LoadTestScene() {
  Rt().Scenes().LoadScene(kSceneTestCloud);
}

void EventsMenu::StartTestCloud() {
  GameServices& services = Rt().Services();
  std::string text = services.PlayerId();
  if (!services.IsAuthenticated() || text.empty())
    text += "\nNotSignedIn: no player is signed in\nThe game services have no signed-in player.";
  SetText(Rt(), "TextScore", text);
}

}  // namespace twang
