// Menu2Events: the shop's controller on "ControlMenu2": the scroll steps of the avatar list
// and their buttons, the purchase question and the not-enough-coins panel, the purchase
// itself and the way back to the main menu.
#pragma once

#include "platform/scene.h"

namespace twang {

class UiText;

class Menu2Events : public Script {
 public:
  SceneObject* BodyGroup = nullptr;  // the scrolled group holding the avatar items
  SceneObject* ButtonUp = nullptr;
  SceneObject* ButtonDown = nullptr;
  SceneObject* PanelQ1 = nullptr;  // not enough coins
  SceneObject* PanelQ2 = nullptr;  // the purchase question
  UiText* TextPanelQ2 = nullptr;
  UiText* AmountCoinsText = nullptr;

  // Scene units between two scroll steps, and how fast the list glides there.
  static constexpr float kStepHeight = 3.25f;
  static constexpr float kGlideSpeed = 30.0f;

  void Start() override;
  void Update() override;

  void UpdateButton();
  void ButtonUpAction();
  void ButtonDownAction();
  void BuyAvatarBow();
  // Back to the main menu (the back key and the shop's menu control). It also clears
  // gl::UIMode, so a panel left open does not keep the menu's avatar from taking taps.
  void BackToMenu();

  int Maxiteration() const { return Maxiteration_; }

 private:
  int Maxiteration_ = 6;
};

}  // namespace twang
