#include "engine/render/render_prep.h"

#include <algorithm>

#include "platform/render.h"

namespace twang {

namespace {

void Follow(Trail& t, Vec2 pos, double now) {
  auto alive = std::find_if(t.points.begin(), t.points.end(),
                            [&](const Trail::Point& p) { return now - p.bornAt < t.time; });
  t.points.erase(t.points.begin(), alive);
  if (!t.emitting) return;
  if (t.points.empty() || Distance(t.points.back().pos, pos) > kTrailMinStep)
    t.points.push_back({pos, now});
}

// Drawn: the object and every parent active and none of them on its way out.
bool Shown(const SceneObject& o) {
  for (const SceneObject* p = &o; p; p = p->Parent())
    if (!p->ActiveSelf() || p->PendingRemoval()) return false;
  return true;
}

}  // namespace

void UpdateTrails(Scene& scene, double gameTime) {
  // Through the trail registry: a scene holds few trails among many objects.
  for (Component* c : scene.ComponentsOfType<Trail>()) {
    if (!c->Enabled() || !Shown(c->Object())) continue;
    Follow(*static_cast<Trail*>(c), c->Object().Position().XY(), gameTime);
  }
}

}  // namespace twang
