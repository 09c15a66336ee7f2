// Every screen of the game at three window sizes in both languages, judged from the interface's
// own rectangles and the measured size of its texts: nothing drawn leaves the screen or the
// panel it sits on, texts fit their boxes and button captions keep clear of the button's edge,
// and no two things a player reads or taps overlap (or touch) within one layer. A dialog over a
// veil is a layer of its own; a banner without a veil floats over the screen it is shown on.
// In the duel, the end-of-match panels also keep off the archers wherever they stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/render/offscreen_renderer.h"
#include "engine/render/text_cache.h"
#include "engine/ui/ui_layout.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "scenes/scenes.h"
#include "state/globals.h"
#include "web/chat_system.h"
#include "tests/support/temp_dir.h"

namespace twang::test {
namespace {

// ---- the screens ----

// Finds an object of the current scene by name; the screen set-ups below need them.
SceneObject& Need(Engine& e, const char* name) {
  SceneObject* o = e.CurrentScene().Find(name);
  if (!o) throw std::runtime_error(std::string("no object ") + name);
  return *o;
}

void SetText(Engine& e, const char* name, const std::string& text, bool firstChild = false) {
  SceneObject* o = &Need(e, name);
  if (firstChild) o = o->Child(0);
  if (auto* t = o->Get<UiText>()) t->text = text;
}

bool Ru() { return gl::lang == 2; }

// A menu as a signed-in player sees it: the loading panel gone, coins and the status line set.
void SignedInMenu(Engine& e) {
  Need(e, "LoadPanelFirst").SetActive(false);
  SetText(e, "TextCoin", "1\u00a0874");
  SetText(e, "Text1id", Ru() ? "Вход выполнен" : "Signed in");
  SetText(e, "Messageid", Ru() ? "Соединение установлено" : "Connection established");
}

// The chat with its newest slots full, each with its report button, and the notice of a muted
// player's refused line.
void ChatWithLines(Engine& e) {
  auto* chat = Need(e, "ChatControl").Get<ChatSystem>();
  // Lines as long as the server keeps (200 characters).
  std::string line;
  while (line.size() < 200) line += "Wide bows win the long rounds, ";
  line.resize(200);
  protocol::ListAnswer answer{{"4"}};
  for (int i = 1; i <= 4; ++i)
    answer.push_back({"02.01 21:4" + std::to_string(i), "Robin_Hood_the_Archer", line, "7",
                      std::to_string(100 + i)});
  chat->Redraw(answer);
  chat->Notice->text = ChatSystem::SanctionText({web::Sanction::Banned, 1798923000});
}

// The end of an online match won: the round's winner and the new-victory notice, the places
// under the wins known.
void MatchWon(Engine& e) {
  SetText(e, "Logs", std::string(Ru() ? "Победитель" : "Winner") + "\nQuiver Queen");
  if (auto* img = Need(e, "Imagelogs").Get<UiImage>()) img->SetEnabled(true);
  SceneObject& winner = Need(e, "NewWinner");
  winner.SetActive(true);
  SetText(e, "NewWinner",
          Ru() ? "Новая победа\nВы заняли место:\n12\u00a0345" : "New victory!\nLeaderboard position:\n12,345",
          true);
  SetText(e, "posTL1Text", "12\u00a0345");
  SetText(e, "posTL2Text", "987");
  Need(e, "coin_anim").SetActive(true);
  Need(e, "Disconnect").SetActive(false);
}

struct Screen {
  const char* name;
  const char* scene;
  std::function<void(Engine&)> open;  // after the scene has run a second; may be empty
};

const std::vector<Screen>& Screens() {
  static const std::vector<Screen> screens = {
      {"age_notice", "start", {}},
      {"version_check", "CheckVersion", {}},
      {"consent", "EC", {}},
      {"menu_loading", "menu", {}},
      {"menu", "menu", SignedInMenu},
      {"menu_friendly", "menu",
       [](Engine& e) {
         SignedInMenu(e);
         Need(e, "PanelFriendly").SetActive(true);
       }},
      {"menu_exit", "menu",
       [](Engine& e) {
         SignedInMenu(e);
         Need(e, "PanelQExit").SetActive(true);
       }},
      {"menu_leaderboard", "menu",
       [](Engine& e) {
         SignedInMenu(e);
         Need(e, "PanelTL").SetActive(true);
         for (int i = 0; i < 10; ++i) {
           SceneObject& row = Need(e, ("Row" + std::to_string(i)).c_str());
           row.SetActive(true);
           if (auto* t = row.FindChild("Name")->Get<UiText>()) t->text = "Robin_Hood";
         }
       }},
      {"shop", "menu2", {}},
      {"chat", "chat", {}},
      {"chat_lines", "chat", ChatWithLines},
      {"duel", "game", {}},
      {"duel_won", "game", MatchWon},
      {"cloud_test", "test_cloud", {}},
      {"signin", "test_screens_signin", {}},
      {"signin_refused", "test_screens_signin_refused", {}},
      {"signin_busy", "test_screens_signin_busy", {}},
      {"invite", "test_screens_invite", {}},
      {"invite_empty", "test_screens_invite_empty", {}},
      {"inbox", "test_screens_inbox", {}},
      {"inbox_empty", "test_screens_inbox_empty", {}},
      {"achievements", "test_screens_achievements", {}},
      {"toplist", "test_screens_toplist", {}},
      {"notice", "test_screens_notice", SignedInMenu},
      {"replays", "test_screens_replays", {}},
      {"replays_export", "test_screens_replays",
       [](Engine& e) {
         // The export's folder dialog over the sheet, a long folder typed in.
         SceneObject& row = Need(e, "ReplayRow0");
         row.FindChild("ButtonExportReplay")->Get<UiButton>()->onClick();
         Need(e, "InputExportFolder").Get<UiTextInput>()->text = "/home/artemis/Видео/Twang/replays";
       }},
  };
  return screens;
}

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{800, 480}, {1280, 720}, {1920, 1080}};

// ---- what is on the screen ----

enum class Kind { Background, Picture, Text, Control };

struct Element {
  SceneObject* obj;
  Kind kind;
  Rect box;       // the layout rectangle, screen pixels, origin lower left
  Rect ink;       // what is drawn of it: a text's measured lines, a picture fitted to its box
  int layer;      // index of the modal layer it is in; 0 for the screen itself
  int lines = 1;  // of a text
};

bool Covers(const Rect& outer, const Rect& inner, float slack) {
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
         inner.x + inner.w <= outer.x + outer.w + slack &&
         inner.y + inner.h <= outer.y + outer.h + slack;
}

// The overlap of two rectangles each grown by `gap` / 2: positive when they come closer than gap.
bool Near(const Rect& a, const Rect& b, float gap) {
  const float h = gap / 2;
  return a.x - h < b.x + b.w + h && b.x - h < a.x + a.w + h && a.y - h < b.y + b.h + h &&
         b.y - h < a.y + a.h + h;
}

std::string Describe(const Rect& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "[%.0f,%.0f %.0fx%.0f]", r.x, r.y, r.w, r.h);
  return buf;
}

