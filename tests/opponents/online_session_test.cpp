// The session manager between two games on one hub: quick match by rank band, the opening
// exchange, the watch, the opponent leaving, a room that comes too late, invitations, and the
// random bot for a signed-in player nobody meets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "duel/ballistics.h"
#include "duel/control_script.h"
#include "duel/duel_message.h"
#include "opponents/multiplayer_job1.h"
#include "platform/ui.h"
#include "scenes/autopilot.h"
#include "tests/support/two_games.h"

namespace twang {
namespace {

using test::OnlineGame;
using test::TwoGames;

MultiplayerJob1& Job(Engine& e) {
  SceneObject* main = e.CurrentScene().Find("Main");
  EXPECT_NE(main, nullptr);
  return *main->Get<MultiplayerJob1>();
}

std::string LabelText(Engine& e, const char* name, bool firstChild) {
  SceneObject* o = e.CurrentScene().Find(name);
  if (o && firstChild) o = o->Child(0);
  UiText* t = o ? o->Get<UiText>() : nullptr;
  return t ? t->text : "<missing>";
}

// Relayed messages from one account, of one kind ("Alice", "5:").
int Relayed(const ServicesHub& hub, const std::string& from, const std::string& prefix) {
  const std::string head = from + ">";
  return static_cast<int>(std::count_if(
      hub.RelayLog().begin(), hub.RelayLog().end(), [&](const std::string& line) {
        if (!line.starts_with(head)) return false;
        const size_t text = line.find(':', line.find('>')) + 3;  // past ":r|u:"
        return line.compare(text, prefix.size(), prefix) == 0;
      }));
}

void OpenMenus(TwoGames& t) {
  for (OnlineGame* g : {&t.a, &t.b}) g->As([](Engine& e) { e.LoadSceneNow("menu"); });
  t.RunFrames(5);
}
void PressQuick(OnlineGame& g) {
  g.As([](Engine& e) { Job(e).StartQuickGame(); });
}
// Both press quick match; true once both duels run and both identities are acknowledged.
bool MeetInDuel(TwoGames& t) {
  OpenMenus(t);
  PressQuick(t.a);
  PressQuick(t.b);
  return t.RunUntil(
      [&t] {
        return t.a.SceneName() == "game" && t.b.SceneName() == "game" &&
               t.a.globals.DataAnswer_p5 && t.b.globals.DataAnswer_p5;
      },
      5);
}

class OnlineSession : public ::testing::Test {
 protected:
  void OpenMenus() { twang::OpenMenus(t_); }
  void PressQuick(OnlineGame& g) { twang::PressQuick(g); }
  bool MeetInDuel() { return twang::MeetInDuel(t_); }

