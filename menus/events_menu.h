// EventsMenu: the button handlers of the main menu, shared with the duel scene (the give-up
// control). Handlers that start online play forward to the session manager on "Main", found
// when the script loads.
#pragma once

#include "platform/scene.h"

namespace twang {

class MultiplayerJob1;

class EventsMenu : public Script {
 public:
  SceneObject* Main = nullptr;

  void OnLoad() override;

  void ShowGameBot();
  void StartQuickGame();
  void CreateWithInvitationScreen();
  void GetConnect();
  void ExitRoom();
  void RestartGame();
  void Loadmenu();
  void ShowChatScene();
  void SetUIMode(bool value);
  void Set_ADS_On();
  void Set_ADS_Off();
  void SingIn();
  void LogOut();
  void LoadTestScene();
  void StartTestCloud();

 private:
  MultiplayerJob1* Session();
};

}  // namespace twang
