// The session manager's side of the duel messages: what each message does to the duel and the
// records, what it answers, what is dropped; the sends, name labels and room exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "duel/ballistics.h"
#include "duel/duel_message.h"
#include "engine/core/file_log.h"
#include "opponents_fixture.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

using test::DuelObjects;
using test::DuelOptions;

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllGlobals(); }
  void TearDown() override { ResetAllGlobals(); }

  // The duel with its controller started (one frame run), and nothing sent yet.
  void Load(DuelOptions options = {}) {
    options.controlEnabled = true;
    engine_ = test::MakeEngine(services_, dir_.Path());
    engine_->Register("duel",
                      [this, options](Scene& scene) { d_ = test::BuildDuel(scene, options); });
    engine_->Register("menu", [](Scene& scene) { scene.Create("menu marker"); });
    ASSERT_TRUE(engine_->LoadSceneNow("duel"));
    if (d_.job) d_.job->forward = true;
    engine_->RunFrames(1);
    if (d_.control) {
      ASSERT_TRUE(d_.control->SetUpOk());
    }
    services_->sent.clear();
  }
  void Handle(const std::string& text) { d_.job->OnMessage(text); }
  MemoryLog& Log() { return static_cast<MemoryLog&>(engine_->Logger()); }

  // Player 1's head and torso as the duel builds them, on the archer where the round placed
  // it; their centres by name.
  std::map<std::string, Vec2> GiveArcherParts() {
    SceneObject& torso = engine_->CurrentScene().Create("body", d_.body1);
    ShapeDef box;
    box.size = {0.42f, 0.7f};
    torso.Add<Body>().AddShape(box);
    SceneObject& head = engine_->CurrentScene().Create("head", d_.body1);
    head.SetLocalPosition({0.05f, 0.6f, 0});
    ShapeDef skull;
    skull.kind = ShapeDef::Kind::Circle;
    skull.radius = 0.2f;
    head.Add<Body>().AddShape(skull);
    return {{"body", torso.Position().XY()}, {"head", head.Position().XY()}};
  }
  // The opponent's shot message for an arrow from its side whose path passes `target` (this
  // side's view): the low solution at a strength of 14.
  static std::string ShotThrough(Vec2 target) {
    const Vec2 from{4.78f, -1.26f};
    auto s = duel::SolveLaunch(from, target, 14);
    EXPECT_TRUE(s.has_value());
    return msg::Shot(s ? s->low : 0, 14, from.x, from.y);
  }
  // The opponent's kill message for a point of this side's view: it sends its own view.
  static std::string KillAt(Vec2 point, const char* part, bool camera) {
    return msg::Kill({300, -90}, {-point.x, point.y}, part, camera);
  }
  std::vector<std::string> Sent() const { return services_->Texts(); }

  test::TempDir dir_;
  test::RecordingServices* services_ = nullptr;
  std::unique_ptr<Engine> engine_;
  DuelObjects d_;
};

TEST_F(HandlerTest, PingIsAnsweredOnlyOnline) {
  gl::OnlineMode = false;
  Load();
  Handle("ping");
  EXPECT_TRUE(Sent().empty());

  gl::OnlineMode = true;
  Handle("ping");
  ASSERT_EQ(services_->sent.size(), 1u);
  EXPECT_TRUE(services_->sent[0].reliable);
  EXPECT_EQ(services_->sent[0].text, "answer");
}

TEST_F(HandlerTest, AnAnswerToNoPingOfOursMeasuresNothing) {
  // A peer's unasked "answer" must not set the delay of every shot to whatever it likes.
  Load();
  engine_->RunSeconds(2.0f);
  GL::ctime = 0;
  Handle("answer");
  EXPECT_FLOAT_EQ(GL::TimePing, 0.5f);
}

TEST_F(HandlerTest, ShotSetsAngleAndForceThenLaunchesPlayer2sArrow) {
  Load();
  SceneObject* ready = d_.control->pl2_arrow;
  Handle("1:33.1:14.2:4.78:-1.26:99:extra");
  EXPECT_FLOAT_EQ(d_.control->angle2, 33.1f);
  EXPECT_FLOAT_EQ(d_.control->SizeVector2, 14.2f);
  // The ready arrow flies from the received point, mirrored; a new one is nocked in its place.
  Move* move = ready->Get<Move>();
  ASSERT_NE(move, nullptr);
  EXPECT_TRUE(move->Enabled());
  EXPECT_NEAR(move->posStart.x, 4.78f, 1e-5f);
  EXPECT_NEAR(move->posStart.y, -1.26f, 1e-5f);
  EXPECT_FLOAT_EQ(move->Force0, 14.2f);
  EXPECT_NEAR(move->alfa, 180.0f - 33.1f, 1e-4f);
  EXPECT_NE(d_.control->pl2_arrow, ready);
}

