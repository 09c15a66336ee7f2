#include "menus/activate_gps.h"

#include "opponents/multiplayer_job1.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "state/globals.h"
#include "state/gpgs_manager.h"

namespace twang {

void ActivateGPS::Start() {
  GameServices& services = Rt().Services();
  // Activation is once per run; the session manager on "Main" takes the invitations.
  if (!GL::Activate) {
    SceneObject* main = Rt().Find("Main");
    services.Activate(main ? main->Get<MultiplayerJob1>() : nullptr);
    GL::Activate = true;
    GPGSManager::Initialize(Rt());
  }
  UiText* text = Text1;
  Scene* scene = &Object().GetScene();
  SceneObject* owner = &Object();
  services.Authenticate([text, scene, owner](bool ok) {
    // The answer comes between frames; the screen may have been left by then.
    if (!text || !scene->Contains(owner)) return;
    // In the player's language, as every other text of the screens.
    text->text = ok ? std::string(ChooseText("Signed in", "Авторизация успешна"))
                    : std::string(ChooseText("Sign-in failed", "Авторизация не удачна"));
  });
}

void ActivateGPS::ShowAchiv() {
  Rt().Services().ShowAchievements();
}

void ActivateGPS::ShowRating() {
  Rt().Services().ShowLeaderboard();
}

}  // namespace twang
