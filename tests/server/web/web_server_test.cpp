#include "server/web/web_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "protocol/list_format.h"
#include "protocol/scrambler.h"
#include "protocol/text_utf.h"
#include "tests/support/temp_dir.h"

namespace twang::web {
namespace {

using protocol::JoinRequest;
using protocol::ListAnswer;

// A status of -1 means that no HTTP response came back, so it cannot be mistaken for a status the
// server sent.
struct Answer {
  int status = -1;
  std::string body;
};

// Built with append: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string.
std::string ThreadPlayer(int t, int i) {
  // The dash keeps ids distinct: without it, thread 1 with player 12 and thread 11 with player 2
  // would both give t112.
  return std::string("t").append(std::to_string(t)).append("-").append(std::to_string(i));
}

class WebServerTest : public ::testing::Test {
 protected:
  WebServerOptions Options() {
    WebServerOptions o;
    o.dbPath = dir / "web.db";
    o.threads = 16;
    // The server may log from its worker threads while a test reads the lines, hence the lock. The
    // view is copied into a string because it need not outlive the call.
    o.log = [this](std::string_view line) {
      std::lock_guard lock(logMutex);
      logLines.emplace_back(line);
    };
    return o;
  }

  void StartServer(WebServerOptions o) {
    options = o;
    server = std::make_unique<WebServer>(o);
    auto port = server->Start();
    ASSERT_TRUE(port) << port.error().message;
    ASSERT_NE(*port, 0);
    client = std::make_unique<httplib::Client>("127.0.0.1", *port);
  }
  void StartServer() { StartServer(Options()); }

  void Restart() {
    client.reset();
    server->Stop();
    server.reset();
    StartServer(options);
  }

  // Members are destroyed in reverse order, so the log lines and their mutex go before the server.
  // Stopping it here happens while the log callback still has them to write to.
  void TearDown() override {
    client.reset();
    if (server) server->Stop();
  }

