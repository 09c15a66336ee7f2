// A duel's room through a link that goes dark, in this process: the real network client and a
// real twang-services, one client's packets through a relay that drops everything while dark
// and tells no one. Blackouts shorter than the peer timeout, longer than it but within the
// server's grace, and longer than the grace.
#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "engine/prefs/prefs_memory.h"
#include "engine/services/services_enet.h"
#include "server/services/services_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udp_blackout.h"

namespace twang::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPeerTimeoutMs = 1000;
constexpr int kGraceSeconds = 3;

// The room's events as the recorder keeps them, with the away and back notices and when each
// came.
struct Watcher : RoomListener, InvitationHandler {
  std::vector<std::string> events;
  std::vector<std::string> messages;  // "r|u:senderId:text"
  std::vector<std::pair<std::string, Clock::time_point>> timed;
  void OnRoomConnected(bool ok) override { Note(ok ? "connected" : "failed"); }
  void OnMessageReceived(bool reliable, const std::string& senderId,
                         const std::vector<uint8_t>& data) override {
    messages.push_back(std::string(reliable ? "r:" : "u:") + senderId + ":" +
                       std::string(data.begin(), data.end()));
  }
  void OnGetInvite(const Invitation&, bool) override {}
  bool Has(const std::string& e) const {
    return std::find(events.begin(), events.end(), e) != events.end();
  }
  void OnPeerAway(const std::string& id, float) override { Note("away:" + id); }
  void OnPeerBack(const std::string& id) override { Note("back:" + id); }
  void OnLeftRoom() override { Note("left"); }
  void OnPeersDisconnected(const std::vector<std::string>& ids) override {
    for (const auto& id : ids) Note("peers-disconnected:" + id);
  }
  void Note(const std::string& e) {
    events.push_back(e);
    timed.emplace_back(e, Clock::now());
  }
  std::optional<Clock::time_point> When(const std::string& e) const {
    for (const auto& [what, at] : timed)
      if (what == e) return at;
    return std::nullopt;
  }
  // The reliable messages from one sender, in the order they were applied.
  std::vector<std::string> From(const std::string& id) const {
    std::vector<std::string> out;
    const std::string prefix = "r:" + id + ":";
    for (const auto& m : messages)
      if (m.rfind(prefix, 0) == 0) out.push_back(m.substr(prefix.size()));
    return out;
  }
};

class Blackout : public ::testing::Test {
 protected:
  void SetUp() override {
    services::ServicesSettings s;
    s.host = "127.0.0.1";
    s.dbPath = dir_ / "services.db";
    s.graceSeconds = kGraceSeconds;
    s.peerTimeoutMs = kPeerTimeoutMs;
    s.hashOpsLimit = 1;
    s.hashMemoryKiB = 1024;
    s.log = [](std::string_view) {};
    server_ = std::make_unique<services::ServicesServer>(s);
    auto port = server_->Start();
    ASSERT_TRUE(port) << port.error().message;
    link_ = std::make_unique<UdpBlackout>(*port);
    a_ = Make("Alder", link_->Port(), ra_);
    b_ = Make("Birch", *port, rb_);
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
    link_.reset();
    if (server_) server_->Stop();
  }

  std::unique_ptr<EnetGameServices> Make(const std::string& name, uint16_t port, Watcher& w) {
    EnetServicesConfig c;
    c.host = "127.0.0.1";
    c.port = port;
    c.signInName = name;
    c.password = "pw-" + name;
    c.connectSeconds = 0.5;
    c.requestSeconds = 2;
    c.peerTimeoutSeconds = kPeerTimeoutMs / 1000.0;
    prefs_.push_back(std::make_unique<MemoryPrefs>());
    auto client = std::make_unique<EnetGameServices>(c, prefs_.back().get(), nullptr, nullptr);
    client->SetRoomListener(&w);
    client->SetInvitationHandler(&w);
    return client;
  }

  void Pump() {
    a_->DeliverPending();
    b_->DeliverPending();
    std::this_thread::sleep_for(1ms);
  }
  bool Until(const std::function<bool()>& done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (Clock::now() >= until) return false;
      Pump();
    }
    return true;
  }

  // Both signed in and in one room.
  void Meet() {
    int signedIn = 0;
    a_->Authenticate([&](bool ok) { signedIn += ok; });
    b_->Authenticate([&](bool ok) { signedIn += ok; });
    ASSERT_TRUE(Until([&] { return signedIn == 2; }, 5));
    a_->CreateQuickGame(1, 1, 0);
    b_->CreateQuickGame(1, 1, 0);
    ASSERT_TRUE(Until([&] { return a_->IsRoomConnected() && b_->IsRoomConnected(); }, 5));
  }

  static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

  TempDir dir_;
  std::unique_ptr<services::ServicesServer> server_;
  std::unique_ptr<UdpBlackout> link_;
  std::vector<std::unique_ptr<MemoryPrefs>> prefs_;
  Watcher ra_, rb_;
  std::unique_ptr<EnetGameServices> a_, b_;
};

