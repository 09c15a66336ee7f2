/*
 * Checks how a list of command-line arguments, with or without a config file, turns into settings
 * or into a reason to stop. Each call to LoadWebSettings returns an exit code, a message and the
 * settings together. A negative code means the program may go on, 0 follows a request for help and
 * 2 a refused value. The tests share no state, and those that need a config file write it into
 * their own temporary directory.
 */
#include "server/web/web_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace twang::web {
namespace {

TEST(WebSettings, DefaultsMatchTheGame) {
  LoadedWebSettings l = LoadWebSettings({});
  ASSERT_LT(l.exitCode, 0) << l.message;
  EXPECT_EQ(l.settings.server.host, "127.0.0.1");
  EXPECT_EQ(l.settings.server.port, 0);
  EXPECT_EQ(l.settings.server.keyCodes, protocol::kDefaultKeyCodes);
  EXPECT_EQ(l.settings.server.versionNumber, 111);
  EXPECT_FALSE(l.settings.seedPlayers);
  EXPECT_FALSE(l.settings.server.servicesPublicKey);
  EXPECT_EQ(l.settings.server.receiptMaxAgeSeconds, 7200);
}

TEST(WebSettings, FlagsOverrideTheConfigFile) {
  test::TempDir dir;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the loader opens the file. Only the port is also given as a flag: 9090 must beat 8080, while
  // the other file values must survive.
  std::ofstream(dir / "web.conf") << "# operator settings\nport = 8080\nkey-codes = \"1,2,3\"\n"
                                     "version-number = 120\nmax-chat-line = 80\n";
  LoadedWebSettings l =
      LoadWebSettings({"--config", (dir / "web.conf").string(), "--port", "9090", "--db", "x.db"});
  ASSERT_LT(l.exitCode, 0) << l.message;
  EXPECT_EQ(l.settings.server.port, 9090);
  // The quotes around the value in the file are not part of it: "1,2,3" yields three numbers.
  EXPECT_EQ(l.settings.server.keyCodes, (protocol::KeyCodes{1, 2, 3}));
  EXPECT_EQ(l.settings.server.versionNumber, 120);
  EXPECT_EQ(l.settings.server.limits.maxChatLineLength, 80u);
  EXPECT_EQ(l.settings.server.dbPath, "x.db");
}

TEST(WebSettings, ServicesKeyFromTheConfigFileOrAFlag) {
  test::TempDir dir;
  // 64 hex digits spell the 32 bytes of a key.
  const std::string hex(64, 'a');
  std::ofstream(dir / "web.conf") << "services-public-key = " << hex << "\nreceipt-max-age = 600\n";
  LoadedWebSettings l = LoadWebSettings({"--config", (dir / "web.conf").string()});
  ASSERT_LT(l.exitCode, 0) << l.message;
  ASSERT_TRUE(l.settings.server.servicesPublicKey);
  EXPECT_EQ(protocol::PublicKeyToHex(*l.settings.server.servicesPublicKey), hex);
  EXPECT_EQ(l.settings.server.receiptMaxAgeSeconds, 600);
  // Upper-case digits are accepted too, but the key is written back in lower case, so B goes in
  // and b comes out.
  l = LoadWebSettings({"--services-public-key", std::string(64, 'B')});
  ASSERT_TRUE(l.settings.server.servicesPublicKey);
  EXPECT_EQ(protocol::PublicKeyToHex(*l.settings.server.servicesPublicKey), std::string(64, 'b'));
  EXPECT_NE(LoadWebSettings({"--help"}).message.find("--services-public-key"), std::string::npos);
}

TEST(WebSettings, HttpsTakesTheCertificateAndKeyTogether) {
  LoadedWebSettings l = LoadWebSettings({"--tls-cert", "/etc/c.pem", "--tls-key", "/etc/k.pem"});
  ASSERT_LT(l.exitCode, 0) << l.message;
  EXPECT_EQ(l.settings.server.tlsCert, "/etc/c.pem");
  EXPECT_EQ(l.settings.server.tlsKey, "/etc/k.pem");
  EXPECT_TRUE(LoadWebSettings({}).settings.server.tlsCert.empty());
}

TEST(WebSettings, BadValuesAndHelpStopTheProgram) {
  EXPECT_EQ(LoadWebSettings({"--help"}).exitCode, 0);
  EXPECT_NE(LoadWebSettings({"--help"}).message.find("--key-codes"), std::string::npos);
  // The first entry spells out its type so the braced list can be deduced; the others convert to
  // it. Port 70000 exceeds the 16-bit limit of 65535, "abc" is too short for a key, and a
  // certificate or key alone is refused because HTTPS needs both.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--key-codes", "1,2"},
                                       {"--port", "70000"},
                                       {"--max-body", "1"},
                                       {"--bogus"},
                                       {"--services-public-key", "abc"},
                                       {"--receipt-max-age", "0"},
                                       {"--tls-cert", "cert.pem"},
                                       {"--tls-key", "key.pem"},
                                       {"--config", "/nonexistent/web.conf"}}) {
    LoadedWebSettings l = LoadWebSettings(bad);
    EXPECT_EQ(l.exitCode, 2) << bad[0];
    EXPECT_FALSE(l.message.empty());
  }
}

TEST(WebSettings, TheDatabaseIsAFileOrAPostgresUriAndAnythingElseIsNamed) {
  const struct {
    std::vector<std::string> args;
    int exitCode;  // -1: taken
    // Text the message must contain. An empty string is found in any message, so the accepted rows
    // check only the exit code.
    const char* said;
  } cases[] = {
      {{"--db", "/var/lib/twang/web.db"}, -1, ""},
      {{"--db", "postgresql://a:5432,b:5432/twang?target_session_attrs=read-write"}, -1, ""},
      {{"--db", "postgres://twang@db/twang"}, -1, ""},
      {{"--db", "postgresql://db/twang?colour=blue"}, 2, "colour"},
      {{"--db", "postgresql://u:pw@db/t%zz"}, 2, "percent"},
      {{"--db", "mysql://db/twang"}, 2, "mysql://db/twang"},
      {{"--db", ""}, 2, "expected a file path"},
      {{"--migrate-from", "old.db", "--db", "web.db"}, 2, "must be a postgresql:// URI"},
      {{"--migrate-from", "old.db", "--db", "postgresql://db/twang"}, -1, ""},
  };
  for (const auto& c : cases) {
    LoadedWebSettings l = LoadWebSettings(c.args);
    // The database value comes last in every row, so a failure names it even where --migrate-from
    // precedes it.
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(l.exitCode, c.exitCode) << l.message;
    // The row with u:pw@ in its URI is the one that puts the password check below to work.
    EXPECT_NE(l.message.find(c.said), std::string::npos) << l.message;
    // A password never shows in what is printed.
    EXPECT_EQ(l.message.find("pw@"), std::string::npos) << l.message;
  }
}

}  // namespace
}  // namespace twang::web