  Answer Post(const std::string& path, const std::string& body) {
    auto res = client->Post(path.c_str(), body, "application/x-www-form-urlencoded");
    if (!res) return {};
    return {res->status, res->body};
  }
  Answer Call(const std::string& path, const std::vector<std::string>& fields) {
    return Post(path, protocol::MakeFormBody(JoinRequest(fields)));
  }
  // The win report exactly as the game builds it: joined, scrambled, then the form body.
  Answer Win(const std::string& winner, const std::string& loser,
             const protocol::KeyCodes& key = protocol::kDefaultKeyCodes) {
    // The text is handled as UTF-16 units because scrambling may produce units that are not valid
    // text; the form body is therefore made straight from them, not by way of UTF-8.
    std::u16string value = protocol::Utf8ToUtf16(JoinRequest({winner, loser, "1", "2"}));
    std::u16string scrambled = protocol::Scramble(value, key);
    return Post("/set_win.php", protocol::MakeFormBody(std::u16string_view(scrambled)));
  }
  // Asking is also a write: an unknown id joins at the bottom, and a known one has its name and
  // avatar replaced. An answer that is not a number gives -1.
  long long Position(const std::string& id, const std::string& avatar = "1") {
    Answer a = Call("/get_TL1.php", {id, "Name " + id, avatar});
    EXPECT_EQ(a.status, 200) << a.body;
    return protocol::ParseInteger(a.body).value_or(-1);
  }
  // The top list as seen before sign-in (which registers nobody).
  ListAnswer TopList() {
    Answer a = Call("/get_TL.php", {"", "", "0"});
    EXPECT_EQ(a.status, 200);
    return protocol::ReadListAnswer(a.body);
  }
  std::vector<std::string> TopIds() {
    std::vector<std::string> names;
    ListAnswer list = TopList();
    // Starts at 1 to pass over the header record. Cutting five characters removes the "Name " that
    // Position puts before the id, so this works only for players whose name was last sent that
    // way.
    for (size_t i = 1; i < list.size(); ++i) names.push_back(list[i].at(1).substr(5));
    return names;
  }
  // Refusals of the HTTP layer (413, 404) are logged just after the answer has gone out.
  size_t RefusalsReaching(size_t want) {
    // Waits up to 200 times 10 ms, about two seconds, and then returns whatever the count is, so a
    // missing line fails the caller's comparison instead of hanging.
    for (int i = 0; i < 200 && Refusals() < want; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Refusals();
  }
  size_t Refusals() {
    std::lock_guard lock(logMutex);
    return static_cast<size_t>(std::count_if(logLines.begin(), logLines.end(),
                                             [](auto& l) { return l.starts_with("refused "); }));
  }

  test::TempDir dir;
  WebServerOptions options;
  std::unique_ptr<WebServer> server;
  std::unique_ptr<httplib::Client> client;
  std::mutex logMutex;
  std::vector<std::string> logLines;
};

TEST_F(WebServerTest, NewPlayersJoinAtTheBottomAndWinsMoveThemUp) {
  StartServer();
  for (const char* id : {"a", "b", "c", "d", "e"}) Position(id);
  EXPECT_EQ(TopIds(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

  // Each step starts from the order the step before it left, so steps cannot be reordered or
  // removed without working out the later rows again.
  struct Step {
    const char* winner;
    const char* loser;
    int winnerPosition;
    std::vector<std::string> order;
  } steps[] = {
      // Below the loser: to the loser's position - 1, the others move down one.
      {"e", "c", 2, {"a", "e", "b", "c", "d"}},
      // Above the loser: one place up.
      {"b", "d", 2, {"a", "b", "e", "c", "d"}},
      // At the top already: stays.
      {"a", "b", 1, {"a", "b", "e", "c", "d"}},
      // Right below the loser at 1: to the top.
      {"b", "a", 1, {"b", "a", "e", "c", "d"}},
      // An unknown loser stands at the bottom: one place up.
      {"d", "nobody", 4, {"b", "a", "e", "d", "c"}},
      // From the bottom past the top's neighbour.
      {"c", "a", 1, {"c", "b", "a", "e", "d"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.winner) + " beats " + s.loser);
    Answer a = Win(s.winner, s.loser);
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, std::to_string(s.winnerPosition));
    EXPECT_EQ(TopIds(), s.order);
    // The winner is known by now, so this adds nobody; it checks that a lookup agrees with the
    // win's own answer and with the list.
    EXPECT_EQ(Position(s.winner), s.winnerPosition);
  }
  // Top-list rows: position, name, avatar; record 0 is the asker's own position.
  ListAnswer list = protocol::ReadListAnswer(Call("/get_TL.php", {"d", "Name d", "1"}).body);
  // Five players and the asker's record. The last step left d at the bottom, hence the 5 in record
  // 0.
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0], (protocol::Record{"5"}));
  EXPECT_EQ(list[1], (protocol::Record{"1", "Name c", "1"}));
  EXPECT_EQ(list[5], (protocol::Record{"5", "Name d", "1"}));
}

TEST_F(WebServerTest, TopListHasTenRowsAndKeepsNamesAndAvatarsAsLastSent) {
  StartServer();
  // Twelve players are two more than the list shows, and each gets its own number as avatar so
  // that rows can be told apart.
  for (int i = 1; i <= 12; ++i)
    Position(std::string("p").append(std::to_string(i)), std::to_string(i));
  // The list request itself carries the new name and avatar, and its answer must already show
  // them.
  Answer renamed = Call("/get_TL.php", {"p3", "Лучник & Co", "42"});
  ASSERT_EQ(renamed.status, 200);
  ListAnswer list = protocol::ReadListAnswer(renamed.body);
  ASSERT_EQ(list.size(), 11u);
  EXPECT_EQ(list[0][0], "3");
  EXPECT_EQ(list[3], (protocol::Record{"3", "Лучник & Co", "42"}));
  EXPECT_EQ(list[10][0], "10");
  // A player below the ten rows still has a position.
  EXPECT_EQ(Position("p12"), 12);
  // Before sign-in: position 0 and nobody is added.
  EXPECT_EQ(Call("/get_TL1.php", {"", "", "1"}).body, "0");
  // Had the empty id been registered, p13 would come out at 14.
  EXPECT_EQ(Position("p13"), 13);
}

TEST_F(WebServerTest, ScrambledWinIsRestoredWithTheKeySetting) {
  // With this key the first character of the report scrambles to a lone surrogate, which
  // plain UTF-8 could not carry.
  WebServerOptions o = Options();
  // The code is 0x10000 + 0x77 - 0xD800 = 0x2877; taking it from 'w', 0x77, modulo 0x10000 leaves
  // 0xD800. The report starts with 'w' because the winner's id is its first field.
  o.keyCodes = {static_cast<char16_t>(0x10000 + 'w' - 0xD800), 300, 7};
  StartServer(o);
  // The loser joins first, so w starts at 2 and an accepted win is visible as a move to 1.
  Position("loser");
  Position("w");
  std::u16string report = protocol::Utf8ToUtf16(JoinRequest({"w", "loser", "1", "2"}));
  ASSERT_EQ(protocol::Scramble(report, o.keyCodes)[0], u'\xD800');
  // A report scrambled with another key does not decode into four fields: refused, no change.
  EXPECT_EQ(Win("w", "loser", protocol::kDefaultKeyCodes).status, 400);
  // Still 2, so the refused report moved nobody.
  EXPECT_EQ(Position("w"), 2);
  Answer a = Win("w", "loser", o.keyCodes);
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(Position("w"), 1);
}

TEST_F(WebServerTest, SeparatorsAndControlCharactersCannotForgeRecords) {
  StartServer();
  // A name that tries to end its row and add a row of its own, plus control characters.
  std::string evil =
      "Eve\x13"
      "99\x13"
      "Forged\x13"
      "7\t\n\x7F\xC2\x85!";
  ASSERT_EQ(Call("/get_TL1.php", {"eve", evil, "3"}).status, 200);
  // U+0014 inside a field splits the request itself: one field too many, refused.
  EXPECT_EQ(Call("/get_TL1.php", {"eve",
                                  "Eve\x14"
                                  "1",
                                  "3"})
                .status,
            400);
  ListAnswer list = TopList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], (protocol::Record{"1", "Eve99Forged7!", "3"}));

