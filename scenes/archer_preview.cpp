#include "scenes/archer_preview.h"

#include "platform/render.h"

namespace twang::kit {

namespace {

// The art's geometry, in pixels from the top-left of each picture at 200 pixels a unit.
constexpr float kPpu = 200.0f;
// Joint positions on the torso picture (96x160, centred on the body object).
Vec2 OnTorso(float px, float py) { return {(px - 48) / kPpu, -(py - 80) / kPpu}; }
// Offset of a picture's centre from its joint.
Vec2 FromPivot(float w, float h, float px, float py) { return {(w / 2 - px) / kPpu, -(h / 2 - py) / kPpu}; }

struct Limb {
  const char* name;
  Vec2 joint;
  Vec2 pictureOffset;
  int order;
};

}  // namespace

SceneObject& ArcherPreview(Scene& scene, SceneObject* parent, const std::string& name, Vec3 pos, float scale,
                           int baseOrder) {
  SceneObject& root = scene.Create(name, parent);
  root.SetLocalPosition(pos);
  root.SetLocalScale({scale, scale});
  // child 0: the torso picture itself.
  SceneObject& torso = scene.Create("p_body", &root);
  torso.Add<SpriteRenderer>(Sprite{}, baseOrder + 3);

  const Vec2 head = FromPivot(144, 144, 64, 134);
  const Vec2 leg = FromPivot(60, 196, 26, 18);
  const Vec2 arm = FromPivot(44, 140, 22, 18);
  // children 1..7 in the order the avatar item draws them: head, leg1, leg2, leg1, leg2, arm1, arm.
  const Limb limbs[] = {
      {"j_head", OnTorso(50, 8), head, baseOrder + 4},
      {"j_leg1", OnTorso(56, 146), leg, baseOrder + 2},
      {"j_leg2", OnTorso(40, 146), leg, baseOrder + 1},
      {"j_leg12", OnTorso(56, 146), leg, baseOrder + 2},
      {"j_leg22", OnTorso(40, 146), leg, baseOrder + 1},
      {"j_arm1", OnTorso(44, 30), arm, baseOrder + 0},
      {"j_arm", OnTorso(52, 30), arm, baseOrder + 5},
  };
  for (const Limb& l : limbs) {
    SceneObject& joint = scene.Create(l.name, &root);
    joint.SetLocalPosition({l.joint.x, l.joint.y, 0});
    SceneObject& pic = scene.Create(std::string(l.name) + "_pic", &joint);
    pic.SetLocalPosition({l.pictureOffset.x, l.pictureOffset.y, 0});
    pic.Add<SpriteRenderer>(Sprite{}, l.order);
  }
  // Our leg pictures run from hip to sole, so the second copy of each leg would only double
  // it: the copies stay hidden. A relaxed stance: legs apart, arms hanging slightly out.
  root.Child(2)->SetLocalRotation(-7);
  root.Child(3)->SetLocalRotation(8);
  root.Child(4)->SetActive(false);
  root.Child(5)->SetActive(false);
  root.Child(6)->SetLocalRotation(-12);
  root.Child(7)->SetLocalRotation(18);
  return root;
}

}  // namespace twang::kit
