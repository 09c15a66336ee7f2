// The referee of a ranked room: honest rounds count, a draw counts for nobody, the match goes to
// the first side with five, and a kill claim the log's shots and places do not back makes the
// whole log impossible. The log itself is bounded and hashed.
#include "server/services/rooms/match_referee.h"

#include <gtest/gtest.h>

#include "tests/server/services/duel_lines.h"

namespace twang::services::test {
namespace {

// Each side stands here in its own view; the other side sees it mirrored.
constexpr Vec2 kSelf{-4.5f, 0.4f};
constexpr Vec2 kHeadAbove{0.05f, 0.6f};

class RefereeTest : public ::testing::Test {
 protected:
  void Say(int side, const std::string& text, bool reliable = true) {
    referee.Add(side, reliable, Bytes(text), ms);
  }
  // Both sides report their places for a round, a moment apart.
  void RoundStarts(int round) {
    Say(0, StandsAt(kSelf, round));
    Say(1, StandsAt(kSelf, round));
    ms += 1500;
  }
  // The opponent's head in `side`'s view.
  static Vec2 OpponentHead() { return Vec2{-kSelf.x, kSelf.y} + kHeadAbove; }
  // `side` shoots at the other's head and claims the kill when its arrow gets there.
  void HonestKill(int side) {
    Say(side, ShotThrough(kSelf + Vec2{0.4f, 0.3f}, OpponentHead()));
    ms += 700;
    Say(side, KillAt(OpponentHead()));
    ms += 300;
  }

