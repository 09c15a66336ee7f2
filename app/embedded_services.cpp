#include "app/embedded_services.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/services/services_enet.h"
#include "protocol/signed_statement.h"
#include "server/services/services_server.h"

namespace twang {
namespace {

constexpr const char* kLoopback = "127.0.0.1";
// Loopback answers at once; longer would only delay the start when nothing is there.
constexpr double kProbeSeconds = 0.3;

std::unique_ptr<services::ServicesServer> Serve(const Settings& settings, Log& log,
                                                uint16_t port, std::string& error,
                                                uint16_t& bound) {
  services::ServicesSettings s;
  s.host = kLoopback;
  s.port = port;
  s.dbPath = settings.dataDir / "twang-services.db";
  s.keyFile = settings.dataDir / "services-key";
  s.coinsAddedEvent = settings.eventCoinsAdded;
  s.coinsSpentEvent = settings.eventCoinsSpent;
  // A game's own server sees a few players at most.
  s.workerThreads = 2;
  s.log = [&log](std::string_view line) { log.Write("twang-services: " + std::string(line)); };
  auto server = std::make_unique<services::ServicesServer>(std::move(s));
  auto started = server->Start();
  if (!started) {
    error = started.error().message;
    return nullptr;
  }
  bound = *started;
  return server;
}

// True when no socket holds this UDP port on loopback: then no server can answer there, and the
// probe's wait (UDP has no refusal to wait for) is skipped. No SO_REUSEADDR, so a bound server's
// socket always makes this bind fail.
bool UdpPortFree(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return free;
}

}  // namespace

EmbeddedServices::EmbeddedServices(const Settings& settings, Log& log) {
  if (!settings.servicesAddress.empty()) {
    // host:port[,host:port...], checked when the settings were read.
    const std::string& all = settings.servicesAddress;
    for (size_t start = 0; start < all.size();) {
      size_t comma = all.find(',', start);
      if (comma == std::string::npos) comma = all.size();
      const std::string a = all.substr(start, comma - start);
      start = comma + 1;
      size_t colon = a.rfind(':');
      std::string host = a.substr(0, colon);
      if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
      addresses_.emplace_back(host, static_cast<uint16_t>(std::stoul(a.substr(colon + 1))));
    }
    host_ = addresses_.front().first;
    port_ = addresses_.front().second;
    return;
  }
  const uint16_t port = settings.embeddedServicesPort;
  host_ = kLoopback;
  const std::string where = host_ + ":" + std::to_string(port);
  // Another game on this machine serves already: meet its players.
  if (!UdpPortFree(port) && IsTwangServicesServer(kLoopback, port, kProbeSeconds)) {
    port_ = port;
    log.Write("game services: using the ones at " + where);
    return;
  }
  std::string error;
  uint16_t bound = 0;
  server_ = Serve(settings, log, port, error, bound);
  if (!server_ && IsTwangServicesServer(kLoopback, port, kProbeSeconds)) {
    // One that started at the same moment won the port.
    port_ = port;
    log.Write("game services: using the ones at " + where);
    return;
  }
  if (!server_) {
    // Something else holds the port: serve on a free one, which only this game knows.
    server_ = Serve(settings, log, 0, error, bound);
    if (server_) log.Write("game services: port " + std::to_string(port) + " is taken");
  }
  if (!server_) {
    log.Write("game services: cannot serve (" + error + "); nobody can sign in");
    return;
  }
  port_ = bound;
  publicKeyHex_ = protocol::PublicKeyToHex(server_->PublicKey());
  log.Write("game services: serving at " + host_ + ":" + std::to_string(port_));
}

EmbeddedServices::~EmbeddedServices() {
  if (server_) server_->Stop();
}

}  // namespace twang
