// SetAvatar dresses the two archers of a scene from the global choices: the player's avatar
// and bow on the first archer, the opponent's on the second. The opponent's ids may arrive
// during the duel, so the second archer is checked every physics step; an id this build has no
// pictures for shows the upgrade notice and falls back to set 1. Lives with its scene.
#pragma once

#include <string>

#include "platform/scene.h"

namespace twang {

class SetAvatar : public Script {
 public:
  SceneObject* ImageActualVersion = nullptr;  // the "not actual version" notice

  // The first archer's drawing parts.
  SceneObject* p1_arm = nullptr;
  SceneObject* p1_arm1 = nullptr;
  SceneObject* p1_arm11 = nullptr;
  SceneObject* p1_body = nullptr;
  SceneObject* p1_head = nullptr;
  SceneObject* p1_leg1 = nullptr;
  SceneObject* p1_leg12 = nullptr;
  SceneObject* p1_leg2 = nullptr;
  SceneObject* p1_leg22 = nullptr;
  SceneObject* p1_bow = nullptr;
  SceneObject* p1_st = nullptr;
  SceneObject* p1_st1 = nullptr;
  SceneObject* kolchan1 = nullptr;
  // The second archer's.
  SceneObject* p2_arm = nullptr;
  SceneObject* p2_arm1 = nullptr;
  SceneObject* p2_arm11 = nullptr;
  SceneObject* p2_body = nullptr;
  SceneObject* p2_head = nullptr;
  SceneObject* p2_leg1 = nullptr;
  SceneObject* p2_leg12 = nullptr;
  SceneObject* p2_leg2 = nullptr;
  SceneObject* p2_leg22 = nullptr;
  SceneObject* p2_bow = nullptr;
  SceneObject* p2_st = nullptr;
  SceneObject* p2_st1 = nullptr;
  SceneObject* kolchan2 = nullptr;

  bool now = false;     // showcase: draw once from `id`, never watch the globals
  bool player2 = true;  // in the showcase, draw the second archer too
  int id = 1;

  void OnLoad() override;
  void FixedUpdate() override;

 private:
  void DressAvatar(int archer, int avatarId);
  void DressBow(int archer, int bowId);
  void CheckOpponent();
  void Showcase();

  int idAvatar1 = 0;
  int idWeapon1 = 0;
  int idAvatar2 = 0;
  int idWeapon2 = 0;
};

}  // namespace twang
