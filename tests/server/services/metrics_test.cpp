// The twang-services program with --metrics-port: its GET /metrics, scraped over HTTP while
// real clients sign in, meet, relay, resume and are refused, counts exactly that traffic; a
// front end and a relay over one PostgreSQL database each count their own part of a match.
#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <string>

#include "protocol/signed_statement.h"
#include "server/services/services_server.h"
#include "tests/server/services/services_fixture.h"
#include "tests/server/services/test_client.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_postgres.h"

namespace twang::services::test {
namespace {

using twang::test::Program;

// The port at the end of the program's "<what> on HOST:PORT" line.
uint16_t PortOf(const std::optional<std::string>& line, const std::string& what) {
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. An absent line or one about something else gives 0, which Start() takes as a failure.
  if (!line || line->rfind(what + " on ", 0) != 0) return 0;
  return static_cast<uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
}

// The value of the sample line `series` ("name" or "name{labels}"); nullopt when absent.
std::optional<double> Sample(const std::string& body, const std::string& series) {
  // The trailing space makes the name match whole: "twang_services_rooms " is not found in
  // "twang_services_rooms_formed_total 1".
  const std::string head = series + " ";
  // Compares at line starts alone, so a "# TYPE" line that mentions the series is passed over.
  for (size_t at = 0; at < body.size();) {
    // A last line without a newline makes find return npos; the minimum turns that into the body's
    // end, and the step past it ends the loop.
    const size_t end = std::min(body.find('\n', at), body.size());
    if (body.compare(at, head.size(), head) == 0)
      return std::stod(body.substr(at + head.size(), end - at - head.size()));
    at = end + 1;
  }
  return std::nullopt;
}

// The checks are EXPECT, not ASSERT, because ASSERT needs a function that returns void. A failed
// request gives an empty body, in which Sample() finds nothing.
std::string ScrapeAt(uint16_t port) {
  httplib::Client http("127.0.0.1", port);
  auto res = http.Get("/metrics");
  EXPECT_TRUE(res);
  if (!res) return {};
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->get_header_value("Content-Type").find("text/plain"), std::string::npos);
  return res->body;
}

struct Expected {
  const char* series;
  double value;
};

void ExpectSamples(const std::string& body, std::initializer_list<Expected> expected) {
  // An absent series counts as 0 here: an expected 0 holds whether or not the line is printed,
  // while any other value needs the line to be there.
  for (const auto& e : expected)
    EXPECT_EQ(Sample(body, e.series).value_or(0), e.value) << e.series << " in\n" << body;
}

class MetricsProgramTest : public ::testing::Test {
 protected:
  // Returns at once with the program started; the caller reads its lines or waits for its exit.
  // Port 0 leaves the choice to the system.
  std::unique_ptr<Program> Run(const std::string& metricsFlag) {
    // Each run has its own database file (s1.db, s2.db), so two programs in one test meet over
    // nothing but the metrics port. The 300 ms timeout gets a silent client dropped soon, and the
    // 30 s grace keeps its room well beyond that.
    return std::make_unique<Program>(std::vector<std::string>{
        TWANG_SERVICES_EXE, "--port", "0", "--metrics-port", metricsFlag, "--db",
        (dir / ("s" + std::to_string(++runs) + ".db")).string(), "--hash-ops", "1",
        "--hash-memory-kib", "8", "--peer-timeout-ms", "300", "--grace-seconds", "30"});
  }
  void Start() {
    program = Run("0");
    // The two lines are read in the order the program prints them, so the main port must be asked
    // for first.
    port = PortOf(program->ReadLine(std::chrono::seconds(10)), "listening");
    metricsPort = PortOf(program->ReadLine(std::chrono::seconds(5)), "metrics");
    // A failed ASSERT leaves Start() but not the test that called it.
    ASSERT_NE(port, 0);
    ASSERT_NE(metricsPort, 0);
  }
  std::string Scrape() { return ScrapeAt(metricsPort); }
  // Hands back the client even when the sign-in failed; `who` is written only on success.
  std::unique_ptr<TestClient> SignedIn(const std::string& name, w::SignedIn* who = nullptr) {
    auto c = std::make_unique<TestClient>(port);
    c->Send(w::SignIn{name, "pw"});
    auto answer = c->Wait<w::SignedIn>();
    EXPECT_TRUE(answer) << name;
    if (answer && who) *who = *answer;
    return c;
  }

