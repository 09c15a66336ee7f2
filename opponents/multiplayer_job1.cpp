#include "opponents/multiplayer_job1.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "duel/control_script.h"
#include "duel/duel_message.h"
#include "platform/runtime.h"
#include "protocol/player_id.h"
#include "platform/scene_names.h"
#include "platform/ui.h"
#include "state/globals.h"

namespace twang {

namespace {

// The longest round trip taken as a measurement: half of it delays every shot of player 1.
constexpr float kMaxTimePing = 2.0f;
// The most messages held for the next round: a whole round of shots is far fewer.
constexpr size_t kMaxHeld = 64;
// An avatar or bow id of the opponent inside the item range; the first item otherwise.
int ItemIdOrFirst(int id) {
  return id >= 1 && id < stock::kSlots ? id : 1;
}

}  // namespace

MultiplayerJob1::~MultiplayerJob1() {
  if (!attached_) return;
  attached_->ClearRoomListener(this);
  attached_->SetInvitationHandler(nullptr);
}

void MultiplayerJob1::Attach(GameServices& services) {
  if (attached_ == &services) return;
  if (attached_) {
    attached_->ClearRoomListener(this);
    attached_->SetInvitationHandler(nullptr);
  }
  attached_ = &services;
  services.SetRoomListener(this);
  services.SetInvitationHandler(this);
}

namespace {

// "net send|recv <unix microseconds> <r|u> <text>", the text cut short and kept printable, so
// two games' logs on one machine give each message's delay through the relay.
void TraceMessage(Runtime& rt, const char* way, bool reliable, const std::string& text) {
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::string shown = text.substr(0, 120);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  rt.Write(std::string("net ") + way + " " + std::to_string(now) + (reliable ? " r " : " u ") +
           shown);
}

}  // namespace

void MultiplayerJob1::SendMessageNet(bool reliable, const std::string& text) {
  if (!gl::OnlineMode) return;
  if (Rt().Config().netTrace) TraceMessage(Rt(), "send", reliable, text);
  if (tape) tape(Heard::Sent, reliable, text);
  Rt().Services().SendMessageToAll(reliable, msg::EncodeUtf8(text));
}

// ---- room events ----

void MultiplayerJob1::OnRoomSetupProgress(float /*percent*/) {
  showingWaitingRoom = true;
}

void MultiplayerJob1::LeaveAndGoToMenu() {
  Rt().Services().LeaveRoom();
  Rt().Scenes().LoadScene(kSceneMenu);
}

void MultiplayerJob1::SendIdentity() {
  SendMessageNet(false, msg::Identity(gl::idAvatar1, gl::idWeapon1, gl::PosTL, gl::idGP));
}

void MultiplayerJob1::OnRoomConnected(bool success) {
  Runtime& rt = Rt();
  GameServices& services = rt.Services();
  if (!gl::OnlineMode) {
    // A bot match has begun meanwhile (or none was asked for): the room is not wanted.
    services.LeaveRoom();
    return;
  }
  // Any answer, good or bad, ends the wait for the random bot.
  gl::StartCheckConnect = false;
  StopStartCheck();
  SceneObject* line = rt.Find("Messageid");
  message = line ? line->Get<UiText>() : nullptr;
  heldForNextRound_.clear();  // a new room: nothing of an earlier match is still due
  if (!success) {
    if (message) message->text = ChooseText("Connection failed", "Ошибка подключения");
    if (showingWaitingRoom) LeaveAndGoToMenu();
    return;
  }
  if (services.Participants().size() > 1) {
    if (message) message->text = ChooseText("Connection established", "Соединение установлено");
    rt.Scenes().LoadScene(kSceneGame);
    GL::ctime = static_cast<float>(rt.Clock().TimeSinceStart());
    pingPending_ = true;
    SendMessageNet(true, std::string(msg::kPing));
    SendIdentity();
    return;
  }
  if (showingWaitingRoom) LeaveAndGoToMenu();
}

void MultiplayerJob1::OnLeftRoom() {
  if (tape) tape(Heard::LeftRoom, true, {});
  heldForNextRound_.clear();
  if (gl::OnlineMode) Rt().Scenes().LoadScene(kSceneMenu);
}

void MultiplayerJob1::OnPeersConnected(const std::vector<std::string>& /*ids*/) {
  if (!gl::OnlineMode) Rt().Services().LeaveRoom();
}

namespace {

constexpr const char* kAwayNotice = "OpponentAway";

}  // namespace

void MultiplayerJob1::OnPeerAway(const std::string& /*id*/, float graceSeconds) {
  if (tape) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, graceSeconds).ptr;
    tape(Heard::PeerAway, true, std::string(text, end));
  }
  if (!gl::OnlineMode) return;
  awayLeft_ = std::max(0.0f, graceSeconds);
}