  TwoGames t_;
};

TEST_F(OnlineSession, QuickMatchMeetsAndOpensTheDuel) {
  ASSERT_TRUE(MeetInDuel());
  for (OnlineGame* g : {&t_.a, &t_.b}) {
    EXPECT_TRUE(g->globals.gl_OnlineMode);
    EXPECT_EQ(g->globals.gl_MaxWin, 5);
    EXPECT_FALSE(g->globals.gl_StartCheckConnect);
  }
  // Each side knows the other's identity and shows both display names, itself on the left.
  EXPECT_EQ(t_.a.globals.gl_idGP1, t_.b.globals.gl_idGP);
  EXPECT_EQ(t_.b.globals.gl_idGP1, t_.a.globals.gl_idGP);
  EXPECT_EQ(t_.a.As([](Engine& e) { return LabelText(e, "NameUser1", true); }), "Alice");
  EXPECT_EQ(t_.a.As([](Engine& e) { return LabelText(e, "NameUser2", true); }), "Boris");
  EXPECT_EQ(t_.b.As([](Engine& e) { return LabelText(e, "NameUser1", true); }), "Boris");
  EXPECT_EQ(t_.b.As([](Engine& e) { return LabelText(e, "NameUser2", true); }), "Alice");
  // The round trip was measured from our own ping: frames alternate, so it is a few frames.
  EXPECT_GT(t_.a.globals.GL_TimePing, 0.0f);
  EXPECT_LT(t_.a.globals.GL_TimePing, 0.2f);
  EXPECT_EQ(Relayed(t_.hub, "Alice", "ping"), 1);
  EXPECT_EQ(Relayed(t_.hub, "Boris", "answer"), 1);
}

TEST_F(OnlineSession, BothGamesPlayOneMatchAndAgreeOnIt) {
  ASSERT_TRUE(MeetInDuel());
  DuelAutopilot pilotA(5), pilotB(6);
  t_.a.engine->afterUpdate = [&pilotA](Engine& e) { pilotA.Step(e); };
  t_.b.engine->afterUpdate = [&pilotB](Engine& e) { pilotB.Step(e); };
  ASSERT_TRUE(t_.RunUntil([&] { return pilotA.Done() && pilotB.Done(); }, 900));
  const MatchSummary& a = pilotA.Summary();
  const MatchSummary& b = pilotB.Summary();
  // One match seen from both sides: mirrored wins, one winner at five.
  EXPECT_EQ(a.wins1, b.wins2);
  EXPECT_EQ(a.wins2, b.wins1);
  EXPECT_EQ(std::max(a.wins1, a.wins2), 5);
  EXPECT_EQ(a.rounds, b.rounds);
  OnlineGame& winner = a.wins1 > a.wins2 ? t_.a : t_.b;
  OnlineGame& loser = a.wins1 > a.wins2 ? t_.b : t_.a;
  EXPECT_EQ(winner.globals.stock_gold, 1);
  EXPECT_EQ(loser.globals.stock_gold, 0);
  const std::string winnerName = &winner == &t_.a ? "Alice" : "Boris";
  const std::string loserName = &winner == &t_.a ? "Boris" : "Alice";
  EXPECT_EQ(t_.hub.Counter(winnerName, "event_coins_added"), 1u);
  EXPECT_EQ(t_.hub.Counter(loserName, "event_coins_added"), 0u);
  auto reports = [](OnlineGame& g) {
    const auto& r = g.http->Requests();
    return std::count_if(r.begin(), r.end(), [](const HttpRequest& q) {
      return q.url.find("/set_win.php") != std::string::npos;
    });
  };
  EXPECT_EQ(reports(winner), 1);
  EXPECT_EQ(reports(loser), 0);
  EXPECT_EQ(winner.SceneName(), "menu");
  EXPECT_EQ(loser.SceneName(), "menu");
}

// Honest games never refuse each other's kills and count every round the same, also over a
// link with 100 ms each way that loses a tenth of what it carries (a lost reliable message
// comes again later), and over a worse one, where kills of one round often cross on the way:
// whole matches, seeds of the games, the pilots and the link's losses all varied.
TEST(OnlineLink, HonestMatchesOverASlowLossyLinkRefuseNoKillAndAgree) {
  struct Link {
    double delay, loss;
  };
  for (const Link link : {Link{0.1, 0.1}, Link{0.25, 0.2}}) {
    int kills = 0;
    for (uint64_t seed = 1; seed <= 24; ++seed) {
      SCOPED_TRACE(testing::Message() << "delay " << link.delay << " seed " << seed);
      ServicesHubOptions options;
      options.linkDelaySeconds = link.delay;
      options.linkLoss = link.loss;
      options.linkSeed = seed;
      TwoGames t(options, 100 + seed, 200 + seed);
      ASSERT_TRUE(MeetInDuel(t));
      DuelAutopilot pilotA(2 * seed), pilotB(2 * seed + 1);
      t.a.engine->afterUpdate = [&pilotA](Engine& e) { pilotA.Step(e); };
      t.b.engine->afterUpdate = [&pilotB](Engine& e) { pilotB.Step(e); };
      ASSERT_TRUE(t.RunUntil([&] { return pilotA.Done() && pilotB.Done(); }, 900));
      EXPECT_EQ(pilotA.RefusedKills(), 0);
      EXPECT_EQ(pilotB.RefusedKills(), 0);
      const MatchSummary& a = pilotA.Summary();
      const MatchSummary& b = pilotB.Summary();
      EXPECT_EQ(std::max(a.wins1, a.wins2), 5);
      EXPECT_EQ(a.wins1, b.wins2);
      EXPECT_EQ(a.wins2, b.wins1);
      EXPECT_EQ(a.rounds, b.rounds);
      kills += a.wins1 + a.wins2;
    }
    EXPECT_GE(kills, 24 * 5);
  }
}

TEST_F(OnlineSession, PositionLabelShowsTheGroupedPosition) {
  ASSERT_TRUE(MeetInDuel());
  for (auto [pos, text] : {std::pair{0, ""}, std::pair{1234, "1,234"}}) {
    const std::string shown = t_.a.As([pos](Engine& e) {
      gl::PosTL = pos;
      Job(e).RefreshUserList();
      return LabelText(e, "posTL1Text", false);
    });
    EXPECT_EQ(shown, text) << pos;
  }
}

TEST_F(OnlineSession, IdentityRepeatsEverySecondUntilAcknowledged) {
  OpenMenus();
  PressQuick(t_.a);
  PressQuick(t_.b);
  // Boris hears nothing (no listener), so Alice's "5:" is never acknowledged.
  t_.b.services->SetRoomListener(nullptr);
  t_.RunSeconds(5.5f);
  ASSERT_EQ(t_.a.SceneName(), "game");
  const int unanswered = Relayed(t_.hub, "Alice", "5:");
  EXPECT_GE(unanswered, 5);  // the opening one and one a second
  EXPECT_LE(unanswered, 7);
  // Once Boris listens again the next "5:" is acknowledged and the repeats stop.
  t_.b.As([](Engine& e) { e.Services().SetRoomListener(&Job(e)); });
  t_.RunSeconds(1.5f);
  ASSERT_TRUE(t_.a.globals.DataAnswer_p5);
  const int acknowledged = Relayed(t_.hub, "Alice", "5:");
  t_.RunSeconds(3);
  EXPECT_EQ(Relayed(t_.hub, "Alice", "5:"), acknowledged);
}

TEST_F(OnlineSession, OpponentLeavingInRoundTwoAtOneAllGivesTheMatch) {
  ASSERT_TRUE(MeetInDuel());
  t_.a.As([](Engine&) {
    gl::WinPlayer1 = 1;
    gl::WinPlayer2 = 1;
    gl::CurrentRound = 2;
  });
  t_.b.As([](Engine& e) { e.Services().LeaveRoom(); });
  t_.RunFrames(3);
  EXPECT_EQ(t_.a.globals.gl_WinPlayer1, 4);
  EXPECT_TRUE(t_.a.globals.gl_DeadPlayer2);
  // The round result gives the fifth win; the won quick match brings the coin, the counter,
  // the report and the save, then the menu.
  ASSERT_TRUE(t_.RunUntil([this] { return t_.a.SceneName() == "menu"; }, 10));
  EXPECT_EQ(t_.a.globals.stock_gold, 1);
  EXPECT_EQ(t_.hub.Counter("Alice", "event_coins_added"), 1u);
  const auto& requests = t_.a.http->Requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const HttpRequest& r) {
    return r.url.find("/set_win.php") != std::string::npos;
  }));
  EXPECT_EQ(t_.b.SceneName(), "menu");
  EXPECT_EQ(t_.b.globals.stock_gold, 0);
}

