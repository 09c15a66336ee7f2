// End to end online: one twang-services and one twang-web on free ports, and two headless games
// that sign in, press quick match and play each other through their real input, as two players
// on two machines would. Also with a tenth of the unreliable messages lost, and with one game
// killed in the middle of the match.
#include <fcntl.h>
#include <httplib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "duel/duel_message.h"
#include "protocol/list_format.h"
#include "protocol/player_id.h"
#include "protocol/scrambler.h"
#include "protocol/signed_statement.h"
#include "protocol/text_utf.h"
#include "tests/server/services/test_client.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_postgres.h"

namespace twang {
namespace {

using Clock = std::chrono::steady_clock;

using test::Program;

// "listening on 127.0.0.1:PORT" -> "127.0.0.1:PORT".
std::string AddressOf(Program& server) {
  auto line = server.ReadLine(std::chrono::seconds(20));
  const std::string head = "listening on ";
  if (!line || line->rfind(head, 0) != 0) return {};
  return line->substr(head.size());
}

struct Servers {
  test::TempDir dir;
  std::unique_ptr<Program> services;
  std::unique_ptr<Program> web;
  std::string servicesAddress;
  std::string webUrl;

  // graceSeconds and peerTimeoutMs: how soon a vanished game's room ends for its peer.
  explicit Servers(double lossRate = 0, int graceSeconds = 10, int peerTimeoutMs = 0) {
    const std::string key = (dir / "services-key").string();
    // The services' public key, so twang-web checks identities and match results.
    Program print({TWANG_SERVICES_EXE, "--key-file", key, "--print-public-key"});
    const std::string publicKey = print.ReadLine(std::chrono::seconds(20)).value_or("");
    print.Wait(std::chrono::seconds(5));
    std::vector<std::string> args{TWANG_SERVICES_EXE, "--port", "0", "--db",
                                  (dir / "services.db").string(), "--key-file", key,
                                  "--hash-ops", "1", "--hash-memory-kib", "8",
                                  "--grace-seconds", std::to_string(graceSeconds),
                                  "--test-loss-rate", std::to_string(lossRate)};
    if (peerTimeoutMs > 0) {
      args.push_back("--peer-timeout-ms");
      args.push_back(std::to_string(peerTimeoutMs));
    }
    services = std::make_unique<Program>(args);
    servicesAddress = AddressOf(*services);
    std::vector<std::string> webArgs{TWANG_WEB_EXE, "--port", "0", "--db",
                                     (dir / "web.db").string()};
    if (!publicKey.empty()) {
      webArgs.push_back("--services-public-key");
      webArgs.push_back(publicKey);
    }
    web = std::make_unique<Program>(webArgs);
    const std::string webAddress = AddressOf(*web);
    if (!webAddress.empty()) webUrl = "http://" + webAddress;
  }
};

struct Player {
  test::TempDir dir;
  std::string name;
  std::unique_ptr<Program> game;

