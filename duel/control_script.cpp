#include "duel/control_script.h"

#include <cmath>
#include <optional>

#include "ads/ads_manager_interst.h"
#include "common/world_tap.h"
#include "duel/ballistics.h"
#include "duel/bow_rig.h"
#include "duel/duel_message.h"
#include "duel/duel_session.h"
#include "duel/move.h"
#include "platform/game_services.h"
#include "platform/runtime.h"
#include "platform/scene_names.h"
#include "platform/ui.h"
#include "state/archer_art.h"
#include "state/globals.h"
#include "state/sec_fun.h"
#include "web/update_tl.h"

namespace twang {

namespace {

constexpr float kFollowSpeed = 25.0f;  // player 2 walks to its reported place, units/s
constexpr float kCameraSpeed = 10.0f;  // kill camera, units per game second
constexpr float kNormalCameraSize = 5.0f;
constexpr float kHingeReleaseDelay = 0.04f;
// The longest wait for the opponent's verdict on this side's kill, counted while both links
// are up as far as this side knows: past the services' peer timeout (5 s), after which a
// link gone quiet shows as the opponent away, with room for a lossy link's resends.
constexpr float kVerdictWaitSeconds = 8.0f;
// How long player 1 holds fire for the opponent's report of where it stands (game seconds:
// they stand still while either link is down).
constexpr float kPlaceWaitSeconds = 10.0f;

// Gives the rotation that turns "up" onto the vector: (0, 1) gives 0 and (1, 0) gives 270. A
// vector of almost no length has no direction and gives 0.
float AngleOfUp(Vec2 up) {
  if (up.Length() < 1e-6f) return 0;
  return WrapDegrees360(std::atan2(up.y, up.x) * kRadToDeg - 90.0f);
}

UiText* TextOf(SceneObject* obj) {
  return obj ? obj->Get<UiText>() : nullptr;
}

// An arrow's picture is its first child.
void ShowPicture(SceneObject* arrow, bool on) {
  if (SceneObject* p = arrow ? arrow->Child(0) : nullptr) p->SetActive(on);
}

void SetPicture(SceneObject& arrow, const Sprite& sprite) {
  SceneObject* p = arrow.Child(0);
  if (auto* sr = p ? p->Get<SpriteRenderer>() : nullptr) sr->sprite = sprite;
}

DuelSession* SessionOf(SceneObject* main) {
  return DuelSession::On(main);
}

// Where player 2's side reported it stands, or nothing before the report of this round.
std::optional<Vec3> ReportedPlace2() {
  if (gl::spxPP2 == 0 || gl::spyPP2 == 0) return std::nullopt;
  return Vec3{gl::spxPP2 / 100.0f, gl::spyPP2 / 100.0f, 0};
}

}  // namespace

// ---- scene start ----

bool ControlScript::CheckSetUp() {
  Runtime& rt = Rt();
  bool ok = true;
  auto need = [&](bool present, const char* what) {
    if (present) return;
    rt.Write(std::string("duel set-up: missing ") + what);
    ok = false;
  };
  need(body1, "body1");
  need(platform1, "platform1");
  need(body2, "body2");
  need(platform2, "platform2");
  need(arm2, "arm2");
  need(point3, "point3");
  need(arrow && arrow->ChildCount() >= 2, "arrow (with picture and trail)");
  need(static_cast<bool>(arrowPref), "arrowPref");
  need(bow1, "bow1");
  need(pl2_arm2, "pl2_arm2");
  need(pl2_arrow && pl2_arrow->ChildCount() >= 2, "pl2_arrow (with picture and trail)");
  need(static_cast<bool>(pl2_arrowPref), "pl2_arrowPref");
  need(bow2, "bow2");
  need(!bloodPref.empty(), "bloodPref");
  need(static_cast<bool>(blood41Pref), "blood41Pref");
  need(static_cast<bool>(blood43Pref), "blood43Pref");
  need(bloodHead1, "bloodHead1");
  need(bloodHead2, "bloodHead2");
  need(NewWinner && NewWinner->ChildCount() >= 1, "NewWinner (with its text child)");
  need(gradientGroup && gradientGroup->ChildCount() >= 1, "gradientGroup");
  need(TextOf(rt.Find("LogRound")), "\"LogRound\"");
  need(TextOf(rt.Find("posTL2Text")), "\"posTL2Text\"");
  for (const char* name : {"pointsUser1", "pointsUser2"}) {
    SceneObject* o = rt.Find(name);
    need(o && TextOf(o->Child(0)), name);
  }
  need(TextOf(rt.Find("Logs")), "\"Logs\"");
  SceneObject* image = rt.Find("Imagelogs");
  need(image && image->Get<UiImage>(), "\"Imagelogs\"");
  need(SessionOf(rt.Find("Main")), "\"Main\" with the session manager");
  need(cam != nullptr, "a camera");
  return ok;
}

void ControlScript::Start() {
  Runtime& rt = Rt();
  MainOB = rt.Find("Main");
  cam = rt.MainCamera();
  setUpOk_ = CheckSetUp();
  if (!setUpOk_) {
    // A broken scene stays still rather than failing somewhere inside a frame.
    rt.Write("duel set-up: the controller is switched off");
    SetEnabled(false);
    return;
  }

  gl::DeadPlayer1 = false;
  gl::DeadPlayer2 = false;
  round_ = gl::CurrentRound;
  anim1 = body1->Get<AnimationPlayer>();
  anim2 = body2->Get<AnimationPlayer>();
  rt.Clock().SetTimeScale(1);
  StartSequence(SetVisibleArrow());
  StartSequence(SetVisibleArrow2());
  SessionOf(MainOB)->RefreshUserList();
  SetLabel("LogRound",
           std::string(ChooseText("Round ", "Раунд ")) + std::to_string(gl::CurrentRound), false);
  if (gl::PosTL1 != 0) {
    UpdatePosTL1 = true;
    SetLabel("posTL2Text", FormatGrouped(gl::PosTL1, rt.Dev().GroupSeparator()), false);
  }

  trndx = rt.RandomInt(-680, -302);
  // A height of exactly 0 reads as "unknown" on the other side, which would refuse every
  // position report of the round: draw again until it is a real height.
  do {
    trndy = rt.RandomInt(-260, 173);
  } while (trndy == 0);
  body1->SetPosition({trndx / 100.0f, trndy / 100.0f, 0});
  SendPosition(true);
  // The opponent's report of this round may have come while the last round's scene still
  // stood, and the round result forgot it since: ask again rather than wait two seconds for
  // the next one, so player 2 stands where it really is before the first shot.
  if (gl::spxPP2 == 0 || gl::spyPP2 == 0) Send(true, std::string(msg::kGetPos));
  RefreshPoints();

  const int gradients = gradientGroup->ChildCount();
  gl::numberGradient = rt.RandomInt(0, gradients - 1);
  for (int i = 0; i < gradients; ++i) gradientGroup->Child(i)->SetActive(i == gl::numberGradient);

  // "ADS" is optional: a duel started without the menu has no advert manager.
  AdsManagerInterst::RequestForRound(Object().GetScene());
  // The opponent's messages of this round that came while the last one ended go in now.
  SessionOf(MainOB)->RoundBegan();
}

// ---- every physics step ----

void ControlScript::FixedUpdate() {
  if (SendRotate) Send(false, msg::Aim(WrapDegrees360(arm2->LocalRotation()) - 90));
  if (gl::DeadPlayer1) return;
  const float step = Rt().Clock().FixedDeltaTime();
  if (ztimec < ztimeMax) {
    ztimec += step;
  } else if (ztimec > ztimeMax) {
    ztimec = ztimeMax;
  }
  if (postime < postimeMax) {
    postime += step;
  } else if (postime > postimeMax) {
    postime = postimeMax;
  }
  if (postime != postimeMax) return;
  SendPosition(false);
  postime = 0;
  if (auto* session = SessionOf(MainOB)) session->checkConnect();
  if (!UpdatePosTL1 && gl::PosTL1 != 0) {
    UpdatePosTL1 = true;
    SetLabel("posTL2Text", FormatGrouped(gl::PosTL1, Rt().Dev().GroupSeparator()), false);
  }
}

// ---- every frame ----

void ControlScript::Update() {
  if (!ReportedPlace2()) unplacedSeconds_ += Rt().Clock().DeltaTime();
  if (ModePlayer == 1 && ztimec == ztimeMax && !gl::DeadPlayer1 && Player2Placed()) {
    Input& in = Rt().Pointer();
    if (in.PointerPressed()) {
      // A tap on an interface element over the duel (the invitation notice) is not a draw.
      pressOnInterface = PointerOverInterface(Rt().CurrentScene(), in.PointerPosition());
      inPos = pressOnInterface ? Vec3{} : Vec3{in.PointerPosition(), 0};
    } else if (pressOnInterface) {
      if (in.PointerReleased()) pressOnInterface = false;
    } else if (in.PointerHeld()) {
      Aim();
    } else if (in.PointerReleased()) {
      if (inPos == Vec3{}) return;  // the press came during the reload: no shot
      inPos = Vec3{};
      ztimec = 0;
      SendRotate = false;
      const Vec3 at = arrow->Position();
      const float aim = WrapDegrees360(arm2->LocalRotation()) - 90;
      Send(true, msg::Shot(aim, SizeVector / 10, -at.x, at.y, round_));
      StartSequence(GetMouseButtonUp(at.x, at.y));
    }
  }
  FollowPlayer2();
  KillCamera();
}

void ControlScript::Aim() {
  const Vec2 now = Rt().Pointer().PointerPosition();
  rPos = Vec3{now - inPos.XY(), 0};
  const duel::DragAim d = duel::AimFromDrag(inPos.XY(), now);
  SizeVector = d.sizeVector;
  pos3 = d.direction;
  // A drag that does not go left still sets the strength, but leaves arm, string and arrow as they
  // were.
  if (d.turnsArm) {
    arm2->SetLocalRotation(d.armAngle);
    point3->SetLocalPosition({duel::StringOffset(SizeVector), 0, 0});
    arrow->SetLocalPosition({duel::ArrowOffset(SizeVector), 0, 0});
  }
  SendRotate = true;
}

bool ControlScript::Player2Placed() const {
  if (!gl::OnlineMode) return true;
  const std::optional<Vec3> target = ReportedPlace2();
  // An opponent whose game never says where it stands is shot at where it is shown.
  if (!target) return unplacedSeconds_ >= kPlaceWaitSeconds;
  return body2 && body2->Position() == *target;
}

void ControlScript::FollowPlayer2() {
  const std::optional<Vec3> reported = ReportedPlace2();
  if (gl::DeadPlayer2 || !reported) return;
  const Vec3 target = *reported;
  const Vec3 at = body2->Position();
  if (at == target) return;
  body2->SetPosition(MoveTowards(at, target, kFollowSpeed * Rt().Clock().DeltaTime()));
}

// ---- player 1's shot ----

Sequence ControlScript::GetMouseButtonUp(float x, float y) {
  // The message has gone out already; the local arrow follows half of TimePing later.
  co_await Seconds(GL::TimePing * 0.5f);
  // The old arrow flies off and arrow now means the new one, which stays hidden until the reload
  // ends.
  arrow = &LaunchArrow(*arrow, arrowPref, {x, y}, SizeVector / 10,
                       WrapDegrees360(arm2->LocalRotation()) - 90, gl::idWeapon1);
  // Counts the reload again from the launch, so that it ends about when SetVisibleArrow, started
  // below, shows the new arrow.
  ztimec = 0;
  arm2->SetLocalRotation(90);
  point3->SetLocalPosition({duel::kStringRest, 0, 0});
  if (anim1) anim1->Play(0);
  StartSequence(SetVisibleArrow());
}

// The held arrow becomes the shot once its Move script is given the launch values and enabled. A
// new arrow takes its place under the same parent, with the picture of the given bow, at rest and
// hidden; the caller must store it as the held arrow.
SceneObject& ControlScript::LaunchArrow(SceneObject& held, const Prefab& pref, Vec2 at, float force,
                                        float alfa, int bowId) {
  held.SetPosition({at.x, at.y, 0});
  if (auto* move = held.Get<Move>()) {
    move->Force0 = force;
    move->alfa = alfa;
    move->posStart = move->posLast = at;
    move->SetEnabled(true);
  }
  SceneObject& fresh =
      Object().GetScene().Instantiate(pref, held.Position(), held.Rotation(), held.Parent());
  SetPicture(fresh, Rt().Assets().GetSprite(BowPart(bowId, "st")));
  fresh.SetLocalPosition({duel::kArrowRest, 0, 0});
  ShowPicture(&fresh, false);
  return fresh;
}

Sequence ControlScript::SetVisibleArrow() {
  co_await Seconds(ztimeMax);
  ShowPicture(arrow, true);
}

Sequence ControlScript::SetVisibleArrow2() {
  co_await Seconds(ztimeMax);
  ShowPicture(pl2_arrow, true);
}

// ---- player 2's replayed aim and shot ----

void ControlScript::MoveArm2() {
  if (!pl2_arm2) return;
  // Mirrors the other side's aim: 0 gives 270, the rest position, and 45 gives 225.
  pl2_arm2->SetLocalRotation(std::fabs(angle2 - 90) + 180);
}

void ControlScript::Shoot2(float xarrow, float yarrow) {
  if (!pl2_arm2 || !pl2_arrow || !pl2_arrowPref) return;
  const float b = std::fabs(angle2 - 90);
  pl2_arm2->SetLocalRotation(b + 180);
  pl2_arrow = &LaunchArrow(*pl2_arrow, pl2_arrowPref, {xarrow, yarrow}, SizeVector2, b + 90,
                           gl::idWeapon2);
  witness_.AddShot({{xarrow, yarrow}, SizeVector2, b + 90, Rt().Clock().TimeSinceStart()});
  pl2_arm2->SetLocalRotation(270);
  if (anim2) anim2->Play(0);
  StartSequence(SetVisibleArrow2());
}

// ---- wounds and deaths ----

void ControlScript::SetBloodHead1() {
  if (bloodHead1) bloodHead1->SetActive(true);
}

void ControlScript::SetBloodHead2() {
  if (bloodHead2) bloodHead2->SetActive(true);
}

// Blood is hung on the part that was hit, so it belongs to that limb; this is a wound only and
// sets no death flag.
void ControlScript::SetBloodPlayer1(Vec2 vecForce, Vec2 point, std::string name) {
  if (!body1 || !blood41Pref) return;
  for (Body* b : body1->GetInHierarchy<Body>()) {
    if (b->Object().Name() != name) continue;
    Object().GetScene().Instantiate(blood41Pref, {point.x, point.y, 0}, AngleOfUp(-vecForce),
                                    &b->Object());
  }
}

// Both death methods ask this before they change anything, so a missing piece can't leave a player
// half dead. It also ensures that there is a blood prefab to pick.
bool ControlScript::DeathReady(SceneObject* body, SceneObject* platform, SceneObject* bow) const {
  return body && platform && bow && !bloodPref.empty() && blood41Pref && blood43Pref;
}

void ControlScript::Ragdoll(SceneObject& body) {
  for (Body* b : body.GetInHierarchy<Body>()) {
    b->SetType(BodyType::Dynamic);
    b->SetSimulated(true);
  }
  // The rig's joints hold the limbs together once they fall; they engage at the pose of death,
  // since the parts have been moving with the aim until now.
  for (HingeJoint* h : body.GetInHierarchy<HingeJoint>())
    if (!h->Released()) h->SetEnabled(true);
  for (Bow_arm1* arm : body.GetInHierarchy<Bow_arm1>()) arm->SetEnabled(false);
}

void ControlScript::SetDeadPlayer2(Vec2 vecForce, Vec2 point, std::string name, bool native) {
  if (gl::DeadPlayer2 || !DeathReady(body2, platform2, bow2)) return;
  Scene& scene = Object().GetScene();
  const Vec3 at{point.x, point.y, 0};
  if (!native) {
    const int pick = Rt().RandomInt(0, static_cast<int>(bloodPref.size()) - 1);
    scene.Instantiate(bloodPref[static_cast<size_t>(pick)], at, AngleOfUp(vecForce));
    for (Body* b : body2->GetInHierarchy<Body>()) {
      if (b->Object().Name() != name) continue;
      scene.Instantiate(blood41Pref, at, AngleOfUp(-vecForce), &b->Object());
    }
    if (name != "head" && name != "body") return;
    scene.Instantiate(blood43Pref, at, AngleOfUp(vecForce));
  }
  gl::DeadPlayer2 = true;
  platform2->SetParent(nullptr, true);
  Ragdoll(*body2);
  bow2->SetActive(false);
  if (!native) {
    if (PlaneAU) PlaneAU->Play();
    const int c = Rt().RandomInt(0, 1);
    if (gl::OnlineMode && gl::DeadPlayer1) {
      // Player 1 fell first, to the opponent's claim, and its verdict went back before this
      // kill: the opponent counts the round by its own claim alone, and so does this side.
      claim_ = Claim::Void;
    } else if (!roundDecided_) {
      // Once this side has counted the round, a kill of it changes nothing on either screen.
      Send(true, msg::Kill(vecForce, point, name, c == 0, round_));
      if (gl::OnlineMode) claim_ = Claim::Waiting;
    }
    if (c == 0) StartKillCamera(point + Vec2{0, -1});
  }
  ResultProcess();
}

void ControlScript::SetDeadPlayer1(Vec2 vecForce, Vec2 point, std::string name, bool tsh) {
  if (gl::DeadPlayer1 || !DeathReady(body1, platform1, bow1)) return;
  Runtime& rt = Rt();
  gl::DeadPlayer1 = true;
  if (!gl::OnlineMode && gl::RandomBot && rt.RandomInt(0, 1) == 1) {
    if (SceneObject* bot = rt.Find("BotSystem1")) bot->SetActive(false);
  }
  platform1->SetParent(nullptr, true);
  Ragdoll(*body1);
  bow1->SetActive(false);
  // The blow comes in the other side's mirrored view: a point at (4, 1) there is (-4, 1) here.
  const Vec2 f{-vecForce.x, vecForce.y};
  const Vec2 p{-point.x, point.y};
  for (Body* b : body1->GetInHierarchy<Body>()) {
    if (b->Object().Name() != name) continue;
    HingeJoint* hinge = b->Object().Get<HingeJoint>();
    if (name == "head" && hinge && !hinge->Released()) {
      ReleaseHingeLater(*hinge, kHingeReleaseDelay);
      SetBloodHead1();
    }
    b->AddForceAtPosition(f, p);
  }
  Scene& scene = Object().GetScene();
  const int pick = rt.RandomInt(0, static_cast<int>(bloodPref.size()) - 1);
  scene.Instantiate(bloodPref[static_cast<size_t>(pick)], {p.x, p.y, 0}, AngleOfUp(f));
  scene.Instantiate(blood43Pref, {p.x, p.y, 0}, AngleOfUp(f));
  if (PlaneAU) PlaneAU->Play();
  if (tsh) StartKillCamera(p + Vec2{0, -1});
  ResultProcess();
}

void ControlScript::ClaimKill(Vec2 vecForce, Vec2 point, std::string name, bool tsh,
                              int round) {
  const int of = round > 0 ? round : round_;
  if (gl::DeadPlayer1) return SendVerdict(of, true);
  if (roundDecided_) {
    // The two sides judged the round's end differently; a kill now changes nothing here.
    Rt().Write("duel: kill claim after the round was decided, ignored: " +
               msg::Kill(vecForce, point, name, tsh));
    return SendVerdict(of, false);
  }
  const std::string problem = KillClaimProblem({-point.x, point.y}, name);
  if (problem.empty()) {
    SetDeadPlayer1(vecForce, point, std::move(name), tsh);
    return SendVerdict(of, gl::DeadPlayer1);
  }
  ++refusedKills;
  Rt().Write("duel: kill claim refused, " + problem + ": " +
             msg::Kill(vecForce, point, name, tsh));
  SendVerdict(of, false);
}

void ControlScript::TakeVerdict(int round, bool stands) {
  if (round != round_ || claim_ != Claim::Waiting) return;
  claim_ = stands ? Claim::Stands : Claim::Void;
  if (!stands) Rt().Write("duel: the opponent refused this side's kill of round " +
                          std::to_string(round));
}

void ControlScript::OpponentGone() {
  if (claim_ == Claim::Waiting) claim_ = Claim::Stands;
}

void ControlScript::SendVerdict(int round, bool stands) {
  if (gl::OnlineMode) Send(true, msg::Verdict(round, stands));
}

void ControlScript::IgnoreLate(const std::string& text, bool kill) {
  if (kill) {
    ++refusedKills;
    // Its claimer waits for an answer before it counts that round.
    if (auto claim = msg::ReadKill(text); claim && claim->round > 0)
      SendVerdict(claim->round, false);
  } else {
    ++lateShots;
  }
  Rt().Write("duel: message of a round that is over, in round " + std::to_string(round_) +
             ", ignored: " + text);
}

std::string ControlScript::KillClaimProblem(Vec2 point, const std::string& name) const {
  if (name != "head" && name != "body") return "not a part that kills";
  bool onPart = false;
  if (body1) {
    for (Body* b : body1->GetInHierarchy<Body>())
      if (b->Object().Name() == name && duel::DistanceToBody(*b, point) <= duel::kClaimTolerance)
        onPart = true;
  }
  if (!onPart) return "the point is off player 1's " + name;
  if (!witness_.ArrowPasses(point, Rt().Clock().TimeSinceStart()))
    return "no arrow of player 2 passes the point";
  return {};
}

void ControlScript::ReleaseHingeLater(HingeJoint& hinge, float delay) {
  StartSequence(ReleaseHinge(&hinge, delay));
}

Sequence ControlScript::ReleaseHinge(HingeJoint* hinge, float delay) {
  co_await Seconds(delay);
  hinge->Release();
}

// ---- kill camera ----

void ControlScript::StartKillCamera(Vec2 q) {
  coordPoint = q;
  distStart = cam ? Distance(cam->Object().Position().XY(), q) : 0;
  // 1 moves to the wound, 2 moves back to the centre, 0 is idle.
  animTimeShift = 1;
}

void ControlScript::KillCamera() {
  if (!TimeShift || !cam) return;
  if (animTimeShift == 1 || animTimeShift == 2) {
    SceneObject& camObj = cam->Object();
    const Vec3 from = camObj.Position();
    const Vec3 target = animTimeShift == 1 ? Vec3{coordPoint, from.z} : Vec3{0, 0, from.z};
    const Vec3 to = MoveTowards(from, target, kCameraSpeed * Rt().Clock().DeltaTime());
    camObj.SetPosition(to);
    const float d = Distance(to.XY(), coordPoint);
    dist = d;
    // With no way to go the zoom is over at once: the camera already stands at the wound.
    const float sizeRate =
        distStart > 1e-5f ? d / (distStart / (kNormalCameraSize - minorSize)) : 0;
    // At the start d equals distStart, so the time scale is 0.95 + 0.05 = 1; half way it is 0.525
    // and at the wound 0.05. It must not reach 0, or the camera's own step would be 0 too and it
    // would never come back.
    const float timeRate = distStart > 1e-5f ? d / (distStart / 0.95f) : 0;
    cam->size = std::clamp(minorSize + sizeRate, 2.0f, 5.0f);
    Rt().Clock().SetTimeScale(timeRate + 0.05f);
    if (to == target) {
      if (animTimeShift == 1) {
        animTimeShift = 2;
      } else {
        animTimeShift = 0;
        cam->size = kNormalCameraSize;
        Rt().Clock().SetTimeScale(1);
      }
    }
  }
  RetunePitches();
}

void ControlScript::RetunePitches() {
  // Pitches only change with the time scale or when new sounding objects appear.
  const float scale = Rt().Clock().TimeScale();
  const auto& sources = Object().GetScene().ComponentsOfType<AudioSource>();
  if (scale == pitchedScale_ && sources.size() == pitchedSources_) return;
  pitchedScale_ = scale;
  pitchedSources_ = sources.size();
  for (Component* c : sources) {
    if (c->Object().Tag() == "arrow") static_cast<AudioSource*>(c)->pitch = scale;
  }
  if (PlaneAU) PlaneAU->pitch = scale;
}

// ---- round result ----

void ControlScript::RefreshPoints() {
  const std::string wins(ChooseText("Wins: ", "Победы: "));
  SetLabel("pointsUser1", wins + std::to_string(gl::WinPlayer1), true);
  SetLabel("pointsUser2", wins + std::to_string(gl::WinPlayer2), true);
}

void ControlScript::ResultProcess() {
  // Both players may die in one round; the second death must not score it again.
  if (flagResultWinner) return;
  flagResultWinner = true;
  StartSequence(ResultProcessStep0());
}

Sequence ControlScript::ResultProcessStep0() {
  co_await Seconds(1);
  // This side's claim counts once the opponent has judged it. A claim of the opponent's that
  // crossed it on the way is in by then, as each side's messages keep their order, so both
  // sides count the round from the same two facts. A verdict that never comes (a game too old
  // to send one) is waited for a while, not for ever; while this side's own link is down (the
  // clock held) or the opponent is away, the wait does not count: the link comes back, or the
  // opponent is gone and the match ends.
  for (float waited = 0; claim_ == Claim::Waiting && waited < kVerdictWaitSeconds;) {
    co_await NextFrame{};
    const DuelSession* session = SessionOf(MainOB);
    if (!Rt().Clock().Held() && !(session && session->OpponentAway()))
      waited += Rt().Clock().RealDeltaTime();
  }
  roundDecided_ = true;
  const bool fell1 = gl::DeadPlayer1;
  const bool fell2 = gl::DeadPlayer2 && claim_ != Claim::Void;
  trndx = 0;
  trndy = 0;
  auto showResult = [this](const std::string& text) {
    SetLabel("Logs", text, false);
    if (SceneObject* image = Rt().Find("Imagelogs")) {
      image->SetActive(true);
      if (auto* img = image->Get<UiImage>()) img->SetEnabled(true);
    }
  };
  const std::string winner = std::string(ChooseText("Winner", "Победитель")) + "\n";
  if (fell1 && !fell2) {
    showResult(winner + gl::User2Name);
    ++gl::WinPlayer2;
  } else if (fell2 && !fell1) {
    showResult(winner + gl::User1Name);
    ++gl::WinPlayer1;
  } else if (fell1 && fell2) {
    showResult(std::string(ChooseText("Dead heat", "Ничья")));
  }
  int outcome = 0;
  if (gl::WinPlayer1 < gl::MaxWin && gl::WinPlayer2 < gl::MaxWin) {
    ++gl::CurrentRound;
  } else {
    outcome = gl::WinPlayer1 > gl::WinPlayer2 ? 1 : 2;
    // The match is decided: nothing is left to give up.
    if (SceneObject* giveUp = Rt().Find("Disconnect")) giveUp->SetActive(false);
  }
  StartSequence(ResultProcessIE(outcome));
  RefreshPoints();
}

Sequence ControlScript::ResultProcessIE(int outcome) {
  co_await Seconds(2);
  gl::spxPP2 = 0;
  gl::spyPP2 = 0;
  Runtime& rt = Rt();
  if (outcome == 0) {
    rt.Scenes().LoadScene(kSceneGame);
    co_return;
  }
  float wait = 5;
  if (gl::OnlineMode && gl::MaxWin == 5) StartSequence(ShowMatchResult());
  if (outcome == 1) {
    const std::string victory(ChooseText("New victory!", "Новая победа"));
    UiText* notice = TextOf(NewWinner->Child(0));
    if (gl::OnlineMode) {
      ++stock::gold;
      if (coin_anim) coin_anim->SetActive(true);
      if (gl::MaxWin == 5) {
        int p = gl::PosTL > gl::PosTL1 ? gl::PosTL1 - 1 : gl::PosTL - 1;
        if (p < 1) p = 1;
        const std::string place = FormatGrouped(p, rt.Dev().GroupSeparator());
        if (notice)
          notice->text = victory + "\n" +
                         std::string(ChooseText("Leaderboard position:", "Вы заняли место:")) +
                         "\n" + place;
        // The place under the wins says the same as the notice.
        SetLabel("posTL1Text", place, false);
        NewWinner->SetActive(true);
        UpdateTL(*this);  // the win report to the leaderboard
      }
      rt.Services().IncrementEvent(rt.Config().eventCoinsAdded, 1);
      SecFun::saveLocal(rt, false);
    } else {
      if (!gl::RandomBot) {
        ++gl::CurrentBot;
        if (gl::CurrentBot > gl::MaxAvatar) gl::CurrentBot = 3;
        SecFun::saveLocal(rt, false);
      }
      if (notice) notice->text = victory;
      NewWinner->SetActive(true);
    }
    wait = 4;
  }
  StartSequence(ResultProcessIEWinner(wait));
}

Sequence ControlScript::ShowMatchResult() {
  GameServices& services = Rt().Services();
  for (int i = 0; i < kResultWaitSteps && services.MatchResult().empty(); ++i)
    co_await Seconds(kResultWaitStep);
  const MatchOutcome result = services.MatchResult();
  if (result.empty()) co_return;
  const bool won = result.winnerId == services.Self().id;
  const std::string& winner = won ? gl::User1Name : gl::User2Name;
  const std::string& loser = won ? gl::User2Name : gl::User1Name;
  UiText* logs = TextOf(Rt().Find("Logs"));
  if (!logs) co_return;
  logs->text += "\n" + std::string(ChooseText("Confirmed: ", "Подтверждено: ")) + winner + " " +
                std::to_string(result.winnerScore) + " : " + std::to_string(result.loserScore) +
                " " + loser;
  if (SceneObject* image = Rt().Find("Imagelogs")) image->SetActive(true);
}

Sequence ControlScript::ResultProcessIEWinner(float wait) {
  co_await Seconds(wait);
  if (auto* session = SessionOf(MainOB)) {
    session->ExitRoom();
  } else {
    Rt().Scenes().LoadScene(kSceneMenu);
  }
}

// ---- helpers ----

void ControlScript::SetLabel(const char* objectName, const std::string& text, bool firstChild) {
  // A missing object, child or text is passed over in silence, so a scene without the label still
  // plays.
  SceneObject* o = Rt().Find(objectName);
  if (o && firstChild) o = o->Child(0);
  if (UiText* t = TextOf(o)) t->text = text;
}

void ControlScript::Send(bool reliable, const std::string& text) {
  if (auto* session = SessionOf(MainOB)) session->SendMessageNet(reliable, text);
}

void ControlScript::SendPosition(bool reliable) {
  // A trndx of -450 goes out as 450; dividing by 100, the other side puts this player at x = 4.5.
  Send(reliable, msg::Position(-trndx, trndy, gl::CurrentRound));
}

}  // namespace twang
