#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "protocol/player_id.h"
#include "protocol/signed_statement.h"
#include "server/services/accounts/accounts.h"
#include "tests/server/services/services_fixture.h"

namespace twang::services::test {
namespace {

TEST_F(ServicesTest, SignInCreatesTheAccountThenChecksItsPassword) {
  Start();
  auto first = SignIn("  Robin Hood ", "arrow");
  const w::SignedIn& who = first.who;
  EXPECT_EQ(who.player.displayName, "Robin Hood");
  EXPECT_TRUE(protocol::IsPlayerId(who.player.id)) << who.player.id;
  EXPECT_FALSE(who.sessionToken.empty());

  // The identity statement names the player as the web server knows it.
  auto claim = protocol::VerifyIdentity(who.identityToken, server->PublicKey(), who.identityExpiresAt - 1);
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->webId, who.player.id.substr(1, 20));
  EXPECT_EQ(claim->displayName, "Robin Hood");

  auto again = SignIn("Robin Hood", "arrow");
  EXPECT_EQ(again.who.player.id, who.player.id);
  EXPECT_NE(again.who.sessionToken, who.sessionToken);

  struct Case {
    const char* name;
    const char* password;
    w::RefusalKind kind;
  };
  const Case cases[] = {
      {"Robin Hood", "bow", w::RefusalKind::WrongPassword},
      {"robin hood", "arrow", w::RefusalKind::NameTaken},
      {"ab", "x", w::RefusalKind::MalformedName},
      {"twenty-one characters", "x", w::RefusalKind::MalformedName},
      {"Tab\there", "x", w::RefusalKind::MalformedName},
      {"Zero\xE2\x80\x8Bwidth", "x", w::RefusalKind::MalformedName},
      {"Fine Name", "", w::RefusalKind::MalformedPassword},
  };
  auto client = Connect();
  for (const Case& c : cases) {
    client->Send(w::SignIn{c.name, c.password});
    auto refused = client->Wait<w::SignInRefused>();
    ASSERT_TRUE(refused) << c.name;
    EXPECT_EQ(refused->kind, c.kind) << c.name;
  }
}

TEST_F(ServicesTest, RepeatedWrongPasswordsAreRefusedForAWhileEvenWithTheRightOne) {
  settings.limits.failedSignInsPerName = 3;
  settings.limits.newAccountsPerAddress = 3;
  Start();
  SignIn("Marksman", "right");
  auto client = Connect();
  for (int i = 0; i < 3; ++i) {
    client->Send(w::SignIn{"Marksman", "wrong"});
    EXPECT_EQ(client->Wait<w::SignInRefused>()->kind, w::RefusalKind::WrongPassword);
  }
  client->Send(w::SignIn{"marksman", "right"});  // the limit holds for the name in any case
  EXPECT_EQ(client->Wait<w::SignInRefused>()->kind, w::RefusalKind::RateLimited);
  client->Send(w::SignIn{"Marksman", "right"});
  EXPECT_EQ(client->Wait<w::SignInRefused>()->kind, w::RefusalKind::RateLimited);
  // Other names from the same address are still fine below the address limit.
  client->Send(w::SignIn{"Other Archer", "pw"});
  EXPECT_TRUE(client->Wait<w::SignedIn>());

  // New accounts from one address are limited too; existing ones still sign in.
  auto more = Connect();
  more->Send(w::SignIn{"Third Archer", "pw"});
  EXPECT_TRUE(more->Wait<w::SignedIn>());
  auto fourth = Connect();
  fourth->Send(w::SignIn{"Fourth Archer", "pw"});
  EXPECT_EQ(fourth->Wait<w::SignInRefused>()->kind, w::RefusalKind::TooManyNewAccounts);
  fourth->Send(w::SignIn{"Other Archer", "pw"});
  EXPECT_TRUE(fourth->Wait<w::SignedIn>());
}

// Who may still sign in after a run of wrong passwords: failures count per name and address and
// per address, so nobody elsewhere can lock the owner out.
TEST_F(ServicesTest, WrongPasswordsOnlyEverLimitTheAddressesThatSentThem) {
  settings.limits.failedSignInsPerName = 5;
  settings.limits.failedSignInsPerAddress = 8;
  struct Attempts {
    const char* name;
    int count;
    int firstAddress;  // 127.0.0.N for the first, the next N for each after when spread
    bool spread;
  };
  struct Case {
    const char* what;
    std::vector<Attempts> wrong;
    int ownerAddress;
    w::RefusalKind refusal;  // ServerError: the right password signs in
  };
  const Case cases[] = {
      {"six from six other addresses", {{"Owner", 6, 2, true}}, 1, w::RefusalKind::ServerError},
      {"five from one other address", {{"Owner", 5, 2, false}}, 1, w::RefusalKind::ServerError},
      {"... and that address itself", {{"Owner", 5, 2, false}}, 2, w::RefusalKind::RateLimited},
      {"four from the owner's address", {{"Owner", 4, 1, false}}, 1, w::RefusalKind::ServerError},
      {"five from the owner's address", {{"Owner", 5, 1, false}}, 1, w::RefusalKind::RateLimited},
      {"other names from another address",
       {{"Stranger", 4, 3, false}, {"Passer By", 4, 3, false}},
       1,
       w::RefusalKind::ServerError},
      {"other names from the owner's address",
       {{"Stranger", 4, 1, false}, {"Passer By", 4, 1, false}},
       1,
       w::RefusalKind::RateLimited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (server) server->Stop();
    std::filesystem::remove(settings.dbPath);
    Start();
    SignIn("Owner", "right");
    SignIn("Stranger", "right");
    SignIn("Passer By", "right");
    for (const Attempts& a : c.wrong) {
      for (int i = 0; i < a.count; ++i) {
        const std::string ip = "127.0.0." + std::to_string(a.firstAddress + (a.spread ? i : 0));
        auto guesser = Connect(ip.c_str());
        guesser->Send(w::SignIn{a.name, "guess"});
        auto refused = guesser->Wait<w::SignInRefused>();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind, w::RefusalKind::WrongPassword) << a.name << " from " << ip;
      }
    }
    const std::string ip = "127.0.0." + std::to_string(c.ownerAddress);
    auto owner = Connect(ip.c_str());
    owner->Send(w::SignIn{"Owner", "right"});
    if (c.refusal == w::RefusalKind::ServerError) {
      EXPECT_TRUE(owner->Wait<w::SignedIn>());
    } else {
      auto refused = owner->Wait<w::SignInRefused>();
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->kind, c.refusal);
    }
  }
}

