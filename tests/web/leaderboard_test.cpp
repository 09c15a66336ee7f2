// The leaderboard: the top list filling the real panel (figures, heads, the own row, the
// position), its failures, and the own position of the session manager.
#include <gtest/gtest.h>

#include "opponents/multiplayer_job1.h"
#include "platform/runtime.h"
#include "scenes/leaderboard_panel.h"
#include "scenes/ui_kit.h"
#include "tests/support/numbered.h"
#include "tests/web/web_fixture.h"
#include "web/drag_scroll.h"
#include "web/get_tl_www.h"

namespace twang::test {
namespace {

// Both separators are control characters, which the names in these tests do not contain, so a body
// splits without any escaping.
constexpr char R = '\x14';  // between records
constexpr char F = '\x13';  // between fields

// The record separator comes first, so rows can be appended straight to record 0: "5" + Row(1,
// "A", "2") is "5", R, "1", F, "A", F, "2". A body that starts with a Row therefore has an empty
// record 0.
std::string Row(int n, const std::string& name, const std::string& avatar) {
  return std::string(1, R) + std::to_string(n) + F + name + F + avatar;
}

// Builds the real panel in a bare scene for each test. The pointers are not owned: they point into
// the current engine's scene, and every SetUp replaces them, so a test that calls SetUp again must
// not keep copies of the old ones.
class Leaderboard : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    engine->Register("m", [this](Scene& scene) {
      SceneObject& canvas = kit::Canvas(scene);
      loader = &BuildLeaderboardPanel(scene, canvas);
    });
    // Loading runs the builder above at once, which is what sets loader before the next line uses
    // it.
    engine->LoadSceneNow("m");
    tl = loader->Get<GetTLwww>();
    ASSERT_NE(tl, nullptr);
    // Indexes 0 to 9 are the top ten, and index 10 is the player's own row below them.
    ASSERT_EQ(tl->Rows.size(), 11u);
    ASSERT_EQ(tl->NickNames.size(), 11u);
    ASSERT_EQ(tl->Avatars.size(), 11u);
    ASSERT_NE(tl->PanelTL, nullptr);
    ASSERT_NE(tl->posPlayer, nullptr);
    winner = engine->Find("TextWinner")->Get<UiText>();
    ASSERT_NE(winner, nullptr);
  }

  // Opens the leaderboard and answers its request with this body.
  void OpenWith(const std::string& body) {
    // Expects the first request of a fresh engine. A test that opens the panel twice on one engine
    // has to answer the latest request itself, and one that loops over cases calls SetUp before
    // each OpenWith.
    OpenLeaderboard(*loader);
    ASSERT_EQ(http->Requests().size(), 1u);
    EXPECT_EQ(http->Requests()[0].url, "http://web.test/get_TL.php");
    AnswerOk(0, body);
  }

  std::string Sprite(SceneObject* o) const { return o->Get<UiImage>()->sprite.path; }
  // Reads the row's own flag, not its parents' state, so the result does not depend on whether the
  // panel around it is open.
  bool Shown(int row) const { return tl->Rows[row]->ActiveSelf(); }
  bool PanelOpen() const { return tl->PanelTL->ActiveSelf(); }

  SceneObject* loader = nullptr;
  GetTLwww* tl = nullptr;
  UiText* winner = nullptr;
};

