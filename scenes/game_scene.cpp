// The duel scene "game": sky, hills and ground, the two archer rigs on their platforms, the arrow
// and blood templates, the labels of the round, and the scripts that run the duel. Player 1
// stands on the left facing right; player 2 is built as its mirror image.
#include "scenes/game_scene.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "duel/bow_rig.h"
#include "duel/control_script.h"
#include "duel/move.h"
#include "duel/ragdoll_effects.h"
#include "duel/scenery.h"
#include "engine/core/engine.h"
#include "menus/screen_shot.h"
#include "menus/set_avatar.h"
#include "opponents/bot_system.h"
#include "opponents/multiplayer_job1.h"
#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "scenes/scenes.h"
#include "scenes/ui_kit.h"
#include "state/archer_art.h"
#include "state/globals.h"

namespace twang {

void SetUpLadderBotMatch() {
  gl::RandomBot = false;
  gl::User2Name = "Bot" + std::to_string(gl::CurrentBot);
  gl::OnlineMode = false;
  gl::MaxWin = 5;
}

namespace {

using namespace duel_scene;

// The art's geometry (pixels from a picture's top-left, y down, 200 pixels a unit), as the
// part manifests give it; each picture is drawn about its own pivot.
constexpr float kPpu = 200.0f;
// Points on the torso (96x152, pivot at its centre), relative to the torso's centre.
constexpr Vec2 OnTorso(float px, float py) {
  return {(px - 48) / kPpu, -(py - 76) / kPpu};
}
const Vec2 kNeck = OnTorso(50, 8);
const Vec2 kShoulder = OnTorso(48, 28);
const Vec2 kHipFront = OnTorso(56, 134);
const Vec2 kHipBack = OnTorso(40, 134);
constexpr float kArmLength = (140 - 18) / kPpu;  // shoulder joint to hand
constexpr float kLegLength = (190 - 18) / kPpu;  // hip joint to sole
const Vec2 kSkullFromNeck{(68 - 64) / kPpu, (134 - 80) / kPpu};
constexpr float kSkullRadius = 38 / kPpu;

// The bow arm: it turns about the shoulder; the bow's grip sits this far along it. The arrow's
// origin is near its tip, so the tip rests on the bow at full draw and a hit looks stuck in.
constexpr float kGrip = 0.35f;
constexpr float kArrowTipAhead = 0.2f;
constexpr float kArrowNockBehind = 0.854f;  // the string point's distance behind the origin
// Arrow picture: 180 px tall, tip 88 px above its centre, nock 86 px below.
constexpr float kArrowScale = (kArrowTipAhead + kArrowNockBehind) / (174 / kPpu);
const Vec2 kBowTip1{-0.27f, 0.72f};  // bow tips relative to the grip (300 px tall bow)
const Vec2 kBowTip2{-0.27f, -0.72f};

// Drawing orders within an archer.
enum Order : int {
  kQuiver = 4,
  kBowArm = 6,
  kLegBack = 7,
  kLegFront = 8,
  kTorso = 10,
  kHead = 11,
  kBowPic = 12,
  kString = 13,
  kStringArm = 14,
  kNocked = 15,
  kWound = 16,
};

// Player 1 is built as given; player 2 as its mirror image about the vertical axis. In the bow
// arm's frame the mirror is a half turn plus a flip, because both arms measure their angle the
// same way (player 2's rests at 270).
struct Side {
  int player;
  float s;  // +1 player 1, -1 player 2
  Vec2 P(Vec2 v) const { return {v.x * s, v.y}; }
  float R(float deg) const { return deg * s; }
  // A direct child of the bow arm.
  Vec2 ArmP(Vec2 v) const { return s > 0 ? v : Vec2{v.x, -v.y}; }
  float ArmR(float deg) const { return s > 0 ? deg : 180 - deg; }
  bool flip() const { return s < 0; }
  std::string Prefix() const { return player == 1 ? "p1_" : "p2_"; }
  int Layer() const { return player == 1 ? kPlayer1Parts : kPlayer2Parts; }
};

struct Sounds {
  std::vector<Sound> flight, impact, thud;
  Sound release, hit;
};

Sounds LoadSounds(Runtime& rt) {
  Resources& r = rt.Assets();
  Sounds s;
  s.flight = {r.GetSound("sounds/flight_0"), r.GetSound("sounds/flight_1")};
  s.impact = {r.GetSound("sounds/impact_0"), r.GetSound("sounds/impact_1")};
  s.thud = {r.GetSound("sounds/thud")};
  s.release = r.GetSound("sounds/release");
  s.hit = r.GetSound("sounds/hit_body");
  return s;
}

SpriteRenderer& Picture(SceneObject& o, const Sprite& sprite, int order, bool flip) {
  auto& sr = o.Add<SpriteRenderer>(sprite, order);
  sr.flipX = flip;
  return sr;
}

SceneObject& Child(Scene& scene, SceneObject* parent, const std::string& name, Vec2 pos,
                   float rot = 0) {
  SceneObject& o = scene.Create(name, parent);
  o.SetLocalPosition({pos.x, pos.y, 0});
  o.SetLocalRotation(rot);
  return o;
}

Body& Part(SceneObject& o, int layer, ShapeDef shape) {
  o.SetLayer(layer);
  auto& b = o.Add<Body>();
  b.SetType(BodyType::Kinematic);
  b.SetAngularDamping(0.6f);
  b.AddShape(shape);
  return b;
}

// Limbs and torso are capsules: rounded ends let a dead body topple instead of standing.
ShapeDef BodyShape(ShapeDef::Kind kind, Vec2 size, Vec2 offset, float density) {
  ShapeDef d;
  d.kind = kind;
  d.size = size;
  d.offset = offset;
  d.density = density;
  d.friction = 0.6f;
  d.restitution = 0.05f;
  return d;
}
ShapeDef Capsule(Vec2 size, Vec2 offset, float density) {
  return BodyShape(ShapeDef::Kind::Capsule, size, offset, density);
}
ShapeDef Box(Vec2 size, Vec2 offset, float density) {
  return BodyShape(ShapeDef::Kind::Box, size, offset, density);
}

// The joint engages only at death (the controller switches it on), so it forms at the pose the
// archer died in.
HingeJoint& Joint(SceneObject& part, SceneObject& to, Vec2 anchor, float lower, float upper) {
  auto& h = part.Add<HingeJoint>(&to, anchor, true, lower, upper);
  h.SetEnabled(false);
  return h;
}

// An arrow: the picture (first child), the trail (second child), a sound source, the tag
// "arrow" and the flight script, disabled until the shot.
Prefab ArrowTemplate(int player, const Sounds& sounds, Sprite picture) {
  const Side side{player, player == 1 ? 1.0f : -1.0f};
  return [side, sounds, picture](Scene& scene, SceneObject* parent) -> SceneObject& {
    SceneObject& a = scene.Create(side.player == 1 ? "Arrow1" : "Arrow2", parent);
    a.SetTag("arrow");
    SceneObject& pic = Child(scene, &a, "Picture", {0, kArrowTipAhead - 88 / kPpu * kArrowScale});
    pic.SetLocalScale({kArrowScale, kArrowScale});
    Picture(pic, picture, kNocked, side.flip());
    SceneObject& trailObj = scene.Create("Trail", &a);
    auto& trail = trailObj.Add<Trail>();
    trail.time = 0.22f;
    trail.width = 0.07f;
    trail.color = {255, 250, 235, 150};
    trailObj.SetActive(false);
    a.Add<AudioSource>();
    auto& move = a.Add<Move>();
    move.IDPlayer = side.player;
    move.mask1 = Mask1();
    move.mask2 = Mask2();
    move.mask3 = Mask3();
    move.va = sounds.flight;
    move.pa = sounds.impact;
    move.SetEnabled(false);
    return a;
  };
}

Prefab BloodTemplate(const std::string& path, float life, int order, float scale) {
  return [path, life, order, scale](Scene& scene, SceneObject* parent) -> SceneObject& {
    SceneObject& o = scene.Create("Blood", parent);
    o.SetLocalScale({scale, scale});
    o.Add<SpriteRenderer>(scene.Rt().Assets().GetSprite(path), order);
    if (life > 0) o.Add<autoDestroy>().deadTime = life;
    return o;
  };
}

struct Rig {
  SceneObject* root = nullptr;
  SceneObject* platform = nullptr;
  SceneObject* arm2 = nullptr;
  SceneObject* point3 = nullptr;
  SceneObject* arrow = nullptr;
  SceneObject* bow = nullptr;
  SceneObject* head = nullptr;
  SceneObject* wound = nullptr;
  std::vector<SceneObject*> parts;  // drawing parts in SetAvatar's order
};

// One archer: torso, head, legs, the bow arm with the bow, string and nocked arrow, and the
// string arm. The root is the torso's centre.
// The tips of bow `id`'s picture relative to its grip, from the art's manifest, so the string
// runs to the tips drawn; the fixed pair when the manifest does not say. Read once per run.
std::pair<Vec2, Vec2> BowTips(Runtime& rt, int id) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::map<int, std::pair<Vec2, Vec2>>> byFolder;
  std::filesystem::path dir = rt.Config().resourceDir;
  if (dir.empty()) dir = DefaultResourceDir();
  std::lock_guard lock(mutex);
  auto found = byFolder.find(dir);
  if (found == byFolder.end()) {
    std::map<int, std::pair<Vec2, Vec2>> tips;
    std::ifstream in(dir / "bow" / "bows.json");
    const auto j = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (j.is_object() && j.contains("sets") && j["sets"].is_array()) {
      for (const auto& set : j["sets"]) {
        auto point = [&](const char* key, Vec2& out) {
          if (!set.contains(key) || !set[key].is_array() || set[key].size() != 2 ||
              !set[key][0].is_number() || !set[key][1].is_number())
            return false;
          out = {set[key][0].get<float>(), set[key][1].get<float>()};
          return std::isfinite(out.x) && std::isfinite(out.y) && std::fabs(out.x) < 2 &&
                 std::fabs(out.y) < 2;
        };
        Vec2 top, bottom;
        if (set.contains("id") && set["id"].is_number_integer() && point("tipTopUnits", top) &&
            point("tipBottomUnits", bottom))
          tips[set["id"].get<int>()] = {top, bottom};
      }
    }
    found = byFolder.emplace(dir, std::move(tips)).first;
  }
  auto it = found->second.find(id);
  return it != found->second.end() ? it->second : std::pair{kBowTip1, kBowTip2};
}

Rig BuildArcher(Scene& scene, const Side& side, Vec2 at, const Sounds& sounds,
                const Prefab& arrowPref) {
  Resources& res = scene.Rt().Assets();
  const int avatar = side.player == 1 ? gl::idAvatar1 : std::max(1, gl::idAvatar2);
  const int bow = side.player == 1 ? gl::idWeapon1 : std::max(1, gl::idWeapon2);
  const int avatarArt = avatar > 0 ? avatar : 1;
  const int bowArt = bow > 0 ? bow : 1;
  const std::string pre = side.Prefix();
  const int layer = side.Layer();
  const bool flip = side.flip();

  Rig rig;
  SceneObject& root = Child(scene, nullptr, side.player == 1 ? "Player1" : "Player2", at);
  rig.root = &root;

  // The platform under the feet, a child until the archer dies.
  SceneObject& platform = Child(scene, &root, side.player == 1 ? "Platform1" : "Platform2",
                                {0, -kFeetBelowRoot - 0.2f});
  platform.SetLayer(kScenery);
  Picture(platform, res.GetSprite("bg/platform"), 3, flip);
  auto& pb = platform.Add<Body>();
  pb.AddShape(Box({1.5f, 0.36f}, {0, 0}, 1));
  platform.Add<AudioSource>();
  platform.Add<OnEnterColliderPlane>().ua = sounds.thud;
  rig.platform = &platform;

  // Torso ("body") with the quiver and its two arrows on the back.
  SceneObject& torso = Child(scene, &root, "body", {0, 0});
  Part(torso, layer, Box({0.42f, 0.7f}, {0, 0}, 15.0f));
  SceneObject& torsoPic = Child(scene, &torso, pre + "body", {0, 0});
  Picture(torsoPic, res.GetSprite(AvatarPart(avatarArt, "body")), kTorso, flip);
  SceneObject& quiver = Child(scene, &torso, side.player == 1 ? "kolchan1" : "kolchan2",
                              side.P({-0.2f, 0.06f}), side.R(-28));
  Picture(quiver, res.GetSprite(BowPart(bowArt, "kolchan")), kQuiver, flip);
  SceneObject& st = Child(scene, &torso, pre + "st", side.P({-0.25f, 0.3f}), side.R(-30));
  st.SetLocalScale({0.8f, 0.8f});
  Picture(st, res.GetSprite(BowPart(bowArt, "st")), kQuiver - 1, flip);
  SceneObject& st1 = Child(scene, &torso, pre + "st1", side.P({-0.19f, 0.32f}), side.R(-22));
  st1.SetLocalScale({0.8f, 0.8f});
  Picture(st1, res.GetSprite(BowPart(bowArt, "st")), kQuiver - 1, flip);

  // Head ("head") on its hinge; the wound follows it.
  SceneObject& head = Child(scene, &root, "head", side.P(kNeck));
  ShapeDef skull;
  skull.kind = ShapeDef::Kind::Circle;
  skull.radius = kSkullRadius;
  skull.offset = side.P(kSkullFromNeck);
  skull.density = 12.0f;
  skull.friction = 0.6f;
  skull.restitution = 0.2f;
  Part(head, layer, skull);
  Joint(head, torso, {0, 0}, -40, 40);
  SceneObject& headPic = Child(scene, &head, pre + "head", {0, 0});
  Picture(headPic, res.GetSprite(AvatarPart(avatarArt, "head")), kHead, flip);
  rig.head = &head;

  SceneObject& wound = Child(scene, &root, side.player == 1 ? "bloodHead1" : "bloodHead2", {0, 0});
  wound.SetLocalScale({0.9f, 0.9f});
  Picture(wound, res.GetSprite("fx/head_wound"), kWound, flip);
  auto& follow = wound.Add<FreezePos>();
  follow.target = &head;
  follow.offset = Vec3{side.P(kSkullFromNeck), 0};
  wound.SetActive(false);
  rig.wound = &wound;

  // Legs hang from the hips.
  auto leg = [&](const char* name, Vec2 hip, float rot, int order, const char* sprite,
                 const std::string& copyName) {
    SceneObject& l = Child(scene, &root, name, side.P(hip), side.R(rot));
    Part(l, layer, Capsule({0.17f, kLegLength}, {0, -kLegLength / 2}, 10.0f));
    Joint(l, torso, {0, 0}, -60, 60);
    SceneObject& pic = Child(scene, &l, pre + name, {0, 0});
    Picture(pic, res.GetSprite(AvatarPart(avatarArt, sprite)), order, flip);
    // The second copy of a leg picture: our legs run from hip to sole in one piece.
    SceneObject& copy = Child(scene, &l, copyName, {0, 0});
    Picture(copy, res.GetSprite(AvatarPart(avatarArt, sprite)), order, flip);
    copy.SetActive(false);
    return &l;
  };
  leg("leg1", kHipFront, 6, kLegFront, "leg1", pre + "leg12");
  leg("leg2", kHipBack, -8, kLegBack, "leg2", pre + "leg22");

  // Bow arm: the shoulder turns the arm's frame so that its rest angle points at the opponent.
  SceneObject& shoulder =
      Child(scene, &root, side.player == 1 ? "Shoulder1" : "Shoulder2", side.P(kShoulder), -90);
  SceneObject& arm2 = Child(scene, &shoulder, side.player == 1 ? "arm2" : "pl2_arm2", {0, 0},
                            side.player == 1 ? 90.0f : 270.0f);
  rig.arm2 = &arm2;
  // The arm picture hangs down from its shoulder joint; a quarter turn lays it along the arm.
  SceneObject& bowArm =
      Child(scene, &arm2, "arm", side.ArmP({kGrip - kArmLength, 0}), side.ArmR(90));
  Part(bowArm, layer, Capsule({0.14f, kArmLength}, {0, -kArmLength / 2}, 10.0f));
  Joint(bowArm, torso, {0, kGrip - kArmLength}, -120, 120);
  SceneObject& bowArmPic = Child(scene, &bowArm, pre + "arm", {0, 0});
  Picture(bowArmPic, res.GetSprite(AvatarPart(avatarArt, "arm")), kBowArm, flip);

  // The bow with its string and the nocked arrow, all hidden together when the archer dies.
  SceneObject& bowObj = Child(scene, &arm2, side.player == 1 ? "bow1" : "bow2", {0, 0});
  rig.bow = &bowObj;
  SceneObject& bowPic = Child(scene, &bowObj, pre + "bow", side.ArmP({kGrip, 0}), side.ArmR(0));
  Picture(bowPic, res.GetSprite(BowPart(bowArt, "bow")), kBowPic, flip);
  const auto [bowTip1, bowTip2] = BowTips(scene.Rt(), bowArt);
  SceneObject& tip1 = Child(scene, &bowObj, "Tip1", side.ArmP(Vec2{kGrip, 0} + bowTip1));
  SceneObject& tip2 = Child(scene, &bowObj, "Tip2", side.ArmP(Vec2{kGrip, 0} + bowTip2));
  SceneObject& point3 =
      Child(scene, &bowObj, side.player == 1 ? "point3" : "pl2_point3", side.ArmP({-0.3f, 0}));
  rig.point3 = &point3;
  SceneObject& aimBase = Child(scene, &bowObj, "pointBaseArm1", side.ArmP({-3.0f, 0}));
  auto& string = bowObj.Add<Polyline>();
  string.width = 0.018f;
  string.color = {245, 240, 225, 255};
  string.sortingOrder = kString;
  auto& ln = bowObj.Add<liner>();
  ln.arm = &point3;
  ln.point1 = &tip1;
  ln.point2 = &tip2;

  SceneObject& arrow = arrowPref(scene, &bowObj);
  arrow.SetLocalPosition({0.554f, 0, 0});
  arrow.SetLocalRotation(side.ArmR(-90));
  arrow.Child(0)->SetActive(false);
  rig.arrow = &arrow;

  // String arm: moved with the hand on the string by Bow_arm1; its picture runs from the hand
  // back along the arrow toward the shoulder.
  SceneObject& stringArm = Child(scene, &root, "arm1", side.P({-0.3f, kShoulder.y}));
  Part(stringArm, layer, Capsule({0.14f, kArmLength * 0.75f}, {0, -kArmLength * 0.375f}, 10.0f));
  Joint(stringArm, torso, {0, -kArmLength * 0.75f}, -150, 150);
  SceneObject& stringArmPic = Child(scene, &stringArm, pre + "arm1", {0, -kArmLength * 0.75f}, 180);
  stringArmPic.SetLocalScale({1, 0.75f});
  Picture(stringArmPic, res.GetSprite(AvatarPart(avatarArt, "arm1")), kStringArm, flip);
  SceneObject& stringArmCopy =
      Child(scene, &stringArm, pre + "arm11", {0, -kArmLength * 0.75f}, 180);
  Picture(stringArmCopy, res.GetSprite(AvatarPart(avatarArt, "arm1")), kStringArm, flip);
  stringArmCopy.SetActive(false);
  auto& hand = point3.Add<Bow_arm1>();
  hand.IDPlayer = side.player;
  hand.arm1 = &stringArm;
  hand.pointBaseArm1 = &aimBase;

  // The release animation (state 0): the bow kicks forward and settles.
  auto& anim = root.Add<AnimationPlayer>();
  AnimationClip release;
  release.length = 0.2f;
  const Vec2 g = side.ArmP({kGrip, 0});
  const Vec2 kick = side.ArmP({kGrip + 0.06f, 0});
  release.tracks.push_back({pre + "bow",
                            {{0, {g, 0}, side.ArmR(0)},
                             {0.06f, {kick, 0}, side.ArmR(-6)},
                             {0.2f, {g, 0}, side.ArmR(0)}}});
  anim.states.push_back(release);

  rig.parts = {&bowArmPic,
               &stringArmPic,
               &stringArmCopy,
               &torsoPic,
               &headPic,
               root.FindChild(pre + "leg1"),
               root.FindChild(pre + "leg12"),
               root.FindChild(pre + "leg2"),
               root.FindChild(pre + "leg22"),
               &bowPic,
               &st,
               &st1,
               &quiver};
  return rig;
}

void BuildBackdrop(Scene& scene, const Sounds& sounds, SceneObject*& gradients) {
  Resources& res = scene.Rt().Assets();
  Camera& cam = kit::MainCamera(scene);
  cam.background = {120, 176, 226, 255};

  SceneObject& group = scene.Create("Gradients");
  for (int i = 0; i < 6; ++i)
    kit::WorldSprite(scene, &group, "Gradient" + std::to_string(i),
                     "bg/gradient_" + std::to_string(i), {0, 0, 10}, -100, {26.0f, 4.4f});
  gradients = &group;

  // Clouds drift across the sky; the spawner places five when the round starts.
  std::vector<Prefab> clouds;
  for (int i = 0; i < 4; ++i) {
    const std::string path = "bg/cloud_" + std::to_string(i);
    clouds.push_back([path](Scene& s, SceneObject* parent) -> SceneObject& {
      SceneObject& c = s.Create("Cloud", parent);
      auto& sr = c.Add<SpriteRenderer>(s.Rt().Assets().GetSprite(path), -80);
      sr.color = {255, 255, 255, 225};
      c.Add<MoveCloud>();
      return c;
    });
  }
  scene.Create("Clouds").Add<GenCloud>().cloud = clouds;

  kit::WorldSprite(scene, nullptr, "Hills", "bg/hills", {0, -2.95f, 8}, -60, {3.6f, 1.25f});

  // The ground stops arrows and sounds when a body lands on it.
  SceneObject& ground = scene.Create("Ground");
  ground.SetPosition({0, -5.0f, 0});
  ground.SetLayer(kScenery);
  ground.Add<Body>().AddShape(Box({34, 2}, {0, 0}, 1));
  ground.Add<AudioSource>();
  ground.Add<OnEnterColliderPlane>().ua = sounds.thud;
  const Sprite tile = res.GetSprite("bg/ground");
  const float tileW = tile.width > 0 ? tile.width / kPpu : 2.56f;
  const float tileH = tile.height > 0 ? tile.height / kPpu : 0.96f;
  // Two rows, so the kill camera looking low still sees earth.
  for (int row = 0; row < 2; ++row) {
    for (float x = -15; x <= 15; x += tileW - 0.02f) {
      SceneObject& t = scene.Create("GroundTile", &ground);
      t.SetLocalPosition({x, 1.0f - tileH / 2 + 0.04f - row * (tileH - 0.3f), 0});
      t.Add<SpriteRenderer>(tile, row == 0 ? -50 : -51);
    }
  }

  // Zones just outside the view turn falling parts back.
  for (float x : {-9.9f, 9.9f}) {
    SceneObject& zone = scene.Create(x < 0 ? "ZoneLeft" : "ZoneRight");
    zone.SetPosition({x, 0, 0});
    zone.SetLayer(kZones);
    ShapeDef d = Box({1.0f, 30}, {0, 0}, 1);
    d.sensor = true;
    zone.Add<Body>().AddShape(d);
    zone.Add<Trigger2dGame>();
  }

  // A small spinner in the sky's corner.
  SceneObject& spinner = kit::WorldSprite(scene, nullptr, "Spinner", "fx/spinner", {8.2f, 4.3f, 6},
                                          -70, {0.35f, 0.35f});
  spinner.Get<SpriteRenderer>()->color = {255, 255, 255, 110};
  spinner.Add<rotateloads>().speed = 2;
}

// Lives on a label: shows its object while the label has text.
class ShowWithText : public Script {
 public:
  SceneObject* shown = nullptr;
  void Update() override {
    const UiText* text = Object().Get<UiText>();
    if (text && shown) shown->SetActive(!text->text.empty());
  }
};

// A leaderboard place under a player's wins: the number, and a trophy before it while it is
// known that says what the number is. The trophy goes with the label when a bot match hides it.
void PlaceLabel(Scene& scene, SceneObject& canvas, const std::string& name, bool left,
                const std::string& text, Color color, Color shade) {
  const float side = left ? 1.0f : -1.0f;
  const float edge = left ? 0.0f : 1.0f;
  UiText& label = kit::Label(scene, canvas, name, text, {edge, 1}, {side * 218, -104}, {320, 32},
                             22, color, left ? TextAlign::Left : TextAlign::Right);
  label.outline = shade;
  SceneObject& trophy =
      kit::Rect(scene, label.Object(), "Icon", {edge, 0.5f}, {-side * 16, 0}, {26, 26});
  auto& img = trophy.Add<UiImage>(scene.Rt().Assets().GetSprite("ui/icon_trophy"));
  img.preserveAspect = true;
  img.raycastTarget = false;
  trophy.SetActive(!text.empty());
  label.Object().Add<ShowWithText>().shown = &trophy;
}

SceneObject& NamePlate(Scene& scene, SceneObject& canvas, const std::string& name, Vec2 anchor,
                       Vec2 pos, float size, TextAlign align, Color color) {
  SceneObject& o = kit::Rect(scene, canvas, name, anchor, pos, {320, 40});
  kit::Label(scene, o, "Text", "", {0.5f, 0.5f}, {0, 0}, {320, 40}, size, color, align).outline = {
      20, 20, 30, 200};
  return o;
}

void BuildInterface(Scene& scene, ControlScript& control, SetAvatar& dress) {
  SceneObject& canvas = kit::Canvas(scene);
  const Color cream = kit::kCream;
  const Color shade{20, 20, 30, 200};

  UiText& round =
      kit::Label(scene, canvas, "LogRound", "", {0.5f, 1}, {0, -36}, {420, 52}, 36, cream);
  round.bold = true;
  round.outline = shade;

  NamePlate(scene, canvas, "NameUser1", {0, 1}, {190, -32}, 28, TextAlign::Left, cream);
  NamePlate(scene, canvas, "NameUser2", {1, 1}, {-190, -32}, 28, TextAlign::Right, cream);
  NamePlate(scene, canvas, "pointsUser1", {0, 1}, {190, -70}, 26, TextAlign::Left, kit::kGold);
  NamePlate(scene, canvas, "pointsUser2", {1, 1}, {-190, -70}, 26, TextAlign::Right, kit::kGold);
  PlaceLabel(scene, canvas, "posTL1Text", true,
             gl::PosTL != 0 ? FormatGrouped(gl::PosTL, scene.Rt().Dev().GroupSeparator()) : "",
             cream, shade);
  PlaceLabel(scene, canvas, "posTL2Text", false, "", cream, shade);

  // The round result: its image stays hidden until a result is shown.
  // Both panels keep to the middle, between the places the two archers can stand nearest it
  // (3.02 scene units either side, their bows and arrows drawn).
  SceneObject& image = kit::Panel(scene, canvas, "Imagelogs", {0.5f, 0.5f}, {0, 120}, {300, 150});
  image.Get<UiImage>()->SetEnabled(false);
  UiText& logs =
      kit::Label(scene, canvas, "Logs", "", {0.5f, 0.5f}, {0, 120}, {284, 140}, 34, cream);
  logs.bold = true;

  // The match-won notice, with its text on the first child.
  SceneObject& winner = kit::Panel(scene, canvas, "NewWinner", {0.5f, 0.5f}, {0, -50}, {300, 160},
                                   Color{40, 30, 10, 255});
  kit::Label(scene, winner, "Text", "", {0.5f, 0.5f}, {0, 0}, {284, 150}, 24, kit::kGold).bold =
      true;
  winner.SetActive(false);
  control.NewWinner = &winner;

  SceneObject& coin = kit::Rect(scene, canvas, "coin_anim", {0.5f, 0.5f}, {0, -170}, {72, 72});
  coin.Add<UiImage>(scene.Rt().Assets().GetSprite("fx/coin"));
  coin.SetActive(false);
  control.coin_anim = &coin;

  SceneObject& notice =
      kit::Panel(scene, canvas, "ImageActualVersion", {0.5f, 0}, {0, 120}, {700, 70});
  kit::Label(scene, notice, "TextActualVersion",
             std::string(ChooseText("Not actual version, upgrade the game",
                                    "Не актуальная версия, обновите игру")),
             {0.5f, 0.5f}, {0, 0}, {680, 60}, 26, cream);
  notice.SetActive(false);
  dress.ImageActualVersion = &notice;

  // Giving up leaves the match through the session manager, like the end of a match.
  kit::Button(
      // Bottom middle: the fallen archers land below their platforms, left and right.
      scene, canvas, "Disconnect", std::string(ChooseText("Give up", "Сдаться")), {0.5f, 0},
      {0, 44}, {200, 60},
      [&scene] {
        if (SceneObject* main = scene.Find("Main"))
          if (auto* job = main->Get<MultiplayerJob1>()) job->ExitRoom();
      },
      26);
}

}  // namespace

