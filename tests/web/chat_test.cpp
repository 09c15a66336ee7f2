// The chat screen: redrawing the slots, polling, sending with the cool-down, rooms and
// channels, dragging the panel and the back key.
#include <gtest/gtest.h>

#include "base/local_time.h"
#include "platform/runtime.h"
#include "state/globals.h"
#include "tests/support/numbered.h"
#include "tests/web/web_fixture.h"
#include "web/chat_system.h"

namespace twang::test {
namespace {

// Drives ChatSystem in a hand-built scene: a test lets engine time pass, looks at the requests
// collected in http, answers one by its index and reads the slots back. Build comes first in each
// test, because it loads the scene and sets chat, which the helpers use. Message bodies start with
// record 0, and each further record is led by this separator. The same byte appears in request
// bodies as %14.
constexpr char R = '\x14';
// Parts the fields within one record.
constexpr char F = '\x13';

// The separator comes first, so messages can be appended straight to record 0: "1" + Message(...)
// is a complete answer with one message. The order here is time, name, text, avatar, while a slot
// shows text, name and time in its children 1, 2 and 3.
std::string Message(const std::string& time, const std::string& name, const std::string& text,
                    const std::string& avatar) {
  return std::string(1, R) + time + F + name + F + text + F + avatar;
}

// A chat screen of `slots` message slots, laid out as the script expects.
class Chat : public WebTest {
 protected:
  void Build(int slots) {
    engine->Register("menu", [](Scene&) {});
    engine->Register("c", [this, slots](Scene& scene) {
      SceneObject& canvas = scene.Create("Canvas");
      canvas.Add<RectTransform>();
      chat = &scene.Create("ChatControl").Add<ChatSystem>();
      SceneObject& panel = scene.Create("PanelMessage", &canvas);
      chat->PanelMessage = &panel;
      chat->RecPanelMessage = &panel.Add<RectTransform>();
      chat->RecPanelMessage->position = {0, ChatSystem::kPanelHigh};
      for (int i = 0; i < slots; ++i) {
        SceneObject& slot = scene.Create("Slot", &panel);
        scene.Create("Head", &slot).Add<UiImage>();
        scene.Create("Text1", &slot).Add<UiText>("scene text");
        SceneObject& text2 = scene.Create("Text2", &slot);
        text2.Add<UiText>();
        scene.Create("Badge", &text2).Add<UiImage>();
        scene.Create("Text3", &slot).Add<UiText>();
        scene.Create("Report", &slot).Add<UiButton>();
      }
      chat->Notice = &scene.Create("Notice", &canvas).Add<UiText>();
      auto button = [&scene](const std::string& name) {
        SceneObject& b = scene.Create(name);
        b.Add<UiButton>();
        scene.Create("Text", &b);
        scene.Create("Mark", &b);
        return &b;
      };
      chat->ButtonGlobal = button("ButtonGlobal");
      chat->ButtonLang = button("ButtonLang");
      for (int i = 0; i < 5; ++i) chat->ButtonChannel.push_back(button("Channel"));
      chat->Button_Send = button("Button_Send");
      chat->InputText = &scene.Create("InputText").Add<UiTextInput>();
    });
    engine->LoadSceneNow("c");
  }

  SceneObject& Slot(int i) const { return *chat->PanelMessage->Child(i); }
  std::string Head(int i) const { return Slot(i).Child(0)->Get<UiImage>()->sprite.path; }
  std::string Text(int i, int child) const { return Slot(i).Child(child)->Get<UiText>()->text; }
  bool Badge(int i) const { return Slot(i).Child(2)->Child(0)->ActiveSelf(); }
  // An emptied slot is not switched off: it shows the blank head of avatar 0, three empty texts
  // and no badge.
  bool Empty(int i) const {
    return Head(i) == "pers/0/head" && Text(i, 1).empty() && Text(i, 2).empty() &&
           Text(i, 3).empty() && !Badge(i);
  }
  bool Marked(SceneObject* button) const { return button->Child(1)->ActiveSelf(); }
  bool SendReady() const { return chat->Button_Send->Get<UiButton>()->interactable; }
  // The first poll goes out MaxTimeDelay seconds after the screen opens.
  void RunToFirstPoll() { engine->RunSeconds(chat->MaxTimeDelay + 0.1f); }

