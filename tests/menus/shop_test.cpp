// The shop: buying with exactly enough and one coin short, choosing what is owned, a purchase
// with nothing pending, taps while a panel covers the list, and the scroll steps.
#include <gtest/gtest.h>

#include "menus/menu2_events.h"
#include "menus/set_bow_script.h"
#include "menus/set_skin_script.h"
#include "state/save_record.h"
#include "tests/menus/menu_fixture.h"

namespace twang::test {
namespace {

// Taps through the shop scene and checks the globals, the panels, the stored save and the coin
// counters after each action. A purchase takes two steps: tapping a card notes the item and its
// price in gl::tbuyavatar or gl::tbuybow and gl::tprice and opens "PanelQ2", then "ButtonBuy"
// settles what was noted. An owned item is chosen at once, and too few coins open "PanelQ1"
// instead. gl::UIMode is set while a panel covers the list and blocks taps on the cards.
class ShopTest : public ::testing::Test {
 protected:
  // The engine comes first because making it resets the globals written below. The shop is loaded
  // without passing through the menu, so the menu's effects are set by hand.
  void SetUp() override {
    engine = MakeMenuEngine(parts);
    // A signed-in player, so spent coins reach the services' counter.
    parts.SignIn();
    // The way a player arrives: the menu has marked the starting items, its panel is gone.
    stock::avatar[1] = stock::avatar[2] = stock::bows[1] = true;
    // Starts out true; left so, the shop would ignore every tap on a card.
    gl::UIMode = false;
    engine->LoadSceneNow("menu2");
    engine->RunFrames(1);
  }
  Menu2Events& Shop() { return Part<Menu2Events>(*engine, "ControlMenu2"); }
  // Also false when the object itself is active but a parent is hidden, as with the list of the
  // tab not in use.
  bool Shown(const std::string& name) { return Object(*engine, name).ActiveInHierarchy(); }
  // The item's tag: child 0 the price tag, child 1 the selected marker.
  SceneObject* Tag(const std::string& item, int tagChild) {
    // The tag sits at a different child index on each kind of card: 4 for names that begin with
    // "Bow", 9 for the avatars.
    return Object(*engine, item).Child(item.rfind("Bow", 0) == 0 ? 4 : 9)->Child(tagChild);
  }
  std::optional<stockUnit> Saved() {
    return stockUnit::FromJson(engine->Store().GetString("savegame"));
  }
  void TapItem(const std::string& name) {
    // Items are cards drawn in the world: tap the middle of the card.
    SceneObject& item = Object(*engine, name);
    // A card carries one of the two scripts and its tap area's offset comes from whichever is
    // there, so the name must be that of an item card.
    Vec2 offset = item.Get<SetSkinScript>() ? item.Get<SetSkinScript>()->tap.offset
                                            : item.Get<SetBowScript>()->tap.offset;
    TapWorld(*engine, name, offset);
  }

