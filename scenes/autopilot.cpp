#include "scenes/autopilot.h"

#include <cmath>
#include <cstdio>

#include "duel/ballistics.h"
#include "duel/control_script.h"
#include "engine/core/engine.h"
#include "platform/scene_names.h"
#include "platform/ui.h"
#include "scenes/game_scene.h"
#include "state/globals.h"

namespace twang {

namespace {

// A person's aim: a couple of degrees and a little strength off, and a pause before each draw.
constexpr float kAngleSigma = 4.0f;
constexpr float kStrengthSigma = 0.8f;
constexpr float kMinReaction = 0.25f;
constexpr float kMaxReaction = 0.8f;

}  // namespace

DuelAutopilot::DuelAutopilot(uint64_t seed) : rng_(seed ^ 0x9e3779b97f4a7c15ull) {}

float DuelAutopilot::Uniform(float lo, float hi) {
  return std::uniform_real_distribution<float>(lo, hi)(rng_);
}

float DuelAutopilot::Normal(float sigma) {
  return std::normal_distribution<float>(0, sigma)(rng_);
}

void DuelAutopilot::Step(Engine& engine) {
  if (done_) return;
  const std::string& scene = engine.ActiveSceneName();
  const double now = engine.GameTime().TimeSinceStart();

  if (scene != kSceneGame) {
    // Back in the menu after a match: that is the end. Before one: start it.
    if (inMatch_) {
      Finish(engine);
    } else {
      StartMatchFromMenu(engine);
    }
    return;
  }
  if (!inMatch_) {
    inMatch_ = true;
    matchStart_ = now;
  }
  // The match's score is taken when it is decided: the menu resets it when it opens.
  if (gl::WinPlayer1 >= gl::MaxWin || gl::WinPlayer2 >= gl::MaxWin) {
    summary_.wins1 = gl::WinPlayer1;
    summary_.wins2 = gl::WinPlayer2;
    summary_.rounds = gl::CurrentRound;
    decided_ = true;
  }
  if (now - matchStart_ > kTimeLimit) {
    timedOut_ = true;
    Finish(engine);
    return;
  }
  SceneObject* controlObj = engine.CurrentScene().Find("Control");
  ControlScript* control = controlObj ? controlObj->Get<ControlScript>() : nullptr;
  if (!control || !control->SetUpOk()) return;
  // Each round has its own controller, whose count starts again from nothing.
  if (control != countedControl_ || control->refusedKills < refusedThisRound_) {
    refusedEarlier_ += refusedThisRound_;
    countedControl_ = control;
  }
  refusedThisRound_ = control->refusedKills;
  PlayRound(engine, *control);
}

void DuelAutopilot::StartMatchFromMenu(Engine& engine) {
  const double now = engine.GameTime().TimeSinceStart();
  if (menuSince_ < 0) menuSince_ = now;
  // Whatever comes first (notices, loading panels) may take a while; the bot button is tapped
  // once a second while it can be, and if no match starts the menu's set-up is made directly.
  if (now - menuSince_ > kMenuPatience) {
    if (requestedMatch_) return;
    requestedMatch_ = true;
    SetUpLadderBotMatch();
    engine.LoadScene(kSceneGame);
    return;
  }
  if (now < nextTap_) return;
  nextTap_ = now + 1.0;
  // A loading panel that waits for "Play" comes first, as it would for a player.
  for (const char* name : {"ButtonPlay", "ButtonBot"}) {
    SceneObject* button = engine.CurrentScene().Find(name);
    auto* b = button ? button->Get<UiButton>() : nullptr;
    auto* rect = button ? button->Get<RectTransform>() : nullptr;
    if (!b || !rect || !b->interactable || !button->ActiveInHierarchy()) continue;
    const Vec2 c = rect->ScreenRect().Center();
    engine.InputQueue().QueuePointerDown(c);
    engine.InputQueue().QueuePointerUp(c);
    return;
  }
}

void DuelAutopilot::PlayRound(Engine& engine, ControlScript& control) {
  const double now = engine.GameTime().TimeSinceStart();
  if (&control != roundControl_ || gl::CurrentRound != round_) {
    roundControl_ = &control;
    round_ = gl::CurrentRound;
    phase_ = Phase::Idle;
    path_.clear();
    next_ = 0;
  }
  switch (phase_) {
    case Phase::Idle: {
      // Reloaded, and the opponent stands where its side says.
      const bool ready = control.ztimec == control.ztimeMax && control.arrow &&
                            control.arrow->Child(0) && control.arrow->Child(0)->ActiveSelf() &&
                            control.Player2Placed();
      if (!ready || gl::DeadPlayer1 || gl::DeadPlayer2) return;
      readyAt_ = now + Uniform(kMinReaction, kMaxReaction);
      phase_ = Phase::Reacting;
      return;
    }
    case Phase::Reacting:
      if (gl::DeadPlayer1 || gl::DeadPlayer2) {
        phase_ = Phase::Idle;
        return;
      }
      if (now < readyAt_) return;
      PlanShot(engine, control);
      phase_ = Phase::Dragging;
      [[fallthrough]];
    case Phase::Dragging: {
      // One pointer event a frame: press first, then the drag, then the release.
      InputState& in = engine.InputQueue();
      const Vec2 p = path_[next_];
      if (next_ == 0) {
        in.QueuePointerDown(p);
      } else if (next_ + 1 == path_.size()) {
        in.QueuePointerUp(p);
      } else {
        in.QueuePointerMove(p);
      }
      if (++next_ == path_.size()) phase_ = Phase::Idle;
      return;
    }
  }
}

void DuelAutopilot::PlanShot(Engine& engine, ControlScript& control) {
  // What a player sees: where the two archers stand.
  const Vec2 shoulder = control.arm2->Position().XY();
  const Vec2 target = control.body2->Position().XY() + Vec2{0, Uniform(-0.15f, 0.25f)};
  float strength = Uniform(12.5f, 16.0f);
  float aim = 20;
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool solved = false;
    // The arrow leaves from the drawn-back arrow, which moves with the aim: refine twice.
    Vec2 launch = shoulder + Rotate({duel::ArrowOffset(strength * 10), 0}, aim);
    for (int i = 0; i < 3; ++i) {
      auto s = duel::SolveLaunch(launch, target, strength);
      if (!s) break;
      aim = s->low;
      solved = true;
      launch = shoulder + Rotate({duel::ArrowOffset(strength * 10), 0}, aim);
    }
    if (solved) break;
    strength = 16;
    aim = 45;
  }
  aim += Normal(kAngleSigma);
  strength = std::clamp(strength + Normal(kStrengthSigma), 0.0f, 16.0f);

