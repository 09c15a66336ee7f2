// The start-up scenes before the main menu, in the look of the menu's loading panel (the logo
// on deep navy): "start" with the age notice, "CheckVersion" with a spinner and the update
// panel, "EC" with the advertising consent dialog.
#include <string>

#include "duel/scenery.h"
#include "menus/lang_set.h"
#include "menus/screen_shot.h"
#include "platform/runtime.h"
#include "platform/scene_names.h"
#include "scenes/consent_dialog.h"
#include "scenes/menu_widgets.h"
#include "scenes/ui_kit.h"
#include "scenes/web_scenes.h"
#include "web/startup_scripts.h"

namespace twang {

namespace {

using kit::kDeepNavy;
using kit::kFrameGold;
using kit::kNavy;
constexpr Color kHills{58, 70, 112, 255};

using kit::Flat;

// Camera, canvas with its LangSet, the logo at the top and dim hills along the bottom.
SceneObject& Backdrop(Scene& scene, LangSet*& lang) {
  kit::MainCamera(scene).background = kDeepNavy;
  SceneObject& canvas = kit::Canvas(scene);
  lang = &canvas.Add<LangSet>();
  SceneObject& hills = kit::Rect(scene, canvas, "Hills", {0.5f, 0}, {0, 110}, {1400, 260});
  auto& hillsImg = hills.Add<UiImage>(scene.Rt().Assets().GetSprite("bg/hills"), kHills);
  hillsImg.raycastTarget = false;
  SceneObject& logo = kit::Rect(scene, canvas, "Logo", {0.5f, 1}, {0, -110}, {520, 163});
  auto& logoImg = logo.Add<UiImage>(scene.Rt().Assets().GetSprite("ui/logo"));
  logoImg.preserveAspect = true;
  logoImg.raycastTarget = false;
  scene.Create("ScreenShot").Add<ScreenShot>();
  return canvas;
}

// A framed card in the middle of the screen, hidden; returns the card's face through face.
SceneObject& Card(Scene& scene, SceneObject& canvas, const std::string& name, Vec2 size,
                  SceneObject*& face) {
  SceneObject& root = kit::Rect(scene, canvas, name, {0.5f, 0.5f}, {0, -70}, size + Vec2{8, 8});
  root.Add<UiImage>(Sprite{}, kFrameGold);
  face = &Flat(scene, root, "Face", {0.5f, 0.5f}, {0, 0}, size, kNavy);
  root.SetActive(false);
  return root;
}

// Hides an object once the version check has opened its panel.
class HideOnUpdate : public Script {
 public:
  CheckVersion* check = nullptr;
  void Update() override {
    if (check && check->SetUpdate) Object().SetActive(false);
  }
};

}  // namespace

void BuildStartScene(Scene& scene) {
  LangSet* lang = nullptr;
  SceneObject& canvas = Backdrop(scene, lang);
  SceneObject* face = nullptr;
  SceneObject& notice = Card(scene, canvas, "PanelRARS", {820, 330}, face);
  SceneObject& badge = kit::Rect(scene, *face, "Age", {0, 0.5f}, {130, 50}, {170, 170});
  auto& badgeImg = badge.Add<UiImage>(scene.Rt().Assets().GetSprite("ui/age18"));
  badgeImg.preserveAspect = true;
  badgeImg.raycastTarget = false;
  UiText& text = kit::Label(scene, *face, "Text", "", {0, 1}, {510, -118}, {540, 190}, 28,
                            kit::kCream, TextAlign::Left);
  auto& control = scene.Create("RARS").Add<RARSControl>();
  control.canvasobject = &notice;
  RARSControl* c = &control;
  SceneObject& yes = kit::Button(
      scene, *face, "ButtonYes", "", {0.5f, 0}, {-140, 62}, {240, 76}, [c] { c->SetRARS(); }, 30);
  SceneObject& no = kit::Button(
      scene, *face, "ButtonNo", "", {0.5f, 0}, {140, 62}, {240, 76}, [c] { c->ExitUI(); }, 30);
  lang->r_text1 = &text;
  lang->r_b1 = kit::Caption(yes);
  lang->r_b2 = kit::Caption(no);
}

void BuildCheckVersionScene(Scene& scene) {
  LangSet* lang = nullptr;
  SceneObject& canvas = Backdrop(scene, lang);
  SceneObject* face = nullptr;
  SceneObject& panel = Card(scene, canvas, "PanelUpdate", {700, 300}, face);
  UiText& text =
      kit::Label(scene, *face, "Text", "", {0.5f, 1}, {0, -96}, {620, 120}, 32, kit::kCream);
  text.bold = true;
  auto& check = scene.Create("CheckVersion").Add<CheckVersion>();
  check.UpdateCheck = &panel;
  CheckVersion* c = &check;
  SceneObject& update = kit::Button(
      scene, *face, "ButtonUpdate", "", {0.5f, 0}, {0, 70}, {300, 82}, [c] { c->GetUpdate(); }, 32);
  lang->cv_t1 = &text;
  lang->cv_b1 = kit::Caption(update);

  // A spinner while the version file is on its way.
  SceneObject& spinner =
      kit::WorldSprite(scene, nullptr, "Spinner", "fx/spinner", {0, -0.9f, 0}, 0, {0.6f, 0.6f});
  spinner.Get<SpriteRenderer>()->color = {255, 248, 232, 200};
  spinner.Add<rotateloads>().speed = -6;
  spinner.Add<HideOnUpdate>().check = c;
}

void BuildECScene(Scene& scene) {
  LangSet* lang = nullptr;
  SceneObject& canvas = Backdrop(scene, lang);
  auto& push = scene.Create("LoadScenePush").Add<LoadScenePush>();
  LoadScenePush* p = &push;
  SceneObject& holder = kit::Rect(scene, canvas, "PanelEC", {0.5f, 0.5f}, {0, 0}, {0, 0});
  auto& r = *holder.Get<RectTransform>();
  r.anchorMin = {0, 0};
  r.anchorMax = {1, 1};
  BuildConsentDialog(scene, holder, [p] { p->Push(kSceneMenu); });
  holder.SetActive(false);
  scene.Create("EC").Add<NextSceneScInit>().canvasobject = &holder;
}


}  // namespace twang
