// EmbeddedWeb's choice of web server: the configured one, else a Twang web server already on
// the embedded port, else one served here, else (port taken by a stranger) one on a free port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "app/embedded_web.h"
#include "engine/core/engine.h"
#include "engine/core/file_log.h"
#include "tests/support/temp_dir.h"

namespace twang::test {
namespace {

// A loopback socket that listens and never answers: a stranger holding a port. Port 0 asks
// the system for a free one.
class Listener {
 public:
  explicit Listener(uint16_t port = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 4) == 0;
    socklen_t len = sizeof addr;
    if (ok_) getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return ok_; }
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  uint16_t port_ = 0;
};

// A port that was free a moment ago.
uint16_t FreePort() { return Listener().Port(); }

class EmbeddedWebTest : public ::testing::Test {
 protected:
  Settings MakeSettings(uint16_t port) {
    Settings s;
    s.dataDir = dir.Path();
    s.resourceDir = DefaultResourceDir();
    s.embeddedWebPort = port;
    return s;
  }
  static bool Healthy(const std::string& baseUrl) {
    httplib::Client client(baseUrl);
    client.set_connection_timeout(1, 0);
    auto res = client.Get("/health");
    return res && res->status == 200 && res->body == "twang-web";
  }

  TempDir dir;
  MemoryLog log;
};

TEST_F(EmbeddedWebTest, AConfiguredServerIsUsedAsItStands) {
  Settings s = MakeSettings(FreePort());
  s.webUrl = "http://example.invalid:8080";
  EmbeddedWeb web(s, log);
  EXPECT_FALSE(web.Serving());
  EXPECT_EQ(web.BaseUrl(), "http://example.invalid:8080");
}

TEST_F(EmbeddedWebTest, ServesOnTheEmbeddedPortAndASecondGameSharesIt) {
  const uint16_t port = FreePort();
  const std::string expected = "http://127.0.0.1:" + std::to_string(port);
  EmbeddedWeb first(MakeSettings(port), log);
  ASSERT_TRUE(first.Serving());
  EXPECT_EQ(first.BaseUrl(), expected);
  EXPECT_TRUE(Healthy(first.BaseUrl()));

  TempDir other;
  Settings s = MakeSettings(port);
  s.dataDir = other.Path();
  EmbeddedWeb second(s, log);
  EXPECT_FALSE(second.Serving()) << "the second game serves its own instead of sharing";
  EXPECT_EQ(second.BaseUrl(), expected);
}

TEST_F(EmbeddedWebTest, APortHeldByAStrangerMovesThisGameToAFreePort) {
  Listener stranger;
  ASSERT_TRUE(stranger.Ok());
  EmbeddedWeb web(MakeSettings(stranger.Port()), log);
  ASSERT_TRUE(web.Serving());
  EXPECT_NE(web.BaseUrl(), "http://127.0.0.1:" + std::to_string(stranger.Port()));
  EXPECT_TRUE(Healthy(web.BaseUrl()));
}

}  // namespace
}  // namespace twang::test
