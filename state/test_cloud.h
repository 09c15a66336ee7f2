// test_cloud: the script of the cloud-save test screen. Its read control shows the text of the
// cloud saved game "Save1"; its write control writes the current save record there (never
// anything else: "Save1" is the player's own cloud save). Lives with its scene.
#pragma once

#include <memory>

#include "platform/scene.h"

namespace twang {

class UiText;

class test_cloud : public Script {
 public:
  UiText* text1 = nullptr;  // what the read brought
  UiText* text2 = nullptr;  // errors

  void Read();
  void Write();

 private:
  void ShowError(const char* what, const std::exception& e);
  // Expires with this script: a read answered after the screen was left writes nowhere.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace twang