std::string PathOf(const SceneObject& o) {
  std::string path = o.Name();
  for (const SceneObject* p = o.Parent(); p; p = p->Parent()) path = p->Name() + "/" + path;
  return path;
}

// Placed by a world object above it rather than by the screen's layout.
bool FollowsWorld(const SceneObject& o) {
  for (const SceneObject* p = o.Parent(); p; p = p->Parent())
    if (!p->Get<RectTransform>()) return true;
  return false;
}

bool IsAncestor(const SceneObject* a, const SceneObject* b) {
  for (const SceneObject* p = b->Parent(); p; p = p->Parent())
    if (p == a) return true;
  return false;
}

template <typename T>
const T* Live(const SceneObject& o) {
  const T* c = o.Get<T>();
  return c && c->Enabled() ? c : nullptr;
}

// A screen-covering rectangle with a picture or colour over all of it: a veil or a panel that
// hides what is below. What is under it is another layer.
// So is an opaque panel over half the screen or more (a dialog without a veil).
bool IsModal(const SceneObject& o, const Rect& box, Vec2 screen) {
  if (const UiImage* img = Live<UiImage>(o);
      img && img->color.a >= 200 && box.w * box.h >= screen.x * screen.y / 2 &&
      box.w < screen.x * 1.5f)
    return true;
  if (!(box.w >= screen.x - 1 && box.h >= screen.y - 1)) return false;
  auto blocks = [](const SceneObject& x) {
    const UiImage* img = Live<UiImage>(x);
    return img && x.ActiveSelf() && img->color.a >= 150;
  };
  if (blocks(o)) return true;
  for (const SceneObject* c : o.Children()) {
    const RectTransform* rt = c->Get<RectTransform>();
    if (rt && rt->anchorMin.x == 0 && rt->anchorMin.y == 0 && rt->anchorMax.x == 1 &&
        rt->anchorMax.y == 1 && rt->size.x == 0 && rt->size.y == 0 && blocks(*c))
      return true;
  }
  return false;
}

