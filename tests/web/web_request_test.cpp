// What the game sends in each exchange and how it reads the answers that are one number.
#include "web/web_request.h"

#include <gtest/gtest.h>

#include "engine/services/offline_services.h"
#include "opponents/multiplayer_job1.h"
#include "platform/runtime.h"
#include "protocol/scrambler.h"
#include "protocol/text_utf.h"
#include "state/globals.h"
#include "tests/web/web_fixture.h"
#include "web/update_tl.h"

namespace twang::test {
namespace {

using web::MakeGet;
using web::MakePost;

class WebRequest : public WebTest {};

TEST_F(WebRequest, PlayerFieldsAreFormEncodedAfterTheScriptAddress) {
  struct Case {
    std::string id, name, encoded;
  };
  const Case cases[] = {
      {"id1", "A&B", "str=id1%14A%26B%147"},
      {"id1", "x+y=z", "str=id1%14x%2By%3Dz%147"},
      {"id1", "100%", "str=id1%14100%25%147"},
      {"id1", "two words ", "str=id1%14two+words+%147"},
      {"id1", "Ёж", "str=id1%14%D0%81%D0%B6%147"},
      // Before sign-in the id and the name are empty; their separators stay.
      {"", "", "str=%14%147"},
  };
  gl::idAvatar1 = 7;
  for (const Case& c : cases) {
    gl::idGP = c.id;
    gl::DisplayNameGP = c.name;
    for (auto script : {web::kTopListScript, web::kOwnPositionScript}) {
      HttpRequest r = MakePost(script, web::PlayerFields());
      EXPECT_EQ(r.method, HttpRequest::Method::Post);
      EXPECT_EQ(r.url, std::string(kTestUrl) + std::string(script));
      EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
      EXPECT_EQ(r.body, c.encoded) << c.name;
    }
  }
}

TEST_F(WebRequest, WinReportIsScrambledAndRestoresExactly) {
  gl::idGP = "winner-Ж";
  gl::idGP1 = "loser&1";
  gl::idAvatar1 = 12;
  gl::idAvatar2 = 3;
  HttpRequest r = web::MakeScrambledPost(web::kWinScript, web::WinReportFields());
  EXPECT_EQ(r.url, "http://web.test/set_win.php");
  auto value = protocol::ReadFormField(r.body);
  ASSERT_TRUE(value.has_value());
  const std::u16string plain =
      u"winner-Ж\x14loser&1\x14"
      u"12\x14"
      u"3";
  EXPECT_NE(*value, plain);
  EXPECT_EQ(protocol::Unscramble(*value, protocol::kDefaultKeyCodes), plain);
}

TEST_F(WebRequest, VersionFileIsAPlainGet) {
  HttpRequest r = MakeGet(web::kVersionFile);
  EXPECT_EQ(r.method, HttpRequest::Method::Get);
  EXPECT_EQ(r.url, "http://web.test/version.txt");
  EXPECT_TRUE(r.body.empty());
}

// Signed in, as far as the web exchanges care: the services hand out these two tokens.
class StatementServices : public OfflineGameServices {
 public:
  std::string IdentityStatement() const override { return identity; }
  std::string RoomReceipt() const override { return receipt; }
  MatchOutcome MatchResult() const override { return {"", 5, 1, result}; }
  std::string identity, receipt, result;
};

class SignedWebRequest : public WebTest {
 protected:
  void SetUp() override {
    EngineParts parts;
    auto owned = std::make_unique<StatementServices>();
    services = owned.get();
    parts.services = std::move(owned);
    MakeEngine({{"LANG", "en_US.UTF-8"}}, std::move(parts));
    engine->Register("m",
                     [this](Scene& scene) { control = &scene.Create("Control").Add<Script>(); });
    engine->LoadSceneNow("m");
    main = &MultiplayerJob1::EnsureMain(engine->CurrentScene());
  }
  // The headers of the last request sent, by name.
  std::map<std::string, std::string> LastHeaders() {
    std::map<std::string, std::string> out;
    if (http->Requests().empty()) return out;
    for (const auto& [name, value] : http->Requests().back().headers) out[name] = value;
    return out;
  }
  // The own position and the win report, as the menu and the duel send them.
  std::map<std::string, std::string> OwnPositionHeaders() {
    main->GetPosTL();
    engine->RunFrames(1);
    EXPECT_EQ(http->Requests().back().url, "http://web.test/get_TL1.php");
    return LastHeaders();
  }
  // The report waits for the match result when there is none yet.
  std::map<std::string, std::string> WinReportHeaders(int frames = 1) {
    const size_t before = http->Requests().size();
    UpdateTL(*control);
    engine->RunFrames(frames);
    EXPECT_EQ(http->Requests().size(), before + 1);
    EXPECT_EQ(http->Requests().back().url, "http://web.test/set_win.php");
    return LastHeaders();
  }

