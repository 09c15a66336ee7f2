// The game services when none is configured: this game serves twang-services itself on
// loopback at the fixed embedded port, or uses the Twang services server another game already
// runs there. Lives for the run and must end before the log it writes to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "platform/settings.h"

namespace twang {

namespace services {
class ServicesServer;
}

class EmbeddedServices {
 public:
  // Decides the services for this run: settings.servicesAddress when set; else a Twang
  // services server already on 127.0.0.1 at the embedded port; else one started here on that
  // port (its database and key pair in the data folder); else, when something else holds the
  // port, one on any free port.
  EmbeddedServices(const Settings& settings, Log& log);
  ~EmbeddedServices();  // stops the server started here, if any
  EmbeddedServices(const EmbeddedServices&) = delete;
  EmbeddedServices& operator=(const EmbeddedServices&) = delete;

  // Where the game's client connects. Port 0: no services for this run.
  const std::string& Host() const { return host_; }
  uint16_t Port() const { return port_; }
  // Every front end of the settings' list (host, port), the first being Host() and Port();
  // empty when the services are not at a set address.
  const std::vector<std::pair<std::string, uint16_t>>& Addresses() const { return addresses_; }
  // True when this game serves them.
  bool Serving() const { return server_ != nullptr; }
  // The signing key of the server started here, as hex; empty when this game serves none.
  const std::string& PublicKeyHex() const { return publicKeyHex_; }

 private:
  std::unique_ptr<services::ServicesServer> server_;
  std::string host_;
  uint16_t port_ = 0;
  std::vector<std::pair<std::string, uint16_t>> addresses_;
  std::string publicKeyHex_;
};

}  // namespace twang
