// The test screens: "test_cloud" shows the signed-in player's id and the game services' own
// views; "test2" and "test3" hold nothing but their way around.
#include "menus/activate_gps.h"
#include "menus/events_menu.h"
#include "menus/global_events.h"
#include "platform/runtime.h"
#include "scenes/menu_scenes.h"
#include "scenes/menu_widgets.h"
#include "scenes/screens_preview.h"
#include "scenes/ui_kit.h"

namespace twang {

namespace {

struct TestScreen {
  SceneObject* canvas;
  EventsMenu* events;
  GlobalEvents* global;
};

TestScreen Screen(Scene& scene, const std::string& title) {
  kit::MenuBackdrop(scene, 4);
  SceneObject& control = scene.Create("ControlTest");
  EventsMenu& events = control.Add<EventsMenu>();
  GlobalEvents& global = control.Add<GlobalEvents>();
  SceneObject& canvas = kit::Canvas(scene);
  SceneObject* face = nullptr;
  SceneObject& panel = kit::Modal(scene, canvas, "Panel", {760, 520}, face);
  panel.SetActive(true);
  panel.FindChild("Veil")->Get<UiImage>()->color = {10, 12, 24, 90};
  UiText& t =
      kit::Label(scene, *face, "Title", title, {0.5f, 1}, {0, -44}, {700, 50}, 34, kit::kFrameGold);
  t.bold = true;
  EventsMenu* ev = &events;
  GlobalEvents* gev = &global;
  kit::Button(
      scene, *face, "ButtonMenu", "Menu", {0, 0}, {110, 50}, {180, 64}, [ev] { ev->Loadmenu(); },
      26);
  kit::Button(
      scene, *face, "ButtonTest2", "test2", {0.5f, 0}, {0, 50}, {180, 64}, [gev] { gev->scene2(); },
      26);
  kit::Button(
      scene, *face, "ButtonTest3", "test3", {1, 0}, {-110, 50}, {180, 64}, [gev] { gev->scene3(); },
      26);
  return {face, ev, gev};
}

}  // namespace

void BuildTestCloudScene(Scene& scene) {
  TestScreen s = Screen(scene, "test_cloud");
  SceneObject& face = *s.canvas;
  UiText& status =
      kit::Label(scene, face, "Text1", "", {0.5f, 1}, {0, -110}, {700, 36}, 24, kit::kCream);
  UiText& score =
      kit::Label(scene, face, "TextScore", "", {0.5f, 0.5f}, {0, 10}, {700, 160}, 22, kit::kCream);
  (void)score;
  SceneObject& control = *scene.Find("ControlTest");
  auto& gps = control.Add<ActivateGPS>();
  gps.Text1 = &status;
  EventsMenu* ev = s.events;
  ActivateGPS* g = &gps;
  kit::Button(
      scene, face, "ButtonCloud", "Player id", {0.5f, 0}, {-220, 150}, {200, 60},
      [ev] { ev->StartTestCloud(); }, 22);
  kit::Button(
      scene, face, "ButtonAchievements", "Achievements", {0.5f, 0}, {0, 150}, {200, 60},
      [g] { g->ShowAchiv(); }, 22);
  kit::Button(
      scene, face, "ButtonRating", "Leaderboard", {0.5f, 0}, {220, 150}, {200, 60},
      [g] { g->ShowRating(); }, 22);
}

void BuildTest2Scene(Scene& scene) {
  TestScreen s = Screen(scene, "test2");
  kit::Label(scene, *s.canvas, "Text", "Nothing to test here.", {0.5f, 0.5f}, {0, 20}, {600, 40},
             24, kit::kCream);
}

void BuildTest3Scene(Scene& scene) {
  TestScreen s = Screen(scene, "test3");
  kit::Label(scene, *s.canvas, "Text", "Nothing to test here.", {0.5f, 0.5f}, {0, 20}, {600, 40},
             24, kit::kCream);
}

void RegisterMenuScenes(SceneLoader& loader) {
  loader.Register("menu", BuildMenuScene);
  loader.Register("menu2", BuildMenu2Scene);
  loader.Register("test_cloud", BuildTestCloudScene);
  loader.Register("test2", BuildTest2Scene);
  loader.Register("test3", BuildTest3Scene);
  if (kit::kDevControls) RegisterScreensPreviews(loader);
}

}  // namespace twang
