// The game's web server when none is configured: this game serves twang-web itself on
// loopback at the fixed embedded port, or uses the Twang web server another game already runs
// there. Lives for the run and must end before the log it writes to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/log.h"
#include "platform/settings.h"

namespace twang {

namespace web {
class WebServer;
}

class EmbeddedWeb {
 public:
  // Decides the web server for this run: settings.webUrl when set; else a Twang web server
  // already on 127.0.0.1 at the embedded port; else one started here on that port (its
  // database in the data folder, its advert pictures from the resources' ui/ folder); else,
  // when something else holds the port, one on any free port. servicesPublicKeyHex: the
  // public key of the game services this game serves too; a server started here then checks
  // identities and room receipts against it. Empty: it checks nothing.
  EmbeddedWeb(const Settings& settings, Log& log, const std::string& servicesPublicKeyHex = {});
  ~EmbeddedWeb();  // stops the server started here, if any
  EmbeddedWeb(const EmbeddedWeb&) = delete;
  EmbeddedWeb& operator=(const EmbeddedWeb&) = delete;

  // gl::GURL for this run: scheme, host and port, no trailing slash.
  const std::string& BaseUrl() const { return baseUrl_; }
  // True when this game serves it.
  bool Serving() const { return server_ != nullptr; }

 private:
  std::unique_ptr<web::WebServer> server_;
  std::string baseUrl_;
};

// True when http://host:port/health answers "twang-web" within a short wait.
bool IsTwangWebServer(const std::string& host, uint16_t port);

}  // namespace twang
