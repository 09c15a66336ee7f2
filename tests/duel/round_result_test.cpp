// The round result one second after the first death, and the match end.
#include <algorithm>

#include "platform/ui.h"
#include "tests/duel/duel_fixture.h"

namespace twang::test {
namespace {

class RoundResultTest : public DuelTest {
 protected:
  std::string Logs() { return S().Find("Logs")->Get<UiText>()->text; }
  bool ImageShown() { return S().Find("Imagelogs")->Get<UiImage>()->Enabled(); }
  // Calls the controller directly with a force, a wound point and a part name, so no arrow has to
  // fly and the one-second wait starts at a known moment.
  void KillPlayer1() { C().SetDeadPlayer1({-300, 50}, {-4, 0}, "body", false); }
  void KillPlayer2() { C().SetDeadPlayer2({300, 50}, {4, 0}, "body", false); }
};

TEST_F(RoundResultTest, JudgedOneSecondAfterTheFirstDeath) {
  struct Case {
    const char* what;
    bool kill1, kill2;
    const char* logs;
    int wins1, wins2;
  };
  // A dead heat and a round without deaths give nobody a win, yet both still use up a round: the
  // counter goes to 2 in all four cases.
  const Case cases[] = {
      {"only player 1 dead", true, false, "Winner\nBot3", 0, 1},
      {"only player 2 dead", false, true, "Winner\nPlayer 1", 1, 0},
      {"both within a second", true, true, "Dead heat", 0, 0},
      {"neither", false, false, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetAllGlobals();
    StartRound(false);
    if (c.kill2) KillPlayer2();
    if (c.kill1) KillPlayer1();
    // With no death to start the judgement, the test starts it by hand.
    if (!c.kill1 && !c.kill2) C().ResultProcess();
    // Within that second a second death still counts.
    engine_->RunSeconds(0.9f);
    EXPECT_EQ(Logs(), "");
    EXPECT_EQ(gl::CurrentRound, 1);
    EXPECT_EQ(C().trndy != 0, true) << "position kept until the judgement";
    // This brings the time since the death to 1.05 seconds, just past the judgement.
    engine_->RunSeconds(0.15f);
    EXPECT_EQ(Logs(), c.logs);
    EXPECT_EQ(ImageShown(), std::string(c.logs) != "");
    EXPECT_EQ(gl::WinPlayer1, c.wins1);
    EXPECT_EQ(gl::WinPlayer2, c.wins2);
    EXPECT_EQ(gl::CurrentRound, 2) << "the match goes on";
    // Both start coordinates are cleared with the judgement, so the next round cannot take over
    // the old position.
    EXPECT_EQ(C().trndx, 0);
    EXPECT_EQ(C().trndy, 0);
    EXPECT_EQ(S().Find("pointsUser1")->Child(0)->Get<UiText>()->text,
              "Wins: " + std::to_string(c.wins1));
    // Two seconds later the next round is a fresh load of the scene.
    engine_->RunSeconds(2.05f);
    EXPECT_EQ(engine_->ActiveSceneName(), "game");
    EXPECT_FALSE(C().flagResultWinner) << "a fresh controller";
    EXPECT_FALSE(gl::DeadPlayer1);
    EXPECT_FALSE(gl::DeadPlayer2);
    EXPECT_EQ(S().Find("LogRound")->Get<UiText>()->text, "Round 2");
  }
}

TEST_F(RoundResultTest, ResultRunsOncePerRound) {
  StartRound(false);
  KillPlayer2();
  engine_->RunSeconds(0.5f);
  // Coming halfway through the wait, this call must not start it afresh: a restarted second would
  // end at 1.5, but the win and the new round are already expected at 1.1.
  C().ResultProcess();
  engine_->RunSeconds(0.6f);
  EXPECT_EQ(gl::WinPlayer1, 1);
  EXPECT_EQ(gl::CurrentRound, 2);
}

TEST_F(RoundResultTest, MatchEndsWhenASideReachesFiveFromFourAll) {
  struct Case {
    const char* what;
    bool playerWins;
    int bot, nextBot;
    double closingWait;
  };
  // A win moves the ladder on by one bot, from 3 to 4, and after 42 it wraps round to 3; a loss
  // leaves the bot as it was. The last column is the closing wait in seconds, one longer after a
  // loss.
  const Case cases[] = {
      {"player 1 beats the ladder bot", true, 3, 4, 4},
      {"ladder bot 42 beaten: next is 3", true, 42, 3, 4},
      {"the bot wins", false, 7, 7, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetAllGlobals();
    // Set before the round starts, so that the scene is loaded for this bot.
    gl::CurrentBot = c.bot;
    StartRound(false);
    // Four wins each in round 9 make the next kill the deciding one.
    gl::WinPlayer1 = 4;
    gl::WinPlayer2 = 4;
    gl::CurrentRound = 9;
    if (c.playerWins) {
      KillPlayer2();
    } else {
      KillPlayer1();
    }
    engine_->RunSeconds(1.05f);
    EXPECT_EQ(gl::WinPlayer1, c.playerWins ? 5 : 4);
    EXPECT_EQ(gl::WinPlayer2, c.playerWins ? 4 : 5);
    EXPECT_EQ(gl::CurrentRound, 9) << "the deciding round is the last";
    // Now 3.1 seconds after the death: the point where an undecided match would have loaded its
    // next round.
    engine_->RunSeconds(2.05f);
    EXPECT_EQ(gl::CurrentBot, c.nextBot);
    EXPECT_EQ(C().NewWinner->ActiveSelf(), c.playerWins);
    if (c.playerWins) {
      EXPECT_EQ(C().NewWinner->Child(0)->Get<UiText>()->text, "New victory!");
    }
    EXPECT_EQ(stock::gold, 0) << "no coin for a bot match";
    // The closing wait runs from three seconds after the death.
    engine_->RunSeconds(static_cast<float>(c.closingWait) - 0.2f);
    EXPECT_EQ(engine_->ActiveSceneName(), "game");
    engine_->RunSeconds(0.3f);
    EXPECT_EQ(engine_->ActiveSceneName(), "menu");
    if (c.playerWins) {
      EXPECT_TRUE(engine_->Store().HasKey("savegame")) << "a ladder win is saved";
    }
  }
}

// Online a round with this side's kill is counted once the opponent's game has judged the
// claim: its own claim of the same round, if any, came before its verdict, so both games count
// the round from the same facts. A refused claim counts for nothing; a verdict that never comes
// is waited for a while and the claim then stands. A kill made after player 1 fell to the
// opponent's claim is not claimed at all: the opponent counts that round as its own.
TEST_F(RoundResultTest, AnOnlineKillCountsOnceTheOpponentsVerdictIsIn) {
  struct Case {
    const char* what;
    bool fellFirst;  // player 1 fell to the opponent's claim before its kill
    int verdict;     // -1: none comes, 0: refused, 1: stands
    double wait;     // seconds from the kill to the result
    int wins1, wins2;
  };
  const Case cases[] = {
      {"the claim stands", false, 1, 3, 1, 0},
      {"the claim is refused", false, 0, 3, 0, 0},
      {"no verdict comes", false, -1, 9.2, 1, 0},
      {"player 1 fell first", true, -1, 1.05, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetAllGlobals();
    StartRound(true);
    const int round = C().Round();
    if (c.fellFirst) KillPlayer1();
    KillPlayer2();
    const auto sent = seat_->Sent();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const std::string& t) { return t.starts_with("3:"); }),
              c.fellFirst ? 0 : 1);
    if (c.verdict >= 0) {
      engine_->RunSeconds(static_cast<float>(c.wait) - 0.1f);
      EXPECT_EQ(gl::CurrentRound, 1) << "waiting for the verdict";
      C().TakeVerdict(round + 1, true);  // of another round: changes nothing
      C().TakeVerdict(round, c.verdict == 1);
      engine_->RunSeconds(0.2f);
    } else {
      engine_->RunSeconds(static_cast<float>(c.wait) - 0.3f);
      EXPECT_EQ(gl::CurrentRound, 1);
      engine_->RunSeconds(0.4f);
    }
    EXPECT_EQ(gl::CurrentRound, 2);
    EXPECT_EQ(gl::WinPlayer1, c.wins1);
    EXPECT_EQ(gl::WinPlayer2, c.wins2);
  }
}

TEST_F(RoundResultTest, OnlineWinGivesOneCoinAndTheLeaderboardNotice) {
  StartRound(true);
  gl::WinPlayer1 = 4;
  gl::PosTL = 10;
  gl::PosTL1 = 4;
  KillPlayer2();
  C().TakeVerdict(C().Round(), true);  // the opponent's game lets the kill stand
  engine_->RunSeconds(3.1f);
  EXPECT_EQ(stock::gold, 1);
  EXPECT_TRUE(C().coin_anim->ActiveSelf());
  EXPECT_EQ(C().NewWinner->Child(0)->Get<UiText>()->text, "New victory!\nLeaderboard position:\n3");
}

}  // namespace
}  // namespace twang::test

