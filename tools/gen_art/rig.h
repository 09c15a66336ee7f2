// The fixed geometry every avatar and bow is drawn to: picture sizes, pivots and joint points
// in pixels (from the top-left corner, y down). The manifests and the preview read the same
// numbers, so a rig built from the manifest fits every set.
#pragma once

#include <string>
#include <vector>

#include "tools/gen_art/raster.h"

namespace twang::art::rig {

inline constexpr double kPixelsPerUnit = 200.0;

struct NamedPoint {
  std::string name;
  Vec2 at;
};

struct PartGeometry {
  std::string name;
  int width, height;
  Vec2 pivot;                      // the joint the part turns about
  std::vector<NamedPoint> points;  // further joints and marks
};

// Head: skull centre, face to the right; pivot at the bottom of the neck. The head is drawn
// in a 144 x 144 frame placed kHeadOffset down in its picture, leaving room for tall hats.
inline const Vec2 kSkull{68, 80};
inline constexpr double kSkullRx = 39, kSkullRy = 40;
inline const Vec2 kEye{95, 76};
inline const Vec2 kHeadPivot{64, 134};
inline const Vec2 kHeadOffset{0, 18};

// Torso: neck at the top, hips at the bottom, chest facing right.
inline const Vec2 kNeck{50, 8};
inline const Vec2 kShoulder{48, 28};
inline const Vec2 kHipFront{56, 134};
inline const Vec2 kHipBack{40, 134};
inline const Vec2 kBodyPivot{48, 76};

// Arms hang straight down from the shoulder; the hand is at the bottom.
inline const Vec2 kShoulderJoint{22, 18};
inline const Vec2 kElbow{22, 80};
inline const Vec2 kHand{22, 140};

// Legs hang straight down from the hip; the toe points right.
inline const Vec2 kHipJoint{26, 18};
inline const Vec2 kKnee{26, 92};
inline const Vec2 kAnkle{26, 160};
inline constexpr double kSoleY = 190;

inline const std::vector<PartGeometry>& AvatarParts() {
  static const std::vector<PartGeometry> parts = {
      {"body",
       96,
       152,
       kBodyPivot,
       {{"neck", kNeck}, {"shoulder", kShoulder}, {"hipFront", kHipFront}, {"hipBack", kHipBack}}},
      {"head",
       144,
       162,
       kHeadPivot + kHeadOffset,
       {{"skullCentre", kSkull + kHeadOffset}, {"eye", kEye + kHeadOffset}}},
      {"arm", 44, 164, kShoulderJoint, {{"elbow", kElbow}, {"hand", kHand}}},
      {"arm1", 44, 164, kShoulderJoint, {{"elbow", kElbow}, {"hand", kHand}}},
      {"leg1", 60, 196, kHipJoint, {{"knee", kKnee}, {"ankle", kAnkle}, {"sole", {26, kSoleY}}}},
      {"leg2", 60, 196, kHipJoint, {{"knee", kKnee}, {"ankle", kAnkle}, {"sole", {26, kSoleY}}}},
  };
  return parts;
}

inline const PartGeometry& Part(const std::string& name) {
  for (const PartGeometry& p : AvatarParts()) {
    if (p.name == name) return p;
  }
  return AvatarParts().front();
}

// Bow: held upright, the grip to the right, the tips toward the archer (left); the string is
// not drawn. Arrow: pointing up, head at the top, nock at the bottom. Quiver: upright.
inline constexpr int kBowW = 96, kBowH = 300;
inline const Vec2 kBowGrip{66, 150};
inline constexpr int kArrowW = 20, kArrowH = 180;
inline const Vec2 kArrowTip{10, 2};
inline const Vec2 kArrowNock{10, 176};
inline constexpr int kQuiverW = 64, kQuiverH = 170;
inline const Vec2 kQuiverPivot{32, 90};

// The standing archer with a drawn bow, back to front: which point of each part sits on which
// point of the body picture, and the part's turn (degrees counter-clockwise, as the game turns
// objects). The bow arm points at the opponent; the string hand holds the nock at the chest.
struct Placement {
  std::string part;       // avatar part or bow part name
  std::string partPoint;  // "pivot" or a named point of the part
  Vec2 at;                // that point in the part's picture
  Vec2 onBody;            // where it goes, in body picture pixels
  double rotation;
};

inline const Vec2 kBowHand{kShoulder.x + (kHand.y - kShoulderJoint.y), kShoulder.y};
inline const Vec2 kStringHand{kShoulder.x + 44, kShoulder.y};

inline const std::vector<Placement>& StandingPose() {
  static const std::vector<Placement> pose = {
      {"kolchan", "pivot", kQuiverPivot, {22, 70}, 28},
      {"leg2", "pivot", kHipJoint, kHipBack, -5},
      {"bow", "pivot", kBowGrip, kBowHand, 0},
      {"arm", "pivot", kShoulderJoint, kShoulder, 90},
      {"body", "pivot", kBodyPivot, kBodyPivot, 0},
      {"leg1", "pivot", kHipJoint, kHipFront, 4},
      {"head", "pivot", kHeadPivot + kHeadOffset, kNeck, 0},
      {"st", "nock", kArrowNock, kStringHand, -90},
      {"arm1", "hand", kHand, kStringHand, 90},
  };
  return pose;
}

}  // namespace twang::art::rig
