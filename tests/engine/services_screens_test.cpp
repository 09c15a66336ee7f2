// The services' own screens through the real frame loop: taps at the controls' positions and
// typed text, the callbacks each control calls (once), the ways out, the language, and what
// closes a screen (its own controls, Close, another screen, a scene load).
#include "engine/ui/services_screens_ui.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/device/input_state.h"
#include "engine/ui/ui_system.h"
#include "platform/ui.h"
#include "protocol/text_utf.h"

namespace twang {
namespace {

// The test is a round trip: the bytes must come back unchanged from UTF-16. A sequence that the
// conversion drops or replaces comes back different, so the string counts as invalid.
bool ValidUtf8(const std::string& s) {
  return protocol::Utf16ToUtf8(protocol::Utf8ToUtf16(s)) == s;
}

// A scene with one button under the middle of the screen, where every screen's card stands.
class Screens : public ::testing::Test {
 protected:
  // The scene is loaded before the screens are made, and one frame runs so that tests start with a
  // settled scene. Both scene names build the same content, so a test that loads "other" still has
  // the button and the counter to check against.
  void SetUp() override {
    engine = MakeTestEngine();
    for (const char* name : {"plain", "other"}) {
      engine->Register(name, [this](Scene& scene) {
        SceneObject& canvas = scene.Create("Canvas");
        auto& r = canvas.Add<RectTransform>();
        r.anchorMin = {0, 0};
        r.anchorMax = {1, 1};
        r.size = {0, 0};
        SceneObject& b = scene.Create("SceneButton", &canvas);
        // At 1280 by 720 around the centre, the button also lies under taps near the corners, such
        // as (5, 5) and (1275, 715). A tap that gets past a screen therefore shows up in
        // sceneTaps.
        b.Add<RectTransform>(Vec2{0.5f, 0.5f}, Vec2{0, 0}, Vec2{1280, 720});
        b.Add<UiImage>();
        b.Add<UiButton>().onClick = [this] { ++sceneTaps; };
      });
    }
    engine->LoadSceneNow("plain");
    screens = std::make_unique<UiServicesScreens>(*engine);
    // The screens get a function, not a value, so a test can change lang later and the next screen
    // it opens is in the new language. Here 1 gives English and 2 gives Russian.
    screens->SetLanguage([this] { return lang; });
    engine->RunFrames(1);
  }

  // An open screen hides the notice from this lookup: the notice is searched when no screen is
  // open. A test that has both up must go through NoticeRoot() to reach the banner.
  SceneObject* Control(const std::string& name) {
    SceneObject* root = screens->ScreenRoot();
    if (!root) root = screens->NoticeRoot();
    return root ? root->FindChild(name) : nullptr;
  }
  // Rows of a list repeat child names such as "Name" and "ButtonInvite", so the search starts at
  // the row to get the right one.
  SceneObject* Under(const std::string& parent, const std::string& name) {
    SceneObject* p = Control(parent);
    return p ? p->FindChild(name) : nullptr;
  }
  // The object's own text comes first, then that of a child named "Text", which is how a button's
  // caption is found. A missing object gives a marker string, so a failed comparison prints the
  // cause instead of crashing on null.
  std::string TextOf(SceneObject* o) {
    if (!o) return "<missing>";
    if (auto* t = o->Get<UiText>()) return t->text;
    if (SceneObject* c = o->FindChild("Text"))
      if (auto* t = c->Get<UiText>()) return t->text;
    return "<no text>";
  }
  // Press and release are both queued before a frame runs, so the tap must work even when both
  // arrive together. The extra frames let the click and whatever it closes or opens settle before
  // the test looks.
  void TapAt(Vec2 p) {
    engine->InputQueue().QueuePointerDown(p);
    engine->InputQueue().QueuePointerUp(p);
    engine->RunFrames(3);
  }
  // A tap at the middle of the control, as a player's finger would land.
  void Tap(SceneObject* o) {
    // A failed ASSERT leaves this helper, not the calling test. The test is marked as failed but
    // carries on with its next line.
    ASSERT_NE(o, nullptr);
    auto at = engine->Ui().ScreenCenterOf(*o);
    ASSERT_TRUE(at.has_value());
    TapAt(*at);
  }
  void Type(const std::string& text) {
    engine->InputQueue().QueueText(text);
    engine->RunFrames(1);
  }
  void Key(Key k) {
    engine->InputQueue().QueueKey(k);
    engine->RunFrames(1);
  }
  // The pointer belongs to the screen that is open now. Opening another screen replaces its
  // controls, so tests look the field up again instead of keeping the pointer.
  UiTextInput* Field(const std::string& name) {
    SceneObject* o = Control(name);
    return o ? o->Get<UiTextInput>() : nullptr;
  }