  MenuEngineParts parts;
  std::unique_ptr<Engine> engine;
};

// One item to buy; avatar tells whether id counts in the avatar list or the bow list.
struct BuyCase {
  const char* item;
  bool avatar;
  int id;
  int price;
  const char* question;
};
void PrintTo(const BuyCase& c, std::ostream* os) {
  *os << c.item;
}

class ExactPrice : public ShopTest, public ::testing::WithParamInterface<BuyCase> {};

// The balance equals the price, so the check must accept equality: 3 coins for "Avatar3" leave 0.
TEST_P(ExactPrice, BuysDownToAnEmptyBalance) {
  const BuyCase& c = GetParam();
  stock::gold = c.price;
  // The shop opens on the avatars; the bow cards have to be brought up first.
  if (!c.avatar) Tap(*engine, "ButtonBows");
  TapItem(c.item);
  EXPECT_TRUE(Shown("PanelQ2"));
  EXPECT_FALSE(Shown("PanelQ1"));
  EXPECT_TRUE(gl::UIMode);
  // Just one of the two ids is set, which is how the buy step knows which list to mark.
  EXPECT_EQ(gl::tbuyavatar, c.avatar ? c.id : 0);
  EXPECT_EQ(gl::tbuybow, c.avatar ? 0 : c.id);
  EXPECT_EQ(gl::tprice, c.price);
  EXPECT_EQ(Part<UiText>(*engine, "TextPanelQ2").text, c.question);
  EXPECT_EQ(Part<UiText>(*engine, "AmountCoinsText").text, std::to_string(c.price));

  Tap(*engine, "ButtonBuy");
  EXPECT_FALSE(Shown("PanelQ2"));
  EXPECT_FALSE(gl::UIMode);
  EXPECT_EQ(stock::gold, 0);
  EXPECT_EQ(Part<UiText>(*engine, "TextCoin").text, "");
  EXPECT_EQ(c.avatar ? gl::idAvatar1 : gl::idWeapon1, c.id);
  EXPECT_TRUE(c.avatar ? stock::avatar[c.id] : stock::bows[c.id]);
  // The save must already hold the spent balance, the choice and the ownership together.
  auto saved = Saved();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->gold, 0);
  EXPECT_EQ(c.avatar ? saved->idAvatar1 : saved->idWeapon1, c.id);
  EXPECT_TRUE(c.avatar ? saved->avatar[c.id] : saved->bows[c.id]);
  // The bought item now shows as chosen, without its price.
  EXPECT_FALSE(Tag(c.item, 0)->ActiveSelf());
  EXPECT_TRUE(Tag(c.item, 1)->ActiveSelf());
  // Spent coins are counted as a positive amount under their own event, and the added coins stay
  // at 0.
  EXPECT_EQ(parts.Counter(engine->Config().eventCoinsSpent), static_cast<uint64_t>(c.price));
  EXPECT_EQ(parts.Counter(engine->Config().eventCoinsAdded), 0u);
}

INSTANTIATE_TEST_SUITE_P(Items, ExactPrice,
                         ::testing::Values(BuyCase{"Avatar3", true, 3, 3, "Want to buy an avatar?"},
                                           BuyCase{"Bow2", false, 2, 3, "Want to buy bow?"}),
                         [](const auto& p) { return std::string(p.param.item); });

TEST_F(ShopTest, BowTabShowsTheBowsInTheirOwnList) {
  Tap(*engine, "ButtonBows");
  EXPECT_TRUE(Shown("BowGroup"));
  EXPECT_FALSE(Shown("BodyGroup"));
  // With the bows on show there is no button to scroll down.
  EXPECT_FALSE(Shown("ButtonDown"));
  // Bow 1 is owned and chosen; bow 12 carries its price.
  EXPECT_TRUE(Tag("Bow1", 1)->ActiveSelf());
  EXPECT_TRUE(Tag("Bow12", 0)->ActiveSelf());
  // Child 1 of the price tag is the label with the number.
  EXPECT_EQ(Tag("Bow12", 0)->Child(1)->Get<UiText>()->text,
            std::to_string(Part<SetBowScript>(*engine, "Bow12").price));
}

TEST_F(ShopTest, QuestionInRussian) {
  // Changed after the scene has loaded, so the question must be worded when the card is tapped.
  gl::lang = 2;
  stock::gold = 100;
  TapItem("Avatar3");
  EXPECT_EQ(Part<UiText>(*engine, "TextPanelQ2").text, "Хотите купить аватар?");
}

TEST_F(ShopTest, OneCoinShortOpensTheNotEnoughPanelAndRecordsNothing) {
  // Taken from the card, so the test holds whatever the price is.
  const int price = Part<SetSkinScript>(*engine, "Avatar20").price;
  stock::gold = price - 1;
  TapItem("Avatar20");
  EXPECT_TRUE(Shown("PanelQ1"));
  EXPECT_FALSE(Shown("PanelQ2"));
  EXPECT_TRUE(gl::UIMode);
  // Nothing may be left pending by a refused tap, or a later buy step would settle it.
  EXPECT_EQ(gl::tbuyavatar, 0);
  EXPECT_EQ(gl::tbuybow, 0);
  EXPECT_EQ(gl::tprice, 0);
  EXPECT_EQ(stock::gold, price - 1);
  EXPECT_FALSE(stock::avatar[20]);
  Tap(*engine, "PanelQ1/ButtonClose");
  EXPECT_FALSE(Shown("PanelQ1"));
  EXPECT_FALSE(gl::UIMode);
}

TEST_F(ShopTest, OwnedItemIsChosenSavedAndMarked) {
  stock::avatar[5] = true;
  // The card was drawn before the ownership changed above and has to be told to look again.
  Part<SetSkinScript>(*engine, "Avatar5").Refresh();
  EXPECT_TRUE(Tag("Avatar1", 1)->ActiveSelf());
  EXPECT_FALSE(Tag("Avatar5", 1)->ActiveSelf());
  TapItem("Avatar5");
  EXPECT_EQ(gl::idAvatar1, 5);
  EXPECT_FALSE(Shown("PanelQ1"));
  EXPECT_FALSE(Shown("PanelQ2"));
  EXPECT_FALSE(gl::UIMode);
  auto saved = Saved();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->idAvatar1, 5);
  EXPECT_TRUE(Tag("Avatar5", 1)->ActiveSelf());
  EXPECT_FALSE(Tag("Avatar5", 0)->ActiveSelf());
  // Choosing one card must also redraw the one chosen before, or two would carry the marker.
  EXPECT_FALSE(Tag("Avatar1", 1)->ActiveSelf());
}