// A resume from `ip` as a game would make it: asked again while the server still holds the
// earlier connection of the session (SessionInUse).
struct Resumed {
  std::unique_ptr<TestClient> client;
  std::optional<w::SignedIn> signedIn;
  std::optional<w::SignInRefused> refused;
};
class TokenTest : public ServicesTest {
 protected:
  TokenTest() { settings.peerTimeoutMs = 300; }  // a vanished game is noticed soon

  Resumed ResumeFrom(const std::string& token, const char* ip = "127.0.0.1") {
    Resumed r;
    for (int attempt = 0; attempt < 40; ++attempt) {
      r.client = Connect(ip);
      r.client->Send(w::Resume{token});
      for (int i = 0; i < 100 && !r.signedIn && !r.refused; ++i) {
        r.signedIn = r.client->Wait<w::SignedIn>(15ms);
        if (!r.signedIn) r.refused = r.client->Wait<w::SignInRefused>(15ms);
      }
      if (!r.refused || r.refused->kind != w::RefusalKind::SessionInUse) return r;
      r.refused.reset();
      std::this_thread::sleep_for(100ms);
    }
    return r;
  }
};

// Every resume gives the next token; once the game keeps it, the one before is retired, and a
// retired token presented again, from the owner's address or any other, ends the session.
TEST_F(TokenTest, AReusedTokenRevokesTheSessionFromAnyAddress) {
  Start();
  const struct {
    const char* ip;
    const char* name;
  } cases[] = {{"127.0.0.1", "Same Address"}, {"127.0.0.9", "Other Address"}};
  for (const auto& [ip, name] : cases) {
    SCOPED_TRACE(ip);
    auto first = SignIn(name, "pw");
    const std::string t0 = first.who.sessionToken;
    first->Vanish();

    Resumed next = ResumeFrom(t0);
    ASSERT_TRUE(next.signedIn);
    const std::string t1 = next.signedIn->sessionToken;
    EXPECT_NE(t1, t0);
    EXPECT_EQ(next.signedIn->player.id, first.who.player.id);
    next.client->Send(w::KeepSession{});
    ASSERT_TRUE(next.client->Wait<w::Done>());

    Resumed replay = ResumeFrom(t0, ip);
    ASSERT_TRUE(replay.refused);
    EXPECT_EQ(replay.refused->kind, w::RefusalKind::UnknownSession);
    // The holder of the newer token is signed out too, and that token is worth nothing now.
    auto revoked = next.client->Wait<w::Error>();
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->kind, w::ErrorKind::SessionRevoked);
    next.client->Send(w::QuickMatch{0});
    EXPECT_EQ(next.client->Wait<w::Error>()->kind, w::ErrorKind::NotSignedIn);
    Resumed later = ResumeFrom(t1);
    ASSERT_TRUE(later.refused);
    EXPECT_EQ(later.refused->kind, w::RefusalKind::UnknownSession);

    // The password still signs the owner in.
    auto again = SignIn(name, "pw");
    EXPECT_EQ(again.who.player.id, first.who.player.id);
  }
}