TEST_F(HandlerTest, AimTurnsPlayer2sArmMirrored) {
  struct Case {
    const char* text;
    float angle2;
    float arm;
  };
  const Case cases[] = {{"2:0", 0, 270}, {"2:-12.5", -12.5f, 282.5f}, {"2:30:extra", 30, 240}};
  Load();
  for (const Case& c : cases) {
    Handle(c.text);
    EXPECT_FLOAT_EQ(d_.control->angle2, c.angle2) << c.text;
    EXPECT_NEAR(d_.pl2_arm2->Rotation(), c.arm, 1e-3f) << c.text;
  }
}

TEST_F(HandlerTest, KillMessageBehindAnArrowKillsPlayer1WithOrWithoutTheKillCamera) {
  struct Case {
    const char* part;
    bool camera;
    int cameraState;
  };
  const Case cases[] = {{"head", true, 1}, {"body", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    ResetAllGlobals();
    Load();
    const Vec2 at = GiveArcherParts()[c.part];
    Handle(ShotThrough(at));
    engine_->RunSeconds(0.2f);
    Handle(KillAt(at, c.part, c.camera));
    EXPECT_TRUE(gl::DeadPlayer1);
    EXPECT_EQ(d_.control->animTimeShift, c.cameraState);
    EXPECT_EQ(d_.control->refusedKills, 0);
  }
}

// A claim holds only with an arrow of player 2 that this side saw leave, passing the claimed
// point, on a part that kills, close to when it passed. Anything else is refused, logged, and
// the round goes on: a true claim afterwards still kills.
TEST_F(HandlerTest, KillClaimsWithoutAnArrowThereAreRefusedAndTheRoundGoesOn) {
  struct Case {
    const char* what;
    bool shoot;        // a shot through the head first
    Vec2 claimOffset;  // the claimed point from the head's centre
    const char* part;
    float waitSeconds;  // between the shot and the claim
    const char* reason;  // in the log line
  };
  const Case cases[] = {
      {"no shot at all", false, {0, 0}, "head", 0.2f, "no arrow"},
      {"the arrow passes the head, the claim is a metre lower", true, {0, -1}, "body", 0.2f,
       "no arrow"},
      {"the point is on no part", true, {0, 0.8f}, "head", 0.2f, "off player 1's head"},
      {"a part that does not kill", true, {0, 0}, "arm", 0.2f, "not a part that kills"},
      {"the arrow passed long ago", true, {0, 0}, "head", 8, "no arrow"},
  };
  gl::OnlineMode = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetAllGlobals();
    gl::OnlineMode = true;
    Load();
    const Vec2 head = GiveArcherParts()["head"];
    if (c.shoot) Handle(ShotThrough(head));
    engine_->RunSeconds(c.waitSeconds);
    Log().Clear();
    services_->sent.clear();
    Handle(KillAt(head + c.claimOffset, c.part, true));
    EXPECT_FALSE(gl::DeadPlayer1);
    EXPECT_EQ(d_.control->refusedKills, 1);
    // The claimer hears that its claim does not stand.
    const std::string round = std::to_string(d_.control->Round());
    EXPECT_EQ(Sent(), std::vector<std::string>{"7:" + round + ":0"});
    EXPECT_EQ(d_.control->animTimeShift, 0);
    const auto lines = Log().Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find("kill claim refused") != std::string::npos &&
             l.find(c.reason) != std::string::npos;
    }));
    Handle(ShotThrough(head));
    engine_->RunSeconds(0.2f);
    services_->sent.clear();
    Handle(KillAt(head, "head", false));
    EXPECT_TRUE(gl::DeadPlayer1);
    EXPECT_EQ(Sent(), std::vector<std::string>{"7:" + round + ":1"});
  }
}

