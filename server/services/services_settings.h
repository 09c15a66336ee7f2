// Settings of twang-services: where it listens, its files, its limits and timings. The program
// reads them from flags over an optional config file of "name = value" lines with the same
// names; the game's embedded server and the tests fill the struct directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/services_wire.h"

namespace twang::services {

struct ServicesLimits {
  size_t maxConnections = 4000;           // ENet peers at once (at most 4095)
  size_t maxConnectionsPerAddress = 16;   // from one IP address
  double packetsPerSecond = 240;          // per connection, sustained
  double packetBurst = 480;               // per connection, at once
  // One relayed message; at most the wire's bound.
  size_t maxRoomMessageBytes = protocol::wire::kMaxRoomMessageBytes;
  int failedSignInsPerName = 5;           // from one address within the window, then refused
  int failedSignInsPerAddress = 20;
  int newAccountsPerAddress = 20;         // accounts one address may make within the window
  int signInWindowSeconds = 300;         // the window of the three limits above
  size_t maxSavedGames = 20;              // per account
  size_t maxEventIds = 64;                // distinct counters per account
  uint32_t maxEventSteps = 1000000;       // one increment
  size_t topListSize = 10;
};

// What one twang-services process does. All: everything in one process. Front: sign-in,
// sessions, saved games, counters, matchmaking and invitations, with the queue, invitations and
// presence shared with the other front ends through the database. Relay: rooms only, for games
// admitted by a front end's ticket.
enum class ServicesRole { All, Front, Relay };

struct ServicesSettings {
  ServicesRole role = ServicesRole::All;
  // Where games reach this process (HOST:PORT), as front ends hand it out and other processes
  // name it; empty: the listen address.
  std::string publicAddress;
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port; Start() tells which
  // HTTP port of GET /metrics on the same host: -1 none, 0 any free one (MetricsPort() tells).
  int metricsPort = -1;
  std::filesystem::path dbPath = "twang-services.db";
  // A postgresql:// URI: the records go to that database instead of the SQLite file.
  std::string dbUri;
  std::filesystem::path keyFile;  // empty: "services-key" beside the SQLite file
  ServicesLimits limits;
  int graceSeconds = 10;              // a dropped player keeps its room this long
  int invitationExpirySeconds = 60;
  int64_t identityLifetimeSeconds = 24 * 60 * 60;
  int64_t sessionLifetimeDays = 90;
  int64_t matchRecordDays = 30;       // a ranked match's log and result are kept this long
  int peerTimeoutMs = 5000;           // silence after which a connection counts as dropped
  unsigned hashOpsLimit = 2;          // Argon2id cost: about 50 ms of one core with 32 MiB
  size_t hashMemoryKiB = 32 * 1024;
  size_t workerThreads = 4;           // password hashing and database work
  std::string coinsAddedEvent = "event_coins_added";
  std::string coinsSpentEvent = "event_coins_spent";
  // Events (packets, connections, drops) the network thread handles in one pass before it sends
  // what they produced and runs its timers; the rest wait in ENet's queue for the next pass.
  int eventsPerPass = 4096;
  // Tests only: the share (0..1) of unreliable relay messages dropped on purpose.
  double testUnreliableLossRate = 0;
  // One line per notable event (never a password or a token); nullptr: stderr.
  std::function<void(std::string_view)> log;

  std::filesystem::path KeyFilePath() const {
    return keyFile.empty() ? dbPath.parent_path() / "services-key" : keyFile;
  }
};

struct LoadedServicesSettings {
  ServicesSettings settings;
  bool printPublicKey = false;
  int exitCode = -1;    // >= 0: stop now with this code (help shown, or a bad setting)
  std::string message;  // what to print before stopping (help on stdout, errors on stderr)
};

// HOST:PORT with a port 1 to 65535 and a host of letters, digits, dots, dashes (or a bracketed
// IPv6 address): an address a relay may be named by.
bool IsHostPort(const std::string& address);

LoadedServicesSettings LoadServicesSettings(const std::vector<std::string>& args);

}  // namespace twang::services