  Player(const Servers& servers, std::string who, int seed)
      : Player(servers.servicesAddress, servers.webUrl, std::move(who), seed) {}
  // services: one address, or a list of front ends.
  Player(const std::string& services, const std::string& webUrl, std::string who, int seed)
      : name(std::move(who)) {
    const std::string passwordFile = (dir / "password").string();
    std::ofstream(passwordFile) << "secret-of-" << name << "\n";
    game = std::make_unique<Program>(
        std::vector<std::string>{TWANG_BINARY, "--headless", "--autoplay", "quick", "--seed",
                                 std::to_string(seed), "--sign-in", name, "--password-file",
                                 passwordFile, "--services", services,
                                 "--web-url", webUrl, "--data-dir",
                                 (dir / "data").string()},
        std::map<std::string, std::string>{{"XDG_CONFIG_HOME", dir.Path().string()}});
  }
  // The autopilot's summary line, once the run is over.
  nlohmann::json Summary(std::chrono::seconds within) {
    const auto until = Clock::now() + within;
    while (Clock::now() < until) {
      auto line = game->ReadLine(std::chrono::duration_cast<std::chrono::seconds>(
          until - Clock::now() + std::chrono::seconds(1)));
      if (!line) break;
      auto j = nlohmann::json::parse(*line, nullptr, false);
      if (j.is_object() && j.contains("result")) return j;
    }
    return {};
  }
  // The stored preferences, key to value, as `twang --prefs` lists them.
  std::map<std::string, nlohmann::json> Prefs() {
    Program prefs({TWANG_BINARY, "--prefs", "--data-dir", (dir / "data").string()},
                  {{"XDG_CONFIG_HOME", dir.Path().string()}});
    std::map<std::string, nlohmann::json> out;
    while (auto line = prefs.ReadLine(std::chrono::seconds(10))) {
      const auto j = nlohmann::json::parse(*line, nullptr, false);
      if (j.is_object() && j.contains("key")) out[j.at("key").get<std::string>()] = j.at("value");
    }
    return out;
  }
  // The summary `twang --replay` prints of the newest replay this player's game left, with its
  // exit code (0: it came out as its match did); null when there was none.
  std::pair<nlohmann::json, int> Replayed() {
    std::filesystem::path newest;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir / "data" / "replays", ec))
      if (e.path().extension() == ".twreplay" && e.path() > newest) newest = e.path();
    if (newest.empty()) return {nullptr, -1};
    Program replay({TWANG_BINARY, "--headless", "--replay", newest.string(), "--data-dir",
                    (dir / "data").string()},
                   {{"XDG_CONFIG_HOME", dir.Path().string()}});
    nlohmann::json summary;
    while (auto line = replay.ReadLine(std::chrono::seconds(60))) {
      auto j = nlohmann::json::parse(*line, nullptr, false);
      if (j.is_object() && j.contains("result")) summary = j;
    }
    return {summary, replay.Wait(std::chrono::seconds(10))};
  }
  // The saved coins; a player who never saved has none.
  int Gold() {
    const auto prefs = Prefs();
    if (!prefs.count("savegame")) return 0;
    const auto save = nlohmann::json::parse(prefs.at("savegame").get<std::string>(), nullptr, false);
    return save.is_object() ? save.value("gold", -1) : -1;
  }
};

constexpr std::chrono::seconds kMatchTime{240};

// The web server's top list, as a game that is not signed in asks for it: names by rank.
std::vector<std::string> TopNames(const std::string& webUrl) {
  httplib::Client web(webUrl);
  web.set_connection_timeout(5);
  const std::string body = protocol::MakeFormBody(protocol::JoinRequest({"", "", "0"}));
  auto res = web.Post("/get_TL.php", body, "application/x-www-form-urlencoded");
  std::vector<std::string> names;
  if (!res || res->status != 200) return names;
  const protocol::ListAnswer list = protocol::ReadListAnswer(res->body);
  for (size_t i = 1; i < list.size(); ++i)
    if (list[i].size() >= 2) names.push_back(list[i][1]);
  return names;
}

// Both games met each other online and agree on the match.
void ExpectOneMatch(Player& a, const nlohmann::json& sa, Player& b, const nlohmann::json& sb) {
  ASSERT_TRUE(sa.is_object() && sb.is_object()) << sa << " " << sb;
  EXPECT_EQ(sa.at("mode"), "online") << sa;
  EXPECT_EQ(sb.at("mode"), "online") << sb;
  EXPECT_EQ(sa.at("opponent"), b.name);
  EXPECT_EQ(sb.at("opponent"), a.name);
  EXPECT_EQ(sa.at("wins").at(0), sb.at("wins").at(1));
  EXPECT_EQ(sa.at("wins").at(1), sb.at("wins").at(0));
  EXPECT_NE(sa.at("result"), sb.at("result"));
  // Honest games take each other's every kill.
  EXPECT_EQ(sa.value("refused_kills", -1), 0) << sa;
  EXPECT_EQ(sb.value("refused_kills", -1), 0) << sb;
}