struct Case {
  const char* name;
  double darkSeconds;
  bool roomKept;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BlackoutOf : public Blackout, public ::testing::WithParamInterface<Case> {};

TEST_P(BlackoutOf, TheRoomHoldsWithinTheGraceAndEndsAtOnceAfterIt) {
  const Case c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Meet());
  const std::string ida = a_->PlayerId(), idb = b_->PlayerId();

  // Both keep playing through the blackout: a reliable message from each every 100 ms.
  std::vector<std::string> sentA, sentB;
  auto send = [&](int i) {
    sentA.push_back("a" + std::to_string(i));
    sentB.push_back("b" + std::to_string(i));
    a_->SendMessageToAll(true, Bytes(sentA.back()));
    b_->SendMessageToAll(true, Bytes(sentB.back()));
  };
  send(0);
  link_->SetDark(true);
  const auto dark = Clock::now();
  bool reconnecting = false, heldThroughout = true;
  int i = 1;
  for (auto next = dark; Clock::now() - dark < std::chrono::duration<double>(c.darkSeconds);) {
    if (Clock::now() >= next) {
      send(i++);
      next += 100ms;
    }
    reconnecting = reconnecting || a_->IsReconnecting();
    if (!ra_.Has("left"))
      heldThroughout = heldThroughout && (a_->IsRoomConnected() || a_->IsReconnecting());
    Pump();
  }
  link_->SetDark(false);

  if (c.roomKept) {
    send(i++);
    ASSERT_TRUE(Until([&] { return rb_.From(ida).size() >= sentA.size() &&
                                   ra_.From(idb).size() >= sentB.size() && a_->IsRoomConnected(); },
                      8));
    Until([] { return false; }, 0.3);
    // Every message of the dark time once, in order, and the room never ended.
    EXPECT_EQ(rb_.From(ida), sentA);
    EXPECT_EQ(ra_.From(idb), sentB);
    EXPECT_TRUE(heldThroughout) << "the duel would have ended during the blackout";
    EXPECT_FALSE(ra_.Has("left"));
    EXPECT_FALSE(rb_.Has("peers-disconnected:" + ida));
    if (c.darkSeconds * 1000 > 2 * kPeerTimeoutMs) {
      EXPECT_TRUE(reconnecting);
      EXPECT_TRUE(rb_.Has("away:" + ida));
      EXPECT_TRUE(rb_.Has("back:" + ida));
    } else {
      EXPECT_FALSE(rb_.Has("away:" + ida)) << "a short blackout is not a drop";
    }
    return;
  }
  // Past the grace: the one who stayed learns it as the grace ends, not later; the one cut off
  // leaves the room without a result, and neither hears of the other leaving twice.
  ASSERT_TRUE(Until([&] { return ra_.Has("left") && rb_.Has("peers-disconnected:" + ida); }, 6));
  const auto gone = *rb_.When("peers-disconnected:" + ida);
  EXPECT_LT(gone - dark, std::chrono::milliseconds(kPeerTimeoutMs + kGraceSeconds * 1000 + 1000));
  EXPECT_GE(gone - dark, std::chrono::milliseconds(kGraceSeconds * 1000));
  EXPECT_TRUE(heldThroughout);
  EXPECT_FALSE(ra_.Has("peers-disconnected:" + idb));
  EXPECT_FALSE(a_->IsRoomConnected());
  EXPECT_FALSE(a_->IsReconnecting());
  // Back on the network it is signed in again, outside any room.
  EXPECT_TRUE(Until([&] { return a_->IsAuthenticated(); }, 5));
  EXPECT_EQ(std::count(ra_.events.begin(), ra_.events.end(), "left"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Links, BlackoutOf,
    ::testing::Values(Case{"ShorterThanThePeerTimeout", 0.3, true},
                      Case{"LongerThanTheTimeoutWithinTheGrace", 2.5, true},
                      Case{"LongerThanTheGrace", 6.0, false}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace twang::test
