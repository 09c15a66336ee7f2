// ControlScript: the duel scene's controller on "Control". It owns one round (one load of the
// duel scene): the start position, player 1's aiming and shots, player 2's replayed aim and
// shots, wounds, deaths, the kill camera, the round result and the match end.
#pragma once

#include <string>
#include <vector>

#include "duel/kill_claims.h"
#include "platform/audio.h"
#include "platform/math.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace twang {

class ControlScript : public Script {
 public:
  // Kill camera.
  bool TimeShift = true;
  Vec2 coordPoint;
  int animTimeShift = 0;  // 0 idle, 1 closing in, 2 returning
  float dist = 0;
  float distStart = 0;
  float minorSize = 3;

  // The two archers and their rigs.
  SceneObject* body1 = nullptr;
  SceneObject* platform1 = nullptr;
  SceneObject* body2 = nullptr;
  SceneObject* platform2 = nullptr;
  SceneObject* arm2 = nullptr;
  SceneObject* point3 = nullptr;
  SceneObject* arrow = nullptr;
  Prefab arrowPref;
  SceneObject* bow1 = nullptr;
  SceneObject* pl2_arm2 = nullptr;
  SceneObject* pl2_arrow = nullptr;
  Prefab pl2_arrowPref;
  SceneObject* bow2 = nullptr;

  // Effects.
  std::vector<Prefab> bloodPref;
  Prefab blood41Pref;
  Prefab blood43Pref;
  SceneObject* bloodHead1 = nullptr;
  SceneObject* bloodHead2 = nullptr;

  // Aiming.
  Vec3 inPos;
  bool pressOnInterface = false;  // the current press began on an interface element
  Vec3 rPos;
  Vec2 pos3;
  float SizeVector = 0;
  Vec2 baseVector{0, 1};
  int ModePlayer = 1;
  float angle2 = 45;
  float SizeVector2 = 10;
  float ztimec = 0;
  float ztimeMax = 1;
  float postime = 0;
  float postimeMax = 2;
  SceneObject* MainOB = nullptr;
  bool SendRotate = false;
  bool flagResultWinner = false;
  int trndx = 0;
  int trndy = 0;

  // Presentation.
  SceneObject* NewWinner = nullptr;
  SceneObject* gradientGroup = nullptr;
  AnimationPlayer* anim1 = nullptr;
  AnimationPlayer* anim2 = nullptr;
  SceneObject* coin_anim = nullptr;  // optional
  Camera* cam = nullptr;
  AudioSource* PlaneAU = nullptr;
  bool UpdatePosTL1 = false;

  // Player 2's replayed aim and shot (angle2, SizeVector2 are set by the caller first).
  void MoveArm2();
  void Shoot2(float xarrow, float yarrow);

  // Wounds and deaths.
  void SetBloodHead1();
  void SetBloodHead2();
  void SetBloodPlayer1(Vec2 vecForce, Vec2 point, std::string name);
  // Force and point in the shooter's view (x mirrored here).
  void SetDeadPlayer1(Vec2 vecForce, Vec2 point, std::string name, bool tsh);
  void SetDeadPlayer2(Vec2 vecForce, Vec2 point, std::string name, bool native);
  // The opponent's kill message (force and point in its view) of `round` (0: untagged, this
  // scene's): SetDeadPlayer1 when this device saw one of player 2's arrows pass the point on
  // player 1's head or body; otherwise the claim is logged, counted in refusedKills and the
  // round goes on. Online the verdict goes back to the claimer either way.
  void ClaimKill(Vec2 vecForce, Vec2 point, std::string name, bool tsh, int round = 0);
  // The opponent's verdict on this side's kill claim of `round`. Online a round with this
  // side's claim is counted only once its verdict is in (or the opponent has gone), so both
  // sides count it from the same two facts: whose claims stand.
  void TakeVerdict(int round, bool stands);
  // The opponent has left the match: no verdict is coming, the claim stands.
  void OpponentGone();
  int refusedKills = 0;  // kill claims refused this round
  int lateShots = 0;     // the opponent's shots of an earlier round that reached this one