// A whole match of 5 wins, both runs ended well, and what the win brought: the winner's coin,
// kept in the save (the loser none), and the win report, carried by the services' signed match
// result, that put the winner above the loser.
void ExpectAWholeMatchAndItsWin(Player& a, const nlohmann::json& sa, Player& b,
                                const std::string& webUrl) {
  EXPECT_EQ(std::max(sa.at("wins").at(0).get<int>(), sa.at("wins").at(1).get<int>()), 5);
  EXPECT_EQ(a.game->Wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(b.game->Wait(std::chrono::seconds(20)), 0);
  Player& winner = sa.at("result") == "win" ? a : b;
  Player& loser = sa.at("result") == "win" ? b : a;
  EXPECT_EQ(winner.Gold(), 1);
  EXPECT_EQ(loser.Gold(), 0);
  EXPECT_EQ(winner.Prefs().count("nonewgame"), 1u);
  const auto top = TopNames(webUrl);
  const auto w = std::find(top.begin(), top.end(), winner.name);
  const auto l = std::find(top.begin(), top.end(), loser.name);
  ASSERT_NE(w, top.end());
  EXPECT_TRUE(w == top.begin()) << "the winner leads the top list";
  EXPECT_TRUE(l == top.end() || w < l);
}

void PlayWholeMatch(double lossRate) {
  Servers servers(lossRate);
  ASSERT_FALSE(servers.servicesAddress.empty());
  ASSERT_FALSE(servers.webUrl.empty());
  Player a(servers, "Archer_A", 3);
  Player b(servers, "Archer_B", 4);
  const nlohmann::json sa = a.Summary(kMatchTime);
  const nlohmann::json sb = b.Summary(kMatchTime);
  ExpectOneMatch(a, sa, b, sb);
  if (::testing::Test::HasFailure()) return;
  ExpectAWholeMatchAndItsWin(a, sa, b, servers.webUrl);
  // Each game's replay plays its side of the match again, exactly.
  for (auto [player, played] : {std::pair{&a, &sa}, std::pair{&b, &sb}}) {
    SCOPED_TRACE(player->name + "'s replay");
    const auto [replayed, code] = player->Replayed();
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(replayed.is_object());
    for (const char* key : {"result", "rounds", "wins", "opponent", "mode"})
      EXPECT_EQ(replayed.at(key), played->at(key)) << key;
  }
}

// twang-services split into front ends and relays over one PostgreSQL of the test's own (they
// share the key file), and one twang-web that trusts that key.
struct Cluster {
  test::TempPostgres postgres;
  test::TempDir dir;
  std::string uri;
  std::string key;
  std::unique_ptr<Program> web;
  std::string webUrl;

  Cluster() {
    if (!postgres.Available()) return;
    uri = postgres.NewDatabase();
    key = (dir / "services-key").string();
    Program print({TWANG_SERVICES_EXE, "--key-file", key, "--print-public-key"});
    const std::string publicKey = print.ReadLine(std::chrono::seconds(20)).value_or("");
    print.Wait(std::chrono::seconds(5));
    web = std::make_unique<Program>(std::vector<std::string>{
        TWANG_WEB_EXE, "--port", "0", "--db", (dir / "web.db").string(), "--services-public-key",
        publicKey});
    const std::string webAddress = AddressOf(*web);
    if (!webAddress.empty()) webUrl = "http://" + webAddress;
  }
  // A front end or relay on a free port; its address, empty when it did not start.
  std::string Start(const std::string& role, std::unique_ptr<Program>& process) {
    process = std::make_unique<Program>(std::vector<std::string>{
        TWANG_SERVICES_EXE, "--role", role, "--port", "0", "--db", uri, "--key-file", key,
        "--hash-ops", "1", "--hash-memory-kib", "8"});
    return AddressOf(*process);
  }
  std::string Sql(const std::string& query) {
    return postgres.Query(test::TempPostgres::NameOf(uri), query);
  }
  // The query's answer once it is `want`, or its last answer when that does not come in time.
  std::string Until(const std::string& query, const std::string& want, std::chrono::seconds within) {
    const auto until = Clock::now() + within;
    std::string got;
    while (Clock::now() < until && (got = Sql(query)) != want)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return got;
  }
};

// A UDP port that takes packets and never answers: a front end that is down.
struct SilentPort {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  uint16_t port = 0;
  SilentPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
      port = ntohs(a.sin_port);
  }
  ~SilentPort() {
    if (fd >= 0) close(fd);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
};

// Two games signed in at two front ends meet in the shared queue and play on a relay; a second
// relay starts, the first is killed mid-match, the room moves to the second and the match runs
// to its end. The second game's list of front ends begins, for its name, with one that never
// answers: it moves on to the next.
TEST(OnlineMatch, FrontEndsShareTheQueueAndARoomOutlivesItsRelay) {
  Cluster cluster;
  if (!cluster.postgres.Available()) GTEST_SKIP() << "no PostgreSQL server installed";
  ASSERT_FALSE(cluster.webUrl.empty());
  std::unique_ptr<Program> relay1, relay2, front1, front2;
  ASSERT_FALSE(cluster.Start("relay", relay1).empty());
  const std::string f1 = cluster.Start("front", front1);
  const std::string f2 = cluster.Start("front", front2);
  ASSERT_FALSE(f1.empty());
  ASSERT_FALSE(f2.empty());
  SilentPort down;
  ASSERT_NE(down.port, 0);
  const std::string second = "Archer_G";
  const std::string list = protocol::wire::PickFrontEnd(second, 2) == 0
                               ? down.Address() + "," + f2
                               : f2 + "," + down.Address();
  Player a(f1, cluster.webUrl, "Archer_F", 3);
  Player b(list, cluster.webUrl, second, 4);

  // The duel has begun on the one relay: its room's log holds reliable messages of both sides.
  ASSERT_EQ(cluster.Until("SELECT count(DISTINCT side) FROM room_log", "2", std::chrono::seconds(120)),
            "2");
  ASSERT_FALSE(cluster.Start("relay", relay2).empty());
  ASSERT_EQ(cluster.Sql("SELECT count(*) FROM members WHERE role = 'relay'"), "2");
  const std::string before = cluster.Sql("SELECT count(*) FROM room_log");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  relay1->Kill(SIGKILL);

  const nlohmann::json sa = a.Summary(kMatchTime);
  const nlohmann::json sb = b.Summary(kMatchTime);
  ExpectOneMatch(a, sa, b, sb);
  if (::testing::Test::HasFailure()) return;
  ExpectAWholeMatchAndItsWin(a, sa, b, cluster.webUrl);
  // The second relay went on with the room's log.
  EXPECT_GT(std::stoi(cluster.Sql("SELECT count(*) FROM room_log")), std::stoi(before));
}

TEST(OnlineMatch, TwoGamesMeetAndPlayAWholeMatch) {
  PlayWholeMatch(0);
}

TEST(OnlineMatch, AWholeMatchAlsoWithATenthOfTheUnreliableMessagesLost) {
  PlayWholeMatch(0.1);
}

TEST(OnlineMatch, AGameKilledMidMatchGivesTheOtherTheMatch) {
  Servers servers(0, 1, 1500);
  ASSERT_FALSE(servers.servicesAddress.empty());
  Player a(servers, "Stayer", 5);
  Player b(servers, "Leaver", 6);
  // Long enough for the two to have met and begun; far less than a match.
  std::this_thread::sleep_for(std::chrono::seconds(12));
  b.game->Kill(SIGKILL);
  const nlohmann::json sa = a.Summary(std::chrono::seconds(90));
  ASSERT_TRUE(sa.is_object()) << "the remaining game ends its run";
  EXPECT_EQ(sa.at("mode"), "online") << sa;
  EXPECT_EQ(sa.at("opponent"), "Leaver");
  EXPECT_EQ(sa.at("result"), "win") << sa;
  EXPECT_EQ(sa.at("wins").at(0), 5);
  EXPECT_EQ(a.game->Wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(a.Gold(), 1);
}

// A client of our own protocol that never shoots: it meets a real `--autoplay quick` game in a
// ranked room and only claims kills, on the head of the archer where the game reports it. The
// game refuses every claim and wins; the services judge the room's log impossible and sign no
// result, and twang-web takes no win report of the client's.
TEST(OnlineMatch, AClientThatOnlyClaimsKillsWinsNothing) {
  namespace w = protocol::wire;
  using services::test::TestClient;
  Servers servers;
  ASSERT_FALSE(servers.servicesAddress.empty());
  const uint16_t port =
      static_cast<uint16_t>(std::stoi(servers.servicesAddress.substr(servers.servicesAddress.rfind(':') + 1)));
  TestClient cheat(port);
  ASSERT_TRUE(cheat.connected());
  cheat.Send(w::SignIn{"Claimer", "claimer-password"});
  auto me = cheat.Wait<w::SignedIn>();
  ASSERT_TRUE(me);
  Player game(servers, "Honest", 7);

  // The game asks in the quick-match band of its place on the ladder: the client tries both
  // bands a new player can be in until the room forms.
  std::optional<w::RoomConnected> room;
  for (int attempt = 0; attempt < 40 && !(room && room->success); ++attempt) {
    cheat.Send(w::QuickMatch{static_cast<uint32_t>(1 - attempt % 2)});
    room = cheat.Wait<w::RoomConnected>(std::chrono::milliseconds(1500));
  }
  ASSERT_TRUE(room && room->success);
  std::string opponent;
  for (const auto& p : room->participants)
    if (p.id != me->player.id) opponent = p.id;

  std::atomic<bool> over{false};
  std::atomic<int> results{0};
  std::thread claims([&] {
    std::optional<Vec2> head;
    while (!over) {
      // Where the game's archer stands, from its position reports (already in this view).
      while (auto m = cheat.Wait<w::MessageReceived>(std::chrono::milliseconds(5))) {
        const std::string text(m->data.begin(), m->data.end());
        if (auto pos = msg::ReadPosition(text); pos && pos->x != 0 && pos->y != 0)
          head = Vec2{pos->x / 100.0f + 0.05f, pos->y / 100.0f + 0.6f};
      }
      if (cheat.Wait<w::MatchResult>(std::chrono::milliseconds(1))) ++results;
      if (head) {
        const std::string kill = msg::Kill({300, -90}, *head, "head", false);
        cheat.Send(w::SendToRoom{true, w::Bytes(kill.begin(), kill.end())});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
  });
  const nlohmann::json summary = game.Summary(kMatchTime);
  over = true;
  claims.join();
  ASSERT_TRUE(summary.is_object());
  EXPECT_EQ(summary.at("mode"), "online") << summary;
  EXPECT_EQ(summary.at("result"), "win") << summary;
  EXPECT_EQ(summary.at("wins").at(1), 0) << summary;
  EXPECT_GT(summary.at("refused_kills").get<int>(), 0) << summary;
  EXPECT_EQ(results.load(), 0) << "the services signed a result for the room";
  EXPECT_FALSE(cheat.Wait<w::MatchResult>(std::chrono::milliseconds(500)));

  // The client's own win report, with its identity and the room's receipt: refused.
  httplib::Client web(servers.webUrl);
  web.set_connection_timeout(5);
  const std::u16string report = protocol::Scramble(
      protocol::Utf8ToUtf16(protocol::JoinRequest(
          {protocol::WebIdOf(me->player.id), protocol::WebIdOf(opponent), "1", "1"})),
      protocol::kDefaultKeyCodes);
  auto answer = web.Post("/set_win.php",
                         {{protocol::kIdentityHeader, me->identityToken},
                          {protocol::kRoomReceiptHeader, room->receipt}},
                         protocol::MakeFormBody(std::u16string_view(report)),
                         "application/x-www-form-urlencoded");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 403);
  const auto top = TopNames(servers.webUrl);
  EXPECT_EQ(std::find(top.begin(), top.end(), "Claimer"), top.end());
  EXPECT_EQ(game.game->Wait(std::chrono::seconds(20)), 0);
}

}  // namespace
}  // namespace twang