TEST_F(HandlerTest, PositionOfThisRoundIsTakenOtherwiseAskedForAgain) {
  struct Case {
    const char* text;
    int spx, spy;
    bool asks;
  };
  const Case cases[] = {
      {"4:455:-120:2", 455, -120, false},
      {"4:455:-120:2:extra", 455, -120, false},
      {"4:455:-120:3", 0, 0, true},  // the sender is already in the next round
      {"4:455:-120:1", 77, 88, false},  // late, of a round left: the known place stands
      {"4:455:0:2", 0, 0, true},  // a zero reads as "not drawn yet"
      {"4:0:-120:2", 0, 0, true},
      // Short or unreadable: dropped whole, the held position stays.
      {"4:455:-120", 77, 88, false},
      {"4:455:x:2", 77, 88, false},
      {"4:455:-1.5:2", 77, 88, false},
  };
  gl::OnlineMode = true;
  gl::CurrentRound = 2;
  Load();
  for (const Case& c : cases) {
    gl::spxPP2 = 77;
    gl::spyPP2 = 88;
    services_->sent.clear();
    Handle(c.text);
    EXPECT_EQ(gl::spxPP2, c.spx) << c.text;
    EXPECT_EQ(gl::spyPP2, c.spy) << c.text;
    if (c.asks) {
      ASSERT_EQ(services_->sent.size(), 1u) << c.text;
      EXPECT_EQ(services_->sent[0].text, "getpos");
      EXPECT_TRUE(services_->sent[0].reliable);
    } else {
      EXPECT_TRUE(Sent().empty()) << c.text;
    }
  }
  // A late report of an earlier round while the place of this one is not known yet: asked for.
  gl::spxPP2 = 0;
  gl::spyPP2 = 0;
  services_->sent.clear();
  Handle("4:455:-120:1");
  EXPECT_EQ(gl::spxPP2, 0);
  ASSERT_EQ(services_->sent.size(), 1u);
  EXPECT_EQ(services_->sent[0].text, "getpos");
  // Once this side has reloaded for round 3, the sender's answer is taken.
  gl::CurrentRound = 3;
  Handle("4:455:-120:3");
  EXPECT_EQ(gl::spxPP2, 455);
  EXPECT_EQ(gl::spyPP2, -120);
}

TEST_F(HandlerTest, GetPosAnswersWithThisSidesMirroredPosition) {
  gl::OnlineMode = true;
  gl::CurrentRound = 4;
  Load();
  d_.control->trndx = -455;
  d_.control->trndy = -120;
  Handle("getpos");
  ASSERT_EQ(services_->sent.size(), 1u);
  EXPECT_TRUE(services_->sent[0].reliable);
  EXPECT_EQ(services_->sent[0].text, "4:455:-120:4");

  // After the round result both are 0: the answer says "unknown" and the asking repeats.
  d_.control->trndx = 0;
  d_.control->trndy = 0;
  Handle("getpos");
  EXPECT_EQ(services_->sent.back().text, "4:0:0:4");
}

TEST_F(HandlerTest, IdentityIsTakenAndAcknowledged) {
  gl::OnlineMode = true;
  Load();
  Handle("5:12:3:1234:g42:extra");
  EXPECT_EQ(gl::idAvatar2, 12);
  EXPECT_EQ(gl::idWeapon2, 3);
  EXPECT_EQ(gl::PosTL1, 1234);
  EXPECT_EQ(gl::idGP1, "g42");
  ASSERT_EQ(services_->sent.size(), 1u);
  EXPECT_EQ(services_->sent[0].text, "a5");
  EXPECT_TRUE(services_->sent[0].reliable);

  // The bot's identity: position 0 and an empty id.
  Handle("5:7:1:0:");
  EXPECT_EQ(gl::idAvatar2, 7);
  EXPECT_EQ(gl::idWeapon2, 1);
  EXPECT_EQ(gl::PosTL1, 0);
  EXPECT_EQ(gl::idGP1, "");

  Handle("a5");
  EXPECT_TRUE(DataAnswer::p5);
}

TEST_F(HandlerTest, ShortOrUnreadableMessagesChangeNothingAndAnswerNothing) {
  const char* texts[] = {
      "1:33.1:14.2:4.78",
      "1:33.1:abc:4.78:-1.26",
      "1:1e39:14:4:1",
      "2:",
      "2:left",
      "3:1:2:3:4:head",
      "3:1:x:3:4:head:1",
      "5:7:1:0",
      "5:7:b:0:",
      "6:1:2",
      "hello",
      "",
      "ping ",
      "getpos:1",
      "A5",
  };
  gl::OnlineMode = true;
  Load();
  SceneObject* ready = d_.control->pl2_arrow;
  for (const char* t : texts) Handle(t);
  EXPECT_TRUE(Sent().empty());
  EXPECT_FLOAT_EQ(d_.control->angle2, 45);
  EXPECT_FLOAT_EQ(d_.control->SizeVector2, 10);
  EXPECT_EQ(d_.control->pl2_arrow, ready);
  EXPECT_NEAR(d_.pl2_arm2->Rotation(), 270, 1e-3f);
  EXPECT_FALSE(gl::DeadPlayer1);
  EXPECT_EQ(gl::idAvatar2, 1);
  EXPECT_FALSE(DataAnswer::p5);
}