  // Declared before `program` so that it is destroyed after it: the program is gone before its
  // database's directory.
  twang::test::TempDir dir;
  int runs = 0;
  std::unique_ptr<Program> program;
  uint16_t port = 0, metricsPort = 0;
};

// Four links are opened in all: Ann, Bob, the stranger and Ann's second one. The counts at the end
// follow from these and the messages between them.
TEST_F(MetricsProgramTest, CountsConnectionsRoomsRelayResumesAndRefusals) {
  Start();
  const std::string idle = Scrape();
  EXPECT_EQ(Sample(idle, "twang_services_up{role=\"all\"}"), 1);
  // Compared as an optional, so unlike in ExpectSamples an absent series fails. It also shows that
  // the scrape itself is no counted connection.
  EXPECT_EQ(Sample(idle, "twang_services_connections"), 0);
  EXPECT_NE(idle.find("# TYPE twang_services_relayed_messages_total counter"), std::string::npos);

  w::SignedIn ann;
  auto a = SignedIn("Ann", &ann);
  auto b = SignedIn("Bob");
  a->Send(w::QuickMatch{0});
  // Ann's progress answer shows that she is queued before Bob asks.
  ASSERT_TRUE(a->Wait<w::RoomSetupProgress>());
  b->Send(w::QuickMatch{0});
  ASSERT_TRUE(a->Wait<w::RoomConnected>());
  ASSERT_TRUE(b->Wait<w::RoomConnected>());
  // Four messages of 3 + 5 + 7 + 9 bytes, each to the one other player.
  a->Send(w::SendToRoom{true, w::Bytes(3, 'r'), 1});
  a->Send(w::SendToRoom{true, w::Bytes(5, 'r'), 2});
  a->Send(w::SendToRoom{false, w::Bytes(7, 'u')}, false);
  b->Send(w::SendToRoom{true, w::Bytes(9, 'r'), 1});
  // All four messages are awaited, three at Bob and one at Ann, so the traffic is complete before
  // the counters are read.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(b->Wait<w::MessageReceived>());
  ASSERT_TRUE(a->Wait<w::MessageReceived>());

  TestClient stranger(port);
  stranger.Send(w::SignIn{"Ann", "not pw"});
  ASSERT_TRUE(stranger.Wait<w::SignInRefused>());
  // The stranger has no session, yet this is counted as "not_in_room" and not as "not_signed_in",
  // as the expected counts below show. Its one byte is not added to the relayed bytes.
  stranger.Send(w::SendToRoom{true, w::Bytes(1, 'x')});
  ASSERT_TRUE(stranger.Wait<w::Error>());
  // Ann's token while Ann is connected: refused, the session is in use.
  stranger.Send(w::Resume{ann.sessionToken});
  ASSERT_TRUE(stranger.Wait<w::SignInRefused>());

  // Ann's link goes silent; once the server has dropped it, her token takes up her room again.
  a->Vanish();
  bool dropped = false;
  // Looks up to 100 times, 50 ms apart, for the count to fall from three to two, Bob and the
  // stranger. Resuming earlier would be refused as the stranger's attempt was, with the session
  // still in use.
  for (int i = 0; i < 100 && !dropped; ++i) {
    dropped = Sample(Scrape(), "twang_services_connections") == 2;
    if (!dropped) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(dropped) << Scrape();
  TestClient back(port);
  back.Send(w::Resume{ann.sessionToken, 1});
  auto resumed = back.Wait<w::SignedIn>();
  ASSERT_TRUE(resumed);
  // A room in the answer means the grace kept it; this is the resume counted under room="yes".
  EXPECT_FALSE(resumed->roomId.empty());

  // Resuming adds a connection but forms no second room. With one process in all roles no room is
  // placed on a relay, so that counter stays 0.
  ExpectSamples(Scrape(), {
      {"twang_services_connections", 3},  // Bob, the stranger, Ann again
      {"twang_services_connections_accepted_total", 4},
      {"twang_services_rooms", 1},
      {"twang_services_rooms_formed_total", 1},
      {"twang_services_rooms_placed_total", 0},
      {"twang_services_relayed_messages_total", 4},
      {"twang_services_relayed_bytes_total", 3 + 5 + 7 + 9},
      {"twang_services_resumes_total{room=\"yes\"}", 1},
      {"twang_services_resumes_total{room=\"no\"}", 0},
      {"twang_services_refusals_total{kind=\"sign_in_wrong_password\"}", 1},
      {"twang_services_refusals_total{kind=\"sign_in_session_in_use\"}", 1},
      {"twang_services_refusals_total{kind=\"not_signed_in\"}", 0},
      {"twang_services_refusals_total{kind=\"not_in_room\"}", 1},
      {"twang_services_refusals_total{kind=\"packet_over_rate\"}", 0},
  });

  httplib::Client http("127.0.0.1", metricsPort);
  auto other = http.Get("/");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
}

TEST_F(MetricsProgramTest, AMetricsPortInUseStopsTheProgram) {
  Start();
  // The second program has a free main port and its own database, so the metrics port is what
  // stops it, with exit status 1.
  auto second = Run(std::to_string(metricsPort));
  EXPECT_EQ(second->Wait(std::chrono::seconds(10)), 1);
  // The first one still answers.
  EXPECT_EQ(Sample(Scrape(), "twang_services_up{role=\"all\"}"), 1);
}

TEST(MetricsOfRoles, TheFrontEndPlacesTheRoomAndTheRelayCountsItsTraffic) {
  twang::test::TempPostgres postgres;
  if (!postgres.Available()) GTEST_SKIP() << "no PostgreSQL server installed";
  twang::test::TempDir dir;
  const std::string uri = postgres.NewDatabase();
  // Both roles load the same key file, which lets the relay check the tickets that the front end
  // signs.
  auto serve = [&](ServicesRole role) {
    ServicesSettings s = OverSharedDatabase(uri, dir / "services-key", role);
    // Zero asks for any free port; MetricsPort() tells later which one it became.
    s.metricsPort = 0;
    auto server = std::make_unique<ServicesServer>(s);
    auto started = server->Start();
    EXPECT_TRUE(started) << started.error().message;
    return server;
  };
  // The relay starts first so that there is one to place the room on when the match forms.
  auto relay = serve(ServicesRole::Relay);
  auto front = serve(ServicesRole::Front);

  TestClient a(front->Port()), b(front->Port());
  for (auto [c, name] : {std::pair{&a, "Alder"}, std::pair{&b, "Birch"}}) {
    c->Send(w::SignIn{name, "pw"});
    ASSERT_TRUE(c->Wait<w::SignedIn>()) << name;
  }
  a.Send(w::QuickMatch{0});
  ASSERT_TRUE(a.Wait<w::RoomSetupProgress>());
  b.Send(w::QuickMatch{0});
  auto ra = a.Wait<w::RoomConnected>(5000ms), rb = b.Wait<w::RoomConnected>(5000ms);
  ASSERT_TRUE(ra && rb && ra->success && rb->success);

  // The players' links to the front end stay open beside these, hence two connections there and
  // three here, the forger's among them.
  TestClient atRelayA(relay->Port()), atRelayB(relay->Port()), forger(relay->Port());
  atRelayA.Send(w::JoinRoom{ra->roomId, ra->ticket, 0});
  atRelayB.Send(w::JoinRoom{rb->roomId, rb->ticket, 0});
  ASSERT_TRUE(atRelayA.Wait<w::RoomJoined>());
  ASSERT_TRUE(atRelayB.Wait<w::RoomJoined>());
  atRelayA.Send(w::SendToRoom{true, {'h', 'i'}, 1});
  atRelayB.Send(w::SendToRoom{false, {'y', 'o', '!'}}, false);
  ASSERT_TRUE(atRelayB.Wait<w::MessageReceived>());
  ASSERT_TRUE(atRelayA.Wait<w::MessageReceived>());
  // A ticket signed by another key, and a good one for another room.
  const auto other = protocol::GenerateKeyPair();
  // The claim is read out of a real ticket and signed again, so the signature is the one thing
  // wrong with the forged ticket.
  auto claim = protocol::VerifyRelayTicket(ra->ticket, front->PublicKey(), std::time(nullptr));
  ASSERT_TRUE(claim);
  forger.Send(w::JoinRoom{ra->roomId, protocol::SignRelayTicket(*claim, other.secretKey), 0});
  ASSERT_TRUE(forger.Wait<w::Error>());
  forger.Send(w::JoinRoom{"another room", ra->ticket, 0});
  ASSERT_TRUE(forger.Wait<w::Error>());

  // Each of the two refusals counts twice, as a refused ticket and as a "not_in_room" refusal. The
  // refused link stays open and is still counted as a connection.
  ExpectSamples(ScrapeAt(relay->MetricsPort()), {
      {"twang_services_up{role=\"relay\"}", 1},
      {"twang_services_connections", 3},
      {"twang_services_rooms", 1},
      {"twang_services_rooms_formed_total", 1},
      {"twang_services_relayed_messages_total", 2},
      {"twang_services_relayed_bytes_total", 2 + 3},
      {"twang_services_tickets_refused_total", 2},
      {"twang_services_refusals_total{kind=\"not_in_room\"}", 2},
  });
  // The front end placed the room but does not hold it, so its rooms and relayed messages stay at
  // 0.
  ExpectSamples(ScrapeAt(front->MetricsPort()), {
      {"twang_services_up{role=\"front\"}", 1},
      {"twang_services_connections", 2},
      {"twang_services_rooms", 0},
      {"twang_services_rooms_placed_total", 1},
      {"twang_services_relayed_messages_total", 0},
  });
}

}  // namespace
}  // namespace twang::services::test
