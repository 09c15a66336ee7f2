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
    config << "port = 4242\ngrace-seconds = 3\ncoins-added-event = won\n";
  }
  auto loaded = LoadServicesSettings({"--config", (dir / "services.conf").string(), "--port",
                                      "5000", "--db", (dir / "x.db").string(), "--test-loss-rate",
                                      "0.25"});
  ASSERT_LT(loaded.exitCode, 0) << loaded.message;
  EXPECT_EQ(loaded.settings.port, 5000);
  EXPECT_EQ(loaded.settings.graceSeconds, 3);
  EXPECT_EQ(loaded.settings.coinsAddedEvent, "won");
  EXPECT_EQ(loaded.settings.coinsSpentEvent, "event_coins_spent");
  EXPECT_EQ(loaded.settings.testUnreliableLossRate, 0.25);
  EXPECT_EQ(loaded.settings.KeyFilePath(), dir / "services-key");

  EXPECT_EQ(LoadServicesSettings({"--grace-seconds", "-1"}).exitCode, 2);
  EXPECT_EQ(LoadServicesSettings({"--test-loss-rate", "2"}).exitCode, 2);
  EXPECT_EQ(LoadServicesSettings({"--metrics-port", "65536"}).exitCode, 2);
  EXPECT_EQ(loaded.settings.metricsPort, -1);  // none unless asked

  auto help = LoadServicesSettings({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* flag : {"--host", "--port", "--db", "--key-file", "--print-public-key",
                           "--grace-seconds", "--invite-expiry", "--max-connections-per-address",
                           "--packets-per-second", "--max-room-message", "--test-loss-rate",
                           "--metrics-port"})
    EXPECT_NE(help.message.find(flag), std::string::npos) << flag;
}

}  // namespace
}  // namespace twang::services