TEST_F(OnlineSession, AnOpponentWhoseGameIsGoneIsCountedDownThenLosesTheMatch) {
  ASSERT_TRUE(MeetInDuel());
  auto away = [this] { return LabelText(*t_.a.engine, "OpponentAway", false); };
  auto awayLine = [this] {
    SceneObject* o = t_.a.engine->CurrentScene().Find("OpponentAway");
    SceneObject* line = o ? o->FindChild("Text") : nullptr;
    UiText* t = line ? line->Get<UiText>() : nullptr;
    return t ? t->text : std::string("<missing>");
  };
  EXPECT_EQ(away(), "<missing>");

  // A stall that ends within the grace: the countdown shows, then goes. The other game is
  // frozen meanwhile, as one whose process stopped.
  t_.b.services->DropConnection();
  t_.a.RunFrames(2);
  EXPECT_EQ(awayLine(), "Opponent disconnected \u2014 waiting 10 s");
  t_.a.RunFrames(180);
  EXPECT_EQ(awayLine(), "Opponent disconnected \u2014 waiting 7 s");
  t_.b.services->Reconnect();
  t_.RunFrames(2);
  EXPECT_EQ(awayLine(), "<missing>");
  EXPECT_EQ(t_.a.SceneName(), "game");

  // Gone for good, in a Russian game: the countdown runs out and player 1 has the match.
  t_.a.As([](Engine&) { gl::lang = 2; });
  t_.b.services->DropConnection();
  t_.a.RunFrames(2);
  EXPECT_EQ(awayLine(), "Соперник отключился \u2014 ждём 10 с");
  t_.hub.AdvanceTime(11);
  t_.a.RunFrames(3);
  EXPECT_EQ(awayLine(), "<missing>");
  EXPECT_EQ(t_.a.globals.gl_WinPlayer1, 4);
  EXPECT_TRUE(t_.a.globals.gl_DeadPlayer2);
  for (int i = 0; i < 600 && t_.a.SceneName() != "menu"; ++i) t_.a.RunFrames(1);
  EXPECT_EQ(t_.a.SceneName(), "menu");
  EXPECT_EQ(t_.a.globals.stock_gold, 1);
}