  // Members are destroyed in reverse order, so screens goes before the engine it was built on.
  // Keep engine declared first.
  std::unique_ptr<Engine> engine;
  std::unique_ptr<UiServicesScreens> screens;
  int lang = 1;
  int sceneTaps = 0;
};

// Calls are counted, not just flagged, so a callback that runs twice fails a test that expects one
// call.
struct SignInLog {
  int submits = 0, cancels = 0;
  std::string name, password;
  bool newAccount = false;
};

// The callbacks hold a reference to log, so it must outlive any chance of the screen calling them.
// A separate log for each opening shows which screen's callbacks ran.
void OpenSignIn(UiServicesScreens& s, SignInLog& log, const std::string& reason = "") {
  s.ShowSignIn(
      reason,
      [&log](const std::string& n, const std::string& p, bool newAccount) {
        ++log.submits;
        log.name = n;
        log.password = p;
        log.newAccount = newAccount;
      },
      [&log] { ++log.cancels; });
}

// Typing that reaches the game within one slow frame keeps its order: text, Backspaces, Tab
// and Enter all queued before a single frame runs.
TEST_F(Screens, SignInTypingQueuedInOneFrameKeepsItsOrder) {
  SignInLog log;
  OpenSignIn(*screens, log);
  InputState& in = engine->InputQueue();
  // The name goes "Ol", then "O" after Backspace, "Oль", and "Oльga". After Tab the password goes
  // "bow", "b" after two Backspaces, and "bws". If text and keys were handled as two separate
  // batches, the Backspaces would remove other letters.
  in.QueueText("Ol");
  in.QueueKey(Key::Backspace);
  in.QueueText("ль");  // "ль"
  in.QueueText("ga");
  in.QueueKey(Key::Tab);
  in.QueueText("bow");
  in.QueueKey(Key::Backspace);
  in.QueueKey(Key::Backspace);
  in.QueueText("ws");
  in.QueueKey(Key::Enter);
  // More frames than the input should need, so a second submit from the same Enter would also be
  // counted.
  engine->RunFrames(20);
  EXPECT_EQ(log.submits, 1);
  EXPECT_EQ(log.name, "Oльga");
  EXPECT_EQ(log.password, "bws");
}

TEST_F(Screens, SignInTakesTypedNameAndPasswordAndWaitsAfterOneSubmit) {
  SignInLog log;
  OpenSignIn(*screens, log);
  ASSERT_EQ(screens->OpenKind(), UiServicesScreens::Kind::SignIn);
  // The name field takes typing at once; Enter moves on to the password.
  Type("Artemis");
  Key(Key::Enter);
  Type("bow string");
  EXPECT_EQ(Field("InputName")->text, "Artemis");
  EXPECT_EQ(Field("InputPassword")->text, "bow string");
  // Tab goes back to the name and on again.
  Key(Key::Tab);
  EXPECT_TRUE(Field("InputName")->focused);
  Key(Key::Tab);
  EXPECT_TRUE(Field("InputPassword")->focused);
  EXPECT_TRUE(Field("InputPassword")->masked);
  EXPECT_FALSE(Field("InputName")->masked);

  // The test never calls ShowSignInBusy, so the checks below show that a submit by itself puts the
  // screen into its waiting state.
  Tap(Control("ButtonSignIn"));
  EXPECT_EQ(log.submits, 1);
  EXPECT_EQ(log.name, "Artemis");
  EXPECT_EQ(log.password, "bow string");
  // Waiting: the texts stay, neither button answers, and typing changes nothing.
  EXPECT_TRUE(screens->IsOpen());
  EXPECT_FALSE(Control("ButtonSignIn")->Get<UiButton>()->interactable);
  Tap(Control("ButtonSignIn"));
  Tap(Control("ButtonCancel"));
  // A missing field becomes a null argument, which Tap reports as a failure, instead of being
  // dereferenced here.
  Tap(Field("InputName") ? &Field("InputName")->Object() : nullptr);
  Type("x");
  Key(Key::Enter);
  EXPECT_EQ(log.submits, 1);
  EXPECT_EQ(log.cancels, 0);
  EXPECT_EQ(Field("InputName")->text, "Artemis");
  // Disabled buttons must still block the tap: one that does not answer may not let it fall
  // through to the scene.
  EXPECT_EQ(sceneTaps, 0);

  // Refused: a fresh screen with the reason, the name offered again and the password empty.
  SignInLog second;
  // Nothing passes the name in here. The screens object remembers it from the submit above, while
  // the password is not kept.
  OpenSignIn(*screens, second, "Wrong name or password.");
  engine->RunFrames(1);
  EXPECT_EQ(TextOf(Control("TextReason")), "Wrong name or password.");
  EXPECT_EQ(Field("InputName")->text, "Artemis");
  EXPECT_EQ(Field("InputPassword")->text, "");
  Type("right one");  // the password field has the focus now
  Key(Key::Enter);
  EXPECT_EQ(second.submits, 1);
  EXPECT_EQ(second.password, "right one");
  screens->Close();
  engine->RunFrames(1);
  EXPECT_FALSE(screens->IsOpen());
  // The first screen's callbacks stay at their single submit: neither being replaced nor the later
  // Close() counts as a cancel.
  EXPECT_EQ(log.submits + log.cancels, 1);
}

TEST_F(Screens, SignInCancelIsTheOnlyCallAndClosesTheScreen) {
  SignInLog log;
  OpenSignIn(*screens, log);
  Type("Artemis");
  SceneObject* signIn = Control("ButtonSignIn");
  // The position is read while the button still exists, because the cancel below removes the
  // screen.
  const Vec2 signInAt = *engine->Ui().ScreenCenterOf(*signIn);
  Tap(Control("ButtonCancel"));
  EXPECT_EQ(log.cancels, 1);
  EXPECT_FALSE(screens->IsOpen());
  // Where the button was, the scene beneath now takes the tap; the screen calls nothing more.
  TapAt(signInAt);
  EXPECT_EQ(log.submits, 0);
  EXPECT_EQ(log.cancels, 1);
  // Exactly one: the tap on Cancel was kept from the scene, and the one after the screen closed
  // reached it.
  EXPECT_EQ(sceneTaps, 1);
}

TEST_F(Screens, SignInAsksForWhatIsMissingInsteadOfSubmitting) {
  SignInLog log;
  OpenSignIn(*screens, log);
  Tap(Control("ButtonSignIn"));
  EXPECT_TRUE(Field("InputName")->focused);
  // Too short a name, even padded with spaces, says so.
  Type("  Al ");
  Tap(Control("ButtonSignIn"));
  EXPECT_TRUE(Field("InputName")->focused);
  EXPECT_EQ(TextOf(Control("TextReason")), "A name has 3 to 20 characters.");
  // Backspace takes the trailing space, leaving "  Al". Adding "ice " makes "  Alice ", which is
  // submitted as "Alice". The failed attempt left the focus in the name field, so no tap is needed
  // before typing.
  Key(Key::Backspace);
  Type("ice ");
  Tap(Control("ButtonSignIn"));
  EXPECT_TRUE(Field("InputPassword")->focused);
  EXPECT_EQ(log.submits, 0);
  // Control characters alone are no password.
  Type("\x01\x02");
  Tap(Control("ButtonSignIn"));
  EXPECT_EQ(log.submits, 0);
  // One printable character is enough for a password here; the two control characters before it
  // left the field empty.
  Type("p");
  Tap(Control("ButtonSignIn"));
  EXPECT_EQ(log.submits, 1);
  EXPECT_EQ(log.name, "Alice") << "spaces at the ends go";
}

TEST_F(Screens, TypedTextIsBoundedAndValidWhateverArrives) {
  SignInLog log;
  OpenSignIn(*screens, log);
  // Malformed bytes, a long run of continuation bytes (one "character" to a naive counter),
  // controls and far too many letters.
  std::string hostile = "\xff\xfe" "Ж";
  hostile += std::string(500, '\x80');
  hostile += "\x1b[31m";
  hostile += std::string(100, 'a');
  Type(hostile);
  const std::string& name = Field("InputName")->text;
  EXPECT_TRUE(ValidUtf8(name));
  EXPECT_LE(Utf8Length(name), static_cast<size_t>(UiServicesScreens::kNameMaxChars));
  // "Ж" takes two bytes in UTF-8, so its survival is checked by comparing the first two bytes.
  EXPECT_EQ(name.substr(0, 2), "Ж");
  Key(Key::Enter);
  // The text runs past the limit and ends in a lead byte with no continuation. Cutting must stop
  // at exactly the allowed count, and the stray byte must not be stored.
  Type(std::string(300, 'p') + "\xc3");
  const std::string& password = Field("InputPassword")->text;
  EXPECT_TRUE(ValidUtf8(password));
  EXPECT_EQ(Utf8Length(password), static_cast<size_t>(UiServicesScreens::kPasswordMaxChars));
  Key(Key::Enter);
  ASSERT_EQ(log.submits, 1);
  EXPECT_TRUE(ValidUtf8(log.name));
  // A UTF-8 character has at most four bytes, so a limit on characters also gives one on bytes.
  // This catches a long run of bytes that a character count alone would miss.
  EXPECT_LE(log.name.size(), static_cast<size_t>(UiServicesScreens::kNameMaxChars) * 4);
  EXPECT_EQ(log.password, std::string(UiServicesScreens::kPasswordMaxChars, 'p'));
}

TEST(ScreenText, CleaningKeepsValidTextAndDropsTheRest) {
  struct Case {
    const char* name;
    std::string in;
    // The limit counts characters, not bytes: "Стр" is three characters but six bytes.
    int most;
    std::string out;
  };
  // Some literals are split after a hex escape because "b" is itself a hex digit and would be read
  // as part of the escape. In the four-byte case "a" and the emoji make two characters in five
  // bytes, so the "b" after them is cut.
  const Case cases[] = {
      {"plain", "Artemis", 24, "Artemis"},
      {"cyrillic counted by characters", "Стрелок", 3, "Стр"},
      {"four-byte character kept whole", "a\xF0\x9F\x8F\xB9" "b", 2, "a\xF0\x9F\x8F\xB9"},
      {"malformed bytes dropped", "a\xff" "b\xc3", 24, "ab"},
      {"encoded surrogate dropped", "a\xED\xA0\x80" "b", 24, "ab"},
      {"overlong form dropped", "a\xC0\xAF" "b", 24, "ab"},
      {"controls dropped", "a\nb\tc\x7f", 24, "abc"},
      {"nothing allowed", "abc", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanScreenText(c.in, c.most), c.out) << c.name;
}

TEST_F(Screens, InvitePickerPicksTheTappedPlayerOnce) {
  int picks = 0, cancels = 0;
  std::string picked;
  // Rows are numbered after the empty name is left out: Player0 is Artemis, Player1 is Стрелок and
  // Player2 is Fletcher, although Fletcher is at index 3 of the input.
  const std::vector<std::string> names = {"Artemis", "Стрелок", "", "Fletcher"};
  auto open = [&] {
    screens->ShowInvitePicker(
        names,
        [&](const std::string& n) {
          ++picks;
          picked = n;
        },
        [&] { ++cancels; });
    engine->RunFrames(1);
  };
  open();
  // An empty name is no player: three rows.
  EXPECT_NE(Control("Player2"), nullptr);
  EXPECT_EQ(Control("Player3"), nullptr);
  EXPECT_EQ(Control("TextEmpty"), nullptr);
  EXPECT_EQ(TextOf(Under("Player1", "Name")), "Стрелок");
  Tap(Control("Player1"));
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(picked, "Стрелок");
  EXPECT_FALSE(screens->IsOpen());

  open();
  // The button lies inside the row, and the row itself also picks when tapped. The total of two
  // picks below shows that a tap on the button counts once, not once for each.
  Tap(Under("Player2", "ButtonInvite"));
  EXPECT_EQ(picked, "Fletcher");
  open();
  Tap(Control("ButtonClose"));
  EXPECT_EQ(picks, 2);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(sceneTaps, 0);
}

TEST_F(Screens, InvitePickerWithNobodySaysSoAndStillHasAWayOut) {
  int cancels = 0;
  screens->ShowInvitePicker({}, [](const std::string&) { FAIL(); }, [&] { ++cancels; });
  engine->RunFrames(1);
  EXPECT_EQ(Control("Player0"), nullptr);
  EXPECT_NE(TextOf(Control("TextEmpty")).find("Nobody else is online"), std::string::npos);
  Tap(Control("ButtonClose"));
  EXPECT_EQ(cancels, 1);
}

TEST_F(Screens, InboxAcceptsOrDeclinesTheInvitationOfItsRow) {
  std::vector<std::string> calls;
  // The second id ends in a byte that is not valid UTF-8. With that entry gone, Invitation0 stands
  // for inv-1 and Invitation1 for inv-2, so a row's number is not its index in this list.
  const std::vector<Invitation> invitations = {
      {"inv-1", "p1", "Artemis", 0}, {"bad\xff", "p2", "Ghost", 0}, {"inv-2", "p3", "Стрелок", 0}};
  auto open = [&] {
    screens->ShowInbox(
        invitations, [&](const std::string& id) { calls.push_back("accept " + id); },
        [&](const std::string& id) { calls.push_back("decline " + id); },
        [&] { calls.push_back("cancel"); });
    engine->RunFrames(1);
  };
  open();
  // The invitation whose id is not clean text is left out.
  EXPECT_EQ(TextOf(Under("Invitation1", "Name")), "Стрелок");
  EXPECT_EQ(Control("Invitation2"), nullptr);
  Tap(Under("Invitation1", "ButtonAccept"));
  open();
  Tap(Under("Invitation0", "ButtonDecline"));
  open();
  Tap(Control("ButtonClose"));
  // Comparing the whole list checks the order, and also that accepting or declining does not call
  // cancel as well when the screen closes.
  EXPECT_EQ(calls, (std::vector<std::string>{"accept inv-2", "decline inv-1", "cancel"}));
  EXPECT_FALSE(screens->IsOpen());

  screens->ShowInbox({}, [](const std::string&) {}, [](const std::string&) {}, [] {});
  engine->RunFrames(1);
  EXPECT_NE(Control("TextEmpty"), nullptr);
  EXPECT_EQ(sceneTaps, 0);
}

TEST_F(Screens, AchievementsShowProgressAndTheUnlockedOnes) {
  screens->ShowAchievements({
      {"a", "First coin", "Первая монета", "Win a match.", "Выиграйте матч.", 1, 1, true},
      {"b", "Ten coins", "Десять монет", "Win 10 coins.", "Выиграйте 10 монет.", 3, 10, false},
      {"c", "Odd", "Странное", "", "", 99, 0, false},
  });
  engine->RunFrames(1);
  EXPECT_EQ(TextOf(Under("Achievement0", "Name")), "First coin");
  EXPECT_EQ(TextOf(Under("Achievement0", "Progress")), "Unlocked");
  EXPECT_EQ(Under("Achievement0", "Icon")->Get<UiImage>()->sprite.path, "ui/icon_medal");
  EXPECT_EQ(TextOf(Under("Achievement1", "Description")), "Win 10 coins.");
  EXPECT_EQ(TextOf(Under("Achievement1", "Progress")), "3/10");
  EXPECT_EQ(Under("Achievement1", "Icon")->Get<UiImage>()->sprite.path, "ui/icon_lock");
  // A goal of 0 counts as 1 and progress never shows past the goal.
  EXPECT_EQ(TextOf(Under("Achievement2", "Progress")), "1/1");
  // The count goes by the unlocked flag, not by progress: the third entry shows 1/1 but is still
  // locked, so one of three is counted.
  EXPECT_EQ(TextOf(Under("TitleBand", "Count")), "1 / 3");
  Tap(Control("ButtonClose"));
  EXPECT_FALSE(screens->IsOpen());
  EXPECT_EQ(sceneTaps, 0);
}

TEST_F(Screens, TopListMarksThePlayersOwnRowAndKeepsItInView) {
  std::vector<TopListEntry> entries;
  for (int i = 0; i < 40; ++i)
    entries.push_back({i + 1, "Player" + std::to_string(i + 1), 1234567u - i, i == 30});
  entries.push_back({0, "\xff\xfe", 0, false});
  screens->ShowTopList(entries);
  engine->RunFrames(1);
  EXPECT_EQ(TextOf(Under("Entry0", "Position")), "1");
  EXPECT_EQ(TextOf(Under("Entry0", "Coins")), "1,234,567");
  EXPECT_EQ(TextOf(Under("Entry30", "Name")), "Player31 (you)");
  EXPECT_NE(Under("Entry30", "Mark"), nullptr);
  EXPECT_EQ(Under("Entry29", "Mark"), nullptr);
  // A bad name and no position still make a readable row.
  EXPECT_EQ(TextOf(Under("Entry40", "Name")), "?");
  EXPECT_EQ(TextOf(Under("Entry40", "Position")), "-");
  // The list opens scrolled to the player's row; the top rows are out of the window.
  EXPECT_TRUE(Control("Entry30")->ActiveInHierarchy());
  // Rows outside the window are switched off, not removed: Entry0 is still found, but it is not
  // active.
  EXPECT_FALSE(Control("Entry0")->ActiveInHierarchy());

  // A drag down the list scrolls back towards the top.
  const Vec2 from = *engine->Ui().ScreenCenterOf(*Control("Window"));
  engine->InputQueue().QueuePointerDown(from);
  engine->RunFrames(1);
  for (int i = 1; i <= 12; ++i) {
    // Y grows upwards, so a falling y is a finger moving down, which brings earlier rows into
    // view. Twelve steps of 250 make 3000, where the release follows. A frame runs after each step
    // so that the list sees a drag, not one jump.
    engine->InputQueue().QueuePointerMove({from.x, from.y - 250.0f * i});
    engine->RunFrames(1);
  }
  engine->InputQueue().QueuePointerUp({from.x, from.y - 3000});
  engine->RunFrames(2);
  EXPECT_TRUE(Control("Entry0")->ActiveInHierarchy());
  EXPECT_TRUE(screens->IsOpen());

  Tap(Control("ButtonClose"));
  EXPECT_FALSE(screens->IsOpen());
  EXPECT_EQ(sceneTaps, 0);
}

TEST_F(Screens, ADragAcrossTheListScrollsWithoutPicking) {
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back("Archer" + std::to_string(i));
  int picks = 0;
  screens->ShowInvitePicker(names, [&](const std::string&) { ++picks; }, [] {});
  engine->RunFrames(1);
  SceneObject* row = Control("Player2");
  const Vec2 at = *engine->Ui().ScreenCenterOf(*row);
  engine->InputQueue().QueuePointerDown(at);
  engine->RunFrames(1);
  // Moving 60 units turns the press into a drag, and it must stay one until release. By the place
  // of press and release alone, this would look like a tap on the row.
  engine->InputQueue().QueuePointerMove({at.x, at.y + 60});
  engine->RunFrames(1);
  // Back over the row it began on: still a drag, no pick.
  engine->InputQueue().QueuePointerMove(at);
  engine->RunFrames(1);
  engine->InputQueue().QueuePointerUp(at);
  engine->RunFrames(2);
  EXPECT_EQ(picks, 0);
  // The same row still takes a plain tap, so the drag state ended with the release.
  Tap(Control("Player2"));
  EXPECT_EQ(picks, 1);
}

TEST_F(Screens, NoticeOpensOnATapOrGoesByItself) {
  int opens = 0;
  screens->ShowNotice("Invitation from Artemis", [&] { ++opens; });
  engine->RunFrames(30);  // slid into view
  EXPECT_TRUE(screens->NoticeShown());
  EXPECT_FALSE(screens->IsOpen());
  EXPECT_EQ(TextOf(Under("Banner", "Text")), "Invitation from Artemis");
  Tap(Control("Banner"));
  EXPECT_EQ(opens, 1);
  EXPECT_FALSE(screens->NoticeShown());

  // Slow motion does not keep it: it counts real seconds.
  engine->GameTime().SetTimeScale(0.1f);
  screens->ShowNotice("Invitation from Стрелок", [&] { ++opens; });
  engine->RunFrames(30);
  const Vec2 at = *engine->Ui().ScreenCenterOf(*Control("Banner"));
  // The sum is in scaled seconds. For a notice of 6 seconds it gives 0.7, which at a scale of 0.1
  // is 7 real seconds. A notice that counted scaled time would still be up.
  engine->RunSeconds(UiServicesScreens::kNoticeSeconds * 0.1f + 0.1f);
  EXPECT_FALSE(screens->NoticeShown());
  TapAt(at);
  EXPECT_EQ(opens, 1);
  // Beside a screen: the notice leaves the screen open.
  SignInLog log;
  OpenSignIn(*screens, log);
  screens->ShowNotice("Invitation", [] {});
  EXPECT_TRUE(screens->IsOpen());
  EXPECT_TRUE(screens->NoticeShown());
  // Close() takes the notice down along with the screen, although showing the notice left the
  // screen alone.
  screens->Close();
  EXPECT_FALSE(screens->NoticeShown());
}

TEST_F(Screens, TheBackKeyLeavesTheOpenScreenAsItsCloseOrCancelDoes) {
  int sceneBacks = 0;
  SceneObject& watcher = engine->CurrentScene().Create("BackWatcher");
  struct Watch : Script {
    int* backs = nullptr;
    // KeyPressed gives a bool, so each frame in which the scene sees the Back key adds one.
    void Update() override { *backs += Rt().Pointer().KeyPressed(Key::Back); }
  };
  watcher.Add<Watch>().backs = &sceneBacks;
  const std::vector<std::function<void()>> opens = {
      [&] { screens->ShowAchievements({}); },
      [&] { screens->ShowTopList({}); },
      [&] { screens->ShowInvitePicker({"A"}, [](const std::string&) {}, [] {}); },
      [&] { screens->ShowInbox({}, [](const std::string&) {}, [](const std::string&) {}, [] {}); },
  };
  for (const auto& open : opens) {
    open();
    engine->RunFrames(1);
    ASSERT_TRUE(screens->IsOpen());
    Key(Key::Back);
    EXPECT_FALSE(screens->IsOpen());
  }
  // Sign-in: the back key cancels, but not while the answer is awaited.
  SignInLog log;
  OpenSignIn(*screens, log);
  engine->RunFrames(1);
  Key(Key::Back);
  EXPECT_FALSE(screens->IsOpen());
  EXPECT_EQ(log.cancels, 1);
  OpenSignIn(*screens, log);
  Type("Artemis");
  Key(Key::Enter);
  Type("pw");
  Key(Key::Enter);
  EXPECT_EQ(log.submits, 1);
  // While waiting, the press is used up without any effect: the screen stays, cancel is not called
  // again, and the scene does not see the key.
  Key(Key::Back);
  EXPECT_TRUE(screens->IsOpen());
  EXPECT_EQ(log.cancels, 1);
  EXPECT_EQ(sceneBacks, 0) << "the scene saw none of the presses a screen took";
  screens->Close();
  Key(Key::Back);
  // With no screen open the scene gets the key. This also proves that the watcher works, so the
  // zero above means something.
  EXPECT_EQ(sceneBacks, 1);
}

TEST_F(Screens, ASceneLoadClosesEverythingAndDropsTheCallbacks) {
  SignInLog log;
  OpenSignIn(*screens, log);
  int opens = 0;
  screens->ShowNotice("Invitation", [&] { ++opens; });
  engine->RunFrames(30);
  // Both positions are taken before the load, since the objects go with the old scene. The roots
  // are used directly because Control() would search just the sign-in screen for the banner.
  const Vec2 cancelAt = *engine->Ui().ScreenCenterOf(*screens->ScreenRoot()->FindChild("ButtonCancel"));
  const Vec2 bannerAt = *engine->Ui().ScreenCenterOf(*screens->NoticeRoot()->FindChild("Banner"));
  engine->LoadScene("other");
  engine->RunFrames(1);
  EXPECT_FALSE(screens->IsOpen());
  EXPECT_FALSE(screens->NoticeShown());
  EXPECT_EQ(screens->ScreenRoot(), nullptr);
  EXPECT_EQ(engine->CurrentScene().Find("ServicesSignIn"), nullptr);
  TapAt(cancelAt);
  TapAt(bannerAt);
  Type("x");
  Key(Key::Enter);
  EXPECT_EQ(log.submits + log.cancels + opens, 0);
  // The new scene has the same full-size button, so both taps land on it. A leftover screen or
  // banner would have caught at least one of them.
  EXPECT_EQ(sceneTaps, 2);
  // ShowSignInBusy and Close with nothing open do nothing; a new screen opens in the new scene.
  screens->ShowSignInBusy();
  screens->Close();
  OpenSignIn(*screens, log);
  EXPECT_EQ(screens->OpenKind(), UiServicesScreens::Kind::SignIn);
}

TEST_F(Screens, EveryScreenKeepsTapsOffTheSceneBeneath) {
  const std::vector<std::function<void()>> opens = {
      [&] { screens->ShowSignIn("", [](const std::string&, const std::string&, bool) {}, [] {}); },
      [&] { screens->ShowInvitePicker({"A"}, [](const std::string&) {}, [] {}); },
      [&] { screens->ShowInbox({}, [](const std::string&) {}, [](const std::string&) {}, [] {}); },
      [&] { screens->ShowAchievements({}); },
      [&] { screens->ShowTopList({}); },
  };
  // Each screen opens over the one before it, so blocking is also checked right after a
  // replacement. One count is kept across all the taps, and a single leak on any screen fails the
  // test.
  for (const auto& open : opens) {
    open();
    engine->RunFrames(1);
    // The corners are outside every card, the middle of the top edge inside none either.
    for (Vec2 at : {Vec2{5, 5}, Vec2{1275, 715}, Vec2{640, 712}, Vec2{5, 360}}) TapAt(at);
    EXPECT_TRUE(screens->IsOpen());
  }
  EXPECT_EQ(sceneTaps, 0);
  // A notice alone keeps only its banner: the rest of the scene still takes taps.
  screens->Close();
  screens->ShowNotice("Invitation", [] {});
  engine->RunFrames(30);
  TapAt({5, 5});
  EXPECT_EQ(sceneTaps, 1);
  EXPECT_TRUE(screens->NoticeShown());
}

TEST_F(Screens, ANewScreenReplacesTheOpenOneWithoutCallingIt) {
  SignInLog log;
  OpenSignIn(*screens, log);
  screens->ShowAchievements({});
  engine->RunFrames(1);
  EXPECT_EQ(screens->OpenKind(), UiServicesScreens::Kind::Achievements);
  // Exactly one screen is in the scene once the frame is over.
  int roots = 0;
  // A replaced screen's root may still be listed while it waits for removal, so such roots are
  // skipped. rfind with position 0 tests whether the name starts with "Services".
  for (SceneObject* r : engine->CurrentScene().Roots())
    roots += r->Name().rfind("Services", 0) == 0 && !r->PendingRemoval();
  EXPECT_EQ(roots, 1);
  Tap(Control("ButtonClose"));
  EXPECT_EQ(log.submits + log.cancels, 0);
}

TEST_F(Screens, ScreensGoWithTheirOwner) {
  SignInLog log;
  OpenSignIn(*screens, log);
  screens->ShowNotice("Invitation", [] { FAIL(); });
  SceneObject* anyButton = screens->ScreenRoot()->FindChild("ButtonCancel");
  const Vec2 at = *engine->Ui().ScreenCenterOf(*anyButton);
  // Destroying the owner must take down both the screen and the notice without calling their
  // callbacks. The frame after it gives the scene time to remove the objects, and anyButton must
  // not be used from here on.
  screens.reset();
  engine->RunFrames(1);
  EXPECT_EQ(engine->CurrentScene().Find("ServicesSignIn"), nullptr);
  EXPECT_EQ(engine->CurrentScene().Find("ServicesNotice"), nullptr);
  TapAt(at);
  EXPECT_EQ(log.cancels, 0);
  EXPECT_EQ(sceneTaps, 1);
}

// One row names a screen to open, a control on it, and the text expected there in each language.
struct LanguageCase {
  const char* screen;
  const char* control;
  const char* english;
  const char* russian;
};

TEST_F(Screens, EveryScreenSpeaksThePlayersLanguage) {
  const LanguageCase cases[] = {
      {"signin", "ButtonSignIn", "Sign in", "Войти"},
      {"signin", "ButtonCancel", "Cancel", "Отмена"},
      {"signin", "LabelName", "Name", "Имя"},
      {"signin", "LabelPassword", "Password", "Пароль"},
      {"invite", "Title", "Invite a friend", "Пригласить друга"},
      {"invite", "ButtonClose", "Close", "Закрыть"},
      {"inbox", "Title", "Invitations", "Приглашения"},
      {"inbox", "ButtonAccept", "Accept", "Принять"},
      {"inbox", "ButtonDecline", "Decline", "Отклонить"},
      {"achievements", "Title", "Achievements", "Достижения"},
      {"achievements", "Progress", "Unlocked", "Получено"},
      {"achievements", "Name", "First coin", "Первая монета"},
      {"toplist", "Title", "Top players by coins", "Лучшие по монетам"},
      {"toplist", "Name", "Me (you)", "Me (вы)"},
  };
  // The screen is opened anew for each case, so its texts are made with the current lang. The
  // lists get a single row, which leaves no doubt about which "Name" or "Progress" Control()
  // finds.
  for (int l : {1, 2}) {
    lang = l;
    for (const LanguageCase& c : cases) {
      const std::string screen = c.screen;
      // The name was copied into a std::string so that == compares the text and not two pointers.
      if (screen == "signin") {
        screens->ShowSignIn("", [](const std::string&, const std::string&, bool) {}, [] {});
      } else if (screen == "invite") {
        screens->ShowInvitePicker({"A"}, [](const std::string&) {}, [] {});
      } else if (screen == "inbox") {
        screens->ShowInbox({{"i", "p", "A", 0}}, [](const std::string&) {},
                           [](const std::string&) {}, [] {});
      } else if (screen == "achievements") {
        screens->ShowAchievements({{"a", "First coin", "Первая монета", "", "", 1, 1, true}});
      } else {
        screens->ShowTopList({{1, "Me", 5, true}});
      }
      // No frame runs between opening and reading, so the controls and their texts must be there
      // as soon as the Show call returns.
      EXPECT_EQ(TextOf(Control(c.control)), l == 2 ? c.russian : c.english)
          << c.screen << " " << c.control << " lang " << l;
    }
    screens->ShowSignIn("", [](const std::string&, const std::string&, bool) {}, [] {});
    // Here the waiting state is set directly, without a submit, and the button's caption must
    // change in the player's language too.
    screens->ShowSignInBusy();
    EXPECT_EQ(TextOf(Control("ButtonSignIn")), l == 2 ? "Вход" : "Signing in");
  }
}

}  // namespace
}  // namespace twang
