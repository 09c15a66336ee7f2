/*
 * Settles which web server the run uses, all inside the constructor, and leaves its address in
 * baseUrl_. A configured address ends the search; otherwise a health probe of the embedded port
 * alternates with attempts to serve, first on that port and then on a free one. server_ stays null
 * unless an attempt succeeds, and the destructor relies on that to stop only a server started
 * here.
 */
#include "app/embedded_web.h"

#include <httplib.h>

#include <optional>

#include "server/web/web_server.h"
#include "state/globals.h"

namespace twang {

namespace {

constexpr const char* kLoopback = "127.0.0.1";
// A game's own server sees a few players at most; the standalone server's pool is for crowds.
constexpr size_t kThreads = 8;

std::string Address(uint16_t port) {
  return std::string("http://") + kLoopback + ":" + std::to_string(port);
}

// Returns a started server, or null with the reason in error; port 0 leaves the choice of port to
// the system.
std::unique_ptr<web::WebServer> Serve(const Settings& settings, Log& log, uint16_t port,
                                      const std::optional<protocol::PublicKey>& servicesKey,
                                      std::string& error) {
  web::WebServerOptions options;
  options.host = kLoopback;
  options.port = port;
  options.dbPath = settings.dataDir / "twang-web.db";
  options.keyCodes = settings.keyCodes;
  options.versionNumber = gl::version;
  options.adsDir = settings.resourceDir / "ui";
  options.pages.headsDir = settings.resourceDir / "web" / "heads";
  options.threads = kThreads;
  options.servicesPublicKey = servicesKey;
  options.log = [&log](std::string_view line) { log.Write("twang-web: " + std::string(line)); };
  auto server = std::make_unique<web::WebServer>(std::move(options));
  auto started = server->Start();
  if (!started) {
    error = started.error().message;
    return nullptr;
  }
  return server;
}

}  // namespace

bool IsTwangWebServer(const std::string& host, uint16_t port) {
  httplib::Client client(host, port);
  // The constructor waits on this probe, so its limits are short: 0 s plus 300,000 µs is 0.3 s to
  // connect, then 1 s for a read.
  client.set_connection_timeout(0, 300'000);
  client.set_read_timeout(1, 0);
  httplib::Result res = client.Get("/health");
  // A failed request gives an empty result, so res is tested before it is dereferenced. The exact
  // body tells a Twang server from another program answering 200 there.
  return res && res->status == 200 && res->body == "twang-web";
}

EmbeddedWeb::EmbeddedWeb(const Settings& settings, Log& log,
                         const std::string& servicesPublicKeyHex) {
  if (!settings.webUrl.empty()) {
    baseUrl_ = settings.webUrl;
    return;
  }
  std::optional<protocol::PublicKey> servicesKey;
  if (!servicesPublicKeyHex.empty()) {
    servicesKey = protocol::PublicKeyFromHex(servicesPublicKeyHex);
    if (!servicesKey) {
      log.Write("web server: the services' public key is not 64 hex digits; checks are off");
    }
  }
  const uint16_t port = settings.embeddedWebPort;
  baseUrl_ = Address(port);
  // Another game on this machine serves already: share its leaderboard and chat.
  if (IsTwangWebServer(kLoopback, port)) {
    log.Write("web server: using the one at " + baseUrl_);
    return;
  }
  std::string error;
  server_ = Serve(settings, log, port, servicesKey, error);
  if (server_) {
    log.Write("web server: serving at " + baseUrl_);
    return;
  }
  // One that started at the same moment won the port.
  if (IsTwangWebServer(kLoopback, port)) {
    log.Write("web server: using the one at " + baseUrl_);
    return;
  }
  // Something else holds the port: serve on a free one, which only this game knows.
  server_ = Serve(settings, log, 0, servicesKey, error);
  if (server_) {
    // Until here baseUrl_ names the taken port; the real one is known only once the server has
    // started.
    baseUrl_ = Address(server_->Port());
    log.Write("web server: port " + std::to_string(port) + " is taken, serving at " + baseUrl_);
    return;
  }
  // error holds the reason from the last attempt, the one on a free port.
  log.Write("web server: cannot serve (" + error + "); leaderboard and chat are off");
}

EmbeddedWeb::~EmbeddedWeb() {
  if (server_) server_->Stop();
}

}  // namespace twang