void MultiplayerJob1::OnPeerBack(const std::string& /*id*/) {
  if (tape) tape(Heard::PeerBack, true, {});
  HideAwayNotice();
}

void MultiplayerJob1::HideAwayNotice() {
  awayLeft_.reset();
  if (SceneObject* shown = Rt().Find(kAwayNotice)) Rt().CurrentScene().Destroy(*shown);
}

void MultiplayerJob1::Update() {
  Runtime& rt = Rt();
  // Only over a duel (its match controller is there).
  const bool inDuel = gl::OnlineMode && FindControl() != nullptr;
  const bool reconnecting = inDuel && rt.Services().IsReconnecting();
  if (!inDuel) awayLeft_.reset();
  // While either side's link is down the duel waits, so that neither plays on alone. With the
  // other side away, a round that has its death already runs to its result, and the next one
  // waits; with this side's own link down, the round's result waits too, since the other's kill
  // of the same moment may still be on its way.
  rt.Clock().SetHeld(reconnecting ||
                     (awayLeft_.has_value() && !gl::DeadPlayer1 && !gl::DeadPlayer2));
  if (!reconnecting && !awayLeft_) {
    if (SceneObject* shown = rt.Find(kAwayNotice)) rt.CurrentScene().Destroy(*shown);
    return;
  }
  SceneObject* shown = rt.Find(kAwayNotice);
  if (!shown) {
    // A dark band under the round title, above the archers, over everything else.
    Scene& scene = rt.CurrentScene();
    shown = &scene.Create(kAwayNotice);
    shown->Add<RectTransform>(Vec2{0.5f, 0.8f}, Vec2{0, 0}, Vec2{760, 64});
    shown->Add<UiImage>(Sprite{}, Color{20, 22, 40, 210}).raycastTarget = false;
    SceneObject& line = scene.Create("Text", shown);
    auto& r = line.Add<RectTransform>();
    r.anchorMin = {0, 0};
    r.anchorMax = {1, 1};
    r.size = {-24, 0};
    UiText& t = line.Add<UiText>("", 30, Color{255, 248, 232, 255});
    t.bold = true;
    t.wrap = false;
    t.outline = Color{34, 28, 40, 255};
  }
  std::string text;
  if (awayLeft_) {
    *awayLeft_ = std::max(0.0, *awayLeft_ - rt.Clock().RealDeltaTime());
    text = std::string(ChooseText("Opponent disconnected \u2014 waiting ",
                                  "Соперник отключился \u2014 ждём ")) +
           std::to_string(static_cast<int>(std::ceil(*awayLeft_))) +
           std::string(ChooseText(" s", " с"));
  }
  // This side's own link comes first: while it is down, nothing of the opponent is known.
  if (reconnecting) text = ChooseText("Reconnecting\u2026", "Переподключение\u2026");
  SceneObject* line = shown->FindChild("Text");
  if (UiText* t = line ? line->Get<UiText>() : nullptr) t->text = text;
}

void MultiplayerJob1::OnPeersDisconnected(const std::vector<std::string>& /*ids*/) {
  if (tape) tape(Heard::PeersDisconnected, true, {});
  HideAwayNotice();
  if (!gl::OnlineMode) return;
  if (gl::DeadPlayer1) {
    // The round is lost already: the match ends without a result.
    LeaveAndGoToMenu();
    return;
  }
  // The opponent gave up: player 2 falls without blood and the round result that follows
  // gives player 1 the last win, with everything a won match brings.
  gl::WinPlayer1 = gl::MaxWin - 1;
  if (ControlScript* control = FindControl()) {
    control->OpponentGone();
    control->SetDeadPlayer2(Vec2{0, 0}, Vec2{0, 0}, std::string(), true);
  }
}

// ---- the watch ----