  ASSERT_EQ(Call("/set_chat.php", {"eve", "Global", "1",
                                   "hi\x13"
                                   "x\x13"
                                   "y\x13"
                                   "z\x13"
                                   "0"})
                .status,
            200);
  ListAnswer chat = protocol::ReadListAnswer(Call("/get_chat.php", {"Global", "1"}).body);
  ASSERT_EQ(chat.size(), 2u);
  // Time, name, text, avatar and the line's number: nothing forged in between.
  ASSERT_EQ(chat[1].size(), 5u);
  EXPECT_EQ(chat[1][1], "Eve99Forged7!");
  EXPECT_EQ(chat[1][2], "hixyz0");
  EXPECT_EQ(chat[1][3], "3");
  EXPECT_EQ(chat[1][4], "1");
}

TEST_F(WebServerTest, MalformedAndRefusedRequestsChangeNothingAndAreLogged) {
  WebServerOptions o = Options();
  // The first case sends 4 + 300 = 304 bytes, over this limit, and gets 413; the other bodies are
  // short enough to be judged by their content.
  o.limits.maxBodyBytes = 256;
  StartServer(o);
  Position("a");
  Position("b");
  const std::string big(300, 'x');
  // The bodies break different rules, among them a wrong form key, too few or too many fields, a
  // bad percent escape, a repeated key, a number too large and channels 0 and 6. An escape takes
  // two digits, so %141 is U+0014 followed by the character 1.
  struct Case {
    const char* path;
    std::string body;
    int status;
  } cases[] = {
      {"/get_TL1.php", "str=" + big, 413},
      {"/get_TL1.php", "", 400},
      {"/get_TL1.php", "name=a%14b%141", 400},
      {"/get_TL1.php", "str=a%14b", 400},
      {"/get_TL1.php", "str=z%14b%14one", 400},
      {"/get_TL1.php", "str=z%14b%141%14", 400},
      {"/get_TL1.php", "str=z%G0", 400},
      {"/get_TL1.php", "str=z&str=y", 400},
      {"/get_TL.php", "str=z%14b%1499999999999", 400},
      {"/get_chat.php", protocol::MakeFormBody(JoinRequest({"Global", "0"})), 400},
      {"/get_chat.php", protocol::MakeFormBody(JoinRequest({"Global", "6"})), 400},
      {"/get_chat.php", protocol::MakeFormBody(JoinRequest({"\x13", "1"})), 400},
      {"/set_chat.php", protocol::MakeFormBody(JoinRequest({"", "Global", "1", "hi"})), 400},
      {"/set_chat.php", protocol::MakeFormBody(JoinRequest({"a", "Global", "1", "\x13\x14"})), 400},
      {"/set_win.php", "str=garbage", 400},
  };
  // Taken after the two joins, so the counts below measure just the refusals that follow.
  size_t refusals = Refusals();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body.substr(0, 40));
    EXPECT_EQ(Post(c.path, c.body).status, c.status);
    ++refusals;
    // Comparing for equality after each case shows that a refusal writes exactly one line, neither
    // none nor two.
    EXPECT_EQ(RefusalsReaching(refusals), refusals);
  }
  // Well-formed but refused: a self-win and a win of a player nobody knows.
  EXPECT_EQ(Win("b", "b").status, 403);
  EXPECT_EQ(Win("stranger", "a").status, 403);
  // Read without waiting, which relies on these refusals being logged before their answers go out.
  EXPECT_EQ(Refusals(), refusals + 2);
  // A line break smuggled into the path cannot start a forged log line.
  EXPECT_EQ(client->Get("/nope%0Arefused%20forged")->status, 404);
  // The %0A in the path decodes to a line feed. Written raw, it would put "refused forged" at the
  // start of a line and make the log look as if it held one refusal more.
  EXPECT_EQ(RefusalsReaching(refusals + 3), refusals + 3);
  {
    std::lock_guard lock(logMutex);
    for (const std::string& line : logLines) EXPECT_EQ(line.find('\n'), std::string::npos);
  }
  EXPECT_EQ(Position("a"), 1);
  EXPECT_EQ(Position("b"), 2);
  // The header, a and b: neither z nor stranger was registered by a refused request.
  EXPECT_EQ(TopList().size(), 3u);
  ListAnswer chat = protocol::ReadListAnswer(Call("/get_chat.php", {"Global", "1"}).body);
  // A lone record holding 0 is the answer for a channel with no lines.
  EXPECT_EQ(chat, (ListAnswer{{"0"}}));
}

