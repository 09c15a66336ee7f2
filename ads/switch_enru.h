// The consent dialog's language: SwitchENRU shows the English or the Russian text of a page and
// writes that page's button labels; Swipe scrolls the long text of the language shown by
// dragging. The dialog's language (GSLanguage::layer) is its own, apart from the game's.
#pragma once

#include "platform/scene.h"

namespace twang {

class UiText;

class SwitchENRU : public Script {
 public:
  SceneObject* textEN1 = nullptr;
  SceneObject* textRU1 = nullptr;
  UiText* buttonYes1 = nullptr;
  UiText* buttonNo1 = nullptr;
  SceneObject* textEN2 = nullptr;
  SceneObject* textRU2 = nullptr;
  UiText* buttonYes2 = nullptr;
  UiText* buttonNo2 = nullptr;

  // 0 English, 1 Russian; any other value is stored and changes nothing on screen.
  void switchENRU1(int layer);
  void switchENRU2(int layer);
};

class Swipe : public Script {
 public:
  SceneObject* text = nullptr;    // moved while the layer is 0
  SceneObject* textRU = nullptr;  // moved while the layer is 1
  static constexpr float kTextMax = 533.0f;
  static constexpr float kTextRUMax = 768.0f;

  void Update() override;

 private:
  float pressY_ = 0;
  float startY_ = 0;
  bool dragging_ = false;
};

}  // namespace twang
