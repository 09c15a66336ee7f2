// The shop "menu2": every avatar on a card in a list that scrolls in seven steps, every bow on a
// card of its own tab, the coins, the purchase question and the not-enough-coins panel. Items
// are drawn in the world; their prices and marks ride on them as interface labels.
#include <string>

#include "menus/follow_world.h"
#include "menus/lang_set.h"
#include "menus/menu2_events.h"
#include "menus/screen_shot.h"
#include "menus/set_bow_script.h"
#include "menus/set_skin_script.h"
#include "menus/shop_groups.h"
#include "menus/update_ui.h"
#include "platform/runtime.h"
#include "scenes/archer_preview.h"
#include "scenes/menu_scenes.h"
#include "scenes/menu_widgets.h"
#include "scenes/ui_kit.h"
#include "state/archer_art.h"
#include "state/globals.h"

namespace twang {

namespace {

// At kColumns to a row, 48 avatars make 8 rows. The prices are set separately in AvatarPrice,
// where any id above 40 falls into the last tier.
constexpr int kAvatars = 48;
// Also sizes the price table in BowPrice. If this is raised without adding a price, the new slots
// are zero-filled and those bows cost 0.
constexpr int kBows = 12;
constexpr int kColumns = 6;
// Wider than a card by 0.16 units (2.3 - 2.14), which is the gap between neighbouring cards.
constexpr float kColumnStep = 2.3f;
// The grid sits a little left of the middle: the scroll arrows on the right keep clear of the
// sixth column down to a 5:3 screen.
constexpr float kGridShift = -0.3f;
constexpr float kFirstRowY = 1.75f;
constexpr Vec2 kCardSize{2.14f, 3.05f};
constexpr float kPanelPictureUnits = 1.28f;  // ui/panel is 256 pixels at 200 a unit

// Coins an item costs: one coin comes with each won online match, so the first items are a few
// wins away and the last ones a long campaign. Avatars 1 and 2 and bow 1 are always owned.
int AvatarPrice(int id) {
  // The tests run from the lowest id up and the first match wins, so each line needs only its
  // upper bound: id 9 fails the first two and costs 5. Keep the bounds ascending.
  if (id <= 2) return 0;
  if (id <= 8) return 3;
  if (id <= 16) return 5;
  if (id <= 24) return 8;
  if (id <= 32) return 12;
  if (id <= 40) return 20;
  return 30;
}
int BowPrice(int id) {
  // Indexed directly by the 1-based id, so slot 0 is only a filler and id must not exceed kBows.
  // For example, id 2 costs 3 and id 12 costs 30.
  static constexpr int kPrices[kBows + 1] = {0, 0, 3, 4, 5, 7, 9, 12, 15, 18, 22, 26, 30};
  return kPrices[id];
}

// Takes a zero-based index, not an item id, and fills the grid row by row from the top left. Rows
// are exactly one Menu2Events::kStepHeight apart, so moving a group by one step moves the list by
// one whole row. Index 7 is row 1, column 1: x = (1 - 2.5) * 2.3 - 0.3 = -3.75, y = 1.75 -
// kStepHeight.
Vec3 GridPosition(int index) {
  const int row = index / kColumns, col = index % kColumns;
  return {(col - (kColumns - 1) / 2.0f) * kColumnStep + kGridShift,
          kFirstRowY - row * Menu2Events::kStepHeight,
          0};
}

SceneObject& CardSprite(Scene& scene, SceneObject& parent, const std::string& name, Vec3 pos,
                        Vec2 size, Color color, int order) {
  SceneObject& s = kit::WorldSprite(scene, &parent, name, "ui/panel", pos, order,
                                    {size.x / kPanelPictureUnits, size.y / kPanelPictureUnits});
  s.Get<SpriteRenderer>()->color = color;
  return s;
}

// The tag child of an item: child 0 the price tag (coin, then the price text as child 1),
// child 1 the selected marker (a gold frame and a tick). Positions are in the item's units.
SceneObject& Tag(Scene& scene, SceneObject& item, Vec2 cardCentre, Vec2 cardSize, float unitScale) {
  SceneObject& tag = scene.Create("Tag", &item);
  // Lengths divided by unitScale keep the same size in the world whatever the item's scale. For a
  // bow, the bottom is 0.19 - 1.525 = -1.335, so the price tag stands at -1.035.
  const float bottom = cardCentre.y - cardSize.y / 2;
  SceneObject& price = scene.Create("PriceTag", &tag);
  price.SetLocalPosition({cardCentre.x, bottom + 0.3f / unitScale, 0});
  kit::WorldSprite(scene, &price, "Coin", "ui/icon_coin", {-0.3f / unitScale, 0, 0}, 30,
                   {1.3f / unitScale, 1.3f / unitScale});
  SceneObject& text = kit::Rect(scene, price, "PriceText", {0, 0}, {0, 0}, {110, 40});
  auto& t = text.Add<UiText>("", 30.0f, kit::kGold);
  t.bold = true;
  t.outline = kit::kInk;
  t.align = TextAlign::Left;
  // The box is 110 pixels wide and its text left-aligned, so a shift of 56 starts the digits just
  // right of the tag's point, beside the coin.
  text.Add<FollowWorld>().offset = {56, 0};

  SceneObject& marker = scene.Create("Selected", &tag);
  marker.SetLocalPosition({cardCentre.x, cardCentre.y, 0});
  // Larger than the card by 0.22 units in all and drawn at order 4, under the card's 5, so only a
  // border of 0.11 shows on each side.
  CardSprite(scene, marker, "Frame", {0, 0, 0},
             {(cardSize.x + 0.22f / unitScale), (cardSize.y + 0.22f / unitScale)},
             {255, 200, 60, 255}, 4);
  // The offset set below comes out the same for both kinds of item, because unitScale cancels:
  // (1.07 - 0.28) * 72 is about 57 pixels right, and (1.525 - 0.3) * 72 is about 88 up.
  SceneObject& tick = kit::Rect(scene, marker, "Tick", {0, 0}, {0, 0}, {60, 60});
  auto& tt = tick.Add<UiText>("✔", 44.0f, Color{111, 201, 92, 255});
  tt.outline = kit::kInk;
  // The tick sits on the card's top right corner (72 reference pixels to a scene unit).
  tick.Add<FollowWorld>().offset =
      Vec2{cardSize.x / 2 - 0.28f / unitScale, cardSize.y / 2 - 0.3f / unitScale} *
      (unitScale * 72.0f);
  return tag;
}

// Builds each avatar as an archer preview with a card, a tag and a SetSkinScript. Card sizes and
// offsets are divided by kScale because they are given in the scaled item's own units.
void AvatarItems(Scene& scene, SceneObject& group) {
  constexpr float kScale = 0.95f;
  for (int i = 0; i < kAvatars; ++i) {
    const int id = i + 1;
    const Vec3 at = GridPosition(i);
    // The archer's own origin is its torso; the card is centred a little above it.
    SceneObject& item = kit::ArcherPreview(scene, &group, "Avatar" + std::to_string(id),
                                           {at.x, at.y + 0.27f, 0}, kScale, 10);
    // Undoes the 0.27 lift given to the item, so the card's centre lands back on the grid point:
    // -0.27 / 0.95 is about -0.284 in item units.
    const Vec2 cardCentre{0, -0.27f / kScale};
    const Vec2 cardSize{kCardSize.x / kScale, kCardSize.y / kScale};
    // The child numbers noted here hold only while ArcherPreview makes exactly eight children and
    // the card is added before the tag.
    CardSprite(scene, item, "Card", {cardCentre.x, cardCentre.y, 0}, cardSize, {255, 255, 255, 255},
               5);                                   // child 8
    Tag(scene, item, cardCentre, cardSize, kScale);  // child 9
    auto& skin = item.Add<SetSkinScript>();
    skin.id = id;
    skin.price = AvatarPrice(id);
    // The tap area is the card's own rectangle, given as a centre and half sizes in item units.
    skin.tap.offset = cardCentre;
    skin.tap.halfSize = {cardSize.x / 2, cardSize.y / 2};
    // Comes last so that the script already has its id, price and tap area.
    skin.SetSkin();
  }
}

// Bow items are not scaled, so card sizes go in as they are and Tag gets a unit scale of 1. The
// parts must be created in this order to keep the child numbers noted beside them.
void BowItems(Scene& scene, SceneObject& group) {
  Resources& res = scene.Rt().Assets();
  for (int i = 0; i < kBows; ++i) {
    const int id = i + 1;
    SceneObject& item = scene.Create("Bow" + std::to_string(id), &group);
    item.SetLocalPosition(GridPosition(i));
    // The last argument is the drawing order: the quiver (11) lies behind the bow (12) and the
    // arrow (13) in front, all above the card (5).
    auto part = [&](const char* name, const char* sprite, Vec3 pos, float rot, int order) {
      SceneObject& p = scene.Create(name, &item);
      p.SetLocalPosition(pos);
      p.SetLocalRotation(rot);
      p.Add<SpriteRenderer>(res.GetSprite(BowPart(id, sprite)), order);
    };
    part("Bow", "bow", {-0.45f, 0.3f, 0}, 0, 12);                                        // child 0
    part("Arrow", "st", {0.2f, 0.3f, 0}, -12, 13);                                       // child 1
    part("Quiver", "kolchan", {0.62f, 0.15f, 0}, 8, 11);                                 // child 2
    CardSprite(scene, item, "Card", {0, 0.19f, 0}, kCardSize, {255, 255, 255, 255}, 5);  // child 3
    Tag(scene, item, {0, 0.19f}, kCardSize, 1.0f);                                       // child 4
    auto& bow = item.Add<SetBowScript>();
    bow.id = id;
    bow.price = BowPrice(id);
    bow.tap.offset = {0, 0.19f};
    bow.tap.halfSize = {kCardSize.x / 2, kCardSize.y / 2};
  }
}

}  // namespace

// Builds the two item groups first, then the control object, then the canvas, whose buttons
// capture pointers to all of these. Those objects must therefore live as long as the buttons.
// Texts created empty are handed on to LangSet or Menu2Events through their pointer fields.
void BuildMenu2Scene(Scene& scene) {
  Runtime& rt = scene.Rt();
  kit::MenuBackdrop(scene, 3);

  SceneObject& bodyGroup = scene.Create("BodyGroup");
  // Starts the list at the scroll step kept in gl::iteration: raised by n steps, row n stands
  // where row 0 stands at step 0.
  bodyGroup.SetPosition({0, gl::iteration * Menu2Events::kStepHeight, 0});
  bodyGroup.Add<BodyGroupControl>();
  AvatarItems(scene, bodyGroup);
  SceneObject& bowGroup = scene.Create("BowGroup");
  bowGroup.SetPosition({0, -0.25f, 0});
  bowGroup.Add<BowGroupControl>();
  BowItems(scene, bowGroup);
  // The shop opens on the avatars; this must agree with markTab(true) below, which only tints the
  // tabs and shows no list.
  bowGroup.SetActive(false);

  SceneObject& control = scene.Create("ControlMenu2");
  auto& shop = control.Add<Menu2Events>();
  auto& coins = control.Add<UpdateUI>();
  Menu2Events* shopPtr = &shop;
  UpdateUI* coinsPtr = &coins;
  shop.BodyGroup = &bodyGroup;

  SceneObject& canvas = kit::Canvas(scene);
  auto& lang = canvas.Add<LangSet>();

  // The header: back, title, the two lists, coins.
  SceneObject& header =
      kit::Flat(scene, canvas, "Header", {0.5f, 1}, {0, -56}, {4000, 112}, kit::kDeepNavy);
  kit::Flat(scene, header, "Edge", {0.5f, 0}, {0, 2}, {4000, 4}, kit::kFrameGold);
  SceneObject& back = kit::Button(
      scene, canvas, "ButtonBack", "", {0, 1}, {118, -56}, {196, 72},
      [shopPtr] { shopPtr->BackToMenu(); }, 28);
  // Moves the caption right to clear the icon, which covers pixels 14 to 58 of the 196-pixel
  // button.
  if (UiText* c = kit::Caption(back)) c->Object().Get<RectTransform>()->position = {20, 2};
  SceneObject& backIcon = kit::Rect(scene, back, "Icon", {0, 0.5f}, {36, 3}, {44, 44});
  backIcon.Add<UiImage>(rt.Assets().GetSprite("ui/icon_back")).raycastTarget = false;
  lang.Back = kit::Caption(back);
  UiText& title =
      kit::Label(scene, canvas, "Title", "", {0, 1}, {330, -56}, {200, 60}, 38, kit::kFrameGold);
  title.bold = true;
  lang.m2_Title = &title;

  // Holds both arrows under one parent, so showList can hide them with a single call. The twelve
  // bows fill only two rows and are shown without arrows.
  SceneObject& scrollButtons = kit::Stretch(scene, canvas, "ScrollButtons");
  SceneObject& up = kit::Button(
      scene, scrollButtons, "ButtonUp", "▲", {1, 0.5f}, {-56, 120}, {84, 110},
      [shopPtr] { shopPtr->ButtonUpAction(); }, 36);
  SceneObject& down = kit::Button(
      scene, scrollButtons, "ButtonDown", "▼", {1, 0.5f}, {-56, -200}, {84, 110},
      [shopPtr] { shopPtr->ButtonDownAction(); }, 36);
  shop.ButtonUp = &up;
  shop.ButtonDown = &down;

  SceneObject* bodyPtr = &bodyGroup;
  SceneObject* bowPtr = &bowGroup;
  SceneObject* scrollPtr = &scrollButtons;
  auto showList = [bodyPtr, bowPtr, scrollPtr](bool avatars) {
    bodyPtr->SetActive(avatars);
    bowPtr->SetActive(!avatars);
    scrollPtr->SetActive(avatars);
  };
  // Both tabs are made without a handler, because each handler needs markTab, which needs both
  // buttons to exist.
  SceneObject& tabAvatars =
      kit::Button(scene, canvas, "ButtonAvatars", "", {0.5f, 1}, {-40, -56}, {230, 72}, {}, 28);
  SceneObject& tabBows =
      kit::Button(scene, canvas, "ButtonBows", "", {0.5f, 1}, {210, -56}, {230, 72}, {}, 28);
  SceneObject* tabA = &tabAvatars;
  SceneObject* tabB = &tabBows;
  auto markTab = [tabA, tabB](bool avatars) {
    tabA->Get<UiImage>()->color = avatars ? Color{255, 255, 255, 255} : Color{150, 150, 165, 255};
    tabB->Get<UiImage>()->color = avatars ? Color{150, 150, 165, 255} : Color{255, 255, 255, 255};
  };
  tabAvatars.Get<UiButton>()->onClick = [showList, markTab, bodyPtr] {
    // Taps on the tabs are ignored while gl::UIMode is set, so the list can't be switched behind
    // an open panel.
    if (gl::UIMode) return;
    showList(true);
    markTab(true);
    bodyPtr->Get<BodyGroupControl>()->UpdateBody();
  };
  tabBows.Get<UiButton>()->onClick = [showList, markTab, bowPtr] {
    if (gl::UIMode) return;
    showList(false);
    markTab(false);
    bowPtr->Get<BowGroupControl>()->UpdateBow();
  };
  markTab(true);
  lang.Avatars = kit::Caption(tabAvatars);
  lang.Bow = kit::Caption(tabBows);

  SceneObject& coinPanel = kit::Panel(scene, canvas, "CoinPanel", {1, 1}, {-130, -56}, {220, 72});
  SceneObject& coinIcon = kit::Rect(scene, coinPanel, "CoinIcon", {0, 0.5f}, {40, 0}, {48, 48});
  coinIcon.Add<UiImage>(rt.Assets().GetSprite("ui/icon_coin")).raycastTarget = false;
  UiText& coinText = kit::Label(scene, coinPanel, "TextCoin", "", {0, 0.5f}, {140, 0}, {140, 50},
                                32, kit::kGold, TextAlign::Left);
  coinText.bold = true;
  coinText.outline = kit::kInk;
  if (kit::kDevControls) {
    kit::Button(
        scene, canvas, "ButtonGetCoins", "+5000", {0, 0}, {86, 40}, {130, 52},
        [coinsPtr] { coinsPtr->GetCoins(); }, 22);
  }

  // Not enough coins.
  SceneObject* face1 = nullptr;
  // Modal sets face1 to the object that carries the panel's contents; it is null before this call,
  // so the labels and the button must be made after it.
  SceneObject& panelQ1 = kit::Modal(scene, canvas, "PanelQ1", {560, 300}, face1);
  UiText& q1Text =
      kit::Label(scene, *face1, "Text", "", {0.5f, 1}, {0, -70}, {500, 56}, 34, kit::kCream);
  q1Text.bold = true;
  UiText& q1Hint = kit::Label(scene, *face1, "Hint", "", {0.5f, 1}, {0, -130}, {500, 60}, 22,
                              {196, 204, 226, 255});
  SceneObject* q1Ptr = &panelQ1;
  SceneObject& close = kit::Button(
      scene, *face1, "ButtonClose", "", {0.5f, 0}, {0, 58}, {240, 72},
      [q1Ptr] {
        q1Ptr->SetActive(false);
        // Has to be cleared together with hiding the panel, or the tabs would go on ignoring taps.
        gl::UIMode = false;
      },
      28);
  lang.m2_text1 = &q1Text;
  lang.m2_Hint = &q1Hint;
  lang.m2_Close = kit::Caption(close);
  shop.PanelQ1 = &panelQ1;

  // The purchase question.
  SceneObject* face2 = nullptr;
  SceneObject& panelQ2 = kit::Modal(scene, canvas, "PanelQ2", {560, 320}, face2);
  UiText& question =
      kit::Label(scene, *face2, "TextPanelQ2", "", {0.5f, 1}, {0, -66}, {500, 56}, 32, kit::kCream);
  question.bold = true;
  SceneObject& priceRow = kit::Rect(scene, *face2, "Price", {0.5f, 1}, {0, -140}, {300, 64});
  SceneObject& priceIcon = kit::Rect(scene, priceRow, "CoinIcon", {0.5f, 0.5f}, {-50, 0}, {56, 56});
  priceIcon.Add<UiImage>(rt.Assets().GetSprite("ui/icon_coin")).raycastTarget = false;
  UiText& amount = kit::Label(scene, priceRow, "AmountCoinsText", "", {0.5f, 0.5f}, {50, 0},
                              {120, 60}, 40, kit::kGold, TextAlign::Left);
  amount.bold = true;
  amount.outline = kit::kInk;
  SceneObject* q2Ptr = &panelQ2;
  SceneObject& cancel = kit::Button(
      scene, *face2, "ButtonCancel", "", {0.5f, 0}, {-130, 58}, {220, 72},
      [q2Ptr] {
        q2Ptr->SetActive(false);
        gl::UIMode = false;
      },
      28);
  // Unlike cancel, this handler neither hides the panel nor clears gl::UIMode itself; it leaves
  // everything to BuyAvatarBow.
  SceneObject& buy = kit::Button(
      scene, *face2, "ButtonBuy", "", {0.5f, 0}, {130, 58}, {220, 72},
      [shopPtr] { shopPtr->BuyAvatarBow(); }, 28);
  lang.m2_bcancel = kit::Caption(cancel);
  lang.m2_bBuy = kit::Caption(buy);
  shop.PanelQ2 = &panelQ2;
  // The question and the amount go to the shop script rather than to LangSet, unlike the captions
  // of the two buttons.
  shop.TextPanelQ2 = &question;
  shop.AmountCoinsText = &amount;

  scene.Create("ScreenShot").Add<ScreenShot>();
}

}  // namespace twang