void BuildGameScene(Scene& scene) {
  Runtime& rt = scene.Rt();
  Physics& world = rt.World();
  world.SetLayerCollision(kPlayer1Parts, kPlayer1Parts, false);
  world.SetLayerCollision(kPlayer2Parts, kPlayer2Parts, false);
  world.SetLayerCollision(kZones, kScenery, false);
  world.SetLayerCollision(kZones, kZones, false);

  // "Main" comes from the menus; a duel entered directly makes it here, once.
  MultiplayerJob1::EnsureMain(scene);

  const Sounds sounds = LoadSounds(rt);
  SceneObject* gradients = nullptr;
  BuildBackdrop(scene, sounds, gradients);

  Resources& res = rt.Assets();
  const Prefab arrow1 =
      ArrowTemplate(1, sounds, res.GetSprite(BowPart(gl::idWeapon1, "st")));
  const Prefab arrow2 = ArrowTemplate(
      2, sounds, res.GetSprite(BowPart(std::max(1, gl::idWeapon2), "st")));

  // Player 2 waits at the mirror of player 1's middle place until its position arrives.
  const Side left{1, 1}, right{2, -1};
  Rig p1 = BuildArcher(scene, left, {-4.9f, -0.4f}, sounds, arrow1);
  Rig p2 = BuildArcher(scene, right, {4.9f, -0.4f}, sounds, arrow2);

  SceneObject& controlObj = scene.Create("Control");
  auto& control = controlObj.Add<ControlScript>();
  control.body1 = p1.root;
  control.platform1 = p1.platform;
  control.body2 = p2.root;
  control.platform2 = p2.platform;
  control.arm2 = p1.arm2;
  control.point3 = p1.point3;
  control.arrow = p1.arrow;
  control.arrowPref = arrow1;
  control.bow1 = p1.bow;
  control.pl2_arm2 = p2.arm2;
  control.pl2_arrow = p2.arrow;
  control.pl2_arrowPref = arrow2;
  control.bow2 = p2.bow;
  for (int i = 0; i < 3; ++i)
    control.bloodPref.push_back(BloodTemplate("fx/blood_" + std::to_string(i), 2.0f, 30, 0.9f));
  control.blood41Pref = BloodTemplate("fx/blood_stuck", 0, 20, 1.0f);
  control.blood43Pref = BloodTemplate("fx/blood_1", 3.0f, 29, 1.3f);
  control.bloodHead1 = p1.wound;
  control.bloodHead2 = p2.wound;
  control.gradientGroup = gradients;
  auto& plane = controlObj.Add<AudioSource>();
  plane.clip = sounds.hit;
  control.PlaneAU = &plane;

  SceneObject& dressObj = scene.Create("SetAvatar");
  auto& dress = dressObj.Add<SetAvatar>();
  SceneObject** p1Parts[] = {&dress.p1_arm,   &dress.p1_arm1, &dress.p1_arm11, &dress.p1_body,
                             &dress.p1_head,  &dress.p1_leg1, &dress.p1_leg12, &dress.p1_leg2,
                             &dress.p1_leg22, &dress.p1_bow,  &dress.p1_st,    &dress.p1_st1,
                             &dress.kolchan1};
  SceneObject** p2Parts[] = {&dress.p2_arm,   &dress.p2_arm1, &dress.p2_arm11, &dress.p2_body,
                             &dress.p2_head,  &dress.p2_leg1, &dress.p2_leg12, &dress.p2_leg2,
                             &dress.p2_leg22, &dress.p2_bow,  &dress.p2_st,    &dress.p2_st1,
                             &dress.kolchan2};
  for (size_t i = 0; i < p1.parts.size(); ++i) {
    *p1Parts[i] = p1.parts[i];
    *p2Parts[i] = p2.parts[i];
  }

  BuildInterface(scene, control, dress);

  SceneObject& botObj = scene.Create("BotSystem1");
  auto& bot = botObj.Add<BotSystem>();
  bot.TL1 = scene.Find("posTL1Text");
  bot.TL2 = scene.Find("posTL2Text");

  scene.Create("ScreenShot").Add<ScreenShot>();
}

}  // namespace twang
