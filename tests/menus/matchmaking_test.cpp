// The quick match of a player who is not signed in: the waiting text, one start check at a
// time, and the random bot 15 seconds later with its look and nickname.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "opponents/multiplayer_job1.h"
#include "tests/menus/menu_fixture.h"
#include "tests/support/temp_dir.h"

namespace twang::test {
namespace {

class QuickMatchTest : public ::testing::Test {
 protected:
  // Opening the play page is part of the setup, because the tests go on to press the buttons on
  // it.
  void SetUp() override {
    engine = MakeMenuEngine(parts);
    engine->LoadSceneNow("menu");
    engine->RunFrames(2);
    Tap(*engine, "ButtonPlay");
  }
  // Looks the component up in the current scene each time, since a test may have changed scenes in
  // between.
  MultiplayerJob1& Session() { return Part<MultiplayerJob1>(*engine, "Main"); }
  double Now() { return engine->GameTime().TimeSinceStart(); }
  // Takes a point in engine time, not a duration, so steps measured from one start do not add up
  // their rounding. The time has to lie ahead of Now().
  void RunUntil(double t) { engine->RunSeconds(static_cast<float>(t - Now())); }

  // Declared before engine, so it is destroyed after it.
  MenuEngineParts parts;
  std::unique_ptr<Engine> engine;
};

TEST_F(QuickMatchTest, NotSignedInWaitsThenMeetsTheRandomBot) {
  const double start = Now();
  Tap(*engine, "ButtonQuick");
  EXPECT_EQ(Part<UiText>(*engine, "TextWait").text, "Waiting for players ...");
  EXPECT_TRUE(gl::StartCheckConnect);
  // Checks on both sides of the 15 seconds: still waiting at 14.5, in the duel at 15.3.
  RunUntil(start + 14.5);
  EXPECT_EQ(engine->ActiveSceneName(), "menu");
  RunUntil(start + 15.3);
  EXPECT_EQ(engine->ActiveSceneName(), "game");
  EXPECT_FALSE(gl::StartCheckConnect);
  EXPECT_TRUE(gl::RandomBot);
  EXPECT_FALSE(gl::OnlineMode);
  EXPECT_EQ(gl::MaxWin, 5);
}

// The language is switched before the press, as the waiting text is written when the wait begins.
TEST_F(QuickMatchTest, WaitingTextInRussian) {
  Tap(*engine, "check2");
  Tap(*engine, "ButtonQuick");
  EXPECT_EQ(Part<UiText>(*engine, "TextWait").text, "Ожидание игроков ...");
}

TEST_F(QuickMatchTest, SecondPressWithinFifteenSecondsStartsNoSecondCheck) {
  const double start = Now();
  Tap(*engine, "ButtonQuick");
  RunUntil(start + 10);
  Tap(*engine, "ButtonQuick");
  RunUntil(start + 15.3);
  ASSERT_EQ(engine->ActiveSceneName(), "game");
  // Back in the menu: a second check, had the second press started one, would bring the
  // random bot again at 25 seconds.
  engine->LoadSceneNow("menu");
  // Runs past 25 seconds, when a check begun by the press at 10 would have ended.
  RunUntil(start + 27);
  EXPECT_EQ(engine->ActiveSceneName(), "menu");
  EXPECT_FALSE(gl::StartCheckConnect);
}

TEST_F(QuickMatchTest, AnEndedWaitBringsNoBot) {
  const double start = Now();
  Session().StartQuickGame();
  RunUntil(start + 5);
  gl::StartCheckConnect = false;  // what a room answer does
  // One second past the end of the original wait, so a bot that still came would be seen.
  RunUntil(start + 16);
  EXPECT_EQ(engine->ActiveSceneName(), "menu");
  EXPECT_FALSE(gl::RandomBot);
}

// The wait is still running when the player starts a duel at 3 seconds; at 15 it must not replace
// Bot3.
TEST_F(QuickMatchTest, NoRandomBotIntoARunningDuel) {
  const double start = Now();
  Session().StartQuickGame();
  RunUntil(start + 3);
  Tap(*engine, "ButtonBot");
  ASSERT_EQ(engine->ActiveSceneName(), "game");
  RunUntil(start + 16);
  EXPECT_FALSE(gl::RandomBot);
  EXPECT_EQ(gl::User2Name, "Bot3");
}

TEST_F(QuickMatchTest, RandomBotLooksNeverLikeTheFirstLadderBots) {
  std::set<int> avatars, bows;
  const std::string list = engine->Assets().GetText("text/nicknames").value_or("");
  std::vector<std::string> lines;
  for (size_t at = 0;;) {
    size_t end = list.find("\r\n", at);
    // Without a further break the rest of the text is the last line; text that ends in a break
    // gives an empty last line.
    lines.push_back(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  ASSERT_GE(lines.size(), 2u);
  // Leaves out the last line, which the generator does not take from a longer list. The check for
  // two lines above keeps this set from being empty.
  const std::set<std::string> allowed(lines.begin(), lines.end() - 1);
  for (int i = 0; i < 400; ++i) {
    Session().ShowRandomGameBot();
    avatars.insert(gl::idAvatar2);
    bows.insert(gl::idWeapon2);
    EXPECT_TRUE(gl::idAvatar2 <= 2 || (gl::idAvatar2 >= 10 && gl::idAvatar2 <= 17))
        << gl::idAvatar2;
    EXPECT_GE(gl::idWeapon2, 1);
    EXPECT_LE(gl::idWeapon2, 4);
    // The nickname is a line of the list followed by a number from 10 to 11998; a list line
    // may itself end in digits, so some split of the name must fit.
    const std::string& name = gl::User2Name;
    bool fits = false;
    // Tries each split from the right. For "Max912" the number 2 is too small, 12 would need
    // "Max9" in the list, and 912 needs "Max".
    for (size_t cut = name.size();
         cut > 0 && std::isdigit(static_cast<unsigned char>(name[cut - 1])); --cut) {
      const std::string digits = name.substr(cut - 1);
      // 11998 has five digits, so longer runs cannot fit, and the limit also keeps stoi from
      // overflowing. A printed number does not start with 0.
      if (digits.size() > 5 || digits[0] == '0') continue;
      const int n = std::stoi(digits);
      if (n >= 10 && n <= 11998 && allowed.count(name.substr(0, cut - 1))) fits = true;
    }
    EXPECT_TRUE(fits) << name;
    EXPECT_TRUE(gl::RandomBot);
    EXPECT_FALSE(gl::OnlineMode);
    EXPECT_EQ(gl::MaxWin, 5);
  }
  // Equality demands that each allowed look turns up as well; 400 rounds make a miss very
  // unlikely.
  EXPECT_EQ(avatars, (std::set<int>{1, 2, 10, 11, 12, 13, 14, 15, 16, 17}));
  EXPECT_EQ(bows, (std::set<int>{1, 2, 3, 4}));
}

struct NicknameCase {
  const char* name;
  const char* list;
  std::set<std::string> possible;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const NicknameCase& c, std::ostream* os) {
  *os << c.name;
}

class NicknameList : public ::testing::TestWithParam<NicknameCase> {};

// Of "Alpha, Beta, Gamma" the last is left out; after a trailing break the empty last line is. A
// list of one line is the exception: "Solo" is used.
TEST_P(NicknameList, LastLineIsNeverTaken) {
  const NicknameCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directories(dir.Path() / "text");
  // Binary mode keeps the CR LF pairs as written, also on Windows.
  std::ofstream(dir.Path() / "text" / "nicknames.txt", std::ios::binary) << c.list;
  MenuEngineParts parts;
  parts.resources = dir.Path();
  auto engine = MakeMenuEngine(parts);
  engine->Register("empty", [](Scene& scene) { scene.Create("Main").Add<MultiplayerJob1>(); });
  engine->LoadSceneNow("empty");
  MultiplayerJob1& session = Part<MultiplayerJob1>(*engine, "Main");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    // Stripping the digits recovers the list line, which works because no name in these lists ends
    // in a digit.
    std::string name = session.GenNameBot();
    while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) name.pop_back();
    seen.insert(name);
  }
  EXPECT_EQ(seen, c.possible);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NicknameList,
    ::testing::Values(NicknameCase{"three", "Alpha\r\nBeta\r\nGamma", {"Alpha", "Beta"}},
                      NicknameCase{"trailingBreak", "Alpha\r\nBeta\r\n", {"Alpha", "Beta"}},
                      NicknameCase{"one", "Solo", {"Solo"}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace twang::test
