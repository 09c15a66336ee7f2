// ActivateGPS: on the test screen, activates the game services and signs the player in when
// the scene starts, and opens the services' own achievements and leaderboard views.
#pragma once

#include "platform/scene.h"

namespace twang {

class UiText;

class ActivateGPS : public Script {
 public:
  UiText* Text1 = nullptr;  // shows the result of the sign-in

  void Start() override;
  void ShowAchiv();
  void ShowRating();
};

}  // namespace twang
