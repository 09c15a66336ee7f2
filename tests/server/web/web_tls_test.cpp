/*
 * Runs a WebServer on loopback with a certificate and key made for the test and reaches it through
 * cpp-httplib. Options() gives a working set-up that a test may alter. It then goes through
 * Start() for a port that Client() connects to, or into a server of the test's own whose Start()
 * has to fail. The database, the ad picture and the broken certificate all live in the fixture's
 * temporary directory.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <string>

#include "protocol/list_format.h"
#include "server/web/web_server.h"
#include "tests/support/self_signed.h"
#include "tests/support/temp_dir.h"

namespace twang::web {
namespace {

class WebTlsTest : public ::testing::Test {
 protected:
  WebServerOptions Options() {
    WebServerOptions o;
    o.dbPath = dir / "web.db";
    o.threads = 8;
    o.tlsCert = tls.cert;
    o.tlsKey = tls.key;
    o.log = [](std::string_view) {};
    return o;
  }
  uint16_t Start(WebServerOptions o) {
    server = std::make_unique<WebServer>(std::move(o));
    auto port = server->Start();
    // This function returns a value, so a fatal ASSERT cannot be used here; a failed start is
    // recorded and the caller gets port 0.
    EXPECT_TRUE(port) << port.error().message;
    return port ? *port : 0;
  }
  std::unique_ptr<httplib::SSLClient> Client(uint16_t port,
                                              const std::filesystem::path& authority) {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    // A self-signed certificate is its own authority: passing tls.cert makes the client accept
    // this server, and passing another certificate makes verification fail.
    c->set_ca_cert_path(authority.c_str());
    c->enable_server_certificate_verification(true);
    c->set_connection_timeout(2);
    c->set_read_timeout(2);
    return c;
  }

  // The order of these members matters: tls is made from dir's path, and destruction runs
  // backwards, so the server goes before the directory with its database.
  test::TempDir dir;
  test::TlsFiles tls = test::MakeSelfSignedCertificate(dir.Path());
  std::unique_ptr<WebServer> server;
};

TEST_F(WebTlsTest, ServesRequestsOverTlsOnOneKeptAliveConnection) {
  std::filesystem::create_directories(dir / "ads");
  // Larger than one TLS record and than the socket's buffer: the answer goes out in parts.
  const std::string picture(600 * 1024, 'p');
  // The picture is 614400 bytes and a TLS record carries at most 16384, so the body needs at least
  // 38 records.
  std::ofstream(dir / "ads" / "0.png", std::ios::binary) << picture;
  WebServerOptions o = Options();
  o.adsDir = dir / "ads";
  const uint16_t port = Start(o);
  auto client = Client(port, tls.cert);
  client->set_keep_alive(true);
  for (int i = 0; i < 3; ++i) {
    auto health = client->Get("/health");
    ASSERT_TRUE(health) << httplib::to_string(health.error());
    EXPECT_EQ(health->body, "twang-web");
  }
  auto joined = client->Post(
      "/get_TL1.php", protocol::MakeFormBody(protocol::JoinRequest({"p1", "Ann", "1"})),
      "application/x-www-form-urlencoded");
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->status, 200) << joined->body;
  auto ad = client->Get("/ads/0.png");
  ASSERT_TRUE(ad);
  EXPECT_EQ(ad->body, picture);
}

TEST_F(WebTlsTest, PlainClientsAndUntrustingClientsGetNothingAndServingGoesOn) {
  const uint16_t port = Start(Options());
  httplib::Client plain("127.0.0.1", port);
  plain.set_read_timeout(2);
  EXPECT_FALSE(plain.Get("/health"));

  // A client that trusts another authority refuses this server's certificate.
  test::TempDir elsewhere;
  test::TlsFiles other = test::MakeSelfSignedCertificate(elsewhere.Path());
  auto wary = Client(port, other.cert);
  auto refused = wary->Get("/health");
  ASSERT_FALSE(refused);
  // The exact error matters, since a timeout or a refused connection would also leave the result
  // empty.
  EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);

  // The trusting client comes last, to show that the two failed attempts did not stop the server.
  auto client = Client(port, tls.cert);
  auto health = client->Get("/health");
  ASSERT_TRUE(health) << httplib::to_string(health.error());
  EXPECT_EQ(health->status, 200);
}

TEST_F(WebTlsTest, StartRefusesFilesThatDoNotServe) {
  test::TempDir elsewhere;
  test::TlsFiles other = test::MakeSelfSignedCertificate(elsewhere.Path());
  std::ofstream(dir / "junk.pem") << "not a certificate\n";
  struct Case {
    std::filesystem::path cert, key;
    std::string named;  // what the error names
  };
  // In the third row both files are readable but the key belongs to another certificate, so the
  // error names the key. The last row gives a certificate without a key.
  const Case cases[] = {
      {dir / "missing.pem", tls.key, "missing.pem"},
      {dir / "junk.pem", tls.key, "junk.pem"},
      {tls.cert, other.key, other.key.string()},
      {tls.cert, "", "both"},
  };
  for (const Case& c : cases) {
    WebServerOptions o = Options();
    o.tlsCert = c.cert;
    o.tlsKey = c.key;
    WebServer s(o);
    auto started = s.Start();
    ASSERT_FALSE(started) << c.named;
    EXPECT_NE(started.error().message.find(c.named), std::string::npos) << started.error().message;
  }
}

}  // namespace
}  // namespace twang::web
