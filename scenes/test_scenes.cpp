// The test screens: "test_cloud" reads and writes the cloud saved game and shows the signed-in
// player's id and the game services' own views; "test2" and "test3" hold nothing but their way around.
#include "menus/activate_gps.h"
#include "menus/events_menu.h"
#include "menus/global_events.h"
#include "menus/screen_shot.h"
#include "platform/runtime.h"
#include "scenes/menu_scenes.h"
#include "scenes/menu_widgets.h"
#include "scenes/ui_kit.h"
#include "state/test_cloud.h"

namespace twang {

namespace {

// What Screen() hands to the builders. The canvas member holds the modal's face rather than the
// root canvas, so whatever a builder adds is anchored to the card.
struct TestScreen {
  SceneObject* canvas;
  EventsMenu* events;
  GlobalEvents* global;
};

// Builds the frame the three test screens share: the backdrop, the "ControlTest" object carrying
// the scripts, and an open card with the title at the top and the navigation buttons along the
// bottom. Builders put their own widgets between the two.
TestScreen Screen(Scene& scene, const std::string& title) {
  kit::MenuBackdrop(scene, 4);
  SceneObject& control = scene.Create("ControlTest");
  EventsMenu& events = control.Add<EventsMenu>();
  GlobalEvents& global = control.Add<GlobalEvents>();
  // F12 takes its picture, as on every other screen.
  scene.Create("ScreenShot").Add<ScreenShot>();
  SceneObject& canvas = kit::Canvas(scene);
  SceneObject* face = nullptr;
  SceneObject& panel = kit::Modal(scene, canvas, "Panel", {760, 520}, face);
  panel.SetActive(true);
  // Alpha 90 of 255 is about 35% opacity, so the backdrop still shows through behind the card.
  panel.FindChild("Veil")->Get<UiImage>()->color = {10, 12, 24, 90};
  UiText& t =
      kit::Label(scene, *face, "Title", title, {0.5f, 1}, {0, -44}, {700, 50}, 34, kit::kFrameGold);
  t.bold = true;
  // The click handlers run after this function has returned, so they copy plain pointers; both
  // scripts must stay on "ControlTest" for as long as the buttons can be pressed.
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
  // "Text1" is the line ActivateGPS writes to, while "text1" and "text2" below belong to
  // test_cloud; the object names differ only in case.
  UiText& status =
      kit::Label(scene, face, "Text1", "", {0.5f, 1}, {0, -110}, {700, 36}, 24, kit::kCream);
  kit::Label(scene, face, "TextScore", "", {0.5f, 1}, {0, -160}, {700, 36}, 20, kit::kCream);
  // The cloud saved game: what a read brings, and the errors of either control.
  UiText& read =
      kit::Label(scene, face, "text1", "", {0.5f, 0.5f}, {0, 30}, {700, 120}, 16, kit::kCream);
  UiText& errors =
      kit::Label(scene, face, "text2", "", {0.5f, 0.5f}, {0, -56}, {700, 50}, 16, kit::kCream);
  // Looked up by the name Screen() gave it and dereferenced directly, so the two names must change
  // together.
  SceneObject& control = *scene.Find("ControlTest");
  auto& cloud = control.Add<test_cloud>();
  cloud.text1 = &read;
  cloud.text2 = &errors;
  test_cloud* c = &cloud;
  kit::Button(
      scene, face, "ButtonRead", "Read Save1", {0.5f, 0}, {-120, 220}, {220, 56},
      [c] { c->Read(); }, 20);
  kit::Button(
      scene, face, "ButtonWrite", "Write Save1", {0.5f, 0}, {120, 220}, {220, 56},
      [c] { c->Write(); }, 20);
  auto& gps = control.Add<ActivateGPS>();
  gps.Text1 = &status;
  EventsMenu* ev = s.events;
  ActivateGPS* g = &gps;
  // Three buttons share this row: centres -234, -10 and 222 with widths 200, 220 and 220 leave
  // gaps of 14 and 12.
  kit::Button(
      scene, face, "ButtonCloud", "Player id", {0.5f, 0}, {-234, 150}, {200, 60},
      [ev] { ev->StartTestCloud(); }, 22);
  kit::Button(
      scene, face, "ButtonAchievements", "Achievements", {0.5f, 0}, {-10, 150}, {220, 60},
      [g] { g->ShowAchiv(); }, 22);
  kit::Button(
      scene, face, "ButtonRating", "Leaderboard", {0.5f, 0}, {222, 150}, {220, 60},
      [g] { g->ShowRating(); }, 22);
}

void BuildTest2Scene(Scene& scene) {
  TestScreen s = Screen(scene, "test2");
  kit::Label(scene, *s.canvas, "Text", "Nothing to test here.", {0.5f, 0.5f}, {0, 20}, {600, 40},
             24, kit::kCream);
}

// Differs from test2 only in its title.
void BuildTest3Scene(Scene& scene) {
  TestScreen s = Screen(scene, "test3");
  kit::Label(scene, *s.canvas, "Text", "Nothing to test here.", {0.5f, 0.5f}, {0, 20}, {600, 40},
             24, kit::kCream);
}


}  // namespace twang