  MatchReferee referee{5};
  int64_t ms = 0;
};

TEST_F(RefereeTest, HonestRoundsGoToTheirKillersAndFiveWinTheMatch) {
  for (int round = 1; round <= 4; ++round) {
    RoundStarts(round);
    HonestKill(round == 2 ? 1 : 0);
  }
  RoundStarts(5);
  // Both kill in one round: a draw.
  HonestKill(0);
  HonestKill(1);
  RoundStarts(6);
  EXPECT_FALSE(referee.Decided());
  EXPECT_EQ(referee.Wins(), (std::array<int, 2>{3, 1}));
  for (int round = 6; round <= 7; ++round) {
    HonestKill(0);
    RoundStarts(round + 1);
  }
  ASSERT_TRUE(referee.Decided());
  EXPECT_EQ(referee.Winner(), 0);
  EXPECT_EQ(referee.Wins(), (std::array<int, 2>{5, 1}));
  EXPECT_EQ(referee.Impossible(), "");
}

TEST_F(RefereeTest, TheLastKillCountsOnceNoOtherClaimCanFollow) {
  for (int round = 1; round <= 5; ++round) {
    RoundStarts(round);
    HonestKill(0);
    if (round < 5) RoundStarts(round + 1);
  }
  // Nobody moves on after the match: the round counts once its draw window is over.
  EXPECT_FALSE(referee.Decided());
  referee.Settle(ms + MatchReferee::kDrawWindowMs);
  EXPECT_TRUE(referee.Decided());
  EXPECT_EQ(referee.Wins()[0], 5);
}

// Claims that say their round: one that comes after its round was counted is ignored (and
// counted as late); one of a round its side never began, or backed only by a shot of another
// round, cannot stand.
TEST_F(RefereeTest, ClaimsAreJudgedInTheRoundTheySay) {
  const Vec2 from = kSelf + Vec2{0.4f, 0.3f};
  RoundStarts(1);
  Say(0, ShotThrough(from, OpponentHead(), 1));
  Say(1, ShotThrough(from, OpponentHead(), 1));
  ms += 700;
  Say(0, KillAt(OpponentHead(), "head", 1));
  ms += MatchReferee::kDrawWindowMs;
  RoundStarts(2);
  // Side 1's kill of round 1 was held up on its way past the round's end.
  Say(1, KillAt(OpponentHead(), "head", 1));
  EXPECT_EQ(referee.LateClaims(), 1);
  EXPECT_EQ(referee.Wins(), (std::array<int, 2>{1, 0}));
  EXPECT_EQ(referee.Impossible(), "");

  struct Case {
    const char* name;
    int shotRound, claimRound;
    const char* why;
  };
  const Case cases[] = {
      {"a round not begun", 2, 3, "is of a round its side has not begun"},
      {"another round's shot", 1, 2, "has no shot of its own whose path passes there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatchReferee r{5};
    for (int round = 1; round <= 2; ++round) {
      r.Add(0, true, Bytes(StandsAt(kSelf, round)), round * 1000);
      r.Add(1, true, Bytes(StandsAt(kSelf, round)), round * 1000);
      if (round == c.shotRound)
        r.Add(0, true, Bytes(ShotThrough(from, OpponentHead(), c.shotRound)), round * 1000 + 10);
    }
    r.Add(0, true, Bytes(KillAt(OpponentHead(), "head", c.claimRound)), 2700);
    EXPECT_NE(r.Impossible().find(c.why), std::string::npos) << r.Impossible();
  }
}

TEST_F(RefereeTest, AKillClaimTheShotsDoNotBackMakesTheLogImpossible) {
  struct Case {
    const char* what;
    bool shoot;
    Vec2 shotAt;       // where the shot's path goes (the victim's view of the claimer's side)
    Vec2 claimAt;
    const char* part;
    int64_t waitMs;    // between the shot and the claim
    const char* reason;
  };
  const Vec2 head = OpponentHead();
  const Case cases[] = {
      {"no shot at all", false, head, head, "head", 700, "no shot"},
      {"a shot that passes a metre above", true, head + Vec2{0, 1}, head, "head", 700,
       "no shot"},
      {"a shot long ago", true, head, head, "head", 11000, "no shot"},
      {"far from where the victim stands", true, head + Vec2{0, 3}, head + Vec2{0, 3}, "head",
       700, "not near the victim"},
      {"a part that does not kill", true, head, head, "arm", 700, "does not kill"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MatchReferee r{5};
    r.Add(0, true, Bytes(StandsAt(kSelf, 1)), 0);
    r.Add(1, true, Bytes(StandsAt(kSelf, 1)), 0);
    if (c.shoot) r.Add(0, true, Bytes(ShotThrough(kSelf, c.shotAt)), 100);
    r.Add(0, true, Bytes(KillAt(c.claimAt, c.part)), 100 + c.waitMs);
    EXPECT_NE(r.Impossible().find(c.reason), std::string::npos) << r.Impossible();
    // Nothing after it is judged: five more true kills win nothing.
    for (int k = 0; k < 5; ++k) {
      r.Add(0, true, Bytes(ShotThrough(kSelf, head)), 20000 + k * 5000);
      r.Add(0, true, Bytes(KillAt(head)), 20500 + k * 5000);
    }
    r.Settle(60000);
    EXPECT_FALSE(r.Decided());
  }
}

TEST_F(RefereeTest, TheLogKeepsEveryMessageWithinItsBoundAndItsHashFollowsIt) {
  RoundStarts(1);
  HonestKill(0);
  const std::string before = referee.LogHash();
  EXPECT_EQ(before.size(), 64u);
  Say(1, msg::Aim(10), false);
  EXPECT_NE(referee.LogHash(), before);
  // Aim messages stop being kept once their share is full; the reliable ones still are.
  const std::string aim = msg::Aim(-12.5f);
  for (size_t kept = 0; kept < MatchReferee::kMaxUnreliableLogBytes; kept += aim.size())
    Say(1, aim, false);
  const size_t full = referee.Log().size();
  Say(1, aim, false);
  EXPECT_EQ(referee.Log().size(), full);
  Say(1, "ping");
  EXPECT_GT(referee.Log().size(), full);
  EXPECT_EQ(referee.Impossible(), "");
  // Reliable traffic past the whole bound: the log cannot stand.
  const std::string big(1000, 'x');
  for (size_t n = 0; n <= MatchReferee::kMaxLogBytes / big.size(); ++n) Say(0, big);
  EXPECT_NE(referee.Impossible().find("bound"), std::string::npos);
  EXPECT_LE(referee.Log().size(), MatchReferee::kMaxLogBytes);
}

}  // namespace
}  // namespace twang::services::test