TEST_F(WebServerTest, ChatIsKeptByRoomAndChannelNewestFirst) {
  StartServer();
  Call("/get_TL1.php", {"a", "Ann", "4"});
  ASSERT_EQ(Call("/set_chat.php", {"a", "Russian", "2", "первое"}).status, 200);
  ASSERT_EQ(Call("/set_chat.php", {"a", "Global", "2", "other room"}).status, 200);
  ASSERT_EQ(Call("/set_chat.php", {"a", "Russian", "1", "other channel"}).status, 200);
  // The trailing spaces are deliberate: the text has to come back with them.
  Answer posted = Call("/set_chat.php", {"a", "Russian", "2", "second   "});
  ASSERT_EQ(posted.status, 200);
  ListAnswer list = protocol::ReadListAnswer(posted.body);
  // The header and two lines; the posts to the other room and the other channel stay out.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (protocol::Record{"2"}));
  EXPECT_EQ(list[1][1], "Ann");
  EXPECT_EQ(list[1][2], "second   ");
  EXPECT_EQ(list[1][3], "4");
  EXPECT_EQ(list[2][2], "первое");
  // The time changes from run to run, so just its length is compared, 11 characters.
  EXPECT_EQ(list[1][0].size(), std::string("23.12 09:15").size());
  EXPECT_EQ(protocol::ReadListAnswer(Call("/get_chat.php", {"Russian", "2"}).body), list);
  // A writer the server has never seen still posts, with an empty name and avatar 0.
  ListAnswer anon =
      protocol::ReadListAnswer(Call("/set_chat.php", {"x", "Global", "2", "hey"}).body);
  // Three records, because "other room" was already in this channel.
  ASSERT_EQ(anon.size(), 3u);
  EXPECT_EQ(anon[1][1], "");
  EXPECT_EQ(anon[1][3], "0");
}

TEST_F(WebServerTest, ChatPostsAreRateLimitedPerPlayerAndPerAddress) {
  WebServerOptions o = Options();
  // At 0.01 a minute, one more post is earned after 100 minutes, so in practice the bursts of 2
  // and 5 are all that the test gets.
  o.limits.chatPlayerBurst = 2;
  o.limits.chatPlayerPerMinute = 0.01;
  o.limits.chatAddressBurst = 5;
  o.limits.chatAddressPerMinute = 0.01;
  StartServer(o);
  auto post = [&](const std::string& who) {
    return Call("/set_chat.php", {who, "Global", "1", "line"}).status;
  };
  EXPECT_EQ(post("a"), 200);
  EXPECT_EQ(post("a"), 200);
  // The player's own limit stops this one. It must not use up the address's allowance, or d's post
  // below would be the sixth and be refused.
  EXPECT_EQ(post("a"), 429);
  size_t refusals = Refusals();
  EXPECT_EQ(post("b"), 200);
  EXPECT_EQ(post("c"), 200);
  EXPECT_EQ(post("d"), 200);  // the address's fifth post
  EXPECT_EQ(post("e"), 429);  // every player shares this address
  EXPECT_EQ(Refusals(), refusals + 1);
  ListAnswer chat = protocol::ReadListAnswer(Call("/get_chat.php", {"Global", "1"}).body);
  // The five accepted posts: two from a and one each from b, c and d.
  EXPECT_EQ(chat[0][0], "5");
}

TEST_F(WebServerTest, EverythingSurvivesARestart) {
  StartServer();
  for (const char* id : {"a", "b", "c", "d"}) Position(id);
  // d beats b, who stands at 2, so the order becomes d, a, b, c.
  ASSERT_EQ(Win("d", "b").status, 200);  // d to 1
  ASSERT_EQ(Call("/get_TL1.php", {"c", "Name c", "9"}).status, 200);
  ASSERT_EQ(Call("/set_chat.php", {"c", "Global", "3", "kept"}).status, 200);
  std::vector<std::string> before = TopIds();
  Restart();
  EXPECT_EQ(TopIds(), before);
  // Record 0 is the header, so index 4 is position 4, where c stands with the avatar sent last.
  EXPECT_EQ(TopList()[4], (protocol::Record{"4", "Name c", "9"}));
  ListAnswer chat = protocol::ReadListAnswer(Call("/get_chat.php", {"Global", "3"}).body);
  ASSERT_EQ(chat.size(), 2u);
  EXPECT_EQ(chat[1][2], "kept");
  // The rebuilt ladder keeps working: a new player joins at the bottom, moves still apply.
  EXPECT_EQ(Position("e"), 5);
  ASSERT_EQ(Win("e", "d").status, 200);
  // The second restart checks that a join and a move made on a ladder loaded from disk are stored
  // as well.
  Restart();
  EXPECT_EQ(TopIds(), (std::vector<std::string>{"e", "d", "a", "b", "c"}));
}

