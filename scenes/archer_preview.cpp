#include "scenes/archer_preview.h"

#include "platform/render.h"

namespace twang::kit {

namespace {

// The art's geometry, in pixels from the top-left of each picture at 200 pixels a unit.
constexpr float kPpu = 200.0f;
// Joint positions on the torso picture (96x152 with its pivot at (48, 76), the body object).
Vec2 OnTorso(float px, float py) { return {(px - 48) / kPpu, -(py - 76) / kPpu}; }

// Every part picture carries its joint as its pivot, so a picture sits right on its joint.
struct Limb {
  const char* name;
  Vec2 joint;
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

  // children 1..7 in the order the avatar item draws them: head, leg1, leg2, leg1, leg2, arm1, arm.
  const Limb limbs[] = {
      {"j_head", OnTorso(50, 8), baseOrder + 4},
      {"j_leg1", OnTorso(56, 134), baseOrder + 2},
      {"j_leg2", OnTorso(40, 134), baseOrder + 1},
      {"j_leg12", OnTorso(56, 134), baseOrder + 2},
      {"j_leg22", OnTorso(40, 134), baseOrder + 1},
      {"j_arm1", OnTorso(44, 28), baseOrder + 0},
      {"j_arm", OnTorso(52, 28), baseOrder + 5},
  };
  for (const Limb& l : limbs) {
    SceneObject& joint = scene.Create(l.name, &root);
    joint.SetLocalPosition({l.joint.x, l.joint.y, 0});
    SceneObject& pic = scene.Create(std::string(l.name) + "_pic", &joint);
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