class Survey {
 public:
  Survey(Engine& e, TextCache& text, Vec2 screen) : text_(text), screen_(screen) {
    scale_ = UiScale(screen);
    for (SceneObject* root : e.CurrentScene().Roots()) Walk(*root, 0, -1);
  }

  std::vector<std::string> Faults() const {
    std::vector<std::string> out;
    const Rect whole{0, 0, screen_.x, screen_.y};
    const float slack = 1.0f;
    for (const Element& el : elements_) {
      const bool full = el.box.w >= screen_.x - 1 && el.box.h >= screen_.y - 1;
      // A bar may run past the screen's sides, and what follows a world object (a shop card's
      // price) is judged while it is in view, not once scrolled away.
      const bool bar = el.kind == Kind::Background && (el.box.w >= screen_.x || el.box.h >= screen_.y);
      const bool away = FollowsWorld(*el.obj) && !Near(whole, el.ink, 0);
      if (!full && !bar && !away && !Covers(whole, el.ink, slack))
        out.push_back(PathOf(*el.obj) + " leaves the screen: " + Describe(el.ink));
      // Inside what it is drawn on.
      if (const Element* on = DrawnOn(el); on && !full && !Covers(on->box, el.ink, slack))
        out.push_back(PathOf(*el.obj) + " " + Describe(el.ink) + " leaves " + PathOf(*on->obj) +
                      " " + Describe(on->box));
      if (el.kind == Kind::Text) TextFaults(el, out);
    }
    // Things read or tapped keep apart within a layer.
    const float gap = 3 * scale_;
    for (size_t i = 0; i < elements_.size(); ++i) {
      const Element& a = elements_[i];
      if (a.kind == Kind::Background) continue;
      for (size_t j = i + 1; j < elements_.size(); ++j) {
        const Element& b = elements_[j];
        if (b.kind == Kind::Background || a.layer != b.layer) continue;
        if (IsAncestor(a.obj, b.obj) || IsAncestor(b.obj, a.obj)) continue;
        if (!Near(a.ink, b.ink, gap)) continue;
        out.push_back(PathOf(*a.obj) + " " + Describe(a.ink) + " overlaps " + PathOf(*b.obj) +
                      " " + Describe(b.ink));
      }
    }
    return out;
  }

 private:
  // drawnOn: index of the element this one is drawn on, -1 for the screen.
  void Walk(SceneObject& o, int layer, int drawnOn) {
    if (!o.ActiveSelf() || o.PendingRemoval()) return;
    const RectTransform* rt = o.Get<RectTransform>();
    if (!rt) {
      for (SceneObject* c : o.Children()) Walk(*c, layer, drawnOn);
      return;
    }
    const Rect box = LayoutRect(*rt, screen_, true);
    if (IsModal(o, box, screen_)) layer = ++layers_;
    int under = drawnOn;
    if (std::optional<Element> el = Classify(o, box, layer)) {
      // A scrolled list shows only what is inside its window; the bands hide the rest.
      if (!clips_.empty() && !Clip(el->ink, clips_.back())) return;
      elements_.push_back(*el);
      drawnOnIndex_.push_back(drawnOn);
      // What draws over its whole box is what its children are drawn on.
      if (el->kind == Kind::Background || (el->kind == Kind::Control && Live<UiImage>(o)))
        under = static_cast<int>(elements_.size()) - 1;
    }
    const bool window = IsScrollWindow(o);
    if (window) clips_.push_back(box);
    for (SceneObject* c : o.Children()) Walk(*c, layer, under);
    if (window) clips_.pop_back();
  }