TEST_F(WebServerTest, ADamagedStoredLadderIsRepairedAtStart) {
  StartServer();
  for (const char* id : {"a", "b", "c"}) Position(id);
  // The server has to be stopped before the file is edited by hand, so that it is not writing at
  // the same time and reads the changed links at its next start.
  server->Stop();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "web.db").c_str(), &db), SQLITE_OK);
  // The stored list becomes a -> b -> a: a loop that leaves c unreachable. The links not yet
  // folded into the table go with it, so the table is all there is.
  ASSERT_EQ(sqlite3_exec(db,
                         "UPDATE players SET next = 2 WHERE id = 'a';"
                         "UPDATE players SET next = 1 WHERE id = 'b';"
                         "DELETE FROM link_log",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  server.reset();
  StartServer(options);
  // All three players are back in their old order, including c, which no link led to.
  EXPECT_EQ(TopIds(), (std::vector<std::string>{"a", "b", "c"}));
  std::lock_guard lock(logMutex);
  EXPECT_NE(std::find_if(logLines.begin(), logLines.end(),
                         [](auto& l) { return l.find("repaired") != std::string::npos; }),
            logLines.end());
}

TEST_F(WebServerTest, ConcurrentWritesLoseNothing) {
  WebServerOptions o = Options();
  // Eight threads with 30 players each send 240 chat posts from one address, so the bursts and the
  // answer's length are raised above that number.
  o.limits.chatPlayerBurst = 1000;
  o.limits.chatAddressBurst = 1000;
  o.limits.chatAnswerCount = 500;
  StartServer(o);
  const int threads = 8, each = 30;
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // Each thread has its own client and connection, so the requests really overlap at the
      // server.
      httplib::Client c("127.0.0.1", server->Port());
      for (int i = 0; i < each; ++i) {
        std::string id = ThreadPlayer(t, i);
        auto join = c.Post("/get_TL1.php", protocol::MakeFormBody(JoinRequest({id, id, "1"})),
                           "application/x-www-form-urlencoded");
        auto say =
            c.Post("/set_chat.php", protocol::MakeFormBody(JoinRequest({id, "Global", "1", id})),
                   "application/x-www-form-urlencoded");
        // The first player of a thread has no earlier one to beat, so each thread reports 29 wins.
        if (i > 0) {
          // Wins between this thread's own players run alongside the other threads' joins.
          std::string prev = ThreadPlayer(t, i - 1);
          std::u16string v = protocol::Scramble(
              protocol::Utf8ToUtf16(JoinRequest({id, prev, "1", "1"})), protocol::kDefaultKeyCodes);
          auto win = c.Post("/set_win.php", protocol::MakeFormBody(std::u16string_view(v)),
                            "application/x-www-form-urlencoded");
          if (!win || win->status != 200) ++failures;
        }
        if (!join || join->status != 200 || !say || say->status != 200) ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
  auto check = [&] {
    ListAnswer chat = protocol::ReadListAnswer(Call("/get_chat.php", {"Global", "1"}).body);
    EXPECT_EQ(chat[0][0], std::to_string(threads * each));
    // A set drops duplicates. 240 distinct positions with 1 as the lowest and 240 as the highest
    // leave no gap and no position held twice.
    std::set<long long> positions;
    for (int t = 0; t < threads; ++t)
      for (int i = 0; i < each; ++i) positions.insert(Position(ThreadPlayer(t, i)));
    EXPECT_EQ(positions.size(), static_cast<size_t>(threads * each));
    EXPECT_EQ(*positions.begin(), 1);
    EXPECT_EQ(*positions.rbegin(), threads * each);
  };
  // This has to run before TopIds. The threads registered players under their bare ids, and the
  // Position calls in here give them the "Name " prefix that TopIds cuts off; on a name such as
  // t0-0, with four characters, substr(5) would throw.
  check();
  std::vector<std::string> before = TopIds();
  Restart();
  check();
  EXPECT_EQ(TopIds(), before);
}

TEST_F(WebServerTest, ServesVersionHealthAndAdPicturesFromItsFolderOnly) {
  std::filesystem::create_directories(dir / "ads");
  // A picture is asked for by number, and its file may be called ad_0.png or plainly 2.png.
  std::ofstream(dir / "ads" / "ad_0.png", std::ios::binary) << "\x89PNG-zero";
  std::ofstream(dir / "ads" / "2.png", std::ios::binary) << "\x89PNG-two";
  std::ofstream(dir / "secret.png", std::ios::binary) << "secret";
  // A file of the expected name exists for picture 1, but it is a link that leads out of the
  // folder, so it must give 404 just like a missing one.
  std::filesystem::create_symlink(dir / "secret.png", dir / "ads" / "ad_1.png");
  WebServerOptions o = Options();
  o.versionNumber = 112;
  o.adsDir = dir / "ads";
  StartServer(o);
  auto get = [&](const char* path) {
    auto res = client->Get(path);
    // A failed transfer becomes status -1, so it cannot pass for the 404 expected below.
    return res ? Answer{res->status, res->body} : Answer{};
  };
  EXPECT_EQ(get("/version.txt").body, "112");
  EXPECT_EQ(get("/health").body, "twang-web");
  EXPECT_EQ(get("/ads/0.png").body, "\x89PNG-zero");
  EXPECT_EQ(get("/ads/2.png").body, "\x89PNG-two");
  for (const char* path : {"/ads/1.png", "/ads/3.png", "/ads/../secret.png", "/ads/..%2Fsecret.png",
                           "/ads/0.png.bak", "/ads/x.png"})
    EXPECT_EQ(get(path).status, 404) << path;
}

TEST_F(WebServerTest, AvatarIdsOutsideTheSetAreRefusedAndOldOnesStayReadable) {
  WebServerOptions o = Options();
  o.limits.maxAvatar = 48;
  StartServer(o);
  // Both ends of 0 to 48 are accepted. The two large values are the limits of a 32-bit integer:
  // they can be read as numbers and still have to fail the range check.
  struct Case {
    const char* avatar;
    int status;
  } cases[] = {{"0", 200}, {"1", 200}, {"48", 200}, {"49", 400}, {"-1", 400},
               {"2147483647", 400}, {"-2147483648", 400}, {"x", 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.avatar);
    EXPECT_EQ(Call("/get_TL1.php", {"p", "P", c.avatar}).status, c.status);
    EXPECT_EQ(Call("/get_TL.php", {"p", "P", c.avatar}).status, c.status);
  }
  // p is already at the top, so q joins at 2 and the win moves it to 1, where the list at the end
  // expects it.
  Position("q", "5");
  EXPECT_EQ(Win("q", "p").status, 200);
  for (const char* bad : {"49", "-3"}) {
    std::u16string v = protocol::Scramble(protocol::Utf8ToUtf16(JoinRequest({"q", "p", bad, "1"})),
                                          protocol::kDefaultKeyCodes);
    // A win report carries an avatar too, in its third field, and is held to the same range.
    EXPECT_EQ(Post("/set_win.php", protocol::MakeFormBody(std::u16string_view(v))).status, 400);
  }
  // An id stored by an older server, outside the set, is served as none; the rest stays.
  server->Stop();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "web.db").c_str(), &db), SQLITE_OK);
  // Written straight into the table, since the server would refuse this value in a request.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE players SET avatar = -7 WHERE id = 'q'", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  server.reset();
  StartServer(o);
  ListAnswer list = TopList();
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list[1], (protocol::Record{"1", "Name q", "0"}));
  EXPECT_EQ(list[2][1], "P");
}