TEST_F(Leaderboard, FillsTopTenAndTheOwnRow) {
  // The own row is filled from these globals, not from the answer, which carries only the position
  // for it.
  gl::idAvatar1 = 9;
  gl::DisplayNameGP = "Me";
  std::string body = "11";
  // Player i gets avatar i + 2, so a row that took its neighbour's picture would show: index 1
  // must draw pers/3 and index 3 pers/5.
  for (int i = 0; i < 10; ++i) body += Row(i + 1, test::Numbered("P", i), std::to_string(i + 2));
  OpenWith(body);

  for (int i = 0; i < 10; ++i) EXPECT_EQ(tl->NickNames[i]->text, test::Numbered("P", i));
  // Rows 0-2: the full figure, child by child.
  SceneObject& figure = *tl->Avatars[1];
  EXPECT_EQ(Sprite(figure.Child(0)), "pers/3/leg1");
  EXPECT_EQ(Sprite(figure.Child(0)->Child(0)), "pers/3/leg2");
  EXPECT_EQ(Sprite(figure.Child(1)), "pers/3/leg1");
  EXPECT_EQ(Sprite(figure.Child(1)->Child(0)), "pers/3/leg2");
  EXPECT_EQ(Sprite(figure.Child(2)), "pers/3/arm");
  EXPECT_EQ(Sprite(figure.Child(3)), "pers/3/body");
  EXPECT_EQ(Sprite(figure.Child(4)), "pers/3/head");
  EXPECT_EQ(Sprite(figure.Child(5)), "pers/3/arm1");
  // Rows 3-9: shown, with heads.
  for (int i = 3; i < 10; ++i) {
    EXPECT_TRUE(Shown(i));
    EXPECT_EQ(Sprite(tl->Avatars[i]), "pers/" + std::to_string(i + 2) + "/head");
  }
  EXPECT_TRUE(Shown(10));
  EXPECT_EQ(Sprite(tl->Avatars[10]), "pers/9/head");
  EXPECT_EQ(tl->NickNames[10]->text, "Me");
  EXPECT_EQ(tl->posPlayer->text, "11");
  EXPECT_TRUE(PanelOpen());
  EXPECT_FALSE(loader->ActiveSelf());
  EXPECT_EQ(gl::PosTL, 11);
  EXPECT_EQ(winner->text, "11");
}

// A board with fewer players than places: no figure, head or name where nobody stands, and
// every picture that is drawn is a picture (no white placeholder where an image is missing).
TEST_F(Leaderboard, PlacesWithoutAPlayerShowNoFigure) {
  // All counts run on one engine without a new SetUp, so each showing also has to undo the one
  // before it: figures hidden at 0 players must come back at 1, 2 and 5.
  for (int players : {0, 1, 2, 5}) {
    SCOPED_TRACE(players);
    std::string body = "0";
    for (int i = 0; i < players; ++i) body += Row(i + 1, test::Numbered("P", i), "4");
    OpenLeaderboard(*loader);
    ASSERT_FALSE(http->Requests().empty());
    // Requests pile up over the loop, so the newest one is the last in the list.
    AnswerOk(http->Requests().size() - 1, body);
    engine->RunFrames(1);
    // In the first three places only the figure is hidden, while from index 3 on the whole row is.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(tl->Avatars[i]->ActiveSelf(), i < players) << i;
      if (i < players) {
        for (SceneObject* part : {tl->Avatars[i]->Child(0), tl->Avatars[i]->Child(4)})
          EXPECT_TRUE(part->Get<UiImage>()->picture);
      }
    }
    for (int i = 3; i < 10; ++i) EXPECT_EQ(Shown(i), i < players) << i;
    for (int i = players; i < 10; ++i) EXPECT_TRUE(tl->NickNames[i]->text.empty());
  }
}

TEST_F(Leaderboard, PositionDecidesTheOwnRowAndTheWinnerText) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string record0;
    int position;
    bool ownRow;
    std::string shown;
  };
  // The own row appears from 11 on, since 10 is still inside the list. Position 0 gives an empty
  // text, and 1234 gets a thousands separator. The last three cases show that byte order marks,
  // even two in a row, a leading "e" and spaces around the number do not stop it from being read.
  const Case cases[] = {
      {"7", 7, false, "7"},
      {"0", 0, false, ""},
      {"10", 10, false, "10"},
      {"11", 11, true, "11"},
      {"1234", 1234, true, "1,234"},
      {bom + "12", 12, true, "12"},
      {bom + bom + "12", 12, true, "12"},
      {"e 12 ", 12, true, "12"},
  };
  for (const Case& c : cases) {
    // MakeEngine drops the old engine and resets the globals before building anew, so this may
    // follow the framework's own SetUp. Each case then starts with no requests, as OpenWith needs.
    SetUp();
    // Rows of an earlier showing: record 0 alone clears the names and hides rows 3 and up, while
    // the figures of rows 0-2 keep their pictures.
    tl->Rows[4]->SetActive(true);
    tl->NickNames[0]->text = "old";
    GetTLwww::SetFigure(*engine, *tl->Avatars[0], "5");
    OpenWith(c.record0);
    EXPECT_EQ(gl::PosTL, c.position) << c.record0;
    EXPECT_EQ(winner->text, c.shown) << c.record0;
    EXPECT_EQ(Shown(10), c.ownRow) << c.record0;
    if (c.ownRow) {
      EXPECT_EQ(tl->posPlayer->text, c.shown);
    }
    EXPECT_FALSE(Shown(4));
    EXPECT_EQ(tl->NickNames[0]->text, "");
    EXPECT_EQ(Sprite(tl->Avatars[0]->Child(4)), "pers/5/head");
    EXPECT_TRUE(PanelOpen());
    EXPECT_FALSE(Logged("error"));
    TearDown();
  }
}