  // The windows the game's scrolled lists move in: the services' lists, the leaderboard's and
  // the chat's messages.
  static bool IsScrollWindow(const SceneObject& o) {
    return o.Name() == "Window" || o.Name() == "Messages";
  }

  // Cuts r to the window; false when nothing of it is left.
  static bool Clip(Rect& r, const Rect& window) {
    const float x0 = std::max(r.x, window.x), y0 = std::max(r.y, window.y);
    const float x1 = std::min(r.x + r.w, window.x + window.w);
    const float y1 = std::min(r.y + r.h, window.y + window.h);
    if (x1 - x0 < 1 || y1 - y0 < 1) return false;
    r = {x0, y0, x1 - x0, y1 - y0};
    return true;
  }

  std::optional<Element> Classify(SceneObject& o, const Rect& box, int layer) {
    const UiText* text = Live<UiText>(o);
    const UiImage* img = Live<UiImage>(o);
    if (Live<UiButton>(o) || Live<UiToggle>(o) || Live<UiTextInput>(o))
      return Element{&o, Kind::Control, box, box, layer};
    if (text && !text->text.empty() && text->color.a > 0) return MeasureText(o, *text, box, layer);
    if (img && img->color.a > 0) {
      const bool hasPicture = img->sprite.data && img->sprite.width > 0 && img->sprite.height > 0;
      if (!hasPicture && (img->picture || !img->sprite.path.empty())) return std::nullopt;
      if (!hasPicture || img->sliced) return Element{&o, Kind::Background, box, box, layer};
      Rect ink = box;
      if (img->preserveAspect) {
        const float k = std::min(box.w / img->sprite.width, box.h / img->sprite.height);
        ink = {box.x + (box.w - img->sprite.width * k) / 2, box.y + (box.h - img->sprite.height * k) / 2,
               img->sprite.width * k, img->sprite.height * k};
      }
      // A figure's parts make one whole, and scenery as wide or tall as half the screen is
      // backdrop: neither is read or tapped.
      if (box.w >= screen_.x / 2 || box.h >= screen_.y / 2)  // scenery, a backdrop
        return std::nullopt;
      return Element{&o, img->picture ? Kind::Background : Kind::Picture, box, ink, layer};
    }
    return std::nullopt;
  }

  // As the renderer lays a text out: its lines' size, centred vertically, aligned horizontally.
  Element MeasureText(SceneObject& o, const UiText& t, const Rect& box, int layer) {
    const int px = std::max(1, static_cast<int>(std::lround(t.fontSize * scale_)));
    const std::vector<std::string> lines = Wrap(t.text, px, t.bold, t.wrap ? box.w : 1e9f);
    int w = 0;
    for (const std::string& line : lines) w = std::max(w, text_.LineWidth(line, px, t.bold));
    const float h = static_cast<float>(lines.size() * static_cast<size_t>(text_.LineHeight(px, t.bold)));
    float x = box.x;
    if (t.align == TextAlign::Center) x = box.x + (box.w - w) * 0.5f;
    if (t.align == TextAlign::Right) x = box.x + box.w - w;
    Element el{&o, Kind::Text, box, {x, box.y + (box.h - h) * 0.5f, float(w), h}, layer};
    el.lines = static_cast<int>(lines.size());
    return el;
  }

  const Element* DrawnOn(const Element& el) const {
    const int i = drawnOnIndex_[static_cast<size_t>(&el - elements_.data())];
    return i >= 0 ? &elements_[static_cast<size_t>(i)] : nullptr;
  }