void MultiplayerJob1::FixedUpdate() {
  if (!gl::OnlineMode) return;
  if (postime < postimeMax) {
    postime += Rt().Clock().FixedDeltaTime();
  } else if (postime > postimeMax) {
    postime = postimeMax;
  }
  if (postime != postimeMax) return;
  Runtime& rt = Rt();
  if (rt.Scenes().ActiveSceneName() == kSceneGame) {
    checkConnect();
    if (rt.Services().IsRoomConnected() && !DataAnswer::p5) SendIdentity();
  }
  postime = 0;
}

void MultiplayerJob1::OnMessageReceived(bool reliable, const std::string& /*senderId*/,
                                        const std::vector<uint8_t>& data) {
  std::string text = msg::DecodeUtf8(data);
  if (Rt().Config().netTrace) TraceMessage(Rt(), "recv", reliable, text);
  if (tape) tape(Heard::Received, reliable, text);
  OnMessage(text);
}

void MultiplayerJob1::OnMessage(const std::string& text) {
  switch (msg::Classify(text)) {
    case msg::Kind::Ping:
      SendMessageNet(true, std::string(msg::kAnswer));
      break;
    case msg::Kind::Answer: {
      // Only the answer to our own ping measures anything; an unasked one is ignored.
      if (!pingPending_) break;
      pingPending_ = false;
      const float trip = static_cast<float>(Rt().Clock().TimeSinceStart() - GL::ctime);
      GL::TimePing = trip < 0 ? 0 : (trip > kMaxTimePing ? kMaxTimePing : trip);
      break;
    }
    case msg::Kind::Shot:
      OnShot(text);
      break;
    case msg::Kind::Aim:
      OnAim(text);
      break;
    case msg::Kind::Kill:
      OnKill(text);
      break;
    case msg::Kind::Position:
      OnPosition(text);
      break;
    case msg::Kind::GetPos:
      OnGetPos();
      break;
    case msg::Kind::Identity:
      OnIdentity(text);
      break;
    case msg::Kind::Ack5:
      DataAnswer::p5 = true;
      break;
    case msg::Kind::Verdict:
      if (auto verdict = msg::ReadVerdict(text))
        if (ControlScript* control = FindControl())
          control->TakeVerdict(verdict->round, verdict->stands);
      break;
    case msg::Kind::Other:
      break;
  }
}

ControlScript* MultiplayerJob1::FindControl() {
  SceneObject* control = Rt().Find("Control");
  return control ? control->Get<ControlScript>() : nullptr;
}

MultiplayerJob1::RoundFit MultiplayerJob1::FitOf(const ControlScript& control, int round) {
  if (round == 0 || round == control.Round()) return RoundFit::Now;
  if (round < control.Round()) return RoundFit::Over;
  // The other side is a round ahead only when this round has ended on its screen first; when
  // this one has not ended here the two sides disagree about it, and the message acts now as
  // an untagged one would.
  return control.RoundEnding() ? RoundFit::Later : RoundFit::Now;
}

bool MultiplayerJob1::HoldOrIgnore(ControlScript& control, int round, const std::string& text,
                                   bool kill) {
  switch (FitOf(control, round)) {
    case RoundFit::Now:
      return false;
    case RoundFit::Over:
      control.IgnoreLate(text, kill);
      return true;
    case RoundFit::Later:
      if (heldForNextRound_.size() < kMaxHeld) heldForNextRound_.push_back(text);
      return true;
  }
  return false;
}

void MultiplayerJob1::RoundBegan() {
  std::vector<std::string> held;
  held.swap(heldForNextRound_);
  // Each goes through the handler again: one still ahead of this round waits on.
  for (const std::string& text : held) OnMessage(text);
}

void MultiplayerJob1::OnShot(const std::string& text) {
  ControlScript* control = FindControl();
  auto shot = msg::ReadShot(text);
  if (!control || !shot) return;
  if (HoldOrIgnore(*control, shot->round, text, false)) return;
  control->angle2 = shot->angle;
  control->SizeVector2 = shot->force;
  control->Shoot2(shot->x, shot->y);
}

void MultiplayerJob1::OnAim(const std::string& text) {
  ControlScript* control = FindControl();
  auto aim = msg::ReadAim(text);
  if (!control || !aim) return;
  control->angle2 = aim->angle;
  control->MoveArm2();
}