TEST_F(OnlineSession, AGameWhoseLinkDropsWaitsReconnectingAndBothDuelsStandStill) {
  ASSERT_TRUE(MeetInDuel());
  auto line = [](OnlineGame& g) {
    SceneObject* o = g.engine->CurrentScene().Find("OpponentAway");
    SceneObject* text = o ? o->FindChild("Text") : nullptr;
    UiText* t = text ? text->Get<UiText>() : nullptr;
    return t ? t->text : std::string("<missing>");
  };
  auto clock = [](OnlineGame& g) { return g.engine->GameTime().TimeSinceStart(); };

  t_.b.As([](Engine&) { gl::lang = 2; });
  t_.b.services->DropConnection();
  t_.RunFrames(3);
  const double heldA = clock(t_.a), heldB = clock(t_.b);
  t_.RunFrames(240);
  // Four seconds of frames: the dropped game says it is reconnecting, the other counts down,
  // and neither duel has moved on alone.
  EXPECT_EQ(line(t_.b), "Переподключение\u2026");
  EXPECT_EQ(line(t_.a), "Opponent disconnected \u2014 waiting 6 s");
  EXPECT_EQ(t_.b.SceneName(), "game");
  EXPECT_DOUBLE_EQ(clock(t_.a), heldA);
  EXPECT_DOUBLE_EQ(clock(t_.b), heldB);

  t_.b.services->Reconnect();
  t_.RunFrames(3);
  EXPECT_EQ(line(t_.a), "<missing>");
  EXPECT_EQ(line(t_.b), "<missing>");
  t_.RunFrames(30);
  EXPECT_GT(clock(t_.a), heldA);
  EXPECT_GT(clock(t_.b), heldB);
  EXPECT_EQ(t_.a.SceneName(), "game");
  EXPECT_EQ(t_.b.SceneName(), "game");
}

// A death in the round when this side's link drops: the round's result waits for the link, as
// the other side's kill of the same moment may be on its way; the other side, whose opponent is
// only away, runs its round to its result.
TEST_F(OnlineSession, ARoundWithItsDeathWaitsWhileThisSidesLinkIsDown) {
  ASSERT_TRUE(MeetInDuel());
  auto clock = [](OnlineGame& g) { return g.engine->GameTime().TimeSinceStart(); };
  for (OnlineGame* g : {&t_.a, &t_.b}) g->As([](Engine&) { gl::DeadPlayer2 = true; });
  t_.b.services->DropConnection();
  t_.RunFrames(3);
  const double heldA = clock(t_.a), heldB = clock(t_.b);
  t_.RunFrames(60);
  EXPECT_DOUBLE_EQ(clock(t_.b), heldB);
  EXPECT_GT(clock(t_.a), heldA);
  t_.b.services->Reconnect();
  t_.RunFrames(30);
  EXPECT_GT(clock(t_.b), heldB);
}

TEST_F(OnlineSession, OpponentLeavingWhilePlayerOneLiesDeadEndsWithoutResult) {
  ASSERT_TRUE(MeetInDuel());
  t_.a.As([](Engine&) { gl::DeadPlayer1 = true; });
  t_.b.As([](Engine& e) { e.Services().LeaveRoom(); });
  t_.RunFrames(2);
  EXPECT_EQ(t_.a.SceneName(), "menu");
  EXPECT_EQ(t_.a.globals.stock_gold, 0);
  EXPECT_EQ(t_.hub.Counter("Alice", "event_coins_added"), 0u);
}

TEST_F(OnlineSession, RoomConnectedAfterTheRandomBotBeganIsLeftAtOnce) {
  OpenMenus();
  PressQuick(t_.a);
  PressQuick(t_.b);
  // Alice's random bot starts before her game hears of the room.
  t_.a.As([](Engine& e) { Job(e).ShowRandomGameBot(); });
  t_.RunFrames(3);
  EXPECT_EQ(t_.a.SceneName(), "game");
  EXPECT_TRUE(t_.a.globals.gl_RandomBot);
  EXPECT_FALSE(t_.a.globals.gl_OnlineMode);
  EXPECT_FALSE(t_.a.services->IsRoomConnected());
  EXPECT_GE(t_.a.services->Calls("LeaveRoom"), 1);
  // The bot match goes on.
  t_.RunSeconds(2);
  EXPECT_EQ(t_.a.SceneName(), "game");
  EXPECT_EQ(t_.a.globals.gl_WinPlayer1 + t_.a.globals.gl_WinPlayer2, 0);
}

