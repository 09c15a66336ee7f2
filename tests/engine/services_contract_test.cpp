// What every implementation of the game services promises the game, run against each of them:
// the in-memory hub here, and the network client against a real server where it is built.
// A world is one server with any number of players; Until() pumps every client's deliveries
// until a condition holds (bounded).
#include "tests/engine/services_contract.h"

#include "tests/support/services_memory.h"

namespace twang::test {

// The in-memory hub: deliveries run until nothing is left, time moves only when told.
class MemoryWorld : public ServicesWorld {
 public:
  MemoryWorld() : hub_(Options()) {}
  ~MemoryWorld() override { clients_.clear(); }

  static ServicesHubOptions Options() {
    ServicesHubOptions o;
    o.graceSeconds = 2;
    o.invitationExpirySeconds = 5;
    return o;
  }

  GameServices& Client(const std::string& name, const std::string& password) override {
    passwords_[name] = password;
    auto screens = std::make_unique<FakeScreens>();
    auto client = std::make_unique<MemoryGameServices>(hub_, name, password, screens.get());
    GameServices& ref = *client;
    Add(std::move(client), std::move(screens));
    return ref;
  }
  GameServices& Restart(GameServices& client) override {
    const std::string name = static_cast<MemoryGameServices&>(client).AccountName();
    auto same = std::make_unique<MemoryGameServices>(hub_, name, passwords_[name], ScreensOf(client));
    same->SignInNow();  // as a stored session finds the player signed in
    GameServices& ref = *same;
    Replace(client, std::move(same));
    return ref;
  }

  bool PumpUntil(const std::function<bool()>& done, double /*seconds*/) override {
    for (int pass = 0; pass < 1000; ++pass) {
      if (done()) return true;
      size_t delivered = 0;
      for (auto& c : clients_) delivered += static_cast<MemoryGameServices&>(*c.services).DeliverPending();
      if (delivered == 0 && !done()) return false;
    }
    return done();
  }
  void Settle() override { PumpUntil([] { return false; }, 0); }

  void Drop(GameServices& client) override {
    static_cast<MemoryGameServices&>(client).DropConnection();
  }
  void Reconnect(GameServices& client) override {
    static_cast<MemoryGameServices&>(client).Reconnect();
  }
  void PassGrace() override { hub_.AdvanceTime(hub_.Options().graceSeconds + 0.5); }
  void PassInvitationExpiry() override {
    hub_.AdvanceTime(hub_.Options().invitationExpirySeconds + 0.5);
  }
  void SetServerUp(bool up) override { hub_.SetReachable(up); }
  void ReportCoins(GameServices& client, uint32_t coins) override {
    client.IncrementEvent(hub_.Options().eventCoinsAdded, coins);
  }

 private:
  ServicesHub hub_;
  std::map<std::string, std::string> passwords_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, ServicesContract, ::testing::Types<MemoryWorld>);

}  // namespace twang::test

namespace twang::test {

// What only the in-memory client offers: screenless defaults, counted calls, recorded views.
TEST(MemoryGameServices, WithoutScreensInvitesTheFirstOnlineAndAcceptsTheFirstInvitation) {
  ServicesHub hub;
  MemoryGameServices a(hub, "Alder", "pw"), b(hub, "Birch", "pw");
  Recorder ra, rb;
  a.SetRoomListener(&ra);
  b.SetRoomListener(&rb);
  b.Activate(&rb);
  ASSERT_TRUE(a.SignInNow());
  ASSERT_TRUE(b.SignInNow());
  a.CreateWithInvitationScreen(1, 1, 0);
  b.DeliverPending();
  ASSERT_EQ(rb.invitations.size(), 1u);
  b.AcceptFromInbox();
  a.DeliverPending();
  b.DeliverPending();
  EXPECT_TRUE(ra.Has("connected"));
  EXPECT_TRUE(rb.Has("connected"));
  EXPECT_EQ(a.Calls("CreateWithInvitationScreen"), 1);
  EXPECT_EQ(b.Calls("AcceptFromInbox"), 1);
  EXPECT_EQ(b.Calls("CreateQuickGame"), 0);
}

TEST(MemoryGameServices, AnUnreachableServerFailsEveryRequestAtTheNextDelivery) {
  ServicesHub hub;
  MemoryGameServices a(hub, "Alder", "pw");
  Recorder ra;
  a.SetRoomListener(&ra);
  ASSERT_TRUE(a.SignInNow());
  hub.SetReachable(false);
  std::vector<std::string> answers;
  a.Open("Save1", [&](SavedGameStatus s, SavedGameMeta) { answers.push_back(SavedGameStatusName(s)); });
  a.CreateQuickGame(1, 1, 0);
  a.IncrementEvent(hub.Options().eventCoinsAdded, 2);
  a.ShowAchievements();
  EXPECT_TRUE(answers.empty());
  a.DeliverPending();
  EXPECT_EQ(answers, std::vector<std::string>{"NetworkError"});
  EXPECT_EQ(ra.events, std::vector<std::string>{"failed"});
  EXPECT_TRUE(a.ViewsShown().empty());
  hub.SetReachable(true);
  a.IncrementEvent(hub.Options().eventCoinsAdded, 2);
  a.ShowLeaderboard();
  a.DeliverPending();
  EXPECT_EQ(hub.Counter("Alder", hub.Options().eventCoinsAdded), 2u);
  EXPECT_EQ(a.ViewsShown(), std::vector<std::string>{"leaderboard"});
  ASSERT_EQ(a.LastTopList().size(), 1u);
  EXPECT_EQ(a.LastTopList()[0].coins, 2u);
}

}  // namespace twang::test