  // The round this scene plays: gl::CurrentRound moves on as its result is counted, a second
  // before the next round's scene comes.
  int Round() const { return round_; }
  // The round's result is under way: the next thing is the next round's scene (or the end).
  bool RoundEnding() const { return flagResultWinner; }
  // Player 2 stands where the other side reported it for this round. Online, player 1 shoots
  // only then: until the report comes player 2 stands on the scene's starting spot, where the
  // other screen does not show it, and a kill there would be the other side's refusal while it
  // counts here as a win. An opponent that never reports is shot at where it is shown, after a
  // while.
  bool Player2Placed() const;
  // The opponent's shot or kill message of a round that is over: logged and counted (a kill
  // among the refused ones), and nothing else happens.
  void IgnoreLate(const std::string& text, bool kill);

  // Round result (at most once per round) and the wins labels.
  void ResultProcess();
  void RefreshPoints();

  // Script callbacks.
  void Start() override;
  void FixedUpdate() override;
  void Update() override;

  // Starts the kill camera toward q, measuring its start distance from where the camera is.
  void StartKillCamera(Vec2 q);
  // Releases a head's hinge after delay seconds of game time (a head shot knocks it off).
  void ReleaseHingeLater(HingeJoint& hinge, float delay);
  // True once the scene's required references were found; a scene that fails stays idle.
  bool SetUpOk() const { return setUpOk_; }

 private:
  bool CheckSetUp();
  void Aim();
  void FollowPlayer2();
  void KillCamera();
  // A death needs the archer, its platform and bow, and the blood templates.
  bool DeathReady(SceneObject* body, SceneObject* platform, SceneObject* bow) const;
  void Ragdoll(SceneObject& body);
  void SetLabel(const char* objectName, const std::string& text, bool firstChild);
  void Send(bool reliable, const std::string& text);
  void SendPosition(bool reliable);
  void RetunePitches();
  // Sends the arrow in hand flying from `at` (force, angle in degrees) and puts a fresh one
  // from `pref`, with bow `bowId`'s picture, in its place at rest and hidden. Returns it.
  SceneObject& LaunchArrow(SceneObject& held, const Prefab& pref, Vec2 at, float force, float alfa,
                           int bowId);

  Sequence ResultProcessStep0();
  Sequence ResultProcessIE(int outcome);
  Sequence ResultProcessIEWinner(float wait);
  // Adds the services' judged result of a ranked match to the round result's text once it has
  // come (it waits as the win report does).
  Sequence ShowMatchResult();
  Sequence GetMouseButtonUp(float x, float y);
  Sequence SetVisibleArrow();
  Sequence SetVisibleArrow2();
  Sequence ReleaseHinge(HingeJoint* hinge, float delay);

  // Why a kill claim cannot hold here (point in this device's view); empty when it holds.
  std::string KillClaimProblem(Vec2 point, const std::string& name) const;

  bool setUpOk_ = false;
  duel::KillWitness witness_;  // player 2's shots of this round
  bool roundDecided_ = false;  // the round result has counted this round
  // This side's kill claim of the round: none, sent and waiting for the opponent's verdict,
  // standing, or counting nowhere (refused, or made after player 1 had fallen to the
  // opponent's claim, which the opponent has counted already).
  enum class Claim { None, Waiting, Stands, Void };
  Claim claim_ = Claim::None;
  void SendVerdict(int round, bool stands);
  int round_ = 0;              // gl::CurrentRound as this scene started
  float unplacedSeconds_ = 0;  // game seconds of this round without the opponent's place
  float pitchedScale_ = -1;  // time scale the arrow sounds were last tuned to
  size_t pitchedSources_ = 0;
};

}  // namespace twang