TEST_F(OnlineSession, DifferentRankBandsMeetNobodyAndGetTheRandomBot) {
  OpenMenus();
  t_.a.As([](Engine&) { gl::PosTL = 50; });
  t_.b.As([](Engine&) { gl::PosTL = 500; });
  PressQuick(t_.a);
  PressQuick(t_.b);
  t_.RunSeconds(14);
  EXPECT_EQ(t_.a.SceneName(), "menu");
  EXPECT_TRUE(t_.a.globals.gl_StartCheckConnect);
  t_.RunSeconds(1.5f);
  for (OnlineGame* g : {&t_.a, &t_.b}) {
    EXPECT_EQ(g->SceneName(), "game");
    EXPECT_TRUE(g->globals.gl_RandomBot);
    EXPECT_FALSE(g->globals.gl_OnlineMode);
    EXPECT_FALSE(g->services->IsRoomConnected());
  }
}

TEST_F(OnlineSession, AnInvitationAcceptedAfterABotMatchIsPlayedOnline) {
  OpenMenus();
  // Boris plays the ladder bot first: online mode goes off.
  t_.b.As([](Engine& e) {
    gl::OnlineMode = false;
    e.LoadScene("game");
  });
  t_.RunFrames(3);
  t_.b.As([](Engine& e) { e.LoadScene("menu"); });
  t_.RunFrames(3);
  // The invitation waits unseen (an arriving one would open the inbox, which accepts it) ...
  t_.b.services->SetInvitationHandler(nullptr);
  t_.a.services->SetInviteName("Boris");
  t_.a.As([](Engine& e) { Job(e).CreateWithInvitationScreen(); });
  t_.RunFrames(2);
  const auto inbox = t_.b.services->Inbox();
  ASSERT_EQ(inbox.size(), 1u);
  // ... until Boris taps the services' notice: accepted at once.
  t_.b.As([](Engine& e) { e.Services().SetInvitationHandler(&Job(e)); });
  t_.b.services->TapInvitationNotice(inbox[0].id);
  ASSERT_TRUE(t_.RunUntil(
      [this] { return t_.a.SceneName() == "game" && t_.b.SceneName() == "game"; }, 3));
  for (OnlineGame* g : {&t_.a, &t_.b}) {
    EXPECT_TRUE(g->globals.gl_OnlineMode);
    EXPECT_EQ(g->globals.gl_MaxWin, 50);
    EXPECT_TRUE(g->services->IsRoomConnected());
  }
}

ControlScript& Control(Engine& e) {
  SceneObject* control = e.CurrentScene().Find("Control");
  EXPECT_NE(control, nullptr);
  return *control->Get<ControlScript>();
}

// Boris's shot and his kill of Alice's archer are held up on her link while her own kill ends
// round 1 (his verdict on her kill is held up too: her round waits for it as long as it may,
// then counts her kill); they reach her in round 2, where her archer stands on the very spot of
// round 1. They belong to a round that is over: her archer lives, both are counted as ignored,
// and Boris hears that his kill does not stand.
TEST(OnlineLink, AShotAndClaimDelayedPastTheRoundEndAreIgnoredInTheNext) {
  ServicesHubOptions options;
  options.linkDelaySeconds = 0.05;
  TwoGames t(options, 31, 32);
  ASSERT_TRUE(MeetInDuel(t));
  t.RunSeconds(2);  // each archer walks to where the other reported it
  Vec2 head, from, place;
  t.a.As([&](Engine& e) {
    ControlScript& c = Control(e);
    head = c.body1->FindChild("head")->Position().XY();
    from = c.pl2_arrow->Position().XY();
    place = c.body1->Position().XY();
  });

  // Long enough for round 1's result, the wait for the verdict, kill camera and all.
  const double stallEnds = t.hub.Now() + 25;
  t.hub.StallLinkTo("Alice", stallEnds);
  t.b.As([&](Engine& e) {
    ControlScript& c = Control(e);
    auto s = duel::SolveLaunch(from, head, 14);
    ASSERT_TRUE(s.has_value());
    Job(e).SendMessageNet(true, msg::Shot(s->low, 14, from.x, from.y, c.Round()));
    // Boris's arrow meets Alice's head: his game claims the kill, in his own view.
    c.SetDeadPlayer2({300, -90}, {-head.x, head.y}, "head", false);
  });
  // Alice's arrow has Boris meanwhile, on her screen.
  t.a.As([](Engine& e) {
    ControlScript& c = Control(e);
    c.SetDeadPlayer2({300, -90}, c.body2->Position().XY(), "body", false);
  });
  ASSERT_TRUE(t.RunUntil(
      [&] { return t.a.As([](Engine& e) { return Control(e).Round(); }) == 2; }, 20));
  ASSERT_LT(t.hub.Now() + 1, stallEnds);  // Boris's messages are still on their way
  SceneObject* ready = nullptr;
  t.a.As([&](Engine& e) {
    ControlScript& c = Control(e);
    c.body1->SetPosition({place.x, place.y, 0});
    ready = c.pl2_arrow;
  });
  ASSERT_TRUE(t.RunUntil([&] { return t.hub.Now() > stallEnds + 1; }, 30));
  const auto& relayed = t.hub.RelayLog();
  EXPECT_NE(std::find(relayed.begin(), relayed.end(), "Alice>Boris:r:7:1:0"), relayed.end());

  t.a.As([&](Engine& e) {
    ControlScript& c = Control(e);
    EXPECT_EQ(c.Round(), 2);
    EXPECT_FALSE(gl::DeadPlayer1);
    EXPECT_EQ(gl::WinPlayer1, 1);
    EXPECT_EQ(gl::WinPlayer2, 0);
    EXPECT_EQ(c.pl2_arrow, ready);  // no arrow of round 1 flies in round 2
    EXPECT_EQ(c.lateShots, 1);
    EXPECT_EQ(c.refusedKills, 1);
  });
}

