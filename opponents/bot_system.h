// BotSystem: the computer opponent on "BotSystem1" in a bot match. It plays player 2 the way a
// remote player would, composing duel messages and handing them to the message handler on
// "Main". It lives for one round (one load of the duel scene); each round starts a fresh bot.
#pragma once

#include <string>

#include "platform/scene.h"
#include "platform/sequence.h"

namespace twang {

class BotSystem : public Script {
 public:
  // Hidden when a bot match starts (set in the scene; either may be absent).
  SceneObject* TL1 = nullptr;
  SceneObject* TL2 = nullptr;
  SceneObject* MainOB = nullptr;
  SceneObject* Control = nullptr;
  SceneObject* body1 = nullptr;
  SceneObject* body2 = nullptr;
  SceneObject* pl2_arrow = nullptr;  // taken again before every shot: each shot replaces it

  float m_Angle = 0;
  float Correct_Angle = 10;
  bool flagAction = false;  // the pause has run out: shoot at the next chance
  float time_delay = 2;
  int mode = 0;  // 0 idle, 1 aiming, 2 settling on the target (random bot)
  float r_angle_n = 0;
  int r_angle = 0;
  float ctalfa = 0;
  float maxTime = 1;
  float cTime = 0;

  // Hands the text to the message handler on "Main" at once; dropped when "Main" was not found.
  void SendMessageOffline(const std::string& data);

  void Start() override;
  void FixedUpdate() override;

  // The ladder tables, by level (gl::CurrentBot).
  static int LadderBow(int level);
  static float LadderPause(int level);
  // Error bound A in tenths of a degree; a shot's error is drawn from -A to A - 1.
  static int LadderErrorBound(int level);
  // The aim rule: Correct_Angle minus the signed angle, seen from player 1's side, between the
  // two archers' heights.
  static float AimAngle(float correctAngle, Vec2 player1, Vec2 player2);

 private:
  void LadderStep();
  void RandomStep();
  void ComputeAngle();
  void SendAim(float angle);

  Sequence StartGame();
  Sequence ActionBot();
  Sequence ShootGun();
  Sequence PostShootGun();

  bool idle_ = true;  // online match or broken set-up: the bot does nothing
};

}  // namespace twang
