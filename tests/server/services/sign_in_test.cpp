#include <gtest/gtest.h>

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
  later->Send(w::QuickMatch{0});
  EXPECT_EQ(later->Wait<w::Error>()->kind, w::ErrorKind::NotSignedIn);

  auto again = Connect();
  again->Send(w::Resume{token});
  EXPECT_EQ(again->Wait<w::SignInRefused>()->kind, w::RefusalKind::UnknownSession);
  again->Send(w::Resume{"made-up-token"});
  EXPECT_EQ(again->Wait<w::SignInRefused>()->kind, w::RefusalKind::UnknownSession);
}

TEST_F(ServicesTest, ATokenReplayedFromAnotherAddressCannotTakeALiveSessionOver) {
  Start();
  auto [owner, peer] = Pair("Owner", "Peer");
  auto thief = Connect("127.0.0.2");
  thief->Send(w::Resume{owner.who.sessionToken});
  EXPECT_EQ(thief->Wait<w::SignInRefused>()->kind, w::RefusalKind::UnknownSession);

  // The owner's room goes on as before.
  owner->Send(w::SendToRoom{true, {1, 2, 3}});
  auto got = peer->Wait<w::MessageReceived>();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->senderId, owner.who.player.id);
  EXPECT_TRUE(peer->Quiet<w::PeersDisconnected>(100ms));
}

}  // namespace
}  // namespace twang::services::test
