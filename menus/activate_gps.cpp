#include "menus/activate_gps.h"

#include "platform/runtime.h"
#include "platform/ui.h"

namespace twang {

void ActivateGPS::Start() {
  GameServices& services = Rt().Services();
  services.Activate(nullptr);
  UiText* text = Text1;
  Scene* scene = &Object().GetScene();
  SceneObject* owner = &Object();
  services.Authenticate([text, scene, owner](bool ok) {
    // The answer comes between frames; the screen may have been left by then.
    if (!text || !scene->Contains(owner)) return;
    text->text = ok ? "Авторизация успешна" : "Авторизация не удачна";
  });
}

void ActivateGPS::ShowAchiv() {
  Rt().Services().ShowAchievements();
}

void ActivateGPS::ShowRating() {
  Rt().Services().ShowLeaderboard();
}

}  // namespace twang
