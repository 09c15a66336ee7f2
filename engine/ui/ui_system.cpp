/*
 * Finds what the pointer is over by listing the scene's interface objects in drawing order and
 * searching from the end, and turns presses and characters into button, toggle and text input
 * changes. Process remembers a press in pressed_ and acts on it only at a release over the same
 * element; after the pointer, typed text goes to the focused input. The remembered objects are
 * checked with Valid before they are read, as they may go between frames.
 */
#include "engine/ui/ui_system.h"

#include <vector>

#include "engine/ui/ui_layout.h"
#include "platform/runtime.h"
#include "platform/ui.h"

namespace twang {

size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Drops continuation bytes up to and including the lead byte: "é" is C3 A9, so A9 goes first, then
// C3 ends the loop.
void Utf8PopBack(std::string& text) {
  while (!text.empty()) {
    const bool continuation = (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80;
    text.pop_back();
    if (!continuation) break;
  }
}

namespace {

template <typename T>
T* LiveComponent(const SceneObject& o) {
  T* c = o.Get<T>();
  return c && c->IsLive() ? c : nullptr;
}

bool TakesTaps(const SceneObject& o) {
  return LiveComponent<UiButton>(o) || LiveComponent<UiToggle>(o) || LiveComponent<UiTextInput>(o);
}

bool BlocksTaps(const SceneObject& o) {
  if (TakesTaps(o)) return true;
  const UiImage* img = LiveComponent<UiImage>(o);
  return img && img->raycastTarget;
}

// Interface objects in drawing order (depth first), skipping inactive subtrees.
void CollectDrawn(SceneObject& o, std::vector<SceneObject*>& out) {
  if (!o.ActiveSelf() || o.PendingRemoval()) return;
  // An object without a layout rectangle is not listed itself, but its children still are.
  if (o.Get<RectTransform>()) out.push_back(&o);
  for (SceneObject* c : o.Children()) CollectDrawn(*c, out);
}

}  // namespace

// A handler with no onBack set is passed over, so one drawn below it can still answer.
UiBackKey* UiSystem::TopBackKey(Scene& scene) const {
  std::vector<SceneObject*> drawn;
  for (SceneObject* r : scene.Roots()) CollectDrawn(*r, drawn);
  for (auto it = drawn.rbegin(); it != drawn.rend(); ++it)
    if (UiBackKey* b = LiveComponent<UiBackKey>(**it); b && b->onBack) return b;
  return nullptr;
}

// The last object drawn is the topmost, hence the reverse search. The climb to a button does not
// test the button's own rectangle, so a caption reaching beyond it still counts.
SceneObject* UiSystem::Hit(Scene& scene, Vec2 pos, Vec2 screen) const {
  std::vector<SceneObject*> drawn;
  for (SceneObject* r : scene.Roots()) CollectDrawn(*r, drawn);
  for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
    SceneObject* o = *it;
    if (!BlocksTaps(*o)) continue;
    if (!LayoutRect(*o->Get<RectTransform>(), screen, true).Contains(pos)) continue;
    // A press on a button's icon or caption is a press on the button.
    for (SceneObject* up = o; up; up = up->Parent())
      if (up->Get<RectTransform>() && TakesTaps(*up)) return up;
    return o;
  }
  return nullptr;
}

SceneObject* UiSystem::HitTest(Scene& scene, Vec2 screenPos) const {
  return Hit(scene, screenPos, scene.Rt().Pointer().ScreenSize());
}

std::optional<Vec2> UiSystem::ScreenCenterOf(SceneObject& obj) const {
  const auto* rt = obj.Get<RectTransform>();
  if (!rt || !obj.ActiveInHierarchy()) return std::nullopt;
  return rt->ScreenRect().Center();
}

// The scene is asked about the pointer before anything is read through it, since the object may
// already be destroyed; keep this order.
bool UiSystem::Valid(Scene& scene, SceneObject* obj) const {
  return obj && scene.Contains(obj) && !obj->PendingRemoval() && obj->ActiveInHierarchy();
}

// Clears the flag on every other input, so at most one stays focused; null leaves none.
void UiSystem::Focus(Scene& scene, UiTextInput* input) {
  for (SceneObject* o : scene.AllObjects())
    if (auto* f = o->Get<UiTextInput>(); f && f != input) f->focused = false;
  if (input) input->focused = true;
  focused_ = input ? &input->Object() : nullptr;
}

// Tries the remembered owner first and searches the scene only when that one is gone, not live or
// no longer flagged.
UiTextInput* UiSystem::FocusedInput(Scene& scene) {
  if (Valid(scene, focused_)) {
    auto* f = LiveComponent<UiTextInput>(*focused_);
    if (f && f->focused) return f;
  }
  focused_ = nullptr;
  // A script may have focused a field itself.
  for (SceneObject* o : scene.AllObjects()) {
    if (auto* f = LiveComponent<UiTextInput>(*o); f && f->focused) {
      focused_ = o;
      return f;
    }
  }
  return nullptr;
}

// The order matters within a frame: characters, then Backspace, then Enter, so onSubmit gets the
// text with this frame's changes. With maxLength 3 and "ab" in the field, typing "éx" adds "é" and
// stops before "x".
void UiSystem::Type(UiTextInput& field, const Input& input) {
  const std::string typed = input.TextEntered();
  size_t count = Utf8Length(field.text);
  for (size_t i = 0; i < typed.size();) {
    size_t len = 1;
    while (i + len < typed.size() && (static_cast<unsigned char>(typed[i + len]) & 0xC0) == 0x80)
      ++len;
    if (field.maxLength > 0 && count >= static_cast<size_t>(field.maxLength)) break;
    field.text.append(typed, i, len);
    ++count;
    i += len;
  }
  if (input.KeyPressed(Key::Backspace)) Utf8PopBack(field.text);
  if (input.KeyPressed(Key::Enter) && field.onSubmit) field.onSubmit(field.text);
}

void UiSystem::Process(Scene& scene, const Input& input) {
  if (pressed_ && !Valid(scene, pressed_)) {
    // An object that is only inactive or awaiting removal can still be reached, so its button is
    // not left looking pressed.
    if (scene.Contains(pressed_))
      if (auto* b = pressed_->Get<UiButton>()) b->pressed = false;
    pressed_ = nullptr;
  }
  const Vec2 pos = input.PointerPosition();
  const Vec2 screen = input.ScreenSize();

  if (input.PointerPressed()) {
    SceneObject* hit = Hit(scene, pos, screen);
    pressed_ = nullptr;
    if (hit) {
      // A button that is not interactable still stops the press from reaching what lies below; it
      // just is not remembered.
      if (auto* b = LiveComponent<UiButton>(*hit); b && b->interactable) {
        pressed_ = hit;
        b->pressed = true;
      } else if (auto* t = LiveComponent<UiToggle>(*hit); t && t->interactable) {
        pressed_ = hit;
      }
    }
    UiTextInput* field = hit ? LiveComponent<UiTextInput>(*hit) : nullptr;
    // A press off any text input passes null here and so ends typing.
    if (field || focused_ || FocusedInput(scene)) Focus(scene, field);
  } else if (pressed_ && input.PointerHeld()) {
    // Shown pressed only while the pointer stays over it.
    if (auto* b = pressed_->Get<UiButton>()) b->pressed = Hit(scene, pos, screen) == pressed_;
  } else if (pressed_ && input.PointerReleased()) {
    SceneObject* target = pressed_;
    pressed_ = nullptr;
    const bool over = Hit(scene, pos, screen) == target;
    if (auto* b = LiveComponent<UiButton>(*target)) {
      // The flag and pressed_ are reset before onClick, which may remove the button; nothing of it
      // is touched afterwards.
      b->pressed = false;
      if (over && b->interactable && b->onClick) b->onClick();
    } else if (auto* t = LiveComponent<UiToggle>(*target)) {
      if (over && t->interactable) t->Set(!t->isOn);
    }
  }

  const bool typing = !input.TextEntered().empty() || input.KeyPressed(Key::Backspace) ||
                      input.KeyPressed(Key::Enter);
  if (typing)
    if (UiTextInput* field = FocusedInput(scene)) Type(*field, input);
}

}  // namespace twang