TEST_F(ShopTest, BuyingWithNothingPendingOnlyHidesThePanel) {
  stock::gold = 40;
  gl::tbuyavatar = 0;
  gl::tbuybow = 0;
  // A leftover price without an item. If the buy step went by the price alone, the 40 coins would
  // drop to 33.
  gl::tprice = 7;
  gl::UIMode = true;
  Object(*engine, "PanelQ2").SetActive(true);
  // A marker text: any redraw of the balance would overwrite it.
  Part<UiText>(*engine, "TextCoin").text = "untouched";
  Tap(*engine, "ButtonBuy");
  EXPECT_FALSE(Shown("PanelQ2"));
  EXPECT_FALSE(gl::UIMode);
  EXPECT_EQ(stock::gold, 40);
  EXPECT_EQ(Part<UiText>(*engine, "TextCoin").text, "untouched");
  // This engine's store starts without a save, so the key's absence shows that nothing was
  // written.
  EXPECT_FALSE(engine->Store().HasKey("savegame"));
  EXPECT_EQ(parts.Counter(engine->Config().eventCoinsSpent), 0u);
}

// One card to buy and one already owned are tapped, because both the question and the direct
// choice must be blocked.
TEST_F(ShopTest, ItemTapsAreIgnoredWhileAPanelOrAnAdvertCovers) {
  stock::gold = 100;
  stock::avatar[5] = true;
  gl::UIMode = true;
  TapItem("Avatar3");
  TapItem("Avatar5");
  EXPECT_FALSE(Shown("PanelQ2"));
  EXPECT_EQ(gl::tbuyavatar, 0);
  EXPECT_EQ(gl::idAvatar1, 1);
  // A second tap while the question is open changes nothing either.
  gl::UIMode = false;
  TapItem("Avatar3");
  ASSERT_TRUE(Shown("PanelQ2"));
  gl::tbuyavatar = 3;
  // If this tap got through, the pending id could switch to 4 under a question asked about avatar
  // 3.
  TapItem("Avatar4");
  EXPECT_EQ(gl::tbuyavatar, 3);
}

