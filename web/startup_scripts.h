// The start-up gate before the main menu, one small script per scene: the age notice
// (RARSControl), the version check (CheckVersion) and the advertising consent (NextSceneScInit),
// plus LoadScenePush, the scene change that rereads the stored consent. Each lives with its scene.
#pragma once

#include <string>

#include "platform/scene.h"
#include "platform/sequence.h"

namespace twang {

class Runtime;

// The first scene: straight on to "CheckVersion" when the notice was accepted before (the key
// "RARSView" exists), else shows the notice and waits for an answer.
class RARSControl : public Script {
 public:
  SceneObject* canvasobject = nullptr;  // the age notice
  void Start() override;
  void SetRARS();  // yes: remember and go on
  void ExitUI();   // no: quit
};

// "CheckVersion": asks the server for the latest version number; newer than gl::version shows
// the update panel and stays, anything else (failures too) goes on to "EC".
class CheckVersion : public Script {
 public:
  SceneObject* UpdateCheck = nullptr;  // the update panel
  bool SetUpdate = false;
  void Start() override;
  Sequence GetCheckVersion();
  // The panel's "Update": opens the store page, then quits.
  void GetUpdate();
};

// "EC": the consent dialog on the first start ("ECView" not 1), straight to "menu" otherwise.
class NextSceneScInit : public Script {
 public:
  SceneObject* canvasobject = nullptr;  // the consent dialog
  void Start() override;
};

// Loads a scene after rereading "EClicense" into gl::EClicense.
class LoadScenePush : public Script {
 public:
  void Push(const std::string& name);
};

// Reads the stored consent into gl::EClicense when the key exists (1 is consent).
void ReadStoredConsent(Runtime& rt);

}  // namespace twang
