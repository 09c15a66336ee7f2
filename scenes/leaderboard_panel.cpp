// The leaderboard of the main menu. The panel is a full-height sheet in the middle of the
// screen: a title band, the scrolled list of rows (three tall rows with full figures, seven
// with heads, then the player's own row) and a bottom band with the close button. The bands
// are opaque and drawn after the list, so rows scrolled out of the window stay hidden.
#include "scenes/leaderboard_panel.h"

#include <string>

#include "platform/runtime.h"
#include "scenes/menu_widgets.h"
#include "scenes/ui_kit.h"
#include "state/globals.h"
#include "web/drag_scroll.h"
#include "web/get_tl_www.h"

namespace twang {

namespace {

using kit::kNavy;
using kit::kVeil;
constexpr Color kRowColor{48, 58, 98, 255};
constexpr Color kOwnRowColor{92, 74, 40, 255};
constexpr Color kGoldLine = kit::kFrameGold;
using kit::kMuted;
constexpr Color kMedal[3] = {{255, 206, 84, 255}, {214, 222, 236, 255}, {226, 150, 92, 255}};

// The sheet and its list, in reference pixels.
constexpr float kSheetWidth = 760;
constexpr float kTopBand = 112;
constexpr float kBottomBand = 88;
constexpr float kListWidth = 700;
constexpr float kFigureRow = 150;
constexpr float kHeadRow = 72;
constexpr float kOwnRowGap = 11;
// The list is the window plus the scroll range, so the range shows it from end to end; the
// few pixels more let the fourth row show whole above the bottom band, the fifth not at all.
constexpr float kWindow = kFigureRow * 3 + kHeadRow * 8 + kOwnRowGap + SwipeTL::kLow + 5;

using kit::Flat;
using kit::Stretch;

// A rectangle spanning its parent's height at `x` from the centre, `width` wide.
SceneObject& Column(Scene& scene, SceneObject& parent, const std::string& name, float width) {
  SceneObject& o = scene.Create(name, &parent);
  auto& r = o.Add<RectTransform>();
  r.anchorMin = {0.5f, 0};
  r.anchorMax = {0.5f, 1};
  r.size = {width, 0};
  return o;
}

UiImage& Picture(Scene& scene, SceneObject& parent, const std::string& name, Vec2 anchor, Vec2 pos,
                 Vec2 size, const std::string& sprite = {}) {
  SceneObject& o = kit::Rect(scene, parent, name, anchor, pos, size);
  auto& img = o.Add<UiImage>(sprite.empty() ? Sprite{} : scene.Rt().Assets().GetSprite(sprite));
  img.preserveAspect = true;
  img.raycastTarget = false;
  img.picture = !sprite.empty();
  return img;
}

// One picture of the full figure: the art's part (w x h pixels, joint `pivot`) with its joint
// on the torso point `joint`, all in the art's pixels (y down), scaled into the holder so the
// figure stands in the holder's middle.
SceneObject& FigurePart(Scene& scene, SceneObject& holder, const std::string& name, Vec2 joint,
                        Vec2 pivot, Vec2 size) {
  constexpr float kScale = 0.3f;
  // The figure runs from the top of the head (-144) to the soles (312) in torso pixels; its
  // middle (48, 84) goes to the holder's centre.
  constexpr Vec2 kMiddle{48, 84};
  SceneObject& o = scene.Create(name, &holder);
  auto& r = o.Add<RectTransform>();
  r.anchorMin = r.anchorMax = {0.5f, 0.5f};
  r.pivot = {0, 1};
  r.position = {(joint.x - pivot.x - kMiddle.x) * kScale,
                -(joint.y - pivot.y - kMiddle.y) * kScale};
  r.size = {size.x * kScale, size.y * kScale};
  auto& img = o.Add<UiImage>();
  img.raycastTarget = false;
  img.picture = true;
  return o;
}

// The six pictures of a top row's figure in the order GetTLwww sets them: the two legs (each
// with its second leg picture laid over it), the arm behind, the body, the head, the arm in
// front. Joints from the art's rig: hips (40,134) and (56,134), shoulders (44,28) and (52,28),
// neck (50,8).
SceneObject& Figure(Scene& scene, SceneObject& row) {
  SceneObject& holder = kit::Rect(scene, row, "Figure", {0, 0.5f}, {150, 0}, {110, 140});
  const Vec2 legPivot{26, 18}, legSize{60, 196};
  const Vec2 armPivot{22, 18}, armSize{44, 164};
  for (const auto& [name, hip] :
       {std::pair{"LegBack", Vec2{40, 134}}, {"LegFront", Vec2{56, 134}}}) {
    SceneObject& leg = FigurePart(scene, holder, name, hip, legPivot, legSize);
    SceneObject& lower = Stretch(scene, leg, "Leg2");
    auto& lowerImg = lower.Add<UiImage>();
    lowerImg.raycastTarget = false;
    lowerImg.picture = true;
  }
  FigurePart(scene, holder, "ArmBack", {44, 28}, armPivot, armSize);
  FigurePart(scene, holder, "Body", {48, 76}, {48, 76}, {96, 152});
  FigurePart(scene, holder, "Head", {50, 8}, {64, 152}, {144, 162});
  FigurePart(scene, holder, "ArmFront", {52, 28}, armPivot, armSize);
  return holder;
}

// The row's card, `height` tall, its top `top` pixels below the list's top.
SceneObject& RowCard(Scene& scene, SceneObject& list, const std::string& name, float top,
                     float height, Color color) {
  SceneObject& row =
      kit::Rect(scene, list, name, {0.5f, 1}, {0, -top - height / 2}, {kListWidth - 8, height - 8});
  row.Add<UiImage>(Sprite{}, color).raycastTarget = false;
  return row;
}

UiText& RankLabel(Scene& scene, SceneObject& row, const std::string& text, float size, Color c) {
  UiText& t = kit::Label(scene, row, "Rank", text, {0, 0.5f}, {48, 0}, {80, 60}, size, c);
  t.bold = true;
  t.outline = kit::kInk;
  return t;
}

// The row's name, its left edge `left` pixels into the row.
UiText& NameLabel(Scene& scene, SceneObject& row, float left, float fontSize) {
  constexpr float kWidth = 440;
  UiText& t = kit::Label(scene, row, "Name", "", {0, 0.5f}, {left + kWidth / 2, 0}, {kWidth, 44},
                         fontSize, kit::kCream, TextAlign::Left);
  t.wrap = false;
  return t;
}

// Titles in the current language; the language may change while the panel is closed.
class LeaderboardTexts : public Script {
 public:
  UiText* title = nullptr;
  UiText* order = nullptr;
  UiText* close = nullptr;
  UiText* loading = nullptr;
  void Update() override {
    if (title) title->text = ChooseText("Leaderboard", "Таблица лидеров");
    if (order)
      order->text = ChooseText("Ladder order: online wins move you up",
                               "Порядок лестницы: победы по сети поднимают вас выше");
    if (close) close->text = ChooseText("Close", "Закрыть");
    if (loading) loading->text = ChooseText("Loading...", "Загрузка...");
  }
};

// The player's position badge in the menu: its trophy shows only next to a position.
class PositionBadge : public Script {
 public:
  UiText* text = nullptr;
  SceneObject* icon = nullptr;
  void Update() override {
    if (text && icon) icon->SetActive(!text->text.empty());
  }
};

void AddPositionBadge(Scene& scene, SceneObject& canvas) {
  // Left of the player's card at the top, where the sky is free.
  SceneObject& badge = kit::Rect(scene, canvas, "PositionBadge", {1, 1}, {-494, -62}, {180, 50});
  UiImage& icon = Picture(scene, badge, "Trophy", {0, 0.5f}, {22, 0}, {40, 40}, "ui/icon_trophy");
  UiText& text = kit::Label(scene, badge, "TextWinner", FormatGrouped(gl::PosTL, scene.Rt().Dev().GroupSeparator()), {0, 0.5f},
                            {52 + 64, 0}, {128, 40}, 28, kit::kGold, TextAlign::Left);
  text.wrap = false;
  text.bold = true;
  text.outline = kit::kInk;
  auto& script = badge.Add<PositionBadge>();
  script.text = &text;
  script.icon = &icon.Object();
}

}  // namespace

SceneObject& BuildLeaderboardPanel(Scene& scene, SceneObject& canvas) {
  Runtime& rt = scene.Rt();
  if (!scene.Find("TextWinner")) AddPositionBadge(scene, canvas);

  // The panel.
  SceneObject& panel = Stretch(scene, canvas, "PanelTL");
  Stretch(scene, panel, "Veil").Add<UiImage>(Sprite{}, kVeil);
  SceneObject& sheet = Column(scene, panel, "Sheet", kSheetWidth);
  sheet.Add<UiImage>(Sprite{}, kNavy);
  SceneObject& window = kit::Rect(scene, sheet, "Window", {0.5f, 0}, {0, kBottomBand + kWindow / 2},
                                  {kListWidth, kWindow});
  // The list hangs from the window's bottom; at -517 its top meets the window's top.
  const float listHeight = kWindow - SwipeTL::kLow;
  SceneObject& list =
      kit::Rect(scene, window, "ListTL", {0.5f, 0}, {0, SwipeTL::kLow}, {kListWidth, listHeight});
  auto& listRect = *list.Get<RectTransform>();
  listRect.pivot = {0.5f, 0};

  auto& tl = scene.Create("LoaderTL", &canvas).Add<GetTLwww>();
  tl.rowColor = kRowColor;
  tl.ownRowColor = kOwnRowColor;
  float top = 0;
  for (int i = 0; i < 3; ++i) {
    SceneObject& row = RowCard(scene, list, "Row" + std::to_string(i), top, kFigureRow, kRowColor);
    RankLabel(scene, row, std::to_string(i + 1), 44, kMedal[i]);
    tl.Avatars.push_back(&Figure(scene, row));
    UiText& name = NameLabel(scene, row, 222, 32);
    name.bold = true;
    tl.NickNames.push_back(&name);
    tl.Rows.push_back(&row);
    top += kFigureRow;
  }
  for (int i = 3; i < 11; ++i) {
    const bool own = i == 10;
    if (own) top += kOwnRowGap;
    SceneObject& row = RowCard(scene, list, own ? "RowOwn" : "Row" + std::to_string(i), top,
                               kHeadRow, own ? kOwnRowColor : kRowColor);
    UiText& rank = RankLabel(scene, row, own ? "" : std::to_string(i + 1), own ? 24 : 30,
                             own ? kit::kGold : kMuted);
    if (own) {
      rank.Object().Get<RectTransform>()->size = {96, 40};
      tl.posPlayer = &rank;
    }
    tl.Avatars.push_back(&Picture(scene, row, "Head", {0, 0.5f}, {150, 2}, {58, 58}).Object());
    tl.NickNames.push_back(&NameLabel(scene, row, 204, 27));
    tl.Rows.push_back(&row);
    row.SetActive(false);
    top += kHeadRow;
  }
  auto& swipe = panel.Add<SwipeTL>();
  swipe.text = &listRect;

  // The bands over the list's ends, and the sheet's gold edges over everything.
  // The title band reaches from the window to the top, however tall the screen is.
  SceneObject& topBand = scene.Create("TitleBand", &sheet);
  auto& topRect = topBand.Add<RectTransform>();
  topRect.anchorMin = {0.5f, 0};
  topRect.anchorMax = {0.5f, 1};
  topRect.pivot = {0.5f, 1};
  topRect.size = {kSheetWidth, -(kBottomBand + kWindow)};
  topBand.Add<UiImage>(Sprite{}, kNavy);
  Picture(scene, topBand, "Trophy", {0.5f, 1}, {-250, -kTopBand / 2 + 4}, {58, 58},
          "ui/icon_trophy");
  UiText& title = kit::Label(scene, topBand, "Title", "", {0.5f, 1}, {20, -kTopBand / 2 + 12},
                             {440, 52}, 38, kGoldLine);
  title.bold = true;
  title.outline = kit::kInk;
  // Which order this is: the top list of the services is by coins, this one is the ladder.
  UiText& order = kit::Label(scene, topBand, "TextOrder", "", {0.5f, 1}, {20, -kTopBand / 2 - 30},
                             {560, 26}, 18, {196, 204, 226, 255});
  order.wrap = false;
  Flat(scene, topBand, "Rule", {0.5f, 0}, {0, 2}, {kListWidth, 3}, {242, 194, 60, 120});
  SceneObject& bottomBand = kit::Rect(scene, sheet, "CloseBand", {0.5f, 0}, {0, kBottomBand / 2},
                                      {kSheetWidth, kBottomBand});
  bottomBand.Add<UiImage>(Sprite{}, kNavy);
  Flat(scene, bottomBand, "Rule", {0.5f, 1}, {0, -2}, {kListWidth, 3}, {242, 194, 60, 120});
  SceneObject* panelPtr = &panel;
  SceneObject& close = kit::Button(
      scene, bottomBand, "ButtonClose", "", {0.5f, 0.5f}, {0, -2}, {240, 62},
      [panelPtr] {
        panelPtr->SetActive(false);
        gl::UIMode = false;
      },
      26);
  for (float side : {-1.0f, 1.0f}) {
    SceneObject& edge = Column(scene, sheet, side < 0 ? "EdgeLeft" : "EdgeRight", 4);
    edge.Get<RectTransform>()->position = {side * (kSheetWidth / 2 - 2), 0};
    edge.Add<UiImage>(Sprite{}, kGoldLine);
  }
  auto& texts = panel.Add<LeaderboardTexts>();
  texts.title = &title;
  texts.order = &order;
  texts.close = kit::Caption(close);
  panel.SetActive(false);
  tl.PanelTL = &panel;

  // The loader: a card over a veil while the list is on its way, with a way out should the
  // server never answer.
  SceneObject& loader = tl.Object();
  auto& loaderRect = loader.Add<RectTransform>();
  loaderRect.anchorMin = {0, 0};
  loaderRect.anchorMax = {1, 1};
  loaderRect.size = {0, 0};
  Stretch(scene, loader, "Veil").Add<UiImage>(Sprite{}, kVeil);
  SceneObject& frame = Flat(scene, loader, "Frame", {0.5f, 0.5f}, {0, 0}, {428, 168}, kGoldLine);
  SceneObject& card = Flat(scene, frame, "Card", {0.5f, 0.5f}, {0, 0}, {420, 160}, kNavy);
  Picture(scene, card, "Trophy", {0, 0.5f}, {70, 0}, {70, 70}, "ui/icon_trophy");
  UiText& loading =
      kit::Label(scene, card, "Loading", "", {0.5f, 0.5f}, {34, 0}, {260, 50}, 30, kit::kCream);
  loading.bold = true;
  GetTLwww* tlPtr = &tl;
  kit::Button(
      scene, card, "ButtonCloseLoader", "X", {1, 1}, {-30, -30}, {44, 44},
      [tlPtr] {
        tlPtr->StopAllSequences();
        tlPtr->Object().SetActive(false);
        gl::UIMode = false;
      },
      24);
  auto& loaderTexts = loader.Add<LeaderboardTexts>();
  loaderTexts.loading = &loading;
  loader.SetActive(false);
  (void)rt;
  return loader;
}

namespace {

// Moves an interface object after its siblings, so it is drawn over them.
void BringToFront(SceneObject& o) {
  SceneObject* parent = o.Parent();
  if (!parent) return;
  o.SetParent(nullptr, false);
  o.SetParent(parent, false);
}

}  // namespace

void OpenLeaderboard(SceneObject& loader) {
  gl::UIMode = true;
  // The menu may have built controls after the leaderboard: the panel covers them all.
  if (auto* tl = loader.Get<GetTLwww>(); tl && tl->PanelTL) BringToFront(*tl->PanelTL);
  BringToFront(loader);
  loader.SetActive(true);
  if (auto* tl = loader.Get<GetTLwww>()) tl->StartWWW();
}

}  // namespace twang