TEST_F(ShopTest, ScrollButtonsHideAtTheEndsAndTheListGlides) {
  EXPECT_FALSE(Shown("ButtonUp"));
  EXPECT_TRUE(Shown("ButtonDown"));
  // The step number changes at once while the list follows over the next frames, so the two are
  // checked separately.
  Tap(*engine, "ButtonDown");
  EXPECT_EQ(gl::iteration, 1);
  EXPECT_TRUE(Shown("ButtonUp"));
  // The release frame already moved it one frame's worth, no more.
  const float y = Object(*engine, "BodyGroup").Position().y;
  EXPECT_GT(y, 0.0f);
  EXPECT_LE(y, Menu2Events::kGlideSpeed * engine->Config().headlessFrameTime + 1e-4f);
  // Five more taps after the first reach step 6, the last one.
  for (int i = 0; i < 5; ++i) Tap(*engine, "ButtonDown");
  EXPECT_EQ(gl::iteration, 6);
  EXPECT_FALSE(Shown("ButtonDown"));
  EXPECT_TRUE(Shown("ButtonUp"));
  // Called directly since the hidden button can no longer be tapped; the step must stop at 6 by
  // itself.
  Shop().ButtonDownAction();
  EXPECT_EQ(gl::iteration, 6);
  // Time for the glide to finish: the list must rest exactly six step heights up.
  engine->RunSeconds(1.0f);
  EXPECT_NEAR(Object(*engine, "BodyGroup").Position().y, 6 * Menu2Events::kStepHeight, 1e-4f);
  // The last row is in view at the last step.
  Vec2 last = WorldToScreen(*engine, Object(*engine, "Avatar48").Position().XY());
  EXPECT_GT(last.y, 0.0f);
  EXPECT_LT(last.y, engine->InputQueue().ScreenSize().y);
}

TEST_F(ShopTest, PricesRideOnTheirCardsAfterTheListWasHidden) {
  // Going to the bows and back hides the avatar list and shows it again, the state in which labels
  // and cards could drift apart.
  Tap(*engine, "ButtonBows");
  Tap(*engine, "ButtonAvatars");
  Tap(*engine, "ButtonDown");
  engine->RunFrames(3);  // halfway through the glide
  SceneObject* price = Tag("Avatar9", 0)->Child(1);
  ASSERT_TRUE(price->ActiveInHierarchy());
  // The label is placed by the interface and the card by the world, so both are turned into screen
  // positions to compare them.
  const Vec2 label = engine->Ui().ScreenCenterOf(*price).value();
  const Vec2 card = WorldToScreen(*engine, price->Position().XY());
  EXPECT_NEAR(label.y, card.y, 1.0f);
  // Confirms the comparison was made in mid-glide: the list has left step 0 and not yet reached
  // step 1.
  EXPECT_GT(Object(*engine, "BodyGroup").Position().y, 0.5f);
  EXPECT_LT(Object(*engine, "BodyGroup").Position().y, Menu2Events::kStepHeight);
}

// The step is kept in the global gl::iteration, which outlives the scene.
TEST_F(ShopTest, ScrollStepSurvivesLeavingTheShop) {
  Tap(*engine, "ButtonDown");
  Tap(*engine, "ButtonDown");
  engine->InputQueue().QueueKey(Key::Back);
  engine->RunFrames(1);
  EXPECT_EQ(engine->ActiveSceneName(), "menu");
  engine->LoadSceneNow("menu2");
  engine->RunFrames(1);
  EXPECT_EQ(gl::iteration, 2);
  // One frame is too short to glide two steps, so on opening the list must be put in place
  // directly.
  EXPECT_NEAR(Object(*engine, "BodyGroup").Position().y, 2 * Menu2Events::kStepHeight, 1e-4f);
}

// gl::UIMode is global and would outlast the panel that set it; left true, it would block the
// archer in the menu and the cards on the next visit.
TEST_F(ShopTest, LeavingWithAPanelOpenClearsTheCover) {
  stock::gold = 0;
  TapItem("Avatar3");
  ASSERT_TRUE(gl::UIMode);
  engine->InputQueue().QueueKey(Key::Back);
  engine->RunFrames(1);
  EXPECT_EQ(engine->ActiveSceneName(), "menu");
  EXPECT_FALSE(gl::UIMode);
}

}  // namespace
}  // namespace twang::test
