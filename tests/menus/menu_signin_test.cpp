// The sign-in as the main menu opens, case by case: already signed in, the first and a later
// successful sign-in on the device, and a refused one; and the menu's own services controls.
#include <gtest/gtest.h>

#include <algorithm>

#include "menus/events_menu.h"
#include "state/save_record.h"
#include "tests/menus/menu_fixture.h"

namespace twang::test {
namespace {

enum class Before { SignedIn, FirstSignIn, LaterSignIn, Refused };

struct SignInCase {
  const char* name;
  Before before;
  const char* status;     // "Text1id" once the menu has opened
  bool cloudRead;         // "Save1" was read
  bool signedIn;          // GL::Authenticate and the identity taken
  bool panelGone;         // "LoadPanelFirst" hidden two seconds later
  bool positionAsked;     // the own-position request went to the web server
};
void PrintTo(const SignInCase& c, std::ostream* os) {
  *os << c.name;
}

class MenuSignIn : public ::testing::TestWithParam<SignInCase> {
 protected:
  void SetUp() override { engine = MakeMenuEngine(parts); }
  MenuEngineParts parts;
  std::unique_ptr<Engine> engine;
};

TEST_P(MenuSignIn, Table) {
  const SignInCase& c = GetParam();
  stockUnit local;
  local.avatar.assign(100, false);
  local.bows.assign(100, false);
  local.gold = 21;
  engine->Store().SetString("savegame", local.ToJson());
  if (c.before == Before::SignedIn) parts.SignIn();
  if (c.before == Before::FirstSignIn || c.before == Before::LaterSignIn)
    parts.hub->SetReachable(true);
  if (c.before == Before::LaterSignIn) engine->Store().SetInt("nonewgame", 1);

  engine->LoadSceneNow("menu");
  engine->RunSeconds(2);

  EXPECT_EQ(Part<UiText>(*engine, "Text1id").text, c.status);
  EXPECT_EQ(parts.services->Calls("Authenticate"), c.before == Before::SignedIn ? 0 : 1);
  EXPECT_EQ(parts.services->Calls("Read") > 0, c.cloudRead);
  // The cloud of a fresh account is empty: every case ends with the local save.
  EXPECT_EQ(stock::gold, 21);
  EXPECT_EQ(GL::Authenticate, c.signedIn);
  EXPECT_EQ(gl::idGP, c.signedIn ? parts.services->PlayerId().substr(1, 20) : "");
  EXPECT_EQ(gl::User1Name, c.signedIn ? "Tester" : "Player 1");
  EXPECT_EQ(!Object(*engine, "LoadPanelFirst").ActiveSelf(), c.panelGone);
  EXPECT_EQ(engine->Store().HasKey("nonewgame"),
            c.before == Before::FirstSignIn || c.before == Before::LaterSignIn);
  const auto& requests = parts.http->Requests();
  EXPECT_EQ(std::any_of(requests.begin(), requests.end(),
                        [](const HttpRequest& r) {
                          return r.url.find("/get_TL1.php") != std::string::npos;
                        }),
            c.positionAsked);
  // The chat is for signed-in players.
  EXPECT_EQ(Part<UiButton>(*engine, "ButtonChat").interactable, c.signedIn);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuSignIn,
    ::testing::Values(
        SignInCase{"alreadySignedIn", Before::SignedIn, "Signed in", false, true, true, true},
        SignInCase{"firstSignIn", Before::FirstSignIn, "Signed in", true, true, true, true},
        SignInCase{"laterSignIn", Before::LaterSignIn, "Signed in", false, true, true, true},
        SignInCase{"refused", Before::Refused, "Login failed", false, false, false, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MenuServicesControls, SignInSignOutAndTheViews) {
  MenuEngineParts parts;
  auto engine = MakeMenuEngine(parts);
  engine->LoadSceneNow("menu");
  engine->RunFrames(3);
  EventsMenu& events = Part<EventsMenu>(*engine, "ControlMenu");
  UiText& status = Part<UiText>(*engine, "Text1id");
  // The menu's own sign-in answers in Russian whatever the language.
  events.SingIn();
  EXPECT_EQ(status.text, "Подключение");
  engine->RunFrames(1);
  EXPECT_EQ(status.text, "Ошибка входа");
  parts.hub->SetReachable(true);
  events.SingIn();
  engine->RunFrames(1);
  EXPECT_EQ(status.text, "Вход выполнен");
  EXPECT_TRUE(parts.services->IsAuthenticated());
  // Signing out keeps the identity the chat needs.
  gl::idGP = "kept";
  events.LogOut();
  EXPECT_EQ(status.text, "Выход");
  EXPECT_FALSE(parts.services->IsAuthenticated());
  EXPECT_EQ(gl::idGP, "kept");
}

TEST(MenuServicesControls, FriendlyMatchButtonsReachTheSessionManager) {
  MenuEngineParts parts;
  auto engine = MakeMenuEngine(parts);
  parts.SignIn();
  engine->LoadSceneNow("menu");
  engine->RunFrames(3);
  Tap(*engine, "ButtonFriendly");
  Tap(*engine, "ButtonInvite");
  EXPECT_EQ(parts.services->Calls("CreateWithInvitationScreen"), 1);
  EXPECT_EQ(gl::MaxWin, 50);
  EXPECT_TRUE(gl::OnlineMode);
  Tap(*engine, "ButtonAccept");
  EXPECT_EQ(parts.services->Calls("AcceptFromInbox"), 1);
  // The quick match asks for a room in the player's rank band.
  Tap(*engine, "PanelFriendly/ButtonClose");
  gl::PosTL = 2500;
  Tap(*engine, "ButtonQuick");
  EXPECT_EQ(parts.services->Calls("CreateQuickGame"), 1);
  EXPECT_TRUE(gl::StartCheckConnect);
  EXPECT_EQ(gl::MaxWin, 5);
}

}  // namespace
}  // namespace twang::test
