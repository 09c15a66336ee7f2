#include "scenes/menu_pilot.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "engine/core/engine.h"
#include "engine/ui/ui_system.h"
#include "platform/scene_names.h"
#include "platform/ui.h"
#include "protocol/text_utf.h"
#include "state/globals.h"
#include "state/sec_fun.h"

namespace twang {

namespace {

template <typename T>
bool Live(SceneObject& o) {
  T* c = o.Get<T>();
  return c && c->IsLive();
}

// A name as a JSON string's content: valid UTF-8 (malformed bytes become U+FFFD), quotes and
// backslashes escaped, control characters dropped.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : protocol::Utf16ToUtf8(protocol::Utf8ToUtf16(text))) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out;
}

// True while less than `limit` of wall time has passed since the first call for this wait
// (`since` remembers that first call).
bool StillWaiting(std::optional<std::chrono::steady_clock::time_point>& since,
                  std::chrono::seconds limit) {
  const auto now = std::chrono::steady_clock::now();
  if (!since) since = now;
  return now - *since < limit;
}

}  // namespace

bool MenuPilot::SigningIn(Engine& engine) {
  // The sign-in line says "Connection" from the request until the answer: a player who wants
  // an online match waits for it, so the quick match goes out signed in (or plainly not).
  SceneObject* line = engine.CurrentScene().Find("Text1id");
  UiText* text = line ? line->Get<UiText>() : nullptr;
  return text && (text->text == "Connection" || text->text == "Подключение");
}

bool MenuPilot::WaitingForPosition() {
  // A signed-in player's quick match goes to the band of its leaderboard place, which the web
  // server tells a moment after the sign-in: two players pressing before and after that answer
  // would look in different bands. Waited for in wall time (a headless menu races through
  // game time), a few seconds at most, for a web server that never answers.
  if (!GL::Authenticate || gl::PosTL != 0) return false;
  return StillWaiting(positionWaitSince_, std::chrono::seconds(5));
}

bool MenuPilot::WaitingForCloud() {
  // In wall time, a few seconds at most, for services that never answer.
  if (!SecFun::CloudLoadPending()) return false;
  return StillWaiting(cloudWaitSince_, std::chrono::seconds(10));
}

MenuPilot::MenuPilot(std::string mode, uint64_t seed)
    : mode_(std::move(mode)),
      duel_(std::make_unique<DuelAutopilot>(seed)),
      started_(std::chrono::steady_clock::now()) {}

MenuPilot::~MenuPilot() = default;

bool MenuPilot::TapIfReachable(Engine& engine, SceneObject& control) {
  auto at = engine.Ui().ScreenCenterOf(control);
  if (!at) return false;
  auto* button = control.Get<UiButton>();
  if (button && !button->interactable) return false;
  // Only what a finger there would really reach: nothing above it takes the tap.
  if (engine.Ui().HitTest(engine.CurrentScene(), *at) != &control) return false;
  engine.InputQueue().QueuePointerDown(*at);
  tapAt_ = *at;
  releasePending_ = true;
  return true;
}

SceneObject* MenuPilot::NextControl(Engine& engine) {
  const std::string& scene = engine.ActiveSceneName();
  Scene& s = engine.CurrentScene();
  auto shown = [&s](const char* name) -> SceneObject* {
    SceneObject* o = s.Find(name);
    return o && o->ActiveInHierarchy() && (Live<UiButton>(*o) || Live<UiToggle>(*o)) ? o : nullptr;
  };
  // The age notice: yes. The consent dialog: less relevant adverts, then agree.
  for (const char* name : {"ButtonYes", "ButtonNo1", "ButtonYes2"})
    if (scene != kSceneMenu)
      if (SceneObject* o = shown(name)) return o;
  if (scene != kSceneMenu) return nullptr;
  // The services' sign-in screen: "Cancel", as a player who means to sign in later, so the
  // sign-in fails and the menu goes on offline.
  if (SceneObject* signIn = s.Find("ServicesSignIn"); signIn && signIn->ActiveInHierarchy())
    if (SceneObject* cancel = signIn->FindChild("ButtonCancel"); cancel && Live<UiButton>(*cancel))
      return cancel;
  if (SceneObject* play = shown("ButtonPlay")) return play;
  if (pressedStart_) return nullptr;
  // Like a player, the pilot lets the sign-in and the first sign-in's cloud copy arrive before it
  // starts a match: the copy may hold another ladder place.
  if (SigningIn(engine) || WaitingForCloud()) return nullptr;
  if (mode_ == "quick" && WaitingForPosition()) return nullptr;
  return shown(mode_ == "quick" ? "ButtonQuick" : "ButtonBot");
}

