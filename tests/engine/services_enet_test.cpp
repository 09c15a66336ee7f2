// The network client against a real twang-services on a free loopback port, in this process:
// the services' contract, then what only the network client does (the sign-in screen, the token
// in the preferences, a server that is not there, hostile answers).
#include "engine/services/services_enet.h"

#include <enet/enet.h>

#include <ctime>
#include <sstream>
#include <thread>

#include "base/local_time.h"
#include "engine/prefs/prefs_memory.h"
#include "protocol/signed_statement.h"
#include "server/moderation/moderation_admin.h"
#include "server/services/services_server.h"
#include "tests/engine/services_contract.h"
#include "tests/support/temp_dir.h"

namespace twang::test {
namespace {

using Clock = std::chrono::steady_clock;

// The server's clocks are short so that a test can outwait them: the grace of 1 s passes within
// PassGrace and the invitation expiry of 2 s within PassInvitationExpiry. Lengthening either means
// lengthening the matching wait. Port 0 lets the system pick a free port, which StartServer then
// reads back.
services::ServicesSettings ServerSettings(const TempDir& dir, uint16_t port = 0) {
  services::ServicesSettings s;
  s.host = "127.0.0.1";
  s.port = port;
  s.dbPath = dir / "services.db";
  s.graceSeconds = 1;
  s.invitationExpirySeconds = 2;
  // A small hashing cost keeps each sign-in quick; the tests check answers, not the strength of
  // the hash.
  s.hashOpsLimit = 1;
  s.hashMemoryKiB = 1024;
  s.limits.maxConnectionsPerAddress = 256;
  s.log = [](std::string_view) {};
  return s;
}

}  // namespace

// One server on a free port and every client of the test.
class EnetWorld : public ServicesWorld {
 public:
  // A server that fails to start throws, so the test stops here instead of timing out later in
  // every wait.
  EnetWorld() { StartServer(0); }
  // The clients go first, while the server and the prefs they point to still exist. The base class
  // owns clients_, and without the clear they would be destroyed after this class's own members.
  // server_ is null when a test ends with the server down.
  ~EnetWorld() override {
    clients_.clear();
    if (server_) server_->Stop();
  }

  void StartServer(uint16_t port) {
    auto settings = ServerSettings(*serverDir_, port);
    if (roomMessageLimit_ > 0) settings.limits.maxRoomMessageBytes = roomMessageLimit_;
    if (identitySeconds_ > 0) settings.identityLifetimeSeconds = identitySeconds_;
    server_ = std::make_unique<services::ServicesServer>(settings);
    auto started = server_->Start();
    if (!started) throw std::runtime_error("services: " + started.error().message);
    port_ = *started;
  }

  // The copy holds the port of this moment, which is why a restarted server has to come back on
  // the same one. The client's grace of 3 s is longer than the server's 1 s.
  EnetServicesConfig Config(const std::string& name, const std::string& password) const {
    EnetServicesConfig c;
    c.host = "127.0.0.1";
    c.port = port_;
    c.signInName = name;
    c.password = password;
    c.connectSeconds = 1;
    c.requestSeconds = 3;
    c.graceSeconds = 3;
    return c;
  }

  // Prefs passed in stay the caller's. Without them the client gets a MemoryPrefs of its own, held
  // in prefs_ until the world ends, so two clients do not see each other's token.
  EnetGameServices& Make(EnetServicesConfig config, Prefs* prefs = nullptr) {
    auto screens = std::make_unique<FakeScreens>();
    if (!prefs) {
      prefs_.push_back(std::make_unique<MemoryPrefs>());
      prefs = prefs_.back().get();
    }
    auto client = std::make_unique<EnetGameServices>(std::move(config), prefs, screens.get(), nullptr);
    // Taken before the move: moving the unique_ptr leaves the object where it is, so both this
    // reference and the key in prefsOf_ stay good.
    EnetGameServices& ref = *client;
    prefsOf_[&ref] = prefs;
    Add(std::move(client), std::move(screens));
    return ref;
  }

