// The main menu: what opening it resets and marks owned, the wins options, the bot match, the
// chat before sign-in, and the loading panel after a failed sign-in.
#include <gtest/gtest.h>

#include "menus/events_menu.h"
#include "menus/set_skin_script.h"
#include "menus/start_settings.h"
#include "state/save_record.h"
#include "tests/menus/menu_fixture.h"

namespace twang::test {
namespace {

// Opens the main menu in a headless engine and checks what it leaves in the globals, the labels
// and the stored save. SetUp() builds the engine and puts every global back to its default, the
// test then plants old values or a save, and OpenMenu() loads the scene over them. That order
// matters: values planted before the engine is made would be wiped by it. The hub refuses sign-in
// throughout, so the loading panel stays up and the tests tap "ButtonPlay" to get past it.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override { engine = MakeMenuEngine(parts); }
  // The refused sign-in is answered from a pump while frames run, so without them "Text1id" would
  // not yet show its final status.
  void OpenMenu() {
    engine->LoadSceneNow("menu");
    engine->RunFrames(2);
  }
  EventsMenu& Events() { return Part<EventsMenu>(*engine, "ControlMenu"); }
  StartSettings& Settings() { return Part<StartSettings>(*engine, "ControlMenu"); }

  // Declared before the engine so that it is destroyed after it: the engine owns game services
  // that hold a reference to the hub kept in here.
  MenuEngineParts parts;
  std::unique_ptr<Engine> engine;
};

TEST_F(MenuTest, OpeningResetsTheMatchThenLoadsTheSave) {
  // A match left halfway, and a save on the device with coins and a later ladder bot.
  gl::CurrentRound = 4;
  // Each planted value differs from the one expected after opening, so a field the reset skips
  // shows up as a failure.
  gl::WinPlayer1 = 3;
  gl::WinPlayer2 = 2;
  gl::spxPP2 = 512;
  gl::spyPP2 = -80;
  gl::MaxWin = 5;
  gl::idAvatar2 = 9;
  gl::idWeapon2 = 3;
  gl::PosTL1 = 77;
  DataAnswer::p5 = true;
  stockUnit saved;
  // The lists need their size before the index writes below.
  saved.avatar.assign(100, false);
  saved.bows.assign(100, false);
  saved.avatar[1] = saved.avatar[2] = saved.bows[1] = true;
  saved.avatar[7] = true;
  saved.gold = 1234;
  saved.idAvatar1 = 7;
  saved.CurrentBot = 11;
  engine->Store().SetString("savegame", saved.ToJson());

  OpenMenu();

  EXPECT_EQ(gl::CurrentRound, 1);
  EXPECT_EQ(gl::WinPlayer1, 0);
  EXPECT_EQ(gl::WinPlayer2, 0);
  EXPECT_EQ(gl::spxPP2, 0);
  EXPECT_EQ(gl::spyPP2, 0);
  // The wins go back to 50, not to zero like the scores.
  EXPECT_EQ(gl::MaxWin, 50);
  EXPECT_EQ(gl::idAvatar2, 0);
  EXPECT_EQ(gl::idWeapon2, 0);
  EXPECT_EQ(gl::PosTL1, 0);
  EXPECT_FALSE(DataAnswer::p5);
  // The save came in after the reset and the menu was redrawn from it.
  EXPECT_EQ(gl::CurrentBot, 11);
  // The balance is drawn with a thousands separator: 1234 becomes "1,234".
  EXPECT_EQ(Part<UiText>(*engine, "TextCoin").text, "1,234");
  EXPECT_EQ(Part<SetSkinScript>(*engine, "body").id, 7);
  EXPECT_EQ(Part<UiText>(*engine, "NextBot").text, "Bot11");
  // Sign-in failed (nobody is signed in): the status says so and the loading panel waits,
  // with its second logo gone, for the player's "Play".
  EXPECT_EQ(Part<UiText>(*engine, "Text1id").text, "Login failed");
  EXPECT_TRUE(Object(*engine, "LoadPanelFirst").ActiveSelf());
  EXPECT_FALSE(Object(*engine, "ImageLogoC2").ActiveSelf());
  Tap(*engine, "ButtonPlay");
  EXPECT_FALSE(Object(*engine, "LoadPanelFirst").ActiveSelf());
  EXPECT_FALSE(gl::UIMode);
}

// No "savegame" is stored here, so what is checked comes from the defaults and from what opening
// the menu marks as owned.
TEST_F(MenuTest, FirstStartOwnsTheStartingItemsAndShowsNoCoins) {
  OpenMenu();
  EXPECT_TRUE(stock::avatar[1]);
  EXPECT_TRUE(stock::avatar[2]);
  EXPECT_TRUE(stock::bows[1]);
  EXPECT_FALSE(stock::avatar[3]);
  EXPECT_FALSE(stock::bows[2]);
  EXPECT_EQ(gl::idAvatar1, 1);
  EXPECT_EQ(gl::idWeapon1, 1);
  EXPECT_EQ(gl::CurrentBot, 3);
  // An empty balance is drawn as no text at all, not as "0".
  EXPECT_EQ(Part<UiText>(*engine, "TextCoin").text, "");
  EXPECT_EQ(Part<UiText>(*engine, "Text1id").text, "Login failed");
}

TEST_F(MenuTest, RussianStatusAfterAFailedSignIn) {
  // Written before the scene loads, because opening the menu is what has to read it; 2 selects
  // Russian.
  engine->Store().SetInt("Lang", 2);
  OpenMenu();
  EXPECT_EQ(Part<UiText>(*engine, "Text1id").text, "Ошибка входа");
}

// One call of SetCheck(): the number passed, the wins it must leave in gl::MaxWin and the state of
// each of the three toggles.
struct WinsCase {
  int number;
  int expectMaxWin;
  bool expectOn[3];
};
void PrintTo(const WinsCase& c, std::ostream* os) {
  *os << "number " << c.number;
}

class SetCheckTable : public MenuTest, public ::testing::WithParamInterface<WinsCase> {};

TEST_P(SetCheckTable, TurnsOnExactlyOneOptionAndSetsTheWins) {
  const WinsCase& c = GetParam();
  OpenMenu();
  StartSettings& s = Settings();
  ASSERT_EQ(s.check.size(), 3u);
  // Gives SetCheck() a toggle to turn off. It must not set the wins itself: number 5 expects the
  // 50 from opening the menu, where a choice of option 1 would have left 10.
  s.check[1]->Get<UiToggle>()->SetSilently(true);  // some earlier choice
  s.SetCheck(c.number);
  EXPECT_EQ(gl::MaxWin, c.expectMaxWin);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(s.check[i]->Get<UiToggle>()->isOn, c.expectOn[i]) << "toggle " << i;
}

INSTANTIATE_TEST_SUITE_P(Options, SetCheckTable,
                         ::testing::Values(WinsCase{0, 2, {true, false, false}},
                                           WinsCase{1, 10, {false, true, false}},
                                           WinsCase{2, 20, {false, false, true}},
                                           // not an option: every toggle off, the wins kept
                                           WinsCase{5, 50, {false, false, false}}),
                         [](const auto& p) { return "number" + std::to_string(p.param.number); });

// Where the table calls SetCheck() directly, this one reaches it through the toggle's own handler,
// which must pass 1 for "ToggleWins1".
TEST_F(MenuTest, WinsToggleTapGoesThroughSetCheck) {
  OpenMenu();
  Tap(*engine, "ButtonPlay");
  Tap(*engine, "ButtonFriendly");
  EXPECT_TRUE(gl::UIMode);
  Tap(*engine, "ToggleWins1");
  EXPECT_EQ(gl::MaxWin, 10);
  EXPECT_TRUE(Settings().check[1]->Get<UiToggle>()->isOn);
}

TEST_F(MenuTest, BotButtonStartsTheLadderBotToFiveWins) {
  OpenMenu();
  // Set once the menu is open, so the taps below have to clear both flags, not the reset on
  // opening.
  gl::RandomBot = true;
  gl::OnlineMode = true;
  Tap(*engine, "ButtonPlay");
  Tap(*engine, "ButtonBot");
  // The name comes from the ladder position, which is 3 on a first start.
  EXPECT_EQ(gl::User2Name, "Bot3");
  EXPECT_EQ(gl::MaxWin, 5);
  EXPECT_FALSE(gl::OnlineMode);
  EXPECT_FALSE(gl::RandomBot);
  EXPECT_EQ(engine->ActiveSceneName(), "game");
}

TEST_F(MenuTest, ChatBeforeSignInDoesNothing) {
  OpenMenu();
  // Called directly because "ButtonChat" is not interactable after a refused sign-in; the method
  // itself must also refuse to change scene.
  Events().ShowChatScene();
  engine->RunFrames(2);
  EXPECT_EQ(engine->ActiveSceneName(), "menu");
}

TEST_F(MenuTest, BackKeyAsksBeforeLeavingAndAsksAgain) {
  OpenMenu();
  Tap(*engine, "ButtonPlay");
  EXPECT_FALSE(gl::UIMode);
  // The second press comes with the question already open and must neither close it nor quit.
  for (int i = 0; i < 2; ++i) {
    engine->InputQueue().QueueKey(Key::Back);
    engine->RunFrames(1);
    EXPECT_TRUE(Object(*engine, "PanelQExit").ActiveSelf());
    EXPECT_TRUE(gl::UIMode);
  }
  Tap(*engine, "PanelQExit/ButtonNo");
  EXPECT_FALSE(Object(*engine, "PanelQExit").ActiveSelf());
  EXPECT_FALSE(gl::UIMode);
  EXPECT_FALSE(engine->Dev().QuitRequested());
}

TEST_F(MenuTest, AdvertsSwitchIsSavedAtOnce) {
  OpenMenu();
  Tap(*engine, "ButtonPlay");
  Tap(*engine, "ToggleAds");
  EXPECT_FALSE(gl::ads);
  // Read back straight after the tap, without leaving the menu, so the switch itself must have
  // written the save.
  auto saved = stockUnit::FromJson(engine->Store().GetString("savegame"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_FALSE(saved->ads);
  Tap(*engine, "ToggleAds");
  EXPECT_TRUE(gl::ads);
}

// The same tap is made twice and only gl::UIMode differs: set, it blocks the tap; cleared by
// "ButtonPlay", it lets the shop scene "menu2" open.
TEST_F(MenuTest, ArcherTapOpensTheShopUnlessAPanelCovers) {
  OpenMenu();
  // gl::UIMode is still set from program start: the loading panel is up.
  TapWorld(*engine, "body");
  EXPECT_EQ(engine->ActiveSceneName(), "menu");
  Tap(*engine, "ButtonPlay");
  TapWorld(*engine, "body");
  EXPECT_EQ(engine->ActiveSceneName(), "menu2");
}

}  // namespace
}  // namespace twang::test