  StatementServices* services = nullptr;
  Script* control = nullptr;
  MultiplayerJob1* main = nullptr;
};

TEST_F(SignedWebRequest, ExchangesCarryTheIdentityAndTheWinReportTheRoomsProofs) {
  using Headers = std::map<std::string, std::string>;
  const int waitFrames = static_cast<int>(kResultWaitSteps * kResultWaitStep * 60) + 10;
  // Nobody signed in: the requests are as they always were; the report waited for a result.
  EXPECT_EQ(OwnPositionHeaders(), Headers{});
  EXPECT_EQ(WinReportHeaders(waitFrames), Headers{});

  services->identity = "aWQ.c2ln";
  services->receipt = "cm9vbQ.c2ln";
  services->result = "cmVzdWx0.c2ln";
  EXPECT_EQ(OwnPositionHeaders(), (Headers{{"X-Twang-Identity", "aWQ.c2ln"}}));
  EXPECT_EQ(WinReportHeaders(), (Headers{{"X-Twang-Identity", "aWQ.c2ln"},
                                         {"X-Twang-Match-Result", "cmVzdWx0.c2ln"},
                                         {"X-Twang-Room-Receipt", "cm9vbQ.c2ln"}}));

  // A token that would break the request apart, or is far too long, is left out.
  services->identity = "aWQ\r\nX-Evil: 1";
  services->receipt = std::string(5000, 'a');
  services->result = "a b";
  EXPECT_EQ(WinReportHeaders(waitFrames), Headers{});
}

TEST(WebAnswer, PositionAnswers) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string body;
    std::optional<int> position;
  };
  const Case cases[] = {
      {"7", 7},
      {" 12\n", 12},
      {bom + "7", 7},
      {bom + bom + "7", 7},  // the second mark falls to the first-character rule
      {"e12", 12},
      {"z-3", -3},
      {"d12", std::nullopt},  // 'd' is 100: kept, so no number
      {"E12", std::nullopt},
      {"", std::nullopt},
      {bom, std::nullopt},
      {"1,234", std::nullopt},
      {"3\x14", std::nullopt},
      {"99999999999", std::nullopt},  // beyond a position
  };
  for (const Case& c : cases) {
    EXPECT_EQ(web::ReadPositionAnswer(HttpResult{200, c.body, {}}), c.position) << c.body;
    const protocol::ListAnswer list = web::ReadList(HttpResult{200, c.body, {}});
    if (c.position) {
      ASSERT_FALSE(list.empty());
      EXPECT_EQ(web::ReadPositionRecord(list[0]), c.position) << c.body;
    }
  }
  // A failed exchange gives nothing, whatever its body.
  EXPECT_EQ(web::ReadPositionAnswer(HttpResult{500, "7", {ErrorKind::Status, ""}}), std::nullopt);
  EXPECT_TRUE(web::ReadList(HttpResult{500,
                                       "7\x14"
                                       "1\x13"
                                       "a\x13"
                                       "2",
                                       {ErrorKind::Status, ""}})
                  .empty());
}

TEST(WebAnswer, ListRecordsKeepEmptyAndShortEntries) {
  const std::string bom = "\xEF\xBB\xBF";
  auto read = [](const std::string& body) { return web::ReadList(HttpResult{200, body, {}}); };
  EXPECT_TRUE(read("").empty());
  EXPECT_EQ(read(bom + bom + "4"), (protocol::ListAnswer{{"4"}}));
  EXPECT_EQ(read("4\x14"
                 "1\x13"
                 "Bo"),
            (protocol::ListAnswer{{"4"}, {"1", "Bo"}}));
  EXPECT_EQ(read("x4\x14\x14"
                 "1\x13\x13"),
            (protocol::ListAnswer{{"4"}, {""}, {"1", "", ""}}));
  // The number of version.txt is read without the first-character rule.
  EXPECT_EQ(web::ReadNumberAnswer(HttpResult{200, bom + "112\n", {}}), 112);
  EXPECT_EQ(web::ReadNumberAnswer(HttpResult{200, "v112", {}}), std::nullopt);
}

}  // namespace
}  // namespace twang::test