void MenuPilot::Step(Engine& engine) {
  if (done_) return;
  const double now = engine.GameTime().TimeSinceStart();
  if (releasePending_) {
    engine.InputQueue().QueuePointerUp(tapAt_);
    releasePending_ = false;
    lastTap_ = now;
    return;
  }
  // Headless game time runs far ahead of the wall clock, while the web server answers in wall
  // time: the run's bound is on the wall clock, so a slow server never fails it.
  if (std::chrono::steady_clock::now() - started_ > std::chrono::seconds(kWallLimitSeconds)) {
    timedOut_ = true;
    done_ = true;
    return;
  }
  const std::string& scene = engine.ActiveSceneName();
  if (scene != lastScene_) {
    lastScene_ = scene;
    sceneSince_ = now;
  }

  if (scene == kSceneGame) {
    if (!playedMatch_) {
      playedMatch_ = true;
      matchStart_ = now;
      opponent_ = gl::User2Name;
      played_ = gl::OnlineMode ? "online" : (gl::RandomBot ? "random-bot" : "bot");
    }
    // Online, the opponent's display name arrives with the room's participants.
    if (gl::OnlineMode) opponent_ = gl::User2Name;
    duel_->Step(engine);
    // What the match came to, read while its state still stands (the menu resets it).
    summary_.wins1 = gl::WinPlayer1;
    summary_.wins2 = gl::WinPlayer2;
    summary_.rounds = gl::CurrentRound;
    summary_.currentBot = gl::CurrentBot;
    summary_.win = gl::WinPlayer1 > gl::WinPlayer2;
    summary_.unfinished = gl::WinPlayer1 < gl::MaxWin && gl::WinPlayer2 < gl::MaxWin;
    summary_.refusedKills = duel_->RefusedKills();
    matchEnd_ = now;
    timePing_ = GL::TimePing;
    if (duel_->TimedOut()) {
      timedOut_ = true;
      done_ = true;
    }
    return;
  }
  if (playedMatch_) {
    // Back from the match: the run is complete once the menu is there again.
    if (scene == kSceneMenu) {
      summary_.gameSeconds = matchEnd_ - matchStart_;
      done_ = true;
    }
    return;
  }
  if (now - sceneSince_ < kReaction || now - lastTap_ < kReaction) return;
  // Taps fall on frames a whole number of physics-step cycles apart (six frames of 1/60 s make
  // five steps of 0.02 s), so a match starts at the same point of the cycle however long the
  // start-up screens waited for the network, and a seed replays the same match.
  if (engine.GameTime().FrameCount() % kTapCycle != 0) return;
  if (SceneObject* control = NextControl(engine)) {
    const std::string name = control->Name();
    if (TapIfReachable(engine, *control) && (name == "ButtonBot" || name == "ButtonQuick"))
      pressedStart_ = true;
  }
}

std::string MatchSummaryLine(const std::string& result, const MatchSummary& summary,
                             const std::string& mode, const std::string& opponentName,
                             double timePing, const std::string& saveErrorText) {
  const std::string opponent = Escaped(opponentName);
  const std::string saveError =
      saveErrorText.empty() ? "null" : "\"" + Escaped(saveErrorText) + "\"";
  const std::string modeText = Escaped(mode);
  std::string buf(400 + opponent.size() + saveError.size() + modeText.size(), '\0');
  const int n = std::snprintf(
      buf.data(), buf.size(),
      "{\"result\":\"%s\",\"rounds\":%d,\"wins\":[%d,%d],\"CurrentBot\":%d,\"game_seconds\":%.1f,"
      "\"mode\":\"%s\",\"opponent\":\"%s\",\"time_ping\":%.3f,\"refused_kills\":%d,"
      "\"save_error\":%s}",
      Escaped(result).c_str(), summary.rounds, summary.wins1, summary.wins2, summary.currentBot,
      summary.gameSeconds, modeText.c_str(), opponent.c_str(), timePing, summary.refusedKills,
      saveError.c_str());
  buf.resize(n > 0 ? std::min(static_cast<size_t>(n), buf.size() - 1) : 0);
  return buf;
}

std::string MenuPilot::Json() const {
  const std::string result = timedOut_             ? "timeout"
                             : summary_.unfinished ? "unfinished"
                             : summary_.win        ? "win"
                                                   : "loss";
  const std::string mode = played_.empty() ? mode_ : played_;
  return MatchSummaryLine(result, summary_, mode, opponent_, played_ == "online" ? timePing_ : 0.0,
                          SecFun::SaveError());
}

}  // namespace twang