  ChatSystem* chat = nullptr;
};

TEST_F(Chat, RedrawFillsSlotsFromTheBottomAndStopsWhereItMust) {
  Build(20);
  std::string many = "25";
  for (int k = 1; k <= 25; ++k)
    many += Message(test::Numbered("t", k), test::Numbered("n", k), test::Numbered("m", k),
                    std::to_string(k));
  chat->Redraw(protocol::SplitList(many));
  for (int k = 1; k <= 20; ++k) {
    const int slot = 20 - k;  // records 1..20 fill slots 19..0; 21..25 are left out
    EXPECT_EQ(Head(slot), "pers/" + std::to_string(k) + "/head");
    EXPECT_EQ(Text(slot, 1), test::Numbered("m", k));
    EXPECT_EQ(Text(slot, 2), test::Numbered("n", k));
    EXPECT_EQ(Text(slot, 3), test::Numbered("t", k));
    EXPECT_TRUE(Badge(slot));
  }

  // Record 0 alone empties every slot.
  chat->Redraw(protocol::SplitList("0"));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(Empty(i)) << i;

  // A record of three fields ends the drawing there: what was drawn before it stays.
  chat->Redraw(protocol::SplitList("3" + Message("t1", "n1", "m1", "4") +
                                   Message("t2", "n2", "m2", "5") + R + "t3" + F + "n3" + F + "m3" +
                                   Message("t4", "n4", "m4", "6")));
  EXPECT_EQ(Text(19, 1), "m1");
  EXPECT_EQ(Text(18, 1), "m2");
  for (int i = 0; i < 18; ++i) EXPECT_TRUE(Empty(i)) << i;
}

TEST_F(Chat, PollsEveryPeriodOneAtATimeAndStopsAfterAFailure) {
  Build(20);
  GlobalChatSystem::channel = 3;
  engine->RunSeconds(chat->MaxTimeDelay - 0.2f);
  EXPECT_TRUE(http->Requests().empty());
  engine->RunSeconds(0.3f);
  ASSERT_EQ(http->Requests().size(), 1u);
  EXPECT_EQ(http->Requests()[0].url, "http://web.test/get_chat.php");
  EXPECT_EQ(http->Requests()[0].body, "str=English%143");
  // Unanswered: no second poll.
  engine->RunSeconds(chat->MaxTimeDelay * 2);
  EXPECT_EQ(http->Requests().size(), 1u);
  AnswerOk(0, "1" + Message("12:00", "Ann", "hi", "7"));
  EXPECT_EQ(Text(19, 1), "hi");
  engine->RunSeconds(chat->MaxTimeDelay + 0.1f);
  ASSERT_EQ(http->Requests().size(), 2u);
  // An empty answer leaves the slots as they are.
  AnswerOk(1, "");
  EXPECT_EQ(Text(19, 1), "hi");
  engine->RunSeconds(chat->MaxTimeDelay + 0.1f);
  ASSERT_EQ(http->Requests().size(), 3u);
  // A failed poll stops polling while the screen stays open.
  Answer(2, HttpResult{500, "", {ErrorKind::Status, ""}});
  engine->RunSeconds(chat->MaxTimeDelay * 3);
  EXPECT_EQ(http->Requests().size(), 3u);
  EXPECT_TRUE(chat->check_query);
}

TEST_F(Chat, SendsOncePerCoolDownAndEmptiesTheInputAtOnce) {
  Build(20);
  chat->MaxTimeDelay = 1000;  // no polls in the way
  gl::idGP = "g7";
  chat->InputText->text = "";
  chat->Send();
  EXPECT_TRUE(http->Requests().empty());
  chat->InputText->text = "   ";  // only the empty line is refused
  chat->Send();
  ASSERT_EQ(http->Requests().size(), 1u);
  EXPECT_EQ(http->Requests()[0].url, "http://web.test/set_chat.php");
  EXPECT_EQ(http->Requests()[0].body, "str=g7%14English%141%14+++");
  EXPECT_EQ(chat->InputText->text, "");
  EXPECT_FALSE(SendReady());
  chat->InputText->text = "again";
  engine->RunSeconds(1);
  chat->Send();
  EXPECT_EQ(http->Requests().size(), 1u);
  // The answer of a send redraws the slots.
  AnswerOk(0, "1" + Message("12:01", "Me", "   ", "3"));
  EXPECT_EQ(Head(19), "pers/3/head");
  // A failed send is dropped; the cool-down still ends after 3 seconds.
  engine->RunSeconds(2.1f);
  EXPECT_TRUE(SendReady());
  chat->Send();
  ASSERT_EQ(http->Requests().size(), 2u);
  EXPECT_EQ(http->Requests()[1].body, "str=g7%14English%141%14again");
  Answer(1, HttpResult{0, "", {ErrorKind::Connection, "refused"}});
  EXPECT_EQ(chat->InputText->text, "");
  engine->RunSeconds(3.1f);
  EXPECT_TRUE(SendReady());
}

// A line refused for an operator's measure says why and until when, in the game's language, for
// a few seconds; a refusal for anything else stays silent.
TEST_F(Chat, ALineRefusedForAMeasureSaysWhyInBothLanguages) {
  // 2027-01-02 21:40 UTC; the notice shows the machine's local time of it.
  constexpr int64_t kUntil = 1798926000;
  struct Case {
    int lang;
    std::string answer;
    std::string shown;  // before the time; empty: nothing shown
  };
  const Case cases[] = {
      {1, "muted until 1798926000 (2027-01-02 21:40:00 UTC): 'g7'",
       "You may not write in the chat until "},
      {2, "muted until 1798926000 (2027-01-02 21:40:00 UTC): 'g7'",
       "Вам запрещено писать в чат до "},
      {1, "banned until 1798926000 (2027-01-02 21:40:00 UTC): 'g7'",
       "Your account is banned until "},
      {2, "banned until 1798926000 (2027-01-02 21:40:00 UTC): 'g7'",
       "Ваш аккаунт заблокирован до "},
      {1, "identity statement expired", ""},
      {1, "muted until soon", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    MakeEngine({{"LANG", "en_US.UTF-8"}});
    gl::lang = c.lang;
    gl::idGP = "g7";
    Build(5);
    chat->MaxTimeDelay = 1000;
    chat->InputText->text = "hello";
    chat->Send();
    ASSERT_EQ(http->Requests().size(), 1u);
    Answer(0, HttpResult{403, c.answer, {ErrorKind::Status, "403"}});
    if (c.shown.empty()) {
      EXPECT_EQ(chat->Notice->text, "");
      continue;
    }
    EXPECT_EQ(chat->Notice->text.substr(0, c.shown.size()), c.shown);
    EXPECT_NE(chat->Notice->text.find(LocalTimeText(kUntil, c.lang == 2)), std::string::npos)
        << chat->Notice->text;
    engine->RunSeconds(ChatSystem::kNoticeSeconds + 0.1f);
    EXPECT_EQ(chat->Notice->text, "");
  }
}

// A numbered line has its report button; pressing it sends the line's number once and says so.
TEST_F(Chat, ANumberedLineIsReportedOnce) {
  Build(3);
  chat->MaxTimeDelay = 1000;
  gl::idGP = "g7";
  chat->InputText->text = "hi";
  chat->Send();
  // The newest line has a number, the one before it none (an older server's answer).
  AnswerOk(0, "2" + Message("12:01", "Ann", "rude", "3") + F + "42" +
                  Message("12:00", "Bob", "old", "4"));
  auto reportShown = [&](int i) { return Slot(i).Child(4)->ActiveSelf(); };
  EXPECT_TRUE(reportShown(2));
  EXPECT_FALSE(reportShown(1));
  EXPECT_FALSE(reportShown(0));
  chat->Report(1);
  chat->Report(0);
  EXPECT_EQ(http->Requests().size(), 1u);
  chat->Report(2);
  ASSERT_EQ(http->Requests().size(), 2u);
  EXPECT_EQ(http->Requests()[1].url, "http://web.test/report_chat.php");
  EXPECT_EQ(http->Requests()[1].body, "str=g7%1442");
  EXPECT_FALSE(reportShown(2));
  AnswerOk(1, "1");
  EXPECT_EQ(chat->Notice->text, "Report sent, thank you");
  // Reported once: the next answer holding the line shows no button for it, and no resend.
  chat->Redraw({{"1"}, {"12:01", "Ann", "rude", "3", "42"}});
  EXPECT_FALSE(reportShown(2));
  chat->Report(2);
  EXPECT_EQ(http->Requests().size(), 2u);
}

TEST_F(Chat, RoomAndChannelMarkButtonsAndEmptyTheSlots) {
  Build(20);
  chat->Redraw(protocol::SplitList("1" + Message("t", "n", "m", "2")));
  // Both coordinates are moved away from their resting values so that the reset below can be seen
  // on each axis.
  chat->RecPanelMessage->position = {30, -900};
  chat->SetChannel(4);
  EXPECT_EQ(GlobalChatSystem::channel, 4);
  // Channels count from 1 and buttons from 0, so channel 4 marks the button at index 3.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Marked(chat->ButtonChannel[i]), i == 3);
  EXPECT_TRUE(Empty(19));
  EXPECT_FLOAT_EQ(chat->RecPanelMessage->position.x, 0);
  EXPECT_FLOAT_EQ(chat->RecPanelMessage->position.y, ChatSystem::kPanelHigh);

  chat->Redraw(protocol::SplitList("1" + Message("t", "n", "m", "2")));
  chat->SetGlobalLang(true);
  EXPECT_TRUE(GlobalChatSystem::GlobalLang);
  EXPECT_TRUE(Marked(chat->ButtonGlobal));
  EXPECT_FALSE(Marked(chat->ButtonLang));
  EXPECT_TRUE(Empty(19));
  // No poll at once; the next regular one asks for the new room.
  EXPECT_TRUE(http->Requests().empty());
  RunToFirstPoll();
  ASSERT_EQ(http->Requests().size(), 1u);
  // "Global" takes the place of the language name, while the channel chosen before stays 4.
  EXPECT_EQ(http->Requests()[0].body, "str=Global%144");
  chat->SetGlobalLang(false);
  EXPECT_FALSE(Marked(chat->ButtonGlobal));
  EXPECT_TRUE(Marked(chat->ButtonLang));
}

TEST_F(Chat, RoomOfAnUnknownLanguage) {
  // The language setting has to be in place before Build, which registers and loads the chat scene
  // in the engine.
  MakeEngine({{"LANG", "C"}});
  Build(20);
  RunToFirstPoll();
  ASSERT_EQ(http->Requests().size(), 1u);
  EXPECT_EQ(http->Requests()[0].body, "str=Unknown%141");
}

TEST_F(Chat, PanelDragsWithinItsRangeAndBackKeyLeaves) {
  Build(20);
  RectTransform& panel = *chat->RecPanelMessage;
  auto& in = engine->InputQueue();
  in.QueuePointerDown({700, 400});
  engine->RunFrames(1);
  EXPECT_FLOAT_EQ(panel.position.y, ChatSystem::kPanelHigh);
  // The pointer goes from y 400 to 100, and the panel follows by the same -300. Pressing alone,
  // one frame earlier, must not move it.
  in.QueuePointerMove({700, 100});
  engine->RunFrames(1);
  EXPECT_FLOAT_EQ(panel.position.y, ChatSystem::kPanelHigh - 300);
  // Far beyond either end of the range the panel stops at the limit: kPanelLow here and kPanelHigh
  // on the way back.
  in.QueuePointerMove({700, -5000});
  engine->RunFrames(1);
  EXPECT_FLOAT_EQ(panel.position.y, ChatSystem::kPanelLow);
  in.QueuePointerMove({700, 5000});
  engine->RunFrames(1);
  EXPECT_FLOAT_EQ(panel.position.y, ChatSystem::kPanelHigh);
  in.QueuePointerUp({700, 5000});
  engine->RunFrames(1);

  in.QueueKey(Key::Back);
  engine->RunFrames(2);
  EXPECT_EQ(engine->ActiveSceneName(), "menu");
}

}  // namespace
}  // namespace twang::test
