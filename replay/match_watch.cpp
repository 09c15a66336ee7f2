/*
 * Keeps the account of one match from the win counters and the scene about to be left. Begin takes
 * the counters as a baseline, Frame notes the first and last game time, and SceneLoad closes a
 * round by what the counters gained since. When the next scene is not the duel it also fills in
 * the summary and the ending, so it must run while the old scene and its state still stand.
 */
#include "replay/match_watch.h"

#include <bit>

#include "duel/control_script.h"
#include "engine/core/engine.h"
#include "platform/scene_names.h"
#include "state/globals.h"

namespace twang::replay {

namespace {

ControlScript* FindControl(Engine& engine) {
  SceneObject* o = engine.CurrentScene().Find("Control");
  return o ? o->Get<ControlScript>() : nullptr;
}

void Mix(uint64_t& h, uint64_t v) {
  // FNV-1a over the value's eight bytes.
  for (int i = 0; i < 8; ++i) {
    h ^= (v >> (8 * i)) & 0xFF;
    h *= 1099511628211ull;
  }
}

}  // namespace

// Folds in names, positions, rotations and active flags in the order AllObjects gives, so the same
// objects in another order give another number. Floats go in by bit pattern: the smallest drift
// counts, and 0.0 differs from -0.0.
uint64_t WorldDigest(Engine& engine) {
  Scene& scene = engine.CurrentScene();
  uint64_t h = 14695981039346656037ull;
  for (SceneObject* o : scene.AllObjects()) {
    const SceneObject* root = o;
    while (root->Parent()) root = root->Parent();
    if (scene.IsKept(*root)) continue;
    for (char c : o->Name()) Mix(h, static_cast<unsigned char>(c));
    const Vec3 p = o->Position();
    Mix(h, std::bit_cast<uint32_t>(p.x));
    Mix(h, std::bit_cast<uint32_t>(p.y));
    Mix(h, std::bit_cast<uint32_t>(o->Rotation()));
    Mix(h, o->ActiveSelf() ? 1 : 0);
  }
  return h;
}

void MatchWatch::Begin() {
  summary_ = {};
  rounds_.clear();
  ending_ = {};
  wins1_ = gl::WinPlayer1;
  wins2_ = gl::WinPlayer2;
  timed_ = false;
  summary_.mode = gl::OnlineMode ? "online" : (gl::RandomBot ? "random-bot" : "bot");
}

void MatchWatch::Frame(Engine& engine) {
  const double now = engine.GameTime().TimeSinceStart();
  if (!timed_) {
    timed_ = true;
    firstTime_ = now;
  }
  lastTime_ = now;
}

void MatchWatch::CountRound(Engine& engine, uint64_t lastFrame) {
  Round round;
  round.endFrame = lastFrame;
  // From a baseline of 1 and 0, counters at 1 and 1 make player 2 the winner; if neither rose,
  // winner keeps Round's default.
  if (gl::WinPlayer1 > wins1_) round.winner = 1;
  if (gl::WinPlayer2 > wins2_) round.winner = 2;
  wins1_ = gl::WinPlayer1;
  wins2_ = gl::WinPlayer2;
  rounds_.push_back(round);
  // Added up round by round, from the scene about to be left.
  if (ControlScript* control = FindControl(engine)) summary_.refusedKills += control->refusedKills;
}

bool MatchWatch::SceneLoad(Engine& engine, const std::string& name, uint64_t lastFrame) {
  CountRound(engine, lastFrame);
  if (name == kSceneGame) return false;
  // The end: the duel's state still stands (the menu resets it when it opens).
  summary_.wins1 = gl::WinPlayer1;
  summary_.wins2 = gl::WinPlayer2;
  summary_.rounds = gl::CurrentRound;
  summary_.currentBot = gl::CurrentBot;
  const bool unfinished = gl::WinPlayer1 < gl::MaxWin && gl::WinPlayer2 < gl::MaxWin;
  summary_.result = unfinished ? "unfinished" : (gl::WinPlayer1 > gl::WinPlayer2 ? "win" : "loss");
  summary_.opponent = gl::User2Name;
  summary_.timePing = gl::OnlineMode ? GL::TimePing : 0.0;
  summary_.gameSeconds = lastTime_ - firstTime_;
  if (ControlScript* control = FindControl(engine)) {
    if (control->body1) ending_.body1 = control->body1->Position().XY();
    if (control->body2) ending_.body2 = control->body2->Position().XY();
  }
  ending_.worldDigest = WorldDigest(engine);
  return true;
}

}  // namespace twang::replay
