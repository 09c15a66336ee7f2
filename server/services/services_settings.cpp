/*
 * Turns a command line, and a config file when one is named, into the settings a services server
 * starts from. Each option is bound to the field it fills, with its default and range beside it,
 * so a single parse does the conversion and the checks on single values. Rules that join several
 * options, such as role with database and database with key file, are checked after the parse,
 * when all the values are known. A refusal travels in the returned struct as an exit code and a
 * message.
 */
#include "server/services/services_settings.h"

#include <CLI/CLI.hpp>

#include <map>

#include "server/server_main.h"
#include "server/services/postgres_services_store.h"

namespace twang::services {

// Splits at the last colon, so a bracketed IPv6 host keeps its own: "[::1]:7000" gives host
// "[::1]" and port 7000. The host is checked by its characters only and is not resolved.
bool IsHostPort(const std::string& address) {
  const size_t colon = address.rfind(':');
  // An empty host (":7000") and an empty port ("host:") are refused here, so both loops below have
  // at least one character to read.
  if (colon == std::string::npos || colon == 0 || colon + 1 == address.size() ||
      address.size() > 255)
    return false;
  unsigned port = 0;
  for (size_t i = colon + 1; i < address.size(); ++i) {
    if (address[i] < '0' || address[i] > '9') return false;
    port = port * 10 + static_cast<unsigned>(address[i] - '0');
    // Checked after each digit, so port is at most 65535 before the next step and 65535 * 10 + 9
    // still fits an unsigned, however long the digits run. "70000" fails at its fifth digit.
    if (port > 65535) return false;
  }
  // Port 0 means "pick a free one" when listening, which is no address a game could reach.
  if (port == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = address[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '[' || c == ']' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// CLI11 keeps references to the variables bound below and writes them during the parse, so out,
// dbPath and keyFile must outlive it. On a refusal the settings may be partly filled; a caller
// looks at exitCode first.
LoadedServicesSettings LoadServicesSettings(const std::vector<std::string>& args) {
  LoadedServicesSettings out;
  ServicesSettings& s = out.settings;
  ServicesLimits& l = s.limits;
  CLI::App app(
      "twang-services: the game services (sign-in, real-time rooms and relay, saved games, "
      "event counters, achievements, top list) over ENet/UDP.",
      "twang-services");
  app.get_formatter()->column_width(36);
  // The empty default name means that no config file is read unless --config names one. A flag on
  // the command line wins over the same name in the file.
  app.set_config("--config", "", "Config file of \"name = value\" lines, names as the flags")
      ->type_name("FILE");

  // --db takes a path or a URI, so its text waits in a local until its kind is known. An empty
  // keyFile means the flag was not given.
  std::string dbPath = s.dbPath.string(), keyFile;
  const std::map<std::string, ServicesRole> roles{
      {"all", ServicesRole::All}, {"front", ServicesRole::Front}, {"relay", ServicesRole::Relay}};
  app.add_option("--role", s.role,
                 "all: one process does everything; front: sign-in, saved games, counters and "
                 "matchmaking shared with the other front ends; relay: rooms only (front and "
                 "relay need a PostgreSQL database and the shared key file)")
      ->transform(CLI::CheckedTransformer(roles, CLI::ignore_case))
      ->default_str("all");
  // Left empty, the server builds the address from its host and bound port, and a front end or
  // relay that listens on every address then refuses to start.
  app.add_option("--public-address", s.publicAddress,
                 "HOST:PORT where games reach this process (default: the listen address)");
  app.add_option("--host", s.host, "Address to listen on")->capture_default_str();
  app.add_option("--port", s.port, "UDP port to listen on; 0 picks a free one")
      ->capture_default_str();
  // The server opens the metrics listener for any value from 0 up, so a negative one stands for
  // "none"; the range keeps that value out of the flag's reach.
  app.add_option("--metrics-port", s.metricsPort,
                 "TCP port of GET /metrics (Prometheus text) on the same host; 0 picks a free "
                 "one; none when not given")
      ->check(CLI::Range(0, 65535));
  app.add_option("--db", dbPath,
                 "SQLite file of accounts, sessions, saved games, counters, or a "
                 "postgresql:// URI of a database that several servers may share (its password "
                 "belongs in a password file, PGPASSFILE, not in the URI)")
      ->capture_default_str();
  app.add_option("--key-file", keyFile,
                 "Ed25519 key pair signing identity statements and room receipts; created "
                 "when missing (default: services-key beside the SQLite file; needed with "
                 "a PostgreSQL database)");
  // Only recorded here. The checks after the parse still apply, so a PostgreSQL URI without a key
  // file is refused with this flag too.
  app.add_flag("--print-public-key", out.printPublicKey,
               "Print the public key in hex (for twang-web --services-public-key) and exit");
  app.add_option("--grace-seconds", s.graceSeconds,
                 "A dropped player who comes back within this time keeps its room")
      ->capture_default_str()
      ->check(CLI::Range(0, 3600));
  app.add_option("--invite-expiry", s.invitationExpirySeconds,
                 "Seconds an invitation waits for an answer")
      ->capture_default_str()
      ->check(CLI::Range(1, 86400));
  // Range needs both bounds of one type, hence the int64_t braces. The upper bound is 30 * 86400 =
  // 2592000 seconds, 30 days.
  app.add_option("--identity-seconds", s.identityLifetimeSeconds,
                 "Lifetime of an identity statement in seconds")
      ->capture_default_str()
      ->check(CLI::Range(int64_t{60}, int64_t{30} * 86400));
  app.add_option("--session-days", s.sessionLifetimeDays, "Days a session token stays valid")
      ->capture_default_str()
      ->check(CLI::Range(int64_t{1}, int64_t{3650}));
  app.add_option("--match-record-days", s.matchRecordDays,
                 "Days a ranked match's message log and result are kept (for its replay)")
      ->capture_default_str()
      ->check(CLI::Range(int64_t{1}, int64_t{3650}));
  // Below 3000 ms (twice the 1500 ms stall limit) the server gives a room no early word of a
  // silent player; the timeout itself is then the first sign.
  app.add_option("--peer-timeout-ms", s.peerTimeoutMs,
                 "Silence after which a connection counts as dropped")
      ->capture_default_str()
      ->check(CLI::Range(200, 60000));
  app.add_option("--hash-ops", s.hashOpsLimit, "Argon2id passes per password hash")
      ->capture_default_str()
      ->check(CLI::Range(1u, 10u));
  // The upper bound, 1 << 22 KiB, is 4 GiB for one hash. Hashes run on the worker threads, so the
  // peak grows with --workers.
  app.add_option("--hash-memory-kib", s.hashMemoryKiB, "Argon2id memory per password hash")
      ->capture_default_str()
      ->check(CLI::Range(size_t{8}, size_t{1} << 22));
  app.add_option("--workers", s.workerThreads, "Threads for password hashing and the database")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{64}));
  app.add_option("--coins-added-event", s.coinsAddedEvent,
                 "Event id counting coins won (achievements, top list)")
      ->capture_default_str();
  app.add_option("--coins-spent-event", s.coinsSpentEvent,
                 "Event id counting coins spent (achievements)")
      ->capture_default_str();
  // 4095 is the most peers one ENet host can hold.
  app.add_option("--max-connections", l.maxConnections, "Connections at once")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{4095}));
  app.add_option("--max-connections-per-address", l.maxConnectionsPerAddress,
                 "Connections at once from one IP address")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{4095}));
  app.add_option("--packets-per-second", l.packetsPerSecond,
                 "Packets a connection may send per second, sustained")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 1e6));
  app.add_option("--packet-burst", l.packetBurst, "Packets a connection may send at once")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 1e6));
  // The wire protocol's own limit is the ceiling: the flag can lower it but not raise it.
  app.add_option("--max-room-message", l.maxRoomMessageBytes,
                 "Largest relayed room message in bytes")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, protocol::wire::kMaxRoomMessageBytes));
  app.add_option("--failed-sign-ins-per-name", l.failedSignInsPerName,
                 "Failed sign-ins to one name from one address within the window before that address is "
                 "refused for the name")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--failed-sign-ins-per-address", l.failedSignInsPerAddress,
                 "Failed sign-ins from one address within the window before it is refused")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--new-accounts-per-address", l.newAccountsPerAddress,
                 "Accounts one address may make within the window")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  app.add_option("--sign-in-window", l.signInWindowSeconds,
                 "Seconds over which failed sign-ins and new accounts are counted")
      ->capture_default_str()
      ->check(CLI::Range(1, 86400));
  app.add_option("--max-saved-games", l.maxSavedGames, "Saved games per account")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{1000}));
  app.add_option("--max-event-ids", l.maxEventIds, "Distinct event counters per account")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{1000}));
  app.add_option("--top-list-size", l.topListSize, "Players in the top list")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{100}));
  app.add_option("--test-loss-rate", s.testUnreliableLossRate,
                 "Tests only: share of unreliable relay messages dropped on purpose (0..1)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1.0));

  // A negative exit code means go on. Zero or more ends the program with the message, so the
  // checks below run only on values that parsed.
  if (server::ParsedArgs parsed = server::ParseArgs(app, args, "twang-services"); parsed.exitCode >= 0) {
    out.exitCode = parsed.exitCode;
    out.message = std::move(parsed.message);
    return out;
  }
  // A non-empty dbUri is what makes OpenServicesStore choose PostgreSQL; dbPath then keeps its
  // default and is not opened. The default key file lies beside the SQLite file, a place that
  // means nothing here, so the key file must be named.
  if (IsPostgresUri(dbPath)) {
    s.dbUri = dbPath;
    if (keyFile.empty()) {
      out.exitCode = 2;
      out.message = "twang-services: --key-file is needed with a PostgreSQL database";
      return out;
    }
  } else {
    s.dbPath = dbPath;
    // Front ends and relays find each other through shared state in the database. Start() refuses
    // the same case, but here the message can name the flags.
    if (s.role != ServicesRole::All) {
      out.exitCode = 2;
      out.message = "twang-services: --role front and --role relay share a PostgreSQL database";
      return out;
    }
  }
  if (!s.publicAddress.empty() && !IsHostPort(s.publicAddress)) {
    out.exitCode = 2;
    out.message = "twang-services: --public-address: expected HOST:PORT";
    return out;
  }
  // Still empty only on the SQLite branch, where the default place beside the database applies.
  s.keyFile = keyFile;
  return out;
}

}  // namespace twang::services