// Numbers a hostile or broken peer may send: not finite, far outside the world, beyond a full
// draw, or empty. Each such message is dropped whole, and the duel's clock keeps running.
TEST_F(HandlerTest, HostileNumbersAreDroppedWholeAndTheDuelRunsOn) {
  const char* texts[] = {
      "3:3E+38:3E+38:3E+38:3E+38:head:1",  // once froze the duel: infinite camera distance
      "3:1:1:1e30:1:body:1",
      "3:-9e9:0:0:0:head:0",
      "3:1:1:1:-101:head:1",
      "3:NaN:1:1:1:head:1",
      "3:Infinity:1:1:1:head:1",
      "3:::::head:1",
      "1:33:16.5:4:1",    // stronger than a full draw
      "1:33:-1:4:1",      // negative strength
      "1:33:14:1e9:1",    // launched from outside the world
      "1:1e38:14:4:1",
      "1:-361:14:4:1",
      "1:NaN:14:4:1",
      "1:::4:1",
      "2:1e30",
      "2:-400",
      "2:NaN",
      "2:-Infinity",
      "4:2147483647:100:1",
      "4:-2147483648:100:1",
      "4:100:10001:1",
      "4:::1",
  };
  gl::OnlineMode = true;
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    Load();
    SceneObject* ready = d_.control->pl2_arrow;
    gl::spxPP2 = 123;
    Handle(t);
    EXPECT_TRUE(Sent().empty());
    EXPECT_FLOAT_EQ(d_.control->angle2, 45);
    EXPECT_FLOAT_EQ(d_.control->SizeVector2, 10);
    EXPECT_EQ(d_.control->pl2_arrow, ready);
    EXPECT_FALSE(gl::DeadPlayer1);
    EXPECT_EQ(gl::spxPP2, 123);
    const double before = engine_->Clock().TimeSinceStart();
    engine_->RunFrames(10);
    EXPECT_EQ(engine_->Clock().TimeScale(), 1.0f);
    EXPECT_GT(engine_->Clock().TimeSinceStart(), before);
  }
}

// The largest numbers a sane peer sends still make a kill whose camera and clock stay sane.
TEST_F(HandlerTest, AKillAtTheLimitsKeepsTheClockRunning) {
  gl::OnlineMode = true;
  Load();
  const Vec2 head = GiveArcherParts()["head"];
  Handle(ShotThrough(head));
  Handle(msg::Kill({5000, -5000}, {-head.x, head.y}, "head", true));
  EXPECT_TRUE(gl::DeadPlayer1);
  for (int i = 0; i < 50; ++i) {
    const double before = engine_->Clock().TimeSinceStart();
    engine_->RunFrames(1);
    const float scale = engine_->Clock().TimeScale();
    ASSERT_TRUE(std::isfinite(scale) && scale >= 0.05f - 1e-4f) << scale;
    ASSERT_GT(engine_->Clock().TimeSinceStart(), before);
    ASSERT_TRUE(std::isfinite(d_.control->cam->size));
  }
}

TEST_F(HandlerTest, MessagesForTheControllerAreDroppedWithoutIt) {
  gl::OnlineMode = true;
  gl::CurrentRound = 1;
  DuelOptions options;
  options.withControl = false;
  Load(options);
  Handle("1:33.1:14.2:4.78:-1.26");
  Handle("2:10");
  Handle("3:1:2:3:4:head:1");
  Handle("getpos");
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(gl::DeadPlayer1);
  EXPECT_NEAR(d_.pl2_arm2->Rotation(), 270, 1e-3f);
  // The others do not need it.
  Handle("4:455:-120:1");
  Handle("5:7:1:0:");
  EXPECT_EQ(gl::spxPP2, 455);
  EXPECT_EQ(gl::idAvatar2, 7);
  EXPECT_EQ(Sent(), std::vector<std::string>{"a5"});
}

