/*
 * Checks how a command line and a config file combine into one set of settings, and which inputs
 * are turned down. Each check passes an argument list to LoadServicesSettings and reads the
 * result: a negative exitCode means the settings are usable, 0 answers a request for help, and 2
 * marks refused arguments, with the text for the user in message. A temporary directory supplies
 * the config file and the database paths.
 */
#include "server/services/services_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace twang::services {
namespace {

TEST(ServicesSettings, FlagsOverTheConfigFileAndHelpNamesEverySetting) {
  twang::test::TempDir dir;
  {
    std::ofstream config(dir / "services.conf");
    // The port is given here and as a flag, so it shows which source wins: 4242 loses to 5000. The
    // spent-coins event is left out, so its built-in name must survive.
    config << "port = 4242\ngrace-seconds = 3\ncoins-added-event = won\nmatch-record-days = 7\n";
  }
  auto loaded = LoadServicesSettings({"--config", (dir / "services.conf").string(), "--port",
                                      "5000", "--db", (dir / "x.db").string(), "--test-loss-rate",
                                      "0.25"});
  ASSERT_LT(loaded.exitCode, 0) << loaded.message;
  EXPECT_EQ(loaded.settings.port, 5000);
  EXPECT_EQ(loaded.settings.graceSeconds, 3);
  EXPECT_EQ(loaded.settings.matchRecordDays, 7);
  // With no arguments the value is 30, which proves that the 7 above came from the file.
  EXPECT_EQ(LoadServicesSettings({}).settings.matchRecordDays, 30);
  EXPECT_EQ(loaded.settings.coinsAddedEvent, "won");
  EXPECT_EQ(loaded.settings.coinsSpentEvent, "event_coins_spent");
  EXPECT_EQ(loaded.settings.testUnreliableLossRate, 0.25);
  // No key file was named, so its path is derived from the database's directory: x.db in dir gives
  // services-key in dir.
  EXPECT_EQ(loaded.settings.KeyFilePath(), dir / "services-key");

  EXPECT_EQ(LoadServicesSettings({"--grace-seconds", "-1"}).exitCode, 2);
  EXPECT_EQ(LoadServicesSettings({"--test-loss-rate", "2"}).exitCode, 2);
  // 65536 is one past the largest TCP port, 65535.
  EXPECT_EQ(LoadServicesSettings({"--metrics-port", "65536"}).exitCode, 2);
  EXPECT_EQ(LoadServicesSettings({"--match-record-days", "0"}).exitCode, 2);
  EXPECT_EQ(loaded.settings.metricsPort, -1);  // none unless asked

  // Front ends and relays share a PostgreSQL database; a relay is named by HOST:PORT.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const std::string pg = "postgresql:///services?host=/tmp";
  // The first five rows must be refused: a relay on a file database, a front with no database, an
  // unknown role, a space in the host, and port 0. The last two load, and FRONT shows that the
  // role's case is ignored.
  for (const Case& c : std::vector<Case>{
           {{"--role", "relay", "--db", (dir / "x.db").string()}, 2},
           {{"--role", "front"}, 2},
           {{"--role", "hub", "--db", pg, "--key-file", "k"}, 2},
           {{"--role", "relay", "--db", pg, "--key-file", "k", "--public-address", "relay 1:80"}, 2},
           {{"--role", "relay", "--db", pg, "--key-file", "k", "--public-address", "relay:0"}, 2},
           {{"--role", "relay", "--db", pg, "--key-file", "k", "--public-address", "relay.a:7000"}, -1},
           {{"--role", "FRONT", "--db", pg, "--key-file", "k"}, -1},
       }) {
    auto l = LoadServicesSettings(c.args);
    // Every row starts with --role, so args[1] is the role and labels a failing row.
    EXPECT_EQ(l.exitCode, c.exitCode) << c.args[1] << " " << l.message;
  }
  EXPECT_EQ(LoadServicesSettings({"--role", "relay", "--db", pg, "--key-file", "k"}).settings.role,
            ServicesRole::Relay);
  EXPECT_EQ(LoadServicesSettings({}).settings.role, ServicesRole::All);

  auto help = LoadServicesSettings({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* flag : {"--host", "--port", "--db", "--key-file", "--print-public-key",
                           "--grace-seconds", "--invite-expiry", "--max-connections-per-address",
                           "--packets-per-second", "--max-room-message", "--test-loss-rate",
                           "--metrics-port", "--role", "--public-address", "--match-record-days"})
    EXPECT_NE(help.message.find(flag), std::string::npos) << flag;
}

}  // namespace
}  // namespace twang::services