TEST_F(Leaderboard, ThePlayersOwnPlaceAmongTheTopTenStandsOut) {
  // Position 2 is index 1, the row whose colour is taken as the own colour below.
  std::string body = "2";
  for (int i = 0; i < 10; ++i) body += Row(i + 1, test::Numbered("P", i), "4");
  OpenWith(body);
  // Goes through this->tl on each call, so after the second SetUp the same lambda reads the new
  // panel.
  auto colorOf = [this](int row) { return tl->Rows[row]->Get<UiImage>()->color; };
  const Color own = colorOf(1);
  for (int row : {0, 2, 3, 9}) EXPECT_FALSE(colorOf(row) == own) << row;
  EXPECT_TRUE(colorOf(10) == own) << "the same colour as the own row below the ten";
  EXPECT_FALSE(Shown(10));
  // Another showing with the player off the top ten: no row of the ten stands out.
  TearDown();
  SetUp();
  body = "40";
  for (int i = 0; i < 10; ++i) body += Row(i + 1, test::Numbered("P", i), "4");
  OpenWith(body);
  // With position 40 no row may differ, so comparing each with row 0 is enough without knowing the
  // plain colour.
  for (int row = 1; row < 10; ++row) EXPECT_TRUE(colorOf(row) == colorOf(0)) << row;
  EXPECT_TRUE(Shown(10));
}

TEST_F(Leaderboard, FillingStopsAtAFaultLogsErrorAndKeepsThePanelClosed) {
  struct Case {
    const char* what;
    std::string body;
    int filledRows;
  };
  // filledRows is how many rows are written before the fault. Record 0 is judged after the rows,
  // so "abc" still leaves all four names in place. The short record has no avatar field and its
  // name is not written either, leaving two. Twelve records overrun the eleven entries at the last
  // one.
  const Case cases[] = {
      {"record 0 not a number",
       "abc" + Row(1, "A", "2") + Row(2, "B", "3") + Row(3, "C", "4") + Row(4, "D", "5"), 4},
      {"record 0 empty", Row(1, "A", "2"), 1},
      {"short record", "5" + Row(1, "A", "2") + Row(2, "B", "3") + R + "3" + F + "C", 2},
      {"more rows than the lists",
       [] {
         std::string b = "4";
         for (int i = 0; i < 12; ++i) b += Row(i + 1, test::Numbered("N", i), "2");
         return b;
       }(),
       11},
  };
  for (const Case& c : cases) {
    SetUp();
    // A value none of the bodies contains, so any write to the position on the way to the fault
    // would be noticed.
    gl::PosTL = 77;
    OpenWith(c.body);
    for (int i = 0; i < c.filledRows && i < 10; ++i)
      EXPECT_FALSE(tl->NickNames[i]->text.empty()) << c.what << " row " << i;
    // For the overlong case filledRows is 11, one past the end of NickNames, so the check for an
    // untouched next row must be skipped.
    if (c.filledRows < 10) {
      EXPECT_EQ(tl->NickNames[c.filledRows]->text, "") << c.what;
    }
    EXPECT_TRUE(Logged("error")) << c.what;
    EXPECT_FALSE(PanelOpen()) << c.what;
    EXPECT_TRUE(loader->ActiveSelf()) << c.what;
    EXPECT_EQ(gl::PosTL, 77) << c.what;
    TearDown();
  }
}