void MultiplayerJob1::OnKill(const std::string& text) {
  ControlScript* control = FindControl();
  auto kill = msg::ReadKill(text);
  if (!control || !kill) return;
  if (HoldOrIgnore(*control, kill->round, text, true)) return;
  control->ClaimKill(kill->force, kill->point, kill->part, kill->killCamera, kill->round);
}

void MultiplayerJob1::OnPosition(const std::string& text) {
  auto pos = msg::ReadPosition(text);
  if (!pos) return;
  // Zero stands for "not drawn yet"; a position of another round belongs to another scene.
  if (pos->x != 0 && pos->y != 0 && pos->round == gl::CurrentRound) {
    gl::spxPP2 = pos->x;
    gl::spyPP2 = pos->y;
    return;
  }
  // A late report of a round this side has left says nothing of this one: the place already
  // known stands (player 1 shoots only at a placed opponent, so forgetting it would hold fire).
  const bool known = gl::spxPP2 != 0 && gl::spyPP2 != 0;
  if (pos->round < gl::CurrentRound && known) return;
  gl::spxPP2 = 0;
  gl::spyPP2 = 0;
  SendMessageNet(true, std::string(msg::kGetPos));
}

void MultiplayerJob1::OnGetPos() {
  ControlScript* control = FindControl();
  if (!control) return;
  SendMessageNet(true, msg::Position(-control->trndx, control->trndy, gl::CurrentRound));
}

void MultiplayerJob1::OnIdentity(const std::string& text) {
  auto id = msg::ReadIdentity(text);
  if (!id) return;
  gl::idAvatar2 = ItemIdOrFirst(id->avatar);
  gl::idWeapon2 = ItemIdOrFirst(id->bow);
  gl::PosTL1 = id->position > 0 ? id->position : 0;
  gl::idGP1 = protocol::IsWebId(id->playerId) ? id->playerId : std::string();
  SendMessageNet(true, std::string(msg::kAck5));
}

namespace {

// The text of a label whose text sits on its first child; false when any piece is missing.
bool SetFirstChildText(Runtime& rt, const char* name, const std::string& text) {
  SceneObject* label = rt.Find(name);
  SceneObject* child = label ? label->Child(0) : nullptr;
  UiText* ui = child ? child->Get<UiText>() : nullptr;
  if (!ui) return false;
  ui->text = text;
  return true;
}

}  // namespace

void MultiplayerJob1::RefreshUserList() {
  Runtime& rt = Rt();
  if (gl::OnlineMode) {
    const std::vector<Participant> people = rt.Services().Participants();
    if (people.size() < 2) return;
    const Participant self = rt.Services().Self();
    const bool firstIsSelf = people[0].id == self.id;
    const Participant& player1 = firstIsSelf ? people[0] : people[1];
    const Participant& player2 = firstIsSelf ? people[1] : people[0];
    if (!player1.displayName.empty()) gl::User1Name = player1.displayName;
    if (!player2.displayName.empty()) gl::User2Name = player2.displayName;
  }
  if (!SetFirstChildText(rt, "NameUser1", gl::User1Name)) return;
  if (!SetFirstChildText(rt, "NameUser2", gl::User2Name)) return;
  if (gl::OnlineMode) {
    SceneObject* pos = rt.Find("posTL1Text");
    UiText* ui = pos ? pos->Get<UiText>() : nullptr;
    if (ui) ui->text = FormatGrouped(gl::PosTL, rt.Dev().GroupSeparator());
  }
}

void MultiplayerJob1::checkConnect() {
  if (!gl::OnlineMode) return;
  // A link coming back within the grace keeps the duel: the services end the room if it fails.
  if (Rt().Services().IsRoomConnected() || Rt().Services().IsReconnecting()) return;
  Rt().Services().LeaveRoom();
  Rt().Scenes().LoadScene(kSceneMenu);
}

void MultiplayerJob1::ExitRoom() {
  if (gl::OnlineMode) Rt().Services().LeaveRoom();
  Rt().Scenes().LoadScene(kSceneMenu);
}

MultiplayerJob1& MultiplayerJob1::EnsureMain(Scene& scene) {
  SceneObject* main = scene.Find("Main");
  if (!main) {
    main = &scene.Create("Main");
    scene.KeepAcrossLoads(*main);
  }
  if (auto* job = main->Get<MultiplayerJob1>()) return *job;
  return main->Add<MultiplayerJob1>();
}

}  // namespace twang
