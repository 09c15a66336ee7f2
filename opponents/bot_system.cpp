/*
 * Plays player 2 by timed messages to the local handler. Start announces the bot and, once the
 * set-up is found complete, starts two timers: StartGame opens aiming (mode 1) and ActionBot
 * raises flagAction when the pause is over. FixedUpdate sends the aim and, when the flag is up and
 * both archers live, starts ShootGun together with the next pause. ShootGun sends the shot and
 * hands over to PostShootGun, which opens aiming again.
 */
#include "opponents/bot_system.h"

#include <cmath>

#include "duel/control_script.h"
#include "duel/duel_message.h"
#include "opponents/multiplayer_job1.h"
#include "platform/runtime.h"
#include "state/globals.h"

namespace twang {

// The first bound that fits wins, so the tests must stay in rising order. Bow 8 comes before bow
// 7: levels 31 to 38 get 8, higher ones 7.
int BotSystem::LadderBow(int level) {
  if (level <= 5) return 1;
  if (level <= 10) return 2;
  if (level <= 15) return 3;
  if (level <= 20) return 4;
  if (level <= 25) return 5;
  if (level <= 30) return 6;
  if (level <= 38) return 8;
  return 7;
}

float BotSystem::LadderPause(int level) {
  if (level <= 5) return 5.0f;
  if (level <= 10) return 4.0f;
  if (level <= 15) return 3.0f;
  if (level <= 20) return 2.8f;
  if (level <= 25) return 2.6f;
  if (level <= 30) return 2.4f;
  if (level <= 38) return 2.2f;
  if (level == 39) return 2.0f;
  if (level <= 41) return 1.8f;
  return 1.6f;
}

int BotSystem::LadderErrorBound(int level) {
  if (level <= 5) return 160;
  if (level <= 10) return 140;
  if (level <= 15) return 120;
  if (level <= 20) return 100;
  if (level <= 25) return 80;
  if (level <= 30) return 50;
  if (level <= 35) return 30;
  return 10;
}

// Both vectors share the same dx and differ only in height, so equal heights return correctAngle
// unchanged. With player 1 at (0, 0), player 2 at (10, 10) and correctAngle 10, s is 45 and the
// result -35.
float BotSystem::AimAngle(float correctAngle, Vec2 player1, Vec2 player2) {
  const float dx = player2.x - player1.x;
  const Vec2 u{dx, player1.y}, v{dx, player2.y};
  float s = 0;
  if (u.Length() > 1e-8f && v.Length() > 1e-8f) {
    s = std::atan2(u.x * v.y - u.y * v.x, Dot(u, v)) * kRadToDeg;
  }
  return correctAngle - s;
}

void BotSystem::SendMessageOffline(const std::string& data) {
  if (!MainOB) return;
  if (auto* job = MainOB->Get<MultiplayerJob1>()) {
    // The same road as a room message: bytes in, decoded by the handler's entry.
    job->OnMessageReceived(true, "", msg::EncodeUtf8(data));
  }
}

void BotSystem::SendAim(float angle) {
  SendMessageOffline(msg::Aim(angle));
}

void BotSystem::Start() {
  // Stays true on every early return below, which keeps FixedUpdate away from bodies that were not
  // found.
  idle_ = true;
  if (gl::OnlineMode) return;

  if (TL1) TL1->SetActive(false);
  if (TL2) TL2->SetActive(false);
  Runtime& rt = Rt();
  MainOB = rt.Find("Main");
  Control = rt.Find("Control");
  if (!MainOB || !MainOB->Get<MultiplayerJob1>()) {
    rt.Write("BotSystem: no session manager on \"Main\"; the bot's messages are dropped");
  }

  SendMessageOffline(std::string(msg::kPing));

  if (gl::RandomBot) {
    // A pause of 1.5 to 2.7 seconds.
    time_delay = static_cast<float>(rt.RandomInt(15, 27)) / 10.0f;
  } else {
    // The level number doubles as the avatar id; both ids must be set before the identity message
    // below reads them.
    gl::idAvatar2 = gl::CurrentBot;
    gl::idWeapon2 = LadderBow(gl::CurrentBot);
    time_delay = LadderPause(gl::CurrentBot);
  }
  SendMessageOffline(msg::Identity(gl::idAvatar2, gl::idWeapon2, 0, ""));

  ControlScript* control = Control ? Control->Get<ControlScript>() : nullptr;
  if (!control) {
    rt.Write("BotSystem: set-up error: no ControlScript on \"Control\"; the bot stays idle");
    return;
  }
  body1 = control->body1;
  body2 = control->body2;
  pl2_arrow = control->pl2_arrow;
  if (!body1 || !body2) {
    rt.Write(
        "BotSystem: set-up error: the match controller has no body1/body2; the bot stays idle");
    return;
  }

  // Drawn negative and sent negated, so the x in the message runs from 302 to 680.
  const int a = rt.RandomInt(-680, -302);
  // A height of exactly 0 would read as "unknown" on the receiving side: draw it again.
  int b = 0;
  while (b == 0) b = rt.RandomInt(-260, 173);
  SendMessageOffline(msg::Position(-a, b, gl::CurrentRound));

  idle_ = false;
  StartSequence(ActionBot());
  StartSequence(StartGame());
}

void BotSystem::ComputeAngle() {
  m_Angle = AimAngle(Correct_Angle, body1->Position().XY(), body2->Position().XY());
}

void BotSystem::FixedUpdate() {
  if (idle_ || gl::OnlineMode) return;
  if (gl::RandomBot) {
    RandomStep();
  } else {
    LadderStep();
  }
}

void BotSystem::LadderStep() {
  // Mode 0 covers the first second of the round and the time from the decision to shoot until
  // PostShootGun ends; a flag raised meanwhile waits.
  if (mode == 0) return;
  if (!gl::DeadPlayer2) {
    if (gl::DeadPlayer1) {
      SendAim(0);
    } else if (!flagAction) {
      ComputeAngle();
      SendAim(m_Angle);
    }
  }
  if (!gl::DeadPlayer1 && !gl::DeadPlayer2 && flagAction) {
    flagAction = false;
    mode = 0;
    r_angle_n = 0;
    ComputeAngle();
    SendAim(m_Angle);
    // m_Angle is fixed here, half a second before the shot leaves. The next pause also counts from
    // this moment, not from the shot.
    StartSequence(ShootGun());
    StartSequence(ActionBot());
  }
}

void BotSystem::RandomStep() {
  if (mode == 1) {
    if (cTime < maxTime) {
      cTime += Rt().Clock().FixedDeltaTime();
    } else {
      cTime = 0;
      // Once per maxTime the sway picks a new direction: down, none or up.
      r_angle = Rt().RandomInt(-1, 1);
    }
    if (!gl::DeadPlayer2 && !flagAction) {
      ComputeAngle();
      r_angle_n += static_cast<float>(r_angle) * 0.2f;
      // The sway moves 0.2 degrees a step and turns back once past 20 degrees either way.
      if (r_angle_n < -20) r_angle = 1;
      if (r_angle_n > 20) r_angle = -1;
      // Each step closes a fifth of the gap to the target: from 0 towards 10 the aim goes 2, 3.6,
      // 4.88.
      ctalfa += (m_Angle + r_angle_n - ctalfa) * 0.2f;
      SendAim(ctalfa);
    }
    if (!gl::DeadPlayer1 && !gl::DeadPlayer2 && flagAction) {
      r_angle_n = 0;
      flagAction = false;
      mode = 2;
      StartSequence(ShootGun());
      StartSequence(ActionBot());
    }
  }
  // The sway is gone and m_Angle is no longer recomputed, so the aim settles on the angle the shot
  // will use until ShootGun sets mode 0.
  if (mode == 2) {
    ctalfa += (m_Angle - ctalfa) * 0.2f;
    SendAim(ctalfa);
  }
}

// A bot switched off ("BotSystem1" hidden after player 1's death) stops every routine for the
// rest of the round, pending waits included: each step checks that it still lives.
Sequence BotSystem::StartGame() {
  co_await Seconds(1);
  if (!IsLive()) co_return;
  mode = 1;
}

Sequence BotSystem::ActionBot() {
  const float pause = time_delay;
  co_await Seconds(pause);
  if (!IsLive()) co_return;
  flagAction = true;
}

Sequence BotSystem::ShootGun() {
  co_await Seconds(0.5f);
  if (!IsLive()) co_return;
  Runtime& rt = Rt();
  int bound = 0;
  if (gl::RandomBot) {
    bound = rt.RandomInt(80, 159);
  } else {
    bound = LadderErrorBound(gl::CurrentBot);
  }
  const int error = rt.RandomInt(-bound, bound - 1);  // tenths of a degree
  // An ActionBot already waiting keeps its own pause; this value serves the one after it.
  if (gl::RandomBot) time_delay = static_cast<float>(rt.RandomInt(15, 27)) / 10.0f;

  ControlScript* control = Control ? Control->Get<ControlScript>() : nullptr;
  if (control) pl2_arrow = control->pl2_arrow;
  if (pl2_arrow) {
    const Vec3 from = pl2_arrow->Position();
    // The error goes into the shot alone, not the aim shown before it: an error of 35 with m_Angle
    // 10 shoots at 13.5 degrees.
    SendMessageOffline(msg::Shot(static_cast<float>(error) / 10.0f + m_Angle, 16.0f, from.x,
                                 from.y, control ? control->Round() : 0));
  }
  mode = 0;
  SendAim(0);
  // The random bot's next aim eases up from 0 again.
  ctalfa = 0;
  StartSequence(PostShootGun());
}

Sequence BotSystem::PostShootGun() {
  co_await Seconds(1);
  if (!IsLive()) co_return;
  SendAim(0);
  mode = 1;
}

}  // namespace twang
