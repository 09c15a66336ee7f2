// twang-services as an object: accounts and sessions, real-time rooms (quick match by variant,
// invitations) and their relay, saved games, event counters, achievements and the top list,
// served over ENet/UDP. The program runs one; the game runs one on loopback when no services
// server is configured; tests run one on a free port. Start() binds and serves on a network
// thread of its own, with a few worker threads for password hashing and the database, until
// Stop() or destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "protocol/signed_statement.h"
#include "server/services/services_settings.h"

namespace twang::services {

class ServicesStore;

// The PostgreSQL store at settings.dbUri when one is given, else the SQLite file at dbPath.
Result<std::unique_ptr<ServicesStore>> OpenServicesStore(const ServicesSettings& settings);

class ServicesServer {
 public:
  // Start() opens the store the settings name (OpenServicesStore).
  explicit ServicesServer(ServicesSettings settings);
  // Serves over the given store instead.
  ServicesServer(ServicesSettings settings, std::unique_ptr<ServicesStore> store);
  ~ServicesServer();  // stops
  ServicesServer(const ServicesServer&) = delete;
  ServicesServer& operator=(const ServicesServer&) = delete;

  // Loads (or creates) the key pair, opens the database, binds and starts serving. Once only.
  // The bound port, or why it could not start.
  Result<uint16_t> Start();
  // Within a second: stops taking packets, lets the database work under way finish (every
  // answered write is on disk), drops every connection, closes the database. Idempotent.
  void Stop();

  uint16_t Port() const;
  // The bound port of GET /metrics; 0 when the settings ask for none.
  uint16_t MetricsPort() const;
  // The key that signs identity statements and room receipts (valid after a good Start()).
  protocol::PublicKey PublicKey() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace twang::services
