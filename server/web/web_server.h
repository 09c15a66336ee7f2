// twang-web as an object: the HTTP front of the web service (leaderboard, chat, version file,
// house-ad pictures, health check). The twang-web program runs one; the game runs one on
// loopback when no web server is configured. Start() binds and serves on threads of its own
// until Stop() or destruction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "protocol/scrambler.h"
#include "protocol/signed_statement.h"
#include "server/web/pages/public_pages.h"
#include "server/web/web_metrics.h"
#include "server/web/web_service.h"

namespace twang::web {

class GuardedHttpServer;

// How the server keeps slow, silent or greedy clients from holding it.
struct ConnectionLimits {
  size_t maxConnections = 1024;            // open connections at once; more are closed at once
  size_t maxPerAddress = 32;               // open connections from one client address
  size_t maxRequestsPerConnection = 100;   // then the answer says "close"
  double requestSeconds = 5;  // from a request's first byte to its last (header and body)
  double idleSeconds = 5;     // a kept-alive connection's wait for its next request
  double writeSeconds = 5;    // an answer must be taken by the client within this
};

// The version the game is built as; serving it means every current game counts as up to date.
inline constexpr long long kDefaultVersionNumber = 111;

struct WebServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port; Start() tells which
  std::filesystem::path dbPath = "twang-web.db";
  // On PostgreSQL: ladder log rows past the newest snapshot that make a new one; 0: never.
  size_t snapshotEvery = 1000000;
  protocol::KeyCodes keyCodes = protocol::kDefaultKeyCodes;
  long long versionNumber = kDefaultVersionNumber;  // what /version.txt serves
  std::filesystem::path adsDir;                     // empty: no /ads/ pictures
  pages::PagesOptions pages;  // the public ladder pages (pages.headsDir: their pictures)
  // Event-loop threads serving the connections; 0: DefaultThreads().
  size_t threads = 0;
  ConnectionLimits connections;
  WebLimits limits;
  // Set: wins, chat lines and name updates need a statement signed with the game services'
  // key (see web_service.h). Unset: every request is taken at its word.
  std::optional<protocol::PublicKey> servicesPublicKey;
  // Both set: HTTPS with this certificate chain and private key (PEM files). Both empty: plain
  // HTTP, as the game's own server on loopback serves.
  std::filesystem::path tlsCert;
  std::filesystem::path tlsKey;
  // How long after its room connected a room receipt may still claim a win.
  int64_t receiptMaxAgeSeconds = 2 * 60 * 60;
  // One line per refused request and per notable event; nullptr: stderr.
  std::function<void(std::string_view)> log;
};

class WebServer {
 public:
  explicit WebServer(WebServerOptions options);
  ~WebServer();  // stops
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Opens the database, rebuilds the ladder, binds and starts serving. Once only.
  // The bound port, or why it could not start.
  Result<uint16_t> Start();
  // Within a fraction of a second, whatever the clients do: cuts the connections waiting for a
  // request, lets the requests under way finish, commits every write and closes the database.
  // Idempotent.
  void Stop();

  uint16_t Port() const { return port_; }
  const WebServerOptions& Options() const { return options_; }

  // Event-loop threads used for a threads setting of 0: kDefaultLoops, or one per core on fewer
  // cores. An idle loop sleeps in epoll; durable answers do not wake it (see guarded_http.h).
  static constexpr size_t kDefaultLoops = 4;
  static size_t DefaultThreads();

 private:
  void Log(std::string_view line) const;
  void Route();

  WebServerOptions options_;
  std::unique_ptr<WebService> service_;
  std::unique_ptr<pages::PublicPages> pages_;
  WebMetrics metrics_;
  std::unique_ptr<GuardedHttpServer> http_;
  uint16_t port_ = 0;
  bool started_ = false;
  bool stopped_ = false;
};

}  // namespace twang::web
