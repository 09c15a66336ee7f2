// twang-web given the game services' public key: who may speak for a player, and wins that
// count once per room.
#include "server/web/web_trust.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "protocol/list_format.h"
#include "protocol/scrambler.h"
#include "protocol/signed_statement.h"
#include "protocol/text_utf.h"
#include "server/web/web_server.h"
#include "tests/support/temp_dir.h"

namespace twang::web {
namespace {

using protocol::JoinRequest;

// Whole seconds since the Unix epoch. The tests shift this value to make statements that are
// current, expired or dated ahead.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The status stays -1 when no HTTP answer arrived, so a broken connection cannot pass for a 200 or
// a 403.
struct Answer {
  int status = -1;
  std::string body;
};

const std::string kAlice = "aliceAlice0000000001";
const std::string kBob = "bobBobBob00000000002";
const std::string kCarol = "carolCarol0000000003";

// The server is given only the public half of the services key pair. The test holds the secret
// half and can sign whatever the services could; a statement signed with any other pair counts as
// forged.
class WebTrustTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override {
    // The server is declared before log and logMutex and so is destroyed after them. Stopping it
    // here ends serving while the log callback still has something to write to.
    client.reset();
    if (server) server->Stop();
  }

  void Start() {
    WebServerOptions o;
    o.dbPath = dir / "web.db";
    o.threads = 4;
    o.servicesPublicKey = services.publicKey;
    // The callback may run on a server thread while the test reads the log in Logged(), hence the
    // lock. The line is copied because a view need not outlive the call.
    o.log = [this](std::string_view line) {
      std::lock_guard lock(logMutex);
      log.emplace_back(line);
    };
    server = std::make_unique<WebServer>(o);
    auto port = server->Start();
    ASSERT_TRUE(port) << port.error().message;
    client = std::make_unique<httplib::Client>("127.0.0.1", *port);
  }
  // The new server gets the same database path and public key, so whatever it still knows about
  // players and rooms was read back from the database.
  void Restart() {
    client.reset();
    server->Stop();
    server.reset();
    Start();
  }

  // The default expiry is worked out anew at each call and lies an hour ahead; a test passes Now()
  // - 1 for a statement that has just run out.
  std::string Identity(const std::string& id, int64_t expiresAt = Now() + 3600) {
    return protocol::SignIdentity({id, "Name", expiresAt}, services.secretKey);
  }
  std::string Receipt(const std::string& room, const std::string& a, const std::string& b,
                      int64_t issuedAt = Now() - 60) {
    return protocol::SignRoomReceipt({room, a, b, issuedAt}, services.secretKey);
  }
  // Only the room, the players and the time vary between tests; the other values are fixed filler
  // that the server accepts in a good result.
  std::string Result(const std::string& room, const std::string& winner, const std::string& loser,
                     int64_t issuedAt = Now() - 60) {
    return protocol::SignMatchResult({room, winner, loser, 5, 3, std::string(64, 'f'), issuedAt},
                                     services.secretKey);
  }

