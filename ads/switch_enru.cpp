/*
 * Both page switches go through one helper, which records the language in GSLanguage::layer and
 * then swaps the texts and button labels. Swipe reads the same value at each Update to choose
 * which text a drag moves and how far it may go.
 */
#include "ads/switch_enru.h"

#include <algorithm>

#include "platform/runtime.h"
#include "platform/ui.h"
#include "state/globals.h"

namespace twang {

namespace {

struct PageLabels {
  const char* yes;
  const char* no;
};
constexpr PageLabels kPage1[2] = {
    {"Yes, continue to see relevant ads", "No, see ads that are less relevant"},
    {"Да, продолжайте видеть релевантные объявления",
     "Нет, см. Объявления, которые менее релевантны"}};
constexpr PageLabels kPage2[2] = {{"Agree", "< Back"}, {"Согласен", "< Назад"}};

void Show(SceneObject* o, bool on) {
  if (o) o->SetActive(on);
}
void Write(UiText* t, const char* text) {
  if (t) t->text = text;
}

void SwitchPage(int layer, SceneObject* en, SceneObject* ru, UiText* yes, UiText* no,
                const PageLabels* labels) {
  GSLanguage::layer = layer;
  // Checked after the store but before the two-entry label tables are indexed. With 2, say, Swipe
  // then finds no text to move.
  if (layer != 0 && layer != 1) return;
  Show(en, layer == 0);
  Show(ru, layer == 1);
  Write(yes, labels[layer].yes);
  Write(no, labels[layer].no);
}

}  // namespace

void SwitchENRU::switchENRU1(int layer) {
  SwitchPage(layer, textEN1, textRU1, buttonYes1, buttonNo1, kPage1);
}

void SwitchENRU::switchENRU2(int layer) {
  SwitchPage(layer, textEN2, textRU2, buttonYes2, buttonNo2, kPage2);
}

void Swipe::Update() {
  SceneObject* target = GSLanguage::layer == 0 ? text : GSLanguage::layer == 1 ? textRU : nullptr;
  RectTransform* rt = target ? target->Get<RectTransform>() : nullptr;
  Input& in = Rt().Pointer();
  if (in.PointerPressed()) {
    dragging_ = rt != nullptr;
    pressY_ = in.PointerPosition().y;
    startY_ = rt ? rt->position.y : 0;
    return;
  }
  if (!dragging_ || !rt || !in.PointerHeld()) {
    dragging_ = false;
    return;
  }
  const float top = GSLanguage::layer == 0 ? kTextMax : kTextRUMax;
  // Measured from the press, not from the last frame: an English text at 500 with the pointer's y
  // up by 50 would reach 550 and is held at 533.
  rt->position.y = std::clamp(startY_ + (in.PointerPosition().y - pressY_), 0.0f, top);
}

}  // namespace twang
