// Puts a sprite on a drawing part, whichever kind it is: a world sprite or an interface image.
// An empty sprite shows nothing on that part.
#pragma once

#include "platform/render.h"
#include "platform/ui.h"

namespace twang {

inline void SetPicture(SceneObject* part, const Sprite& s) {
  if (!part) return;
  if (auto* r = part->Get<SpriteRenderer>()) r->sprite = s;
  if (auto* i = part->Get<UiImage>()) {
    i->sprite = s;
    i->picture = true;
  }
}

}  // namespace twang