  void TextFaults(const Element& el, std::vector<std::string>& out) const {
    const UiText& t = *el.obj->Get<UiText>();
    if (el.ink.w > el.box.w + 1)
      out.push_back(PathOf(*el.obj) + " \"" + t.text + "\" is wider than its box: " +
                    Describe(el.ink) + " in " + Describe(el.box));
    // A caption keeps clear of its button's edges.
    const SceneObject* parent = el.obj->Parent();
    if (parent && parent->Get<UiButton>() && parent->Get<UiImage>()) {
      const Rect b = LayoutRect(*parent->Get<RectTransform>(), screen_, true);
      const float margin = std::min(el.ink.x - b.x, b.x + b.w - el.ink.x - el.ink.w);
      if (margin < 12 * scale_)
        out.push_back(PathOf(*el.obj) + " \"" + t.text + "\" fills its button edge to edge");
    }
    // A wrapped line holds a word, never a lone mark.
    if (t.wrap && el.lines > 1) {
      const int px = std::max(1, static_cast<int>(std::lround(t.fontSize * scale_)));
      for (const std::string& line : Wrap(t.text, px, t.bold, el.box.w)) {
        const bool word = std::any_of(line.begin(), line.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) >= 0xC0);
        });
        if (!word && !line.empty())
          out.push_back(PathOf(*el.obj) + " \"" + t.text + "\" wraps leaving \"" + line + "\" alone");
      }
    }
  }

  // Greedy word wrap at a width, as the text is drawn.
  std::vector<std::string> Wrap(const std::string& text, int px, bool bold, float width) const {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line;
      size_t i = start;
      while (i < end) {
        size_t space = text.find(' ', i);
        if (space == std::string::npos || space > end) space = end;
        const std::string word = text.substr(i, space - i);
        const std::string tried = line.empty() ? word : line + " " + word;
        if (!line.empty() && text_.LineWidth(tried, px, bold) > width) {
          lines.push_back(line);
          line = word;
        } else {
          line = tried;
        }
        i = space + 1;
      }
      lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }

  TextCache& text_;
  Vec2 screen_;
  float scale_ = 1;
  int layers_ = 0;
  std::vector<Element> elements_;
  std::vector<int> drawnOnIndex_;
  std::vector<Rect> clips_;
};

// ---- the table ----

using Case = std::tuple<size_t, Size, int>;  // screen, window size, language

class Layout : public ::testing::TestWithParam<Case> {};

TEST_P(Layout, NothingLeavesItsPanelOrCoversAnother) {
  const auto [which, size, lang] = GetParam();
  const Screen& screen = Screens()[which];
#ifndef TWANG_DEV_CONTROLS
  if (std::string_view(screen.scene).starts_with("test_screens_"))
    GTEST_SKIP() << screen.scene << " is a developer scene, and this build has no developer "
                 << "controls (configure with -DTWANG_DEV_CONTROLS=ON, as the debug preset does)";
#endif
  ResetAllGlobals();
  TempDir dir;
  Settings settings;
  settings.dataDir = dir.Path();
  settings.windowWidth = size.w;
  settings.windowHeight = size.h;
  // The device speaks the game's language, so numbers are grouped as its players write them.
  auto engine = MakeTestEngine(std::move(settings),
                               {{"LANG", lang == 2 ? "ru_RU.UTF-8" : "en_US.UTF-8"}});
  RegisterScenes(*engine);
  gl::lang = lang;
  gl::langSet = true;
  std::string scene = screen.scene;
  if (lang == 2 && scene.rfind("test_screens_", 0) == 0) scene += "_ru";
  ASSERT_TRUE(engine->LoadSceneNow(scene)) << scene;
  engine->RunFrames(60);
  if (screen.open) screen.open(*engine);
  engine->RunFrames(2);

  OffscreenRenderer offscreen(size.w, size.h, DefaultResourceDir());
  ASSERT_TRUE(offscreen.Ok());
  ASSERT_NE(offscreen.Text(), nullptr);
  ASSERT_TRUE(offscreen.Text()->HasFont());
  Survey survey(*engine, *offscreen.Text(), {float(size.w), float(size.h)});
  for (const std::string& fault : survey.Faults()) ADD_FAILURE() << fault;
  ResetAllGlobals();
}

std::vector<Case> AllCases() {
  std::vector<Case> out;
  for (size_t i = 0; i < Screens().size(); ++i)
    for (Size s : kSizes)
      for (int lang : {1, 2}) out.emplace_back(i, s, lang);
  return out;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const size_t which = std::get<0>(info.param);
  const Size size = std::get<1>(info.param);
  return std::string(Screens()[which].name) + "_" + std::to_string(size.w) + "x" +
         std::to_string(size.h) + (std::get<2>(info.param) == 2 ? "_ru" : "_en");
}

INSTANTIATE_TEST_SUITE_P(Screens, Layout, ::testing::ValuesIn(AllCases()), CaseName);

// ---- the archers under the duel's panels ----

