// An operator's sign-in ban, on the services' SQLite file and on a real PostgreSQL database: a
// banned account's password sign-in and its stored session are refused with the ban's end until
// the ban is lifted or over; other accounts sign in as before.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <thread>

#include "server/moderation/moderation_admin.h"
#include "tests/server/services/services_fixture.h"
#include "tests/support/temp_postgres.h"

namespace twang::services::test {
namespace {

using namespace std::chrono_literals;

// The static server is started on the first call and shared by later tests in this process, which
// each take their own database from it. Returns null when PostgreSQL is not installed, so callers
// must check before use.
twang::test::TempPostgres* Postgres() {
  static twang::test::TempPostgres server;
  return server.Available() ? &server : nullptr;
}

// Runs each test once per database kind, named by the parameter. SetUp has to fill in the settings
// before Start, which brings the server up with them.
class SignInBanTest : public ServicesTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    settings.peerTimeoutMs = 300;  // a dropped client is noticed soon
    if (GetParam() == "postgres") {
      if (!Postgres()) GTEST_SKIP() << "no PostgreSQL server installed";
      settings.dbUri = Postgres()->NewDatabase();
      // A database URI gives no directory for a default key path, so the key file is named
      // outright.
      settings.keyFile = dir / "services-key";
    }
    Start();
  }
  // The value for the admin command's --db, chosen so that the command opens the very database the
  // running server uses.
  std::string Db() const {
    return settings.dbUri.empty() ? settings.dbPath.string() : settings.dbUri;
  }
  // Runs an admin command inside the test process, stamped with the current time in seconds.
  // Anything on the error stream fails the test, so this suits only commands expected to succeed
  // quietly.
  int Admin(std::vector<std::string> words, std::string* out = nullptr) {
    std::ostringstream o, e;
    const int code = moderation::RunAdmin(moderation::AdminOf::Services, words,
                                          static_cast<int64_t>(std::time(nullptr)), o, e);
    if (out) *out = o.str();
    EXPECT_EQ(e.str(), "");
    return code;
  }
  std::optional<w::SignInRefused> RefusedSignIn(const std::string& name, const std::string& pw) {
    auto c = Connect();
    c->Send(w::SignIn{name, pw});
    return c->Wait<w::SignInRefused>();
  }
  // A resume of the stored session; asked again while the server still holds the old link.
  std::optional<w::SignInRefused> RefusedResume(const std::string& token) {
    // Wait looks for one message type, so the inner loop alternates between the two possible
    // answers, 15 ms each, for up to 100 rounds or about 3 seconds. SessionInUse leads to a new
    // connection after 100 ms, at most 40 times. An empty result means the resume was accepted,
    // nothing was answered, or the session stayed in use throughout.
    for (int attempt = 0; attempt < 40; ++attempt) {
      auto c = Connect();
      c->Send(w::Resume{token});
      std::optional<w::SignInRefused> refused;
      for (int i = 0; i < 100 && !refused; ++i) {
        if (c->Wait<w::SignedIn>(15ms)) return std::nullopt;
        refused = c->Wait<w::SignInRefused>(15ms);
      }
      if (!refused || refused->kind != w::RefusalKind::SessionInUse) return refused;
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }
};

TEST_P(SignInBanTest, ABannedAccountSignsInAgainOnlyOnceTheBanIsLifted) {
  std::string id, token;
  {
    // The inner block closes this connection at its end, so the later resume is not held off by a
    // live link. The id and token are copied out first.
    auto robin = SignIn("Robin Hood", "arrow");
    id = robin.who.player.id;
    token = robin.who.sessionToken;
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::string said;
  ASSERT_EQ(Admin({"ban", "--db", Db(), "--player", id, "--minutes", "5", "--by", "Olga"}, &said),
            0);
  EXPECT_EQ(said.rfind(id + " is banned from signing in until ", 0), 0u) << said;

  auto refused = RefusedSignIn("Robin Hood", "arrow");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, w::RefusalKind::Banned);
  // Five minutes is 300 seconds. The ban is stamped slightly after now was read, hence the
  // tolerance of 5 seconds.
  EXPECT_NEAR(static_cast<double>(refused->until), static_cast<double>(now + 300), 5);
  // Only the password's owner learns of the ban.
  auto guessed = RefusedSignIn("Robin Hood", "bow");
  ASSERT_TRUE(guessed);
  EXPECT_EQ(guessed->kind, w::RefusalKind::WrongPassword);
  EXPECT_EQ(guessed->until, 0);
  auto resumed = RefusedResume(token);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->kind, w::RefusalKind::Banned);
  // Both refusals report the one stored end, so here the match must be exact.
  EXPECT_EQ(resumed->until, refused->until);
  SignIn("Maid Marian");

  ASSERT_EQ(Admin({"list", "--db", Db()}, &said), 0);
  EXPECT_NE(said.find(id + "\tsign-in ban until "), std::string::npos) << said;
  ASSERT_EQ(Admin({"unban", "--db", Db(), "--player", id}, &said), 0);
  EXPECT_EQ(said, id + " is no longer banned from signing in\n");
  // The same id shows that the old account was reached and not created anew.
  EXPECT_EQ(SignIn("Robin Hood", "arrow").who.player.id, id);
  ASSERT_EQ(Admin({"audit", "--db", Db()}, &said), 0);
  // The unban was given no --by name, so this looks only for the action and the player, while the
  // ban's row must also name Olga.
  EXPECT_NE(said.find("\tsignin-unban\t" + id), std::string::npos) << said;
  EXPECT_NE(said.find(" as Olga\tsignin-ban\t" + id + "\tuntil "), std::string::npos) << said;
}

// The lambda makes the parameter the test's suffix, so a failure shows which database it ran on.
INSTANTIATE_TEST_SUITE_P(Databases, SignInBanTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
}  // namespace twang::services::test