  GameServices& Client(const std::string& name, const std::string& password) override {
    return Make(Config(name, password));
  }
  // Imitates a new run of the program: a new client object on the same prefs and screens. It
  // resumes, for up to 3 s, before it replaces the old one. Go on with the returned reference, not
  // with the one passed in.
  GameServices& Restart(GameServices& client) override {
    Prefs* prefs = prefsOf_[&client];
    // The later run has no account configured: only the stored token can sign it in.
    auto fresh = std::make_unique<EnetGameServices>(Config("", ""), prefs, ScreensOf(client), nullptr);
    fresh->ResumeAtStart(3);
    GameServices& ref = *fresh;
    prefsOf_[&ref] = prefs;
    Replace(client, std::move(fresh));
    return ref;
  }

  // Delivers first, then tests the condition, then the clock, so the condition is tested at least
  // once even with a bound of 0. The casts hold because the clients of this world come from Make
  // and Restart, which build EnetGameServices. An example of the bound: 0.15 becomes 150 ms.
  bool PumpUntil(const std::function<bool()>& done, double seconds) override {
    auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (true) {
      for (auto& c : clients_) static_cast<EnetGameServices&>(*c.services).DeliverPending();
      if (done()) return true;
      if (Clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The condition is never true, so this delivers for the full 150 ms. It gives something unwanted
  // the time to arrive before a test checks that it did not.
  void Settle() override { PumpUntil([] { return false; }, 0.15); }

  void Drop(GameServices& client) override {
    static_cast<EnetGameServices&>(client).DropConnectionForTest();
  }
  void Reconnect(GameServices& client) override {
    static_cast<EnetGameServices&>(client).RestoreConnectionForTest();
  }
  // 0.15 s and 1.6 s make 1.75 s: past the server's grace of 1 s, yet short of the client's 3 s
  // and of the 2 s an invitation lasts.
  void PassGrace() override { Settle(), PumpUntil([] { return false; }, 1.6); }
  void PassInvitationExpiry() override { PumpUntil([] { return false; }, 2.6); }
  // Taking the server down needs one that runs; bringing it up while one runs does nothing. The
  // old port is used again because the existing clients have it in their configuration.
  void SetServerUp(bool up) override {
    if (!up) {
      server_->Stop();
      server_.reset();
    } else if (!server_) {
      StartServer(port_);
    }
  }
  void ReportCoins(GameServices& client, uint32_t coins) override {
    client.IncrementEvent("event_coins_added", coins);
  }

  // The server's database, for the operators' commands.
  std::string Db() const { return (*serverDir_ / "services.db").string(); }

  // Another server on the same port, with a database and key pair of its own: what a client
  // sees when its server's key changed (or someone else answers at its address).
  void ReplaceServerWithAnotherKey() {
    server_->Stop();
    server_.reset();
    otherDir_.emplace();
    serverDir_ = &*otherDir_;
    StartServer(port_);
  }
  protocol::PublicKey ServerKey() const { return server_->PublicKey(); }
  // Restarts the server on the same port with identity statements that live this long.
  void RestartWithIdentitySeconds(int64_t seconds) {
    SetServerUp(false);
    identitySeconds_ = seconds;
    SetServerUp(true);
  }
  // Restarts the server on the same port with a smaller relay bound than the wire's.
  void RestartWithRoomMessageLimit(size_t bytes) {
    SetServerUp(false);
    roomMessageLimit_ = bytes;
    SetServerUp(true);
  }

  uint16_t Port() const { return port_; }
  // at() throws for a client this world did not make, where operator[] would add a null entry.
  Prefs& PrefsOf(const GameServices& c) { return *prefsOf_.at(&c); }

 private:
  TempDir dir_;
  std::optional<TempDir> otherDir_;
  const TempDir* serverDir_ = &dir_;
  std::unique_ptr<services::ServicesServer> server_;
  uint16_t port_ = 0;
  size_t roomMessageLimit_ = 0;  // 0: the server's default
  int64_t identitySeconds_ = 0;  // 0: the server's default
  std::vector<std::unique_ptr<MemoryPrefs>> prefs_;
  std::map<const GameServices*, Prefs*> prefsOf_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Enet, ServicesContract, ::testing::Types<EnetWorld>);

namespace {

class EnetClient : public ::testing::Test {
 protected:
  // A new fixture is built for each test, so each has its own server, port and empty database.
  EnetWorld world;

  // Authenticate's answer, or nullopt when none came within the bound.
  std::optional<bool> SignIn(GameServices& c, double seconds = 5) {
    std::optional<bool> answer;
    c.Authenticate([&](bool ok) { answer = ok; });
    world.Until([&] { return answer.has_value(); }, seconds);
    return answer;
  }
  // A run with no account configured (it signs in on the screen), in Russian while `russian`.
  EnetGameServices& ScreenRun(const bool& russian) {
    EnetServicesConfig config = world.Config("", "");
    config.russian = [&russian] { return russian; };
    return world.Make(config);
  }
  // The operator's command: the player may not sign in until then.
  void Ban(const std::string& playerId, int64_t until) {
    std::ostringstream out, err;
    ASSERT_EQ(moderation::RunAdmin(moderation::AdminOf::Services,
                                   {"ban", "--db", world.Db(), "--player", playerId, "--until",
                                    std::to_string(until)},
                                   static_cast<int64_t>(std::time(nullptr)), out, err),
              0)
        << err.str();
  }
};

TEST_F(EnetClient, StoresTheTokenNeverThePassword) {
  GameServices& c = world.Client("Robin", "pw-hidden-1");
  ASSERT_EQ(SignIn(c), true);
  Prefs& prefs = world.PrefsOf(c);
  EXPECT_FALSE(prefs.GetString(kServicesTokenKey).empty());
  for (const auto& [key, value] : prefs.All()) {
    if (auto* text = std::get_if<std::string>(&value)) {
      EXPECT_EQ(text->find("pw-hidden-1"), std::string::npos) << key;
    }
  }
  c.SignOut();
  EXPECT_FALSE(prefs.HasKey(kServicesTokenKey)) << "signing out forgets the token";
  EXPECT_FALSE(c.IsAuthenticated());
}

// Each run is given the next token and keeps it; a copy of an older one, presented later, ends
// the session for the run holding the newer one too.
TEST_F(EnetClient, EachRunKeepsTheNextTokenAndACopiedOldOneEndsTheSession) {
  GameServices& first = world.Client("Rotor", "pw");
  ASSERT_EQ(SignIn(first), true);
  const std::string t0 = world.PrefsOf(first).GetString(kServicesTokenKey);
  world.Drop(first);  // the server hears it go
  GameServices& second = world.Restart(first);
  ASSERT_TRUE(world.Until([&] { return second.IsAuthenticated(); }));
  Prefs& prefs = world.PrefsOf(second);
  const std::string t1 = prefs.GetString(kServicesTokenKey);
  EXPECT_NE(t1, t0) << "a resume stores the next token";
  world.Settle();  // the server hears that t1 is kept

  MemoryPrefs copied;
  copied.SetString(kServicesTokenKey, t0);
  EnetGameServices& thief = world.Make(world.Config("", ""), &copied);
  EXPECT_FALSE(thief.ResumeAtStart(3));
  EXPECT_FALSE(copied.HasKey(kServicesTokenKey)) << "a refused token is forgotten";
  ASSERT_TRUE(world.Until([&] { return !second.IsAuthenticated(); }))
      << "the session is revoked for its owner too";
  EXPECT_FALSE(prefs.HasKey(kServicesTokenKey)) << "the owner signs in with the password again";
}

TEST_F(EnetClient, TheIdentityStatementIsRenewedBeforeItExpires) {
  world.RestartWithIdentitySeconds(4);
  GameServices& c = world.Client("Renewer", "pw");
  ASSERT_EQ(SignIn(c), true);
  const std::string first = c.IdentityStatement();
  ASSERT_FALSE(first.empty());
  // Asked for again at three quarters of its four seconds.
  ASSERT_TRUE(world.Until([&] { return c.IdentityStatement() != first; }, 6));
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  auto claim = protocol::VerifyIdentity(c.IdentityStatement(), world.ServerKey(), now);
  ASSERT_TRUE(claim) << "the renewed statement holds now";
  EXPECT_EQ(claim->displayName, "Renewer");
}

TEST_F(EnetClient, TheSignInScreenShowsTheRefusalAndCancelEndsIt) {
  world.Client("Robin", "right");  // the account exists
  ASSERT_EQ(SignIn(world.Client("Robin", "right")), true);
  bool russian = false;
  EnetGameServices& c = ScreenRun(russian);
  FakeScreens& screens = world.S(c);
  std::optional<bool> answer;
  c.Authenticate([&](bool ok) { answer = ok; });
  ASSERT_TRUE(world.Until([&] { return static_cast<bool>(screens.submit); }));
  EXPECT_EQ(screens.signInReason, "");
  russian = true;
  FakeScreens::Once(screens.submit, std::string("Robin"), std::string("wrong"), false);
  ASSERT_TRUE(world.Until([&] { return static_cast<bool>(screens.submit); }));
  EXPECT_EQ(screens.signInReason, "Неверный пароль");
  EXPECT_FALSE(answer.has_value()) << "the screen asks again";
  russian = false;
  FakeScreens::Once(screens.submit, std::string("Robin"), std::string("wrong"), false);
  ASSERT_TRUE(world.Until([&] { return static_cast<bool>(screens.submit); }));
  EXPECT_EQ(screens.signInReason, "Wrong password");
  FakeScreens::Once(screens.cancel);
  ASSERT_TRUE(world.Until([&] { return answer.has_value(); }));
  EXPECT_FALSE(*answer);
  EXPECT_FALSE(c.IsAuthenticated());

  // From the screen with the right password.
  answer.reset();
  c.Authenticate([&](bool ok) { answer = ok; });
  ASSERT_TRUE(world.Until([&] { return static_cast<bool>(screens.submit); }));
  FakeScreens::Once(screens.submit, std::string("Robin"), std::string("right"), false);
  ASSERT_TRUE(world.Until([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer);
  EXPECT_FALSE(screens.open) << "the screen closes once signed in";
}

// A banned account is told until when, in the player's language: on the screen after its
// password, and on the screen that follows a refused stored session.
TEST_F(EnetClient, TheSignInScreenSaysUntilWhenAnAccountIsBanned) {
  GameServices& robin = world.Client("Robin", "right");
  ASSERT_EQ(SignIn(robin), true);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const int64_t until = (now / 60 + 90) * 60;  // a whole minute, an hour and a half on
  Ban(robin.PlayerId(), until);
  const std::string english = "This account may not sign in until " + LocalTimeText(until, false);
  const std::string russian = "Этому аккаунту запрещён вход до " + LocalTimeText(until, true);

  bool inRussian = true;
  EnetGameServices& c = ScreenRun(inRussian);
  FakeScreens& screens = world.S(c);
  std::optional<bool> answer;
  c.Authenticate([&](bool ok) { answer = ok; });
  ASSERT_TRUE(world.Until([&] { return static_cast<bool>(screens.submit); }));
  FakeScreens::Once(screens.submit, std::string("Robin"), std::string("right"), false);
  ASSERT_TRUE(world.Until([&] { return static_cast<bool>(screens.submit); }));
  EXPECT_EQ(screens.signInReason, russian);
  inRussian = false;
  FakeScreens::Once(screens.submit, std::string("Robin"), std::string("right"), false);
  ASSERT_TRUE(world.Until([&] { return static_cast<bool>(screens.submit); }));
  EXPECT_EQ(screens.signInReason, english);
  EXPECT_FALSE(answer.has_value());
  FakeScreens::Once(screens.cancel);

  // The next run of the banned player finds its stored session refused and says why.
  world.Drop(robin);
  GameServices& next = world.Restart(robin);
  EXPECT_FALSE(next.IsAuthenticated());
  FakeScreens& nextScreens = world.S(next);
  next.Authenticate([](bool) {});
  ASSERT_TRUE(world.Until([&] { return static_cast<bool>(nextScreens.submit); }));
  EXPECT_EQ(nextScreens.signInReason, english);
}

// A ban imposed while the game is signed in and in a room: within seconds the game is signed
// out, its room is left (the opponent's game hears it go), its token forgotten, and the sign-in
// screen that follows says until when, in the player's language.
TEST_F(EnetClient, ABanSignsOutARunningGameAndItsNextScreenSaysUntilWhen) {
  bool inRussian = false;
  EnetGameServices& robin = ScreenRun(inRussian);
  FakeScreens& screens = world.S(robin);
  std::optional<bool> answer;
  robin.Authenticate([&](bool ok) { answer = ok; });
  ASSERT_TRUE(world.Until([&] { return static_cast<bool>(screens.submit); }));
  FakeScreens::Once(screens.submit, std::string("Robin"), std::string("right"), true);
  ASSERT_TRUE(world.Until([&] { return answer.has_value(); }));
  ASSERT_TRUE(*answer);
  GameServices& john = world.Client("John", "pw");
  ASSERT_EQ(SignIn(john), true);
  robin.CreateQuickGame(1, 1, 3);
  world.Settle();
  john.CreateQuickGame(1, 1, 3);
  ASSERT_TRUE(world.Until([&] { return robin.IsRoomConnected() && john.IsRoomConnected(); }));
  const std::string robinId = robin.PlayerId();

  const int64_t until = (static_cast<int64_t>(std::time(nullptr)) / 60 + 30) * 60;
  Ban(robinId, until);
  inRussian = true;
  ASSERT_TRUE(world.Until([&] { return !robin.IsAuthenticated(); }, 5));
  EXPECT_TRUE(world.R(robin).Has("left"));
  EXPECT_FALSE(robin.IsRoomConnected());
  EXPECT_FALSE(world.PrefsOf(robin).HasKey(kServicesTokenKey));
  ASSERT_TRUE(world.Until([&] { return world.R(john).Has("participant-left:" + robinId); }));
  EXPECT_TRUE(john.IsAuthenticated());

  answer.reset();
  robin.Authenticate([&](bool ok) { answer = ok; });
  ASSERT_TRUE(world.Until([&] { return static_cast<bool>(screens.submit); }));
  EXPECT_EQ(screens.signInReason, "Этому аккаунту запрещён вход до " + LocalTimeText(until, true));
  EXPECT_FALSE(answer.has_value());
}

TEST_F(EnetClient, TheScreenSaysWhetherANameIsTakenOrHasNoAccount) {
  ASSERT_EQ(SignIn(world.Client("Robin", "right")), true);
  EnetGameServices& c = world.Make(world.Config("", ""));
  FakeScreens& screens = world.S(c);
  std::optional<bool> answer;
  c.Authenticate([&](bool ok) { answer = ok; });
  const struct {
    const char* name;
    const char* password;
    bool newAccount;
    const char* reason;
  } refused[] = {
      {"Robin", "right", true, "This name is taken"},  // even with its own password
      {"robin", "other", true, "This name is taken"},
      {"Marian", "pw", false, "No account has this name"},
      {"Robin", "wrong", false, "Wrong password"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(world.Until([&] { return static_cast<bool>(screens.submit); }));
    FakeScreens::Once(screens.submit, std::string(r.name), std::string(r.password), r.newAccount);
    ASSERT_TRUE(world.Until([&] { return static_cast<bool>(screens.submit); }));
    EXPECT_EQ(screens.signInReason, r.reason);
    EXPECT_FALSE(answer.has_value());
  }
  FakeScreens::Once(screens.submit, std::string("Marian"), std::string("pw"), true);
  ASSERT_TRUE(world.Until([&] { return answer.has_value(); }));
  EXPECT_TRUE(*answer) << "a free name makes the new account";
  EXPECT_EQ(c.DisplayName(), "Marian");
}

TEST_F(EnetClient, NoServerAnswersFailsTheSignInWithoutAScreen) {
  // A port with nothing behind it: take one from the server, then stop the server.
  world.SetServerUp(false);
  EnetServicesConfig config = world.Config("", "");
  EnetGameServices& c = world.Make(config);
  EXPECT_EQ(SignIn(c, 5), false);
  EXPECT_TRUE(world.S(c).shown.empty());

  // The same failure with an account configured, where the client has a name and password to try
  // without asking.
  GameServices& named = world.Client("Robin", "pw");
  EXPECT_EQ(SignIn(named, 5), false);
  MemoryPrefs stored;
  stored.SetString(kServicesTokenKey, "a-session-from-an-earlier-run");
  EnetGameServices& resuming = world.Make(world.Config("", ""), &stored);
  EXPECT_FALSE(resuming.ResumeAtStart(0.2));
  EXPECT_EQ(SignIn(resuming, 5), false) << "a stored session that cannot reach the server";
  std::optional<SavedGameStatus> open;
  named.Open("Save1", [&](SavedGameStatus s, SavedGameMeta) { open = s; });
  ASSERT_TRUE(world.Until([&] { return open.has_value(); }));
  // This client did not get signed in, so the answer is NotSignedIn. One that had been signed in
  // before the server went gets NetworkError, as the next test shows.
  EXPECT_EQ(*open, SavedGameStatus::NotSignedIn);
  EXPECT_FALSE(IsTwangServicesServer("127.0.0.1", world.Port(), 0.3));
  // The same address and port now give the opposite answer, so the probe depends on the server
  // behind them.
  world.SetServerUp(true);
  EXPECT_TRUE(IsTwangServicesServer("127.0.0.1", world.Port(), 2));
}

TEST_F(EnetClient, AServerThatGoesAwayEndsTheRoomAndLaterRequestsFail) {
  GameServices& a = world.Client("Alder", "pw-a");
  GameServices& b = world.Client("Birch", "pw-b");
  ASSERT_EQ(SignIn(a), true);
  ASSERT_EQ(SignIn(b), true);
  a.CreateQuickGame(1, 1, 0);
  b.CreateQuickGame(1, 1, 0);
  ASSERT_TRUE(world.Until([&] { return a.IsRoomConnected() && b.IsRoomConnected(); }));
  world.SetServerUp(false);
  // The bounds of 8 and 10 s leave room for the client's own grace of 3 s to run out before it
  // gives up the room.
  ASSERT_TRUE(world.Until([&] { return !a.IsRoomConnected(); }, 8));
  ASSERT_TRUE(world.Until([&] { return world.R(a).Has("left"); }, 10));
  std::optional<SavedGameStatus> open;
  a.Open("Save1", [&](SavedGameStatus s, SavedGameMeta) { open = s; });
  ASSERT_TRUE(world.Until([&] { return open.has_value(); }, 8));
  EXPECT_EQ(*open, SavedGameStatus::NetworkError);
}

TEST_F(EnetClient, AfterADropTheClientComesBackWithItsTokenAndKeepsTheRoom) {
  GameServices& a = world.Client("Alder", "pw-a");
  GameServices& b = world.Client("Birch", "pw-b");
  ASSERT_EQ(SignIn(a), true);
  ASSERT_EQ(SignIn(b), true);
  a.CreateQuickGame(1, 1, 0);
  b.CreateQuickGame(1, 1, 0);
  ASSERT_TRUE(world.Until([&] { return a.IsRoomConnected() && b.IsRoomConnected(); }));
  // Nothing below calls RestoreConnectionForTest, so the client has to reconnect by itself. The
  // next check runs before any delivery, so the drop must show at once.
  static_cast<EnetGameServices&>(a).DropConnectionForTest(false);
  EXPECT_FALSE(a.IsRoomConnected());
  ASSERT_TRUE(world.Until([&] { return a.IsRoomConnected(); }));
  EXPECT_TRUE(a.IsAuthenticated());
  a.SendMessageToAll(true, Bytes("3:back"));
  b.SendMessageToAll(true, Bytes("4:here"));
  // Messages must pass both ways, which shows that the room itself still works and not just the
  // flag. An entry is "r:", the sender's id and the text.
  ASSERT_TRUE(world.Until([&] {
    return world.R(b).HasMessage("r:" + a.PlayerId() + ":3:back") &&
           world.R(a).HasMessage("r:" + b.PlayerId() + ":4:here");
  }));
  // Neither side may have recorded a departure, so the return fell within the grace.
  EXPECT_FALSE(world.R(b).Has("peers-disconnected:" + a.PlayerId()));
  EXPECT_FALSE(world.R(a).Has("left"));
}

TEST_F(EnetClient, TheRoomTakesTheServersMessageBound) {
  world.RestartWithRoomMessageLimit(8);
  GameServices& a = world.Client("Alder", "pw-a");
  GameServices& b = world.Client("Birch", "pw-b");
  ASSERT_EQ(SignIn(a), true);
  ASSERT_EQ(SignIn(b), true);
  a.CreateQuickGame(1, 1, 0);
  b.CreateQuickGame(1, 1, 0);
  ASSERT_TRUE(world.Until([&] { return a.IsRoomConnected() && b.IsRoomConnected(); }));
  EXPECT_EQ(static_cast<EnetGameServices&>(a).RoomMessageLimit(), 8u);
  // Over the server's bound the client keeps the message; at the bound it goes through.
  a.SendMessageToAll(true, Bytes("3:toolong"));
  a.SendMessageToAll(true, Bytes("3:justok"));
  ASSERT_TRUE(world.Until([&] { return world.R(b).HasMessage("r:" + a.PlayerId() + ":3:justok"); }));
  EXPECT_FALSE(world.R(b).HasMessage("r:" + a.PlayerId() + ":3:toolong"));
}

TEST_F(EnetClient, KeepsTheServersKeyAtFirstContactAndRefusesAnotherAfter) {
  EnetGameServices& first = world.Make(world.Config("Robin", "pw"));
  ASSERT_EQ(SignIn(first), true);
  Prefs& prefs = world.PrefsOf(first);
  const std::string kept = prefs.GetString(kServicesKeyPrefix + std::string("127.0.0.1:") +
                                           std::to_string(world.Port()));
  EXPECT_EQ(kept, protocol::PublicKeyToHex(world.ServerKey()));
  const std::string token = prefs.GetString(kServicesTokenKey);
  ASSERT_FALSE(token.empty());

  world.ReplaceServerWithAnotherKey();
  struct Case {
    const char* what;
    std::optional<protocol::PublicKey> configured;
  };
  const Case cases[] = {
      {"the key kept at first contact", std::nullopt},
      {"a configured key", protocol::PublicKeyFromHex(kept)},
  };
  for (const Case& c : cases) {
    EnetServicesConfig config = world.Config("Robin", "pw");
    config.serverKey = c.configured;
    EnetGameServices& later = world.Make(config, &prefs);
    EXPECT_FALSE(later.ResumeAtStart(2)) << c.what;
    EXPECT_EQ(SignIn(later), false) << c.what;
    FakeScreens& screens = world.S(later);
    ASSERT_EQ(screens.notices.size(), 1u) << c.what;
    EXPECT_NE(screens.notices[0].first.find("key has changed"), std::string::npos);
    // Nothing more is tried against it this run; what was kept stays for the real server.
    EXPECT_EQ(SignIn(later), false) << c.what;
    EXPECT_EQ(prefs.GetString(kServicesTokenKey), token) << c.what;
    EXPECT_EQ(prefs.GetString(kServicesKeyPrefix + std::string("127.0.0.1:") +
                              std::to_string(world.Port())),
              kept)
        << c.what;
  }

  // The operator's new key, once set, is taken (the old session is unknown there).
  EnetServicesConfig config = world.Config("Robin", "pw");
  config.serverKey = world.ServerKey();
  EXPECT_EQ(SignIn(world.Make(config, &prefs)), true);
}

TEST_F(EnetClient, TheRefusalOfAChangedKeyIsInThePlayersLanguage) {
  MemoryPrefs prefs;
  prefs.SetString(kServicesKeyPrefix + std::string("127.0.0.1:") + std::to_string(world.Port()),
                  protocol::PublicKeyToHex(protocol::GenerateKeyPair().publicKey));
  EnetServicesConfig config = world.Config("Robin", "pw");
  config.russian = [] { return true; };
  EnetGameServices& client = world.Make(config, &prefs);
  EXPECT_EQ(SignIn(client), false);
  FakeScreens& screens = world.S(client);
  ASSERT_EQ(screens.notices.size(), 1u);
  EXPECT_NE(screens.notices[0].first.find("Ключ игрового сервера изменился"), std::string::npos);
  EXPECT_FALSE(prefs.HasKey(kServicesTokenKey));
}

// A server that is not twang-services, or one that lies: the client checks what it is told.
TEST(EnetClientHostile, AnswersThatDoNotHoldUpAreRefused) {
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = 0;
  ENetHost* fake = enet_host_create(&address, 4, 2, 0, 0);
  ASSERT_NE(fake, nullptr);
  uint16_t port = fake->address.port;
  // The fake speaks the sealed link with a key of its own, which the client keeps.
  const protocol::KeyPair fakeKey = protocol::GenerateKeyPair();
  std::optional<protocol::link::Session> link;

  MemoryPrefs prefs;
  EnetServicesConfig config;
  config.port = port;
  config.signInName = "Robin";
  config.password = "pw";
  config.connectSeconds = 1;
  config.requestSeconds = 1;
  EnetGameServices client(config, &prefs, nullptr, nullptr);
  std::optional<bool> answer;
  client.Authenticate([&](bool ok) { answer = ok; });

  auto until = Clock::now() + std::chrono::seconds(5);
  while (!answer && Clock::now() < until) {
    client.DeliverPending();
    ENetEvent event;
    while (enet_host_service(fake, &event, 1) > 0) {
      if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
      const std::span<const uint8_t> bytes(event.packet->data, event.packet->dataLength);
      auto send = [&](const std::vector<uint8_t>& plain) {
        auto sealed = link->Seal(protocol::wire::kChannelReliable, plain);
        enet_peer_send(event.peer, 0,
                       enet_packet_create(sealed.data(), sealed.size(), ENET_PACKET_FLAG_RELIABLE));
      };
      if (!link) {
        auto hello = protocol::link::AnswerHello(bytes, fakeKey);
        enet_packet_destroy(event.packet);
        ASSERT_TRUE(hello);
        enet_peer_send(event.peer, 0,
                       enet_packet_create(hello->hello.data(), hello->hello.size(),
                                          ENET_PACKET_FLAG_RELIABLE));
        link.emplace(std::move(hello->session));
        continue;
      }
      auto opened = link->Open(event.channelID, bytes);
      enet_packet_destroy(event.packet);
      ASSERT_TRUE(opened);
      auto read = protocol::wire::ReadClientPacket(*opened);
      if (!read.ok()) continue;
      // Garbage first, then a sign-in answer with an impossible player id.
      send({'T', 'W', 'S', 'V', 9, 9, 9});
      protocol::wire::SignedIn lie{{"1short", "Robin"}, "token", "identity", 0, "", 0, 0};
      send(protocol::wire::WriteServerPacket(read.packet.requestId, lie));
    }
  }
  enet_host_destroy(fake);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(*answer);
  EXPECT_FALSE(client.IsAuthenticated());
  EXPECT_FALSE(prefs.HasKey(kServicesTokenKey));
  ASSERT_TRUE(link) << "the client never opened the link";
}

}  // namespace
}  // namespace twang::test
