// StartSettings: what the main menu does when it opens (the match state reset, the always-owned
// items, the redraw from the save), the exit question on the back key, and the wins options.
#pragma once

#include <vector>

#include "platform/scene.h"

namespace twang {

class StartSettings : public Script {
 public:
  std::vector<SceneObject*> check;  // the wins options' toggles, entry i for option i
  SceneObject* PanelQExit = nullptr;

  void OnLoad() override;
  void Update() override;

  void SetQuit();
  // Turns toggle `number` on and the others off; 0, 1, 2 set 2, 10, 20 wins.
  void SetCheck(int number);
};

}  // namespace twang