// A game that dies between being given a token and keeping it comes back with either token:
// the one before (never told it was kept) or the new one (kept, the word of it lost).
TEST_F(TokenTest, AGameThatDiesBeforeItsTokenIsKeptComesBackWithEitherToken) {
  Start();
  auto first = SignIn("Crasher", "pw");
  const std::string t0 = first.who.sessionToken;
  first->Vanish();

  Resumed died = ResumeFrom(t0);  // died before storing t1
  ASSERT_TRUE(died.signedIn);
  const std::string t1 = died.signedIn->sessionToken;
  died.client->Vanish();
  Resumed before = ResumeFrom(t0);
  ASSERT_TRUE(before.signedIn) << "the token before stays good until the next one is kept";
  const std::string t2 = before.signedIn->sessionToken;
  before.client->Vanish();
  Resumed stored = ResumeFrom(t2);  // stored t2, its KeepSession lost
  ASSERT_TRUE(stored.signedIn);
  const std::string t3 = stored.signedIn->sessionToken;
  EXPECT_EQ(std::set<std::string>({t0, t1, t2, t3}).size(), 4u);
  stored.client->Send(w::KeepSession{});
  ASSERT_TRUE(stored.client->Wait<w::Done>());
  stored.client->Vanish();

  // t3 is the one token left: t0 (retired when t2 was presented) ends the session.
  Resumed replay = ResumeFrom(t0);
  ASSERT_TRUE(replay.refused);
  EXPECT_EQ(replay.refused->kind, w::RefusalKind::UnknownSession);
  Resumed after = ResumeFrom(t3);
  ASSERT_TRUE(after.refused);
  EXPECT_EQ(after.refused->kind, w::RefusalKind::UnknownSession);
}

TEST_F(ServicesTest, TheIdentityStatementIsRenewedOnRequest) {
  settings.identityLifetimeSeconds = 600;
  Start();
  auto who = SignIn("Renewer");
  who->Send(w::RenewIdentity{});
  auto renewed = who->Wait<w::IdentityRenewed>();
  ASSERT_TRUE(renewed);
  EXPECT_GE(renewed->identityExpiresAt, who.who.identityExpiresAt);
  auto claim = protocol::VerifyIdentity(renewed->identityToken, server->PublicKey(),
                                        renewed->identityExpiresAt - 1);
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->displayName, "Renewer");

  auto stranger = Connect();
  stranger->Send(w::RenewIdentity{});
  EXPECT_EQ(stranger->Wait<w::Error>()->kind, w::ErrorKind::NotSignedIn);
}

TEST_F(ServicesTest, TokenSurvivesARestartAndSignOutForgetsIt) {
  Start();
  auto first = SignIn("Keeper");
  const std::string token = first.who.sessionToken;
  first.client.reset();
  Restart();

  auto later = Connect();
  later->Send(w::Resume{token});
  auto resumed = later->Wait<w::SignedIn>();
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->player.id, first.who.player.id);
  EXPECT_EQ(resumed->player.displayName, "Keeper");
  EXPECT_FALSE(resumed->identityToken.empty());

  later->Send(w::SignOut{});
  EXPECT_TRUE(later->Wait<w::Done>());
  // Signing out leaves the connection open; requests that need a player are then answered with
  // NotSignedIn.
  later->Send(w::QuickMatch{0});
  EXPECT_EQ(later->Wait<w::Error>()->kind, w::ErrorKind::NotSignedIn);

  auto again = Connect();
  again->Send(w::Resume{token});
  // The signed-out token gets the same refusal as one that was never issued.
  EXPECT_EQ(again->Wait<w::SignInRefused>()->kind, w::RefusalKind::UnknownSession);
  again->Send(w::Resume{"made-up-token"});
  EXPECT_EQ(again->Wait<w::SignInRefused>()->kind, w::RefusalKind::UnknownSession);
}

TEST_F(ServicesTest, ATokenReplayedFromAnotherAddressCannotTakeALiveSessionOver) {
  Start();
  auto [owner, peer] = Pair("Owner", "Peer");
  auto thief = Connect("127.0.0.2");
  thief->Send(w::Resume{owner.who.sessionToken});
  EXPECT_EQ(thief->Wait<w::SignInRefused>()->kind, w::RefusalKind::SessionInUse);

  // The owner's room goes on as before.
  owner->Send(w::SendToRoom{true, {1, 2, 3}});
  auto got = peer->Wait<w::MessageReceived>();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->senderId, owner.who.player.id);
  EXPECT_TRUE(peer->Quiet<w::PeersDisconnected>(100ms));
}

}  // namespace
}  // namespace twang::services::test