// Boris's round begins while Alice's report of where her archer stands is held up on his link,
// as after a dark spell. His archer holds fire until the report is in: a shot at her archer on
// the scene's starting spot would kill it on his screen only, her game would refuse the claim,
// and the two would count that round differently. Once her report is in, the round ends the
// same on both screens.
TEST(OnlineLink, NoShotFliesAtAnOpponentWhosePlaceHasNotCome) {
  ServicesHubOptions options;
  options.linkDelaySeconds = 0.05;
  TwoGames t(options, 41, 42);
  OpenMenus(t);
  const double stallEnds = t.hub.Now() + 8;
  t.hub.StallLinkTo("Boris", stallEnds);
  PressQuick(t.a);
  PressQuick(t.b);
  ASSERT_TRUE(t.RunUntil([&] { return t.a.SceneName() == "game" && t.b.SceneName() == "game"; },
                         5));
  DuelAutopilot pilot(7);
  t.b.engine->afterUpdate = [&pilot](Engine& e) { pilot.Step(e); };
  int refused = 0;
  auto refusedByAlice = [&] {
    t.a.As([&](Engine& e) {
      if (SceneObject* c = e.CurrentScene().Find("Control"))
        refused = std::max(refused, c->Get<ControlScript>()->refusedKills);
    });
  };
  ASSERT_TRUE(t.RunUntil(
      [&] {
        refusedByAlice();
        return t.hub.Now() >= stallEnds;
      },
      12));
  EXPECT_EQ(Relayed(t.hub, "Boris", "1:"), 0);

  // Alice stands still: Boris's arrows end the round.
  ASSERT_TRUE(t.RunUntil(
      [&] {
        refusedByAlice();
        return t.b.globals.gl_WinPlayer1 + t.b.globals.gl_WinPlayer2 > 0;
      },
      60));
  EXPECT_GT(Relayed(t.hub, "Boris", "1:"), 0);
  t.RunUntil([&] { refusedByAlice(); return false; }, 2);  // her count of the round follows
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(t.a.globals.gl_WinPlayer1, t.b.globals.gl_WinPlayer2);
  EXPECT_EQ(t.a.globals.gl_WinPlayer2, t.b.globals.gl_WinPlayer1);
  EXPECT_EQ(t.a.globals.gl_CurrentRound, t.b.globals.gl_CurrentRound);
}

TEST(RankBand, Table) {
  const std::pair<int, uint32_t> cases[] = {{0, 0},       {-3, 0},     {1, 1},     {100, 1},
                                            {101, 2},     {1000, 2},   {1001, 3},  {10000, 3},
                                            {100000, 4},  {100001, 5}, {1000000, 5},
                                            {1000001, 6}};
  for (auto [pos, band] : cases) EXPECT_EQ(MultiplayerJob1::RankBand(pos), band) << pos;
}

}  // namespace
}  // namespace twang
