#include "menus/shop_groups.h"

#include "menus/set_bow_script.h"
#include "menus/set_skin_script.h"

namespace twang {

namespace {

// Every script of type T on obj and below it, skipping hidden objects and what they hold.
template <typename T, typename F>
void ForEachShown(SceneObject& obj, F&& fn) {
  if (!obj.ActiveSelf()) return;
  for (auto& c : obj.Components())
    if (auto* s = dynamic_cast<T*>(c.get())) fn(*s);
  for (SceneObject* child : obj.Children()) ForEachShown<T>(*child, fn);
}

}  // namespace

void BodyGroupControl::UpdateBody() {
  ForEachShown<SetSkinScript>(Object(), [](SetSkinScript& s) { s.Refresh(); });
}

void BowGroupControl::UpdateBow() {
  ForEachShown<SetBowScript>(Object(), [](SetBowScript& s) { s.Refresh(); });
}

}  // namespace twang