// Raw connections to the server, for clients that do not behave.
int Connect(uint16_t port, const char* from = "127.0.0.1") {
  // The caller owns the descriptor and must close it; -1 means that the connection failed. Binding
  // to another 127.x address lets a test appear as a separate client.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  // The port stays 0 from the initialisation, so the system picks a free one.
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What the server sends until it closes the connection or `seconds` pass; closed tells which.
std::string ReadUntilClosed(int fd, double seconds, bool* closed) {
  std::string out;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  *closed = false;
  while (std::chrono::steady_clock::now() < end) {
    // Waiting in slices of 20 ms lets the loop look at the deadline even when the server sends
    // nothing.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // 0 is an orderly close and a negative result an error such as a reset; both count as closed.
    if (n <= 0) {
      *closed = true;
      break;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST_F(WebServerTest, ASlowClientIsCutAtTheRequestDeadlineWhileOthersAreServed) {
  WebServerOptions o = Options();
  // Six rounds of at least 100 ms outlast this 0.4 s while bytes keep arriving. The idle limit is
  // far longer than the test, so it cannot be what cuts the clients.
  o.connections.requestSeconds = 0.4;
  o.connections.idleSeconds = 30;
  StartServer(o);
  std::vector<int> slow;
  // Twelve held connections against 16 threads leave room for the well-behaved client.
  for (int i = 0; i < 12; ++i) slow.push_back(Connect(server->Port()));
  // Each drips the start of a header, never finishing it (a send fails once the server has cut
  // it); the others are served meanwhile.
  for (int round = 0; round < 6; ++round) {
    // MSG_NOSIGNAL makes a send on a cut connection return an error; otherwise SIGPIPE could end
    // the test process.
    for (int fd : slow) ::send(fd, "P", 1, MSG_NOSIGNAL);
    // A new id each round joins at the bottom, so in round 0 the answer is 1 and in round 5 it is
    // 6.
    EXPECT_EQ(Position("served-" + std::to_string(round)), round + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (int fd : slow) {
    bool closed = false;
    ReadUntilClosed(fd, 2.0, &closed);
    EXPECT_TRUE(closed) << "a header that never ends is cut at its deadline";
    ::close(fd);
  }
}

TEST_F(WebServerTest, ConnectionsAreCappedPerAddressAndRequestsPerConnection) {
  WebServerOptions o = Options();
  // More threads than connections, so a refused or waiting client is not explained by a shortage
  // of workers.
  o.threads = 64;
  o.connections.maxPerAddress = 4;
  o.connections.maxRequestsPerConnection = 3;
  o.connections.idleSeconds = 30;
  StartServer(o);
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) held.push_back(Connect(server->Port(), "127.0.0.3"));
  // Gives the server time to accept and count the four before the fifth arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The fifth from the same address is closed at once; another address is served.
  const int extra = Connect(server->Port(), "127.0.0.3");
  bool closed = false;
  ReadUntilClosed(extra, 2.0, &closed);
  EXPECT_TRUE(closed);
  ::close(extra);
  EXPECT_EQ(Position("other-address"), 1);
  {
    // The lock ends with this block: the server's log callback takes the same mutex, and requests
    // still follow.
    std::lock_guard lock(logMutex);
    EXPECT_NE(std::find_if(logLines.begin(), logLines.end(),
                           [](auto& l) { return l.find("from 127.0.0.3") != std::string::npos; }),
              logLines.end());
  }
  for (int fd : held) ::close(fd);

  // Three requests on one kept-alive connection, then the server closes it.
  const int fd = Connect(server->Port());
  const std::string get = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string all;
  // Four requests go out at once against a limit of three, so the last must stay unanswered.
  for (int i = 0; i < 4; ++i) ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
  all = ReadUntilClosed(fd, 3.0, &closed);
  ::close(fd);
  EXPECT_TRUE(closed);
  size_t answers = 0;
  // Counts status lines in the joined stream, searching again one character past each match.
  for (size_t at = all.find("HTTP/1.1 200"); at != std::string::npos;
       at = all.find("HTTP/1.1 200", at + 1))
    ++answers;
  EXPECT_EQ(answers, 3u);
  // The client is also told in a header that the connection ends, not just cut off.
  EXPECT_NE(all.find("Connection: close"), std::string::npos);
}

TEST_F(WebServerTest, StopDoesNotWaitForSlowOrSilentClientsAndKeepsEveryWrite) {
  WebServerOptions o = Options();
  o.threads = 64;
  // With a minute for both limits, neither can free the server from these clients during the test,
  // so a quick stop has to come from Stop itself.
  o.connections.requestSeconds = 60;
  o.connections.idleSeconds = 60;
  StartServer(o);
  EXPECT_EQ(Position("kept"), 1);
  std::vector<int> held;
  for (int i = 0; i < 20; ++i) {
    int fd = Connect(server->Port(), "127.0.0.4");
    // Odd clients break off in their first header line and even ones send nothing, so Stop meets
    // both kinds.
    if (i % 2) ::send(fd, "POST /get_TL1.php HTTP/1.1\r\nHo", 31, MSG_NOSIGNAL);
    held.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Waiting out those clients would take a minute; the stop cuts them instead.
  const auto t0 = std::chrono::steady_clock::now();
  server->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  for (int fd : held) ::close(fd);
  server.reset();
  StartServer(o);
  // The same position after the restart shows that the player was stored although the stop cut
  // connections; a lost write would let "after" take a lower place.
  EXPECT_EQ(Position("kept"), 1);
  EXPECT_EQ(Position("after"), 2);
}

TEST_F(WebServerTest, StartFailsCleanlyWhenThePortIsTaken) {
  StartServer();
  WebServerOptions o = Options();
  o.dbPath = dir / "other.db";
  o.port = server->Port();
  WebServer second(o);
  auto started = second.Start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().kind, ErrorKind::Unavailable);
  second.Stop();
  EXPECT_EQ(Position("still-served"), 1);
}

// Answers read off a raw connection, each whole (by its Content-Length).
struct RawAnswer {
  std::string bytes, body;
  int status = -1;
};
std::vector<RawAnswer> ReadAnswers(int fd, size_t count, double seconds = 5) {
  std::vector<RawAnswer> answers;
  std::string in;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (answers.size() < count && std::chrono::steady_clock::now() < end) {
    const size_t headerEnd = in.find("\r\n\r\n");
    if (headerEnd != std::string::npos) {
      const size_t at = in.find("Content-Length: ");
      const size_t length = at < headerEnd ? std::stoul(in.substr(at + 16)) : 0;
      if (in.size() >= headerEnd + 4 + length) {
        RawAnswer a;
        a.bytes = in.substr(0, headerEnd + 4 + length);
        a.body = a.bytes.substr(headerEnd + 4);
        a.status = std::stoi(a.bytes.substr(9, 3));
        answers.push_back(a);
        in.erase(0, a.bytes.size());
        continue;
      }
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  return answers;
}

std::string WinBody(const std::string& winner, const std::string& loser) {
  std::u16string value = protocol::Utf8ToUtf16(JoinRequest({winner, loser, "1", "2"}));
  std::u16string scrambled = protocol::Scramble(value, protocol::kDefaultKeyCodes);
  return protocol::MakeFormBody(std::u16string_view(scrambled));
}

std::string TouchBody(const std::string& id) {
  return protocol::MakeFormBody(JoinRequest({id, "Name " + id, "1"}));
}

// The game's requests (a body by Content-Length) are answered apart from the routes of every
// other form (here chunked), at once or once their change is durable: the bytes must not tell.
TEST_F(WebServerTest, TheGamesRequestsGetTheSameBytesAsAnyOtherFormOfThem) {
  WebServerOptions a = Options(), b = Options();
  a.dbPath = dir / "a.db";
  b.dbPath = dir / "b.db";
  a.connections.maxRequestsPerConnection = b.connections.maxRequestsPerConnection = 2;
  WebServer plain(a), chunked(b);
  ASSERT_TRUE(plain.Start());
  ASSERT_TRUE(chunked.Start());
  struct Case {
    const char* path;
    std::string body;
    int status;
    bool closeAsked = false;  // the request says "Connection: close"
    bool second = false;      // the connection's second and last request
  } cases[] = {
      {"/get_TL1.php", TouchBody("a"), 200},  // joins: answered after the commit
      {"/get_TL1.php", TouchBody("b"), 200},
      {"/get_TL1.php", TouchBody("a"), 200},  // known: answered at once
      {"/get_TL.php", TouchBody("b"), 200},
      {"/set_win.php", WinBody("b", "a"), 200},  // moves b up: after the commit
      {"/set_win.php", WinBody("b", "a"), 200},  // moves nothing: at once
      {"/set_win.php", WinBody("a", "a"), 403},
      {"/get_TL1.php", "str=z", 400},
      {"/get_TL1.php", TouchBody("a"), 200, true},
      {"/set_win.php", WinBody("a", "b"), 200, false, true},
  };
  auto ask = [](uint16_t port, const Case& c, bool asChunks) {
    const int fd = Connect(port);
    std::string request = std::string("POST ") + c.path + " HTTP/1.1\r\nHost: x\r\n" +
                          "Content-Type: application/x-www-form-urlencoded\r\n" +
                          (c.closeAsked ? "Connection: close\r\n" : "");
    char size[32];
    std::snprintf(size, sizeof size, "%zx", c.body.size());
    request += asChunks ? "Transfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" +
                              c.body + "\r\n0\r\n\r\n"
                        : "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
    if (c.second) {
      const std::string first = "GET /version.txt HTTP/1.1\r\nHost: x\r\n\r\n";
      ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
      ReadAnswers(fd, 1);
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::vector<RawAnswer> answers = ReadAnswers(fd, 1);
    ::close(fd);
    return answers.empty() ? RawAnswer{} : answers[0];
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.closeAsked ? " close" : "") +
                 (c.second ? " second" : ""));
    const RawAnswer quick = ask(plain.Port(), c, false), routed = ask(chunked.Port(), c, true);
    EXPECT_EQ(quick.status, c.status) << quick.bytes;
    EXPECT_EQ(quick.bytes, routed.bytes);
    EXPECT_NE(quick.bytes.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
    EXPECT_EQ(quick.bytes.find("Connection: close\r\n") != std::string::npos,
              c.closeAsked || c.second);
  }
  plain.Stop();
  chunked.Stop();
}

TEST_F(WebServerTest, PipelinedRequestsAreAnsweredInOrderWhileAWinWaitsForItsCommit) {
  StartServer();
  ASSERT_EQ(Position("a"), 1);
  ASSERT_EQ(Position("b"), 2);
  auto post = [](const char* path, const std::string& body) {
    return std::string("POST ") + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const std::string all = post("/get_TL1.php", TouchBody("c")) +
                          post("/set_win.php", WinBody("c", "a")) +
                          post("/get_TL1.php", TouchBody("a")) +
                          "GET /version.txt HTTP/1.1\r\nHost: x\r\n\r\n";
  const int fd = Connect(server->Port());
  ::send(fd, all.data(), all.size(), MSG_NOSIGNAL);
  std::vector<RawAnswer> answers = ReadAnswers(fd, 4);
  ::close(fd);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0].body, "3");
  EXPECT_EQ(answers[1].body, std::to_string(Position("c")));
  EXPECT_NE(answers[1].body, "3") << "the win moved c up";
  EXPECT_EQ(answers[2].body, std::to_string(Position("a")));
  EXPECT_EQ(answers[3].body, "111");
}


// A win that moves players is answered from its commit, straight from the committing thread
// when its connection has nothing else under way. The connection must then go on as any other:
// its next requests served in order, cut once idle past its time, cut at a stop.
TEST_F(WebServerTest, AConnectionAnsweredFromTheCommitIsServedAndCutLikeAnyOther) {
  WebServerOptions o = Options();
  o.threads = 2;
  o.connections.idleSeconds = 0.5;
  StartServer(o);
  for (const char* id : {"a", "b", "c"}) ASSERT_GT(Position(id), 0);
  auto post = [](const char* path, const std::string& body) {
    return std::string("POST ") + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  // The bottom player beats the top one, over and over, each after the last answer: every win
  // moves someone, so each waits for a commit.
  const int fd = Connect(server->Port());
  std::vector<std::string> order = {"a", "b", "c"};
  for (int i = 0; i < 12; ++i) {
    const std::string winner = order.back(), loser = order.front();
    const std::string win = post("/set_win.php", WinBody(winner, loser));
    ::send(fd, win.data(), win.size(), MSG_NOSIGNAL);
    std::vector<RawAnswer> answers = ReadAnswers(fd, 1);
    ASSERT_EQ(answers.size(), 1u) << "win " << i;
    EXPECT_EQ(answers[0].status, 200);
    // From the bottom past the top: to the top.
    order.pop_back();
    order.insert(order.begin(), winner);
    EXPECT_EQ(answers[0].body, "1") << "win " << i;
    // A read on the same connection between two wins.
    if (i % 3 == 0) {
      const std::string read = post("/get_TL1.php", TouchBody(winner));
      ::send(fd, read.data(), read.size(), MSG_NOSIGNAL);
      answers = ReadAnswers(fd, 1);
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].body, "1");
    }
  }
  EXPECT_EQ(TopIds(), order);
  // Idle after its last answer: cut at the idle deadline, not left open.
  bool closed = false;
  const auto t0 = std::chrono::steady_clock::now();
  ReadUntilClosed(fd, 5.0, &closed);
  ::close(fd);
  EXPECT_TRUE(closed) << "an idle connection is cut";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));

  // A connection that sits after such an answer does not hold the stop.
  WebServerOptions held = o;
  held.connections.idleSeconds = 60;
  client.reset();
  server->Stop();
  server.reset();
  StartServer(held);
  const int waiting = Connect(server->Port());
  const std::string win = post("/set_win.php", WinBody("c", "a"));
  ::send(waiting, win.data(), win.size(), MSG_NOSIGNAL);
  ASSERT_EQ(ReadAnswers(waiting, 1).size(), 1u);
  const auto t1 = std::chrono::steady_clock::now();
  server->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(3));
  ReadUntilClosed(waiting, 2.0, &closed);
  EXPECT_TRUE(closed);
  ::close(waiting);
}

}  // namespace
}  // namespace twang::web
