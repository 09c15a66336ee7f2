// Which services a run uses: the configured address, another game's on the embedded port, its
// own there, or its own on a free port when something else holds that one. The embedded port
// here is a free one of the test's, never the real default.
#include "app/embedded_services.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/services/services_enet.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

struct Lines : Log {
  std::vector<std::string> lines;
  void Write(std::string_view line) override { lines.emplace_back(line); }
};

// A UDP socket on a free loopback port that is not a services server.
struct Squatter {
  ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  uint16_t port = 0;
  Squatter() {
    enet_initialize();
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = 0;
    enet_socket_bind(socket, &a);
    enet_socket_get_address(socket, &a);
    port = a.port;
  }
  ~Squatter() { enet_socket_destroy(socket); }
};

Settings For(const test::TempDir& dir, uint16_t port) {
  Settings s;
  s.dataDir = dir.Path();
  s.embeddedServicesPort = port;
  return s;
}

TEST(EmbeddedServices, AConfiguredAddressIsUsedAsItStands) {
  test::TempDir dir;
  Lines log;
  Settings s = For(dir, 1);
  s.servicesAddress = "services.example:7000";
  EmbeddedServices e(s, log);
  EXPECT_EQ(e.Host(), "services.example");
  EXPECT_EQ(e.Port(), 7000);
  EXPECT_FALSE(e.Serving());
  EXPECT_TRUE(e.PublicKeyHex().empty());
  s.servicesAddress = "[::1]:7001";
  EmbeddedServices v6(s, log);
  EXPECT_EQ(v6.Host(), "::1");
  EXPECT_FALSE(std::filesystem::exists(dir / "twang-services.db"));
}

TEST(EmbeddedServices, ServesOnTheFreePortThenASecondGameUsesIt) {
  test::TempDir dir, other;
  Lines log;
  uint16_t port;
  {
    Squatter probe;  // find a free port, then let it go
    port = probe.port;
  }
  EmbeddedServices first(For(dir, port), log);
  ASSERT_TRUE(first.Serving());
  EXPECT_EQ(first.Port(), port);
  EXPECT_EQ(first.PublicKeyHex().size(), 64u);
  EXPECT_TRUE(std::filesystem::exists(dir / "twang-services.db"));
  EXPECT_TRUE(std::filesystem::exists(dir / "services-key"));

  EmbeddedServices second(For(other, port), log);
  EXPECT_FALSE(second.Serving());
  EXPECT_EQ(second.Port(), port);
  EXPECT_FALSE(std::filesystem::exists(other / "twang-services.db"));
}

TEST(EmbeddedServices, AnotherProgramOnThePortMakesItServeOnAFreeOne) {
  test::TempDir dir;
  Lines log;
  Squatter squatter;
  EmbeddedServices e(For(dir, squatter.port), log);
  ASSERT_TRUE(e.Serving());
  EXPECT_NE(e.Port(), squatter.port);
  EXPECT_NE(e.Port(), 0);
  EXPECT_TRUE(IsTwangServicesServer("127.0.0.1", e.Port(), 2));
}

}  // namespace
}  // namespace twang
