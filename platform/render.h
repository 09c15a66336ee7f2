// What the renderer draws in the world: sprites, trails and polylines on scene objects, seen
// through an orthographic camera whose size is half the visible height in scene units.
// Animation players turn and move the children of their object along keyed tracks.
#pragma once

#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/resources.h"
#include "platform/scene.h"

namespace twang {

class SpriteRenderer : public Component {
 public:
  SpriteRenderer() = default;
  explicit SpriteRenderer(Sprite s, int order = 0) : sprite(std::move(s)), sortingOrder(order) {}
  Sprite sprite;
  int sortingOrder = 0;
  Color color{255, 255, 255, 255};
  bool flipX = false;
  // Drawn size in scene units; zero means the sprite's own size.
  Vec2 size;
};

// A fading ribbon behind a moving object, in world space.
class Trail : public Component {
 public:
  float time = 0.25f;   // seconds a point lasts
  float width = 0.08f;  // scene units at the head
  Color color{255, 255, 255, 160};
  int sortingOrder = -6;
  bool emitting = true;

  struct Point {
    Vec2 pos;
    double bornAt;
  };
  std::vector<Point> points;  // engine side, newest last
  void Clear() { points.clear(); }
};

// A line through points given in world coordinates.
class Polyline : public Component {
 public:
  std::vector<Vec2> points;
  float width = 0.02f;
  Color color{40, 30, 20, 255};
  int sortingOrder = 0;
};

class Camera : public Component {
 public:
  float size = 5.0f;  // half the visible height, scene units
  Color background{120, 170, 220, 255};
};

struct AnimationKey {
  float time = 0;
  Vec3 localPosition;
  float localRotation = 0;
};

struct AnimationTrack {
  std::string child;  // name of a descendant, empty for the player's own object
  std::vector<AnimationKey> keys;
};

struct AnimationClip {
  float length = 0;
  std::vector<AnimationTrack> tracks;
};

class AnimationPlayer : public Component {
 public:
  std::vector<AnimationClip> states;
  // Plays a state from its start; an unknown state does nothing.
  void Play(int state);
  int Playing() const { return playing_; }
  // Engine side: advances the animation by dt game seconds.
  void Advance(float dt);

 private:
  int playing_ = -1;
  float t_ = 0;
};

}  // namespace twang