  const float armAngle = std::clamp(aim + 90, duel::kMinArmAngle, 179.0f);
  const float length = std::clamp(strength * 10, 0.0f, duel::kMaxDrag);
  const Vec2 dir{-std::sin(armAngle * kDegToRad), std::cos(armAngle * kDegToRad)};
  const Vec2 screen = engine.InputQueue().ScreenSize();
  // Press somewhere on the right half, where the whole drag stays on the screen.
  Vec2 press{screen.x * Uniform(0.55f, 0.8f), screen.y * Uniform(0.3f, 0.7f)};
  const Vec2 end = press + dir * length;
  press.x -= std::min(0.0f, end.x - 10);
  press.y -= std::min(0.0f, end.y - 10) + std::max(0.0f, end.y - (screen.y - 10));
  const Vec2 release = press + dir * length;

  path_.clear();
  next_ = 0;
  path_.push_back(press);
  const int moves = static_cast<int>(Uniform(8, 15));
  for (int i = 1; i <= moves; ++i) {
    const float t = static_cast<float>(i) / moves;
    const float eased = 1 - (1 - t) * (1 - t);
    path_.push_back(press + (release - press) * eased);
  }
  const int hold = static_cast<int>(Uniform(2, 6));
  for (int i = 0; i < hold; ++i) path_.push_back(release);
  path_.push_back(release);
}

void DuelAutopilot::Finish(Engine& engine) {
  done_ = true;
  if (!decided_) {
    summary_.wins1 = gl::WinPlayer1;
    summary_.wins2 = gl::WinPlayer2;
    summary_.rounds = gl::CurrentRound;
  }
  summary_.win = summary_.wins1 > summary_.wins2;
  summary_.currentBot = gl::CurrentBot;
  summary_.gameSeconds = engine.GameTime().TimeSinceStart() - matchStart_;
  summary_.refusedKills = RefusedKills();
}

std::string DuelAutopilot::Json() const {
  char buf[240];
  std::snprintf(buf, sizeof buf,
                "{\"result\":\"%s\",\"rounds\":%d,\"wins\":[%d,%d],\"CurrentBot\":%d,"
                "\"game_seconds\":%.1f,\"refused_kills\":%d}",
                timedOut_ ? "timeout" : (summary_.win ? "win" : "loss"), summary_.rounds,
                summary_.wins1, summary_.wins2, summary_.currentBot, summary_.gameSeconds,
                summary_.refusedKills);
  return buf;
}

}  // namespace twang