// The screen box of everything an archer draws (its platform, body, bow and arrow), in pixels.
std::optional<Rect> DrawnBox(SceneObject& root, const SceneObject& camera, float cameraSize, Vec2 screen) {
  const float perUnit = screen.y / (2 * cameraSize);
  const Vec3 eye = camera.Position();
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  root.ForEachInHierarchy([&](SceneObject& o) {
    const SpriteRenderer* sr = Live<SpriteRenderer>(o);
    if (!sr || !o.ActiveInHierarchy() || !sr->sprite || sr->color.a == 0) return;
    const Vec2 size = sr->size.x > 0 ? sr->size : sr->sprite.SizeInUnits();
    const Vec2 lo{-size.x * sr->sprite.pivot.x, -size.y * sr->sprite.pivot.y};
    for (Vec2 corner : {lo, Vec2{lo.x + size.x, lo.y}, Vec2{lo.x, lo.y + size.y},
                        Vec2{lo.x + size.x, lo.y + size.y}}) {
      const Vec2 w = o.TransformPoint(corner);
      const float sx = screen.x / 2 + (w.x - eye.x) * perUnit;
      const float sy = screen.y / 2 + (w.y - eye.y) * perUnit;
      x0 = std::min(x0, sx), y0 = std::min(y0, sy), x1 = std::max(x1, sx), y1 = std::max(y1, sy);
    }
  });
  if (x1 < x0) return std::nullopt;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

class ArchersInTheClear : public ::testing::TestWithParam<std::tuple<Size, int>> {};

// Each archer stands anywhere in its range, every round anew (the match controller's draw of
// -6.80..-3.02 across and -2.60..1.73 up, the opponent mirrored): at each corner of the range
// the end-of-match panels, the coin and the give-up button stay off both archers.
TEST_P(ArchersInTheClear, TheMatchPanelsNeverCoverAnArcher) {
  const auto [size, lang] = GetParam();
  ResetAllGlobals();
  TempDir dir;
  Settings settings;
  settings.dataDir = dir.Path();
  settings.windowWidth = size.w;
  settings.windowHeight = size.h;
  auto engine = MakeTestEngine(std::move(settings));
  RegisterScenes(*engine);
  gl::lang = lang;
  gl::langSet = true;
  ASSERT_TRUE(engine->LoadSceneNow("game"));
  engine->RunFrames(30);
  MatchWon(*engine);
  Need(*engine, "Disconnect").SetActive(true);
  engine->RunFrames(1);
  const Vec2 screen{float(size.w), float(size.h)};
  const SceneObject& camera = Need(*engine, "Main Camera");
  const float cameraSize = camera.Get<Camera>()->size;
  std::vector<std::pair<const char*, Rect>> panels;
  for (const char* name : {"Imagelogs", "NewWinner", "coin_anim", "Disconnect"})
    panels.emplace_back(name, LayoutRect(*Need(*engine, name).Get<RectTransform>(), screen, true));
  for (float x : {-6.80f, -3.02f}) {
    for (float y : {-2.60f, 1.73f}) {
      for (const char* who : {"Player1", "Player2"}) {
        SceneObject& archer = Need(*engine, who);
        const float side = std::string(who) == "Player1" ? 1.0f : -1.0f;
        archer.SetPosition({side * x, y, archer.Position().z});
        const std::optional<Rect> box = DrawnBox(archer, camera, cameraSize, screen);
        ASSERT_TRUE(box) << who << " draws nothing";
        for (const auto& [name, panel] : panels)
          EXPECT_FALSE(Near(*box, panel, 0))
              << name << " " << Describe(panel) << " covers " << who << " at (" << side * x
              << ", " << y << ") " << Describe(*box);
      }
    }
  }
  ResetAllGlobals();
}

std::string SizeName(const ::testing::TestParamInfo<std::tuple<Size, int>>& p) {
  const Size sz = std::get<0>(p.param);
  return std::to_string(sz.w) + "x" + std::to_string(sz.h) + (std::get<1>(p.param) == 2 ? "_ru" : "_en");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ArchersInTheClear,
                         ::testing::Combine(::testing::ValuesIn(kSizes), ::testing::Values(1, 2)),
                         SizeName);

}  // namespace
}  // namespace twang::test
