/*
 * Flies one arrow in physics steps and turns its first contact into a wound, a death or a plain
 * stop. Start detaches the arrow and begins its trail and sound; FixedUpdate then derives a
 * position from elapsed time, casts the segment from posLast to it, and lets Hit or StopMove end
 * the flight. Orient comes last because it moves posLast forward, and both the casts and the hit
 * direction need the old value.
 */
#include "duel/move.h"

#include "duel/ballistics.h"
#include "duel/control_script.h"
#include "platform/render.h"
#include "platform/runtime.h"
#include "state/globals.h"

namespace twang {

namespace {

constexpr float kHeadShotFactor = 0.428f;
constexpr float kHingeReleaseDelay = 0.04f;

const Sound* Pick(Runtime& rt, const std::vector<Sound>& sounds) {
  // An empty list gives null, which callers treat as silence. RandomInt includes both ends, so
  // three sounds draw 0 to 2.
  if (sounds.empty()) return nullptr;
  return &sounds[static_cast<size_t>(rt.RandomInt(0, static_cast<int>(sounds.size()) - 1))];
}

bool Kills(const std::string& name) {
  return name == "head" || name == "body";
}

}  // namespace

void Move::Start() {
  SceneObject& self = Object();
  self.SetPosition({posStart.x, posStart.y, 0});
  self.SetParent(nullptr, true);
  if (SceneObject* picture = self.Child(0)) {
    if (auto* sr = picture->Get<SpriteRenderer>()) sr->sortingOrder = -5;
  }
  if (SceneObject* trail = self.Child(1)) {
    trail->SetActive(true);
    if (auto* t = trail->Get<Trail>()) {
      t->Clear();
      t->emitting = true;
    }
  }
  au = self.Get<AudioSource>();
  if (au) {
    if (const Sound* s = Pick(Rt(), va)) au->PlayOneShot(*s);
  }
}

void Move::FixedUpdate() {
  if (stop || parked_) return;
  dtime += Rt().Clock().FixedDeltaTime() * duel::kFlightClockRate;
  const Vec2 to = duel::FlightPosition(posStart, Force0, alfa, dtime);
  Object().SetPosition({to.x, to.y, 0});

  const LayerMask targets = IDPlayer == 1 ? mask1 : mask2;
  std::vector<RayHit> hits = Rt().World().LineCast(posLast, to, targets, 3);
  if (!hits.empty()) Hit(hits.front(), to);
  // The stop check keeps a body hit from also stopping on scenery, which would play a second
  // impact sound.
  if (!stop && !Rt().World().LineCast(posLast, to, mask3, 1).empty()) StopMove();
  Orient();

  // Nothing stands beyond the scenery's far ends, and x never turns back in flight.
  const float dx = to.x - posStart.x;
  // An arrow from x = -8 that reaches 17 has dx = 25 and parks; one from -20 that is at -17 has dx
  // = 3, a negative product, and flies on.
  if (!stop && std::fabs(to.x) > kOutOfReachX && dx * to.x > 0) parked_ = true;
}

void Move::Hit(const RayHit& hit, Vec2 to) {
  SceneObject& part = *hit.object;
  // The arrow sticks where it went in, not where the step would have carried it: a fast arrow
  // covers half a torso in one step and would otherwise hang out of the far side.
  Object().SetPosition({hit.point.x, hit.point.y, 0});
  Object().SetParent(&part, true);
  post = (to - posLast).Normalized();
  Vec2 force = post * (Force0 * static_cast<float>(Rt().RandomInt(15, 54)));
  const std::string name = part.Name();

  SceneObject* controlObject = Rt().Find("Control");
  ControlScript* control = controlObject ? controlObject->Get<ControlScript>() : nullptr;
  if (control && IDPlayer == 2) {
    control->SetBloodPlayer1(force, hit.point, name);
    // Online, this branch applies the wound alone. Offline, a head or body hit also calls
    // SetDeadPlayer1, with x negated because it expects the shooter's view.
    if (!gl::OnlineMode && Kills(name)) {
      if (name == "head") force = force * kHeadShotFactor;
      control->SetDeadPlayer1({-force.x, force.y}, {-hit.point.x, hit.point.y}, name, false);
    }
  } else if (control && IDPlayer == 1) {
    HingeJoint* hinge = part.Get<HingeJoint>();
    if (name == "head" && hinge && !hinge->Released()) {
      control->ReleaseHingeLater(*hinge, kHingeReleaseDelay);
      force = force * kHeadShotFactor;
      control->SetBloodHead2();
    }
    control->SetDeadPlayer2(force, hit.point, name, false);
    if (Body* body = part.Get<Body>()) body->AddForceAtPosition(force, hit.point);
  }
  StopMove();
}

void Move::Orient() {
  const Vec2 now = Object().Position().XY();
  post = (now - posLast).Normalized();
  posLast = now;
  if (post == Vec2{}) return;
  angle = UnsignedAngle(baseVector, post);
  // The unsigned angle cannot tell left from right, so the shooter decides the sign: level flight
  // is 90 degrees from baseVector, giving 270 for player 1 and 90 for player 2.
  if (IDPlayer == 1) {
    Object().SetRotation(WrapDegrees360(-angle));
  } else if (IDPlayer == 2) {
    Object().SetRotation(WrapDegrees360(angle));
  }
}

void Move::StopMove() {
  stop = true;
  if (SceneObject* trail = Object().Child(1)) trail->SetActive(false);
  SetEnabled(false);
  if (au) {
    if (const Sound* s = Pick(Rt(), pa)) au->PlayOneShot(*s);
  }
}

}  // namespace twang