TEST_F(HandlerTest, RoomBytesReachTheHandlerAndTheIdentityIsChecked) {
  Load();
  d_.job->OnMessageReceived(true, "peer", {'5', ':', '2', ':', '3', ':', '7', ':', 'a', 'B', '9'});
  EXPECT_EQ(gl::idGP1, "aB9");
  EXPECT_EQ(gl::idAvatar2, 2);
  EXPECT_EQ(gl::idWeapon2, 3);
  EXPECT_EQ(gl::PosTL1, 7);
  // An id the web server could not hold, ids outside the item range and a negative position:
  // the id is dropped, the items fall back to the first ones, the position is unknown.
  d_.job->OnMessageReceived(true, "peer",
                            {'5', ':', '-', '4', ':', '9', '9', '9', ':', '-', '1', ':', 0xD0,
                             0x98, 0xFF});
  EXPECT_EQ(gl::idGP1, "");
  EXPECT_EQ(gl::idAvatar2, 1);
  EXPECT_EQ(gl::idWeapon2, 1);
  EXPECT_EQ(gl::PosTL1, 0);
}

TEST_F(HandlerTest, SendMessageNetSendsBytesOnlyOnline) {
  gl::OnlineMode = false;
  Load();
  d_.job->SendMessageNet(true, "4:1:2:3");
  EXPECT_TRUE(Sent().empty());
  gl::OnlineMode = true;
  d_.job->SendMessageNet(false, "2:-12.5");
  ASSERT_EQ(services_->sent.size(), 1u);
  EXPECT_FALSE(services_->sent[0].reliable);
  EXPECT_EQ(services_->sent[0].text, "2:-12.5");
}

TEST_F(HandlerTest, RefreshUserListOffline) {
  gl::OnlineMode = false;
  gl::User1Name = "Archer";
  gl::User2Name = "Bot7";
  Load();
  d_.job->RefreshUserList();
  EXPECT_EQ(d_.name1->text, "Archer");
  EXPECT_EQ(d_.name2->text, "Bot7");
}

TEST_F(HandlerTest, RefreshUserListOnlineTakesNamesFromTheRoom) {
  gl::OnlineMode = true;
  gl::PosTL = 1234;
  Load();
  UiText& pos = engine_->CurrentScene().Create("posTL1Text").Add<UiText>();
  // This device is the second participant; the opponent has no display name.
  services_->people = {{"p-a", "", false}, {"p-b", "Me", true}};
  services_->self = {"p-b", "Me", true};
  gl::User2Name = "Player 2";
  d_.job->RefreshUserList();
  EXPECT_EQ(gl::User1Name, "Me");
  EXPECT_EQ(gl::User2Name, "Player 2");
  EXPECT_EQ(d_.name1->text, "Me");
  EXPECT_EQ(d_.name2->text, "Player 2");
  EXPECT_EQ(pos.text, "1,234");

  // Fewer than two participants: the labels stay as they were.
  services_->people.pop_back();
  gl::User1Name = "Other";
  d_.job->RefreshUserList();
  EXPECT_EQ(d_.name1->text, "Me");
}

TEST_F(HandlerTest, RoomExits) {
  struct Case {
    bool online;
    bool connected;
    bool exitRoom;  // false: checkConnect
    int leaves;
    bool menu;
  };
  const Case cases[] = {
      {false, false, false, 0, false}, {true, true, false, 0, false}, {true, false, false, 1, true},
      {false, false, true, 0, true},   {true, true, true, 1, true},
  };
  for (const Case& c : cases) {
    gl::OnlineMode = c.online;
    Load();
    services_->roomConnected = c.connected;
    if (c.exitRoom) {
      d_.job->ExitRoom();
    } else {
      d_.job->checkConnect();
    }
    engine_->RunFrames(1);
    EXPECT_EQ(services_->leaves, c.leaves);
    EXPECT_EQ(engine_->ActiveSceneName() == "menu", c.menu);
  }
}

TEST_F(HandlerTest, EnsureMainMakesOneSessionManagerKeptAcrossLoads) {
  DuelOptions options;
  options.withMain = false;
  options.withControl = false;
  Load(options);
  Scene& scene = engine_->CurrentScene();
  MultiplayerJob1& job = MultiplayerJob1::EnsureMain(scene);
  EXPECT_EQ(&MultiplayerJob1::EnsureMain(scene), &job);
  engine_->Scenes().LoadScene("menu");
  engine_->RunFrames(1);
  ASSERT_NE(engine_->CurrentScene().Find("Main"), nullptr);
  EXPECT_EQ(engine_->CurrentScene().Find("Main")->Get<MultiplayerJob1>(), &job);
}

}  // namespace
}  // namespace twang
