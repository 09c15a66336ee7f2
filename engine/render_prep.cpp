/*
 * Records the path of moving objects for their trails: UpdateTrails walks the scene from its
 * roots, Visit skips inactive or removed subtrees, and Follow ages and extends the points.
 */
#include "engine/render_prep.h"

#include <algorithm>

#include "platform/render.h"

namespace twang {

namespace {

void Follow(Trail& t, Vec2 pos, double now) {
  // Points are appended in time order, so those before the first live one have expired.
  auto alive = std::find_if(t.points.begin(), t.points.end(),
                            [&](const Trail::Point& p) { return now - p.bornAt < t.time; });
  t.points.erase(t.points.begin(), alive);
  // Ageing comes first, so a stopped trail still runs out.
  if (!t.emitting) return;
  if (t.points.empty() || Distance(t.points.back().pos, pos) > kTrailMinStep)
    t.points.push_back({pos, now});
}

void Visit(SceneObject& o, double now) {
  if (!o.ActiveSelf() || o.PendingRemoval()) return;
  for (auto& c : o.Components()) {
    if (!c->Enabled()) continue;
    if (auto* t = dynamic_cast<Trail*>(c.get())) Follow(*t, o.Position().XY(), now);
  }
  for (SceneObject* child : o.Children()) Visit(*child, now);
}

}  // namespace

void UpdateTrails(Scene& scene, double gameTime) {
  for (SceneObject* r : scene.Roots()) Visit(*r, gameTime);
}

}  // namespace twang