  Answer Post(const std::string& path, const std::string& body, const std::string& identity,
              const std::string& result = {}) {
    httplib::Headers headers;
    // An empty string leaves the header out altogether, so the "missing" rows test an absent
    // statement and not an empty one.
    if (!identity.empty()) headers.emplace(kIdentityHeader, identity);
    if (!result.empty()) headers.emplace(kMatchResultHeader, result);
    auto res = client->Post(path, headers, body, "application/x-www-form-urlencoded");
    if (!res) return {};
    return {res->status, res->body};
  }
  Answer Call(const std::string& path, const std::vector<std::string>& fields,
              const std::string& identity) {
    return Post(path, protocol::MakeFormBody(JoinRequest(fields)), identity);
  }
  // Registers the player or asks for their place, depending on what the server knows. The body is
  // the place on the ladder as text, such as "2".
  Answer Position(const std::string& id, const std::string& identity,
                  const std::string& name = "Name") {
    return Call("/get_TL1.php", {id, name, "1"}, identity);
  }
  Answer Chat(const std::string& writer, const std::string& identity) {
    return Call("/set_chat.php", {writer, "Global", "1", "hello"}, identity);
  }
  // Unlike Call(), this scrambles the joined fields before they go into the form body. The loser's
  // avatar is sent as "2" although Position() registers everyone with "1", so a test can tell if
  // the report overwrote it.
  Answer Win(const std::string& winner, const std::string& loser, const std::string& identity,
             const std::string& result) {
    std::u16string value = protocol::Utf8ToUtf16(JoinRequest({winner, loser, "1", "2"}));
    std::u16string scrambled = protocol::Scramble(value, protocol::kDefaultKeyCodes);
    return Post("/set_win.php", protocol::MakeFormBody(std::u16string_view(scrambled)), identity,
                result);
  }
  // Alice below Bob on the ladder, both known to the server.
  void AliceAndBob() {
    // Bob joins first and takes place 1, which leaves Alice at 2. A win by Alice therefore shows
    // as a change of place.
    ASSERT_EQ(Position(kBob, Identity(kBob)).status, 200);
    ASSERT_EQ(Position(kAlice, Identity(kAlice)).status, 200);
    ASSERT_EQ(Position(kAlice, Identity(kAlice)).body, "2");
  }
  // Field 1 (the name) or 2 (the avatar) of each top list row.
  std::vector<std::string> TopColumn(size_t field = 1) {
    Answer a = Call("/get_TL.php", {"", "", "0"}, "");
    std::vector<std::string> names;
    auto list = protocol::ReadListAnswer(a.body);
    // Row 0 holds the asker's own place, not a player, so the list proper starts at row 1.
    for (size_t i = 1; i < list.size(); ++i) names.push_back(list[i].at(field));
    return names;
  }
  std::vector<std::string> TopNames() { return TopColumn(1); }
  bool Logged(const std::string& part) {
    std::lock_guard lock(logMutex);
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      // Only refusal lines count, so the same text in some other log line does not satisfy a test.
      return line.starts_with("refused ") && line.find(part) != std::string::npos;
    });
  }

  test::TempDir dir;
  protocol::KeyPair services = protocol::GenerateKeyPair();
  std::unique_ptr<WebServer> server;
  std::unique_ptr<httplib::Client> client;
  std::mutex logMutex;
  std::vector<std::string> log;
};