namespace twang::test {
namespace {

class SetUpTest : public DuelTest {};

TEST_F(SetUpTest, AMissingRequiredObjectIsALoggedSetUpErrorNotACrash) {
  // StartRound cannot be used here: it runs frames and asserts that the set-up succeeded. The
  // scene is loaded by hand instead and damaged before its first frame.
  engine_.reset();
  seat_ = std::make_unique<DuelSeat>();
  engine_ = MakeDuelEngine(*seat_, dir_.Path(), 1);
  RegisterScenes(*engine_);
  SetUpLadderBotMatch();
  ASSERT_TRUE(engine_->LoadSceneNow("game"));
  // Two kinds of gap: a reference the controller holds and an object it looks up by name. Both
  // must be logged, so the set-up may not stop at the first one.
  C().bow1 = nullptr;
  S().Find("Logs")->SetName("Renamed");
  engine_->RunSeconds(1);
  auto* log = dynamic_cast<MemoryLog*>(&engine_->Logger());
  ASSERT_NE(log, nullptr);
  const auto lines = log->Lines();
  auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("duel set-up: missing bow1"));
  EXPECT_TRUE(has("duel set-up: missing \"Logs\""));
  EXPECT_FALSE(C().Enabled());
  // The messages still reach it; nothing happens and nothing breaks.
  C().SetDeadPlayer1({-300, 0}, {-4, 0}, "body", true);
  engine_->RunSeconds(1);
  EXPECT_FALSE(gl::DeadPlayer1);
}

TEST_F(SetUpTest, OptionalObjectsMaySimplyBeAbsent) {
  StartRound(true);
  S().Destroy(*C().coin_anim);
  C().coin_anim = nullptr;
  EXPECT_EQ(S().Find("ADS"), nullptr);
  gl::WinPlayer1 = 4;
  C().SetDeadPlayer2({300, 0}, {4, 0}, "body", false);
  C().TakeVerdict(C().Round(), true);
  engine_->RunSeconds(3.1f);
  EXPECT_EQ(stock::gold, 1);
  EXPECT_TRUE(C().NewWinner->ActiveSelf());
}

TEST_F(SetUpTest, TheDrawnStartIsNeverAtHeightZeroAndIsReported) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    ResetAllGlobals();
    StartRound(true, false, seed);
    // Positions are drawn in hundredths of a unit. A draw of -450 and 120 puts body1 at (-4.5,
    // 1.2) and is sent as "4:450:120:1", with x mirrored because the other side sees this player
    // on the right.
    const ControlScript& c = C();
    EXPECT_GE(c.trndx, -680);
    EXPECT_LE(c.trndx, -302);
    EXPECT_GE(c.trndy, -260);
    EXPECT_LE(c.trndy, 173);
    // Zero is what trndy holds once a round has been judged, so a drawn zero could not be told
    // from a cleared position.
    EXPECT_NE(c.trndy, 0);
    EXPECT_EQ(c.body1->Position().XY(), (Vec2{c.trndx / 100.0f, c.trndy / 100.0f}));
    const auto positions = Sent("4:");
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(),
              "4:" + std::to_string(-c.trndx) + ":" + std::to_string(c.trndy) + ":1");
  }
}

}  // namespace
}  // namespace twang::test