TEST_F(Leaderboard, FailedOrEmptyAnswerChangesNothing) {
  // The 500 answer carries a readable "7", which would change the position if the status were
  // ignored. A body holding only a byte order mark counts as empty. Unlike a fault while filling,
  // none of these logs "error".
  for (const HttpResult& answer : {HttpResult{0, "", {ErrorKind::Connection, "connection refused"}},
                                   HttpResult{500, "7", {ErrorKind::Status, ""}},
                                   HttpResult{200, "", {}}, HttpResult{200, "\xEF\xBB\xBF", {}}}) {
    SetUp();
    gl::PosTL = 3;
    winner->text = "3";
    tl->NickNames[0]->text = "kept";
    OpenLeaderboard(*loader);
    Answer(0, answer);
    EXPECT_FALSE(PanelOpen());
    EXPECT_TRUE(loader->ActiveSelf());
    EXPECT_EQ(tl->NickNames[0]->text, "kept");
    EXPECT_EQ(gl::PosTL, 3);
    EXPECT_EQ(winner->text, "3");
    EXPECT_FALSE(Logged("error"));
    TearDown();
  }
}

TEST_F(Leaderboard, ListScrollsByDraggingWithinItsRange) {
  OpenWith("3" + Row(1, "A", "2"));
  SwipeTL* swipe = tl->PanelTL->Get<SwipeTL>();
  ASSERT_NE(swipe, nullptr);
  RectTransform& list = *swipe->text;
  const float startX = list.position.x;
  EXPECT_FLOAT_EQ(list.position.y, SwipeTL::kLow);
  auto& in = engine->InputQueue();
  // Each event gets its own frame, so the list's position can be checked after every step of the
  // same drag.
  in.QueuePointerDown({640, 100});
  engine->RunFrames(1);
  in.QueuePointerMove({640, 300});  // 200 up
  engine->RunFrames(1);
  EXPECT_FLOAT_EQ(list.position.y, SwipeTL::kLow + 200);
  // Far beyond both ends: the list must stop at 0 going up and at kLow going down, and never move
  // sideways.
  in.QueuePointerMove({640, 2000});
  engine->RunFrames(1);
  EXPECT_FLOAT_EQ(list.position.y, 0);
  in.QueuePointerMove({640, -3000});
  engine->RunFrames(1);
  EXPECT_FLOAT_EQ(list.position.y, SwipeTL::kLow);
  EXPECT_FLOAT_EQ(list.position.x, startX);
  in.QueuePointerUp({640, -3000});
  engine->RunFrames(1);
}

TEST_F(Leaderboard, OwnPositionOfTheSessionManager) {
  MultiplayerJob1& main = MultiplayerJob1::EnsureMain(engine->CurrentScene());
  gl::idGP = "g1";
  gl::DisplayNameGP = "Ann";
  gl::idAvatar1 = 4;
  struct Case {
    HttpResult answer;
    std::optional<int> position;  // none: PosTL and "TextWinner" keep their values
    std::string shown;
  };
  // A number may be followed by a line break or preceded by "e". An empty body, a word or a failed
  // request leaves the old values, and the 503 carries a "9" that must not be taken.
  const Case cases[] = {
      {{200,
        "\xEF\xBB\xBF"
        "1234\n",
        {}},
       1234,
       "1,234"},
      {{200, "e5", {}}, 5, "5"},
      {{200, "", {}}, std::nullopt, ""},
      {{200, "five", {}}, std::nullopt, ""},
      {{503, "9", {ErrorKind::Status, ""}}, std::nullopt, ""},
      {{0, "", {ErrorKind::Connection, "timeout"}}, std::nullopt, ""},
  };
  // One engine serves all cases, so request i belongs to case i. The position and the text go back
  // to 42 each time, so a value left by an earlier case cannot pass for a fresh one.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    gl::PosTL = 42;
    winner->text = "42";
    main.GetPosTL();
    ASSERT_EQ(http->Requests().size(), i + 1);
    EXPECT_EQ(http->Requests()[i].url, "http://web.test/get_TL1.php");
    // Here the record separator stands between id, name and avatar: "%144" is the escaped
    // separator followed by avatar 4.
    EXPECT_EQ(http->Requests()[i].body, "str=g1%14Ann%144");
    Answer(i, c.answer);
    EXPECT_EQ(gl::PosTL, c.position.value_or(42)) << c.answer.body;
    EXPECT_EQ(winner->text, c.position ? c.shown : "42") << c.answer.body;
  }
}

}  // namespace
}  // namespace twang::test