TEST_F(WebTrustTest, EachGuardedExchangeNeedsTheWritersOwnValidIdentity) {
  AliceAndBob();
  const protocol::KeyPair stranger = protocol::GenerateKeyPair();
  struct Bad {
    const char* name;
    std::string identity;
  };
  // The fourth identity is correctly signed and still current, but it names Alice while Carol is
  // the writer. It fails only because the two ids differ.
  const Bad bad[] = {
      {"missing", ""},
      {"forged", protocol::SignIdentity({kCarol, "Name", Now() + 3600}, stranger.secretKey)},
      {"expired", Identity(kCarol, Now() - 1)},
      {"someone else's", Identity(kAlice)},
      {"garbage", "not.a-token"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(Position(kCarol, b.identity).status, 403);
    EXPECT_EQ(Chat(kCarol, b.identity).status, 403);
    // The match result itself is genuine and names Carol as winner, so the 403 can come only from
    // the identity.
    EXPECT_EQ(Win(kCarol, kBob, b.identity, Result("r-bad", kCarol, kBob)).status, 403);
  }
  EXPECT_TRUE(Logged("/set_chat.php"));
  EXPECT_TRUE(Logged("identity statement of '" + kAlice + "' used for '" + kCarol + "'"));
  // Nothing of Carol's got in: not on the ladder, no chat line.
  EXPECT_EQ(TopNames().size(), 2u);

  const std::string carol = Identity(kCarol);
  Answer joined = Position(kCarol, carol);
  EXPECT_EQ(joined.status, 200);
  // Place 3 is the next free one after Bob and Alice, so this is Carol's first entry on the
  // ladder.
  EXPECT_EQ(joined.body, "3");
  Answer chat = Chat(kCarol, carol);
  EXPECT_EQ(chat.status, 200);
  EXPECT_NE(chat.body.find("hello"), std::string::npos);
  // A room not used in the refused reports, so this win does not depend on what a refusal does to
  // a room.
  EXPECT_EQ(Win(kCarol, kBob, carol, Result("r-good", kCarol, kBob)).status, 200);
}

TEST_F(WebTrustTest, NamesChangeOnlyWithIdentityWhileTheListStaysReadable) {
  AliceAndBob();
  EXPECT_EQ(Position(kBob, "", "Impostor").status, 403);
  // Asking without a change needs nothing: the position is no secret.
  EXPECT_EQ(Position(kBob, "").status, 200);
  // The top list still answers, but neither renames nor registers.
  Answer list = Call("/get_TL.php", {kBob, "Impostor", "1"}, "");
  EXPECT_EQ(list.status, 200);
  // The first field of row 0 is Bob's place, still 1: he is recognised by id although the new name
  // he sent is ignored.
  EXPECT_EQ(protocol::ReadListAnswer(list.body).at(0).at(0), "1");
  // Carol was never registered, and asking for the list does not change that, so her place is 0.
  EXPECT_EQ(Call("/get_TL.php", {kCarol, "Carol", "1"}, "").body.substr(0, 1), "0");
  EXPECT_EQ(TopNames(), (std::vector<std::string>{"Name", "Name"}));
  EXPECT_EQ(Position(kBob, Identity(kBob), "Bobby").status, 200);
  EXPECT_EQ(TopNames().at(0), "Bobby");
}

// A win counts only with the services' signed result of the match, naming this winner over this
// loser; the room's receipt is no longer enough. Each room counts once.
TEST_F(WebTrustTest, AMatchResultGivesOneWinToItsWinner) {
  AliceAndBob();
  const std::string alice = Identity(kAlice);
  const protocol::KeyPair stranger = protocol::GenerateKeyPair();
  struct Bad {
    const char* name;
    std::string result;
  };
  // Each row is sent with Alice's valid identity, so the result alone is at fault. The expired one
  // is 7210 seconds old, while accepted results here are 60 seconds old. All rows that name a room
  // name "r1", which still gives a win below: a refused report does not use the room up.
  const Bad bad[] = {
      {"missing", ""},
      {"the other way round", Result("r1", kBob, kAlice)},
      {"other players", Result("r1", kAlice, kCarol)},
      {"forged", protocol::SignMatchResult({"r1", kAlice, kBob, 5, 0, std::string(64, 'f'), Now()},
                                           stranger.secretKey)},
      {"expired", Result("r1", kAlice, kBob, Now() - 2 * 3600 - 10)},
      {"from the future", Result("r1", kAlice, kBob, Now() + 3600)},
      {"the room's receipt", Receipt("r1", kAlice, kBob)},
      {"an identity", alice},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(Win(kAlice, kBob, alice, b.result).status, 403) << b.name;
  }
  EXPECT_EQ(Position(kAlice, alice).body, "2");

  const std::string r1 = Result("r1", kAlice, kBob);
  EXPECT_EQ(Win(kAlice, kBob, alice, r1).status, 200);
  // Alice has moved from 2 to 1, past the player she beat.
  EXPECT_EQ(Position(kAlice, alice).body, "1");
  // The report's avatar for the loser (2) is the winner's word only: Bob keeps his own.
  EXPECT_EQ(TopColumn(2), (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(Win(kAlice, kBob, alice, r1).status, 403);
  EXPECT_TRUE(Logged("room 'r1' already gave a win"));
  // The loser cannot turn the same result round.
  EXPECT_EQ(Win(kBob, kAlice, Identity(kBob), r1).status, 403);
  EXPECT_EQ(Position(kBob, Identity(kBob)).body, "2");

  // Claimed rooms are kept across a restart; a fresh room still counts.
  Restart();
  EXPECT_EQ(Win(kAlice, kBob, alice, r1).status, 403);
  // The new room lets Bob win his place back, so the kept claim blocks "r1" and not further
  // matches between the same two players.
  EXPECT_EQ(Win(kBob, kAlice, Identity(kBob), Result("r2", kBob, kAlice)).status, 200);
  EXPECT_EQ(Position(kBob, Identity(kBob)).body, "1");
}

}  // namespace
}  // namespace twang::web
