/*
 * Turns the command line and an optional config file into the settings the server starts with, or
 * into an exit code and a message. Numbers and limits are bound straight to fields of the result,
 * so a successful parse fills them in place, while texts that need checking or converting wait in
 * local strings. After parsing, those strings are checked one after another and the first bad one
 * ends the load. Only when they have passed are the paths and the seed count copied into the
 * result.
 */
#include "server/web/web_settings.h"

#include <CLI/CLI.hpp>

#include "server/server_main.h"
#include "server/web/pg_store.h"

namespace twang::web {

// On success exitCode keeps its -1. The caller must look at it before using the settings: after an
// early return they may be half filled, since bound fields are written during the parse and the
// paths only at the end.
LoadedWebSettings LoadWebSettings(const std::vector<std::string>& args) {
  LoadedWebSettings out;
  WebServerOptions& o = out.settings.server;
  WebLimits& l = o.limits;
  CLI::App app("twang-web: the game's web server (leaderboard, chat, version file).", "twang-web");
  app.get_formatter()->column_width(34);
  app.set_config("--config", "", "Config file of \"name = value\" lines, names as the flags")
      ->type_name("FILE");

  // These locals take their defaults before the options are declared, because capture_default_str
  // reads the value at that moment for the help text. The parser keeps references to them, so they
  // must live until parsing is over.
  std::string keyCodes = protocol::FormatKeyCodes(o.keyCodes);
  std::string dbPath = o.dbPath.string(), adsDir, headsDir, tlsCert, tlsKey;
  size_t seed = 0;
  app.add_option("--host", o.host, "Address to listen on")->capture_default_str();
  app.add_option("--port", o.port, "Port to listen on; 0 picks a free one")->capture_default_str();
  app.add_option("--db", dbPath,
                 "SQLite file of players and chat, or a postgresql:// URI (a libpq connection "
                 "string; any number of servers may share one database)")
      ->capture_default_str();
  app.add_option("--key-codes", keyCodes,
                 "Character codes of the win-report key, as the game's: A,B,C")
      ->capture_default_str();
  app.add_option("--version-number", o.versionNumber, "Number served as /version.txt")
      ->capture_default_str();
  app.add_option("--ads-dir", adsDir, "Folder of house-ad pictures served as /ads/N.png");
  app.add_option("--heads-dir", headsDir,
                 "Folder of avatar heads (N.png) for the public ladder pages, served as /heads/N.png");
  app.add_option("--threads", o.threads, "Event-loop threads serving the connections; 0: four (one per core on fewer)")
      ->capture_default_str();
  ConnectionLimits& c = o.connections;
  // Range includes both ends and is applied to values the user gives, so 0 is refused here. Both
  // bounds are spelled size_t because Range takes two arguments of one type.
  app.add_option("--max-connections", c.maxConnections, "Open connections at once")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{20000}));
  app.add_option("--max-per-address", c.maxPerAddress, "Open connections from one client address")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{20000}));
  app.add_option("--requests-per-connection", c.maxRequestsPerConnection,
                 "Requests served on one kept-alive connection")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{1000000}));
  // Fractions are accepted: from 0.05, which is 50 ms, to 600, which is ten minutes.
  app.add_option("--request-seconds", c.requestSeconds,
                 "Time a request's header and body may take to arrive")
      ->capture_default_str()
      ->check(CLI::Range(0.05, 600.0));
  app.add_option("--idle-seconds", c.idleSeconds,
                 "Time a kept-alive connection may wait for its next request")
      ->capture_default_str()
      ->check(CLI::Range(0.05, 600.0));
  // 0 is allowed and leaves avatar 0 as the one valid id.
  app.add_option("--avatar-max", l.maxAvatar, "Highest avatar id a player may have (from 0)")
      ->capture_default_str()
      ->check(CLI::Range(0, 1000000));
  // The upper bound is 1 << 20 = 1048576 bytes (1 MiB).
  app.add_option("--max-body", l.maxBodyBytes, "Largest request body in bytes")
      ->capture_default_str()
      ->check(CLI::Range(size_t{64}, size_t{1} << 20));
  app.add_option("--max-id", l.maxIdLength, "Longest player id in characters")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{1024}));
  app.add_option("--max-name", l.maxNameLength, "Display names are cut to this many characters")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{1024}));
  app.add_option("--max-room", l.maxRoomLength, "Longest chat room name in characters")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{1024}));
  app.add_option("--max-chat-line", l.maxChatLineLength,
                 "Chat lines are cut to this many characters")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{4096}));
  app.add_option("--chat-count", l.chatAnswerCount, "Messages in a chat answer")
      ->capture_default_str()
      ->check(CLI::Range(size_t{1}, size_t{500}));
  // The rate has no upper bound but must be above 0, so 0 cannot be given to mean "no limit". The
  // burst below must be at least 1, that is, one whole post.
  app.add_option("--chat-player-per-minute", l.chatPlayerPerMinute,
                 "Chat posts a player may make per minute")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--chat-player-burst", l.chatPlayerBurst, "Chat posts a player may make at once")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 1e6));
  app.add_option("--chat-address-per-minute", l.chatAddressPerMinute,
                 "Chat posts one client address may make per minute")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--chat-address-burst", l.chatAddressBurst,
                 "Chat posts one client address may make at once")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 1e6));
  std::string servicesKey;
  app.add_option("--services-public-key", servicesKey,
                 "Public key (64 hex digits) of the game services (twang-services "
                 "--print-public-key); set: wins, chat lines and name changes need its signed "
                 "statements")
      ->type_name("HEX");
  // From one minute to 30 * 24 * 3600 = 2592000 seconds (30 days). Starting the product with an
  // int64_t gives both bounds the same type.
  app.add_option("--receipt-max-age", o.receiptMaxAgeSeconds,
                 "Seconds after a room connects within which its receipt may report the win")
      ->capture_default_str()
      ->check(CLI::Range(int64_t{60}, int64_t{30} * 24 * 3600));
  auto* cert = app.add_option("--tls-cert", tlsCert,
                              "Certificate chain (PEM) to serve HTTPS with; needs --tls-key")
                   ->type_name("FILE");
  auto* key = app.add_option("--tls-key", tlsKey, "Private key (PEM) of --tls-cert")
                  ->type_name("FILE");
  // Needing each other makes the parse fail when just one of the two is given.
  cert->needs(key);
  key->needs(cert);
  app.add_option("--migrate-from", out.settings.migrateFrom,
                 "Copy this SQLite file's players, ladder, chat and rooms into the --db "
                 "PostgreSQL database, check both sides and exit")
      ->type_name("FILE");
  app.add_option("--snapshot-every", o.snapshotEvery,
                 "On PostgreSQL: write a snapshot of the ladder (and prune the log behind the "
                 "one before) once the log has this many rows past the newest; 0: never")
      ->capture_default_str();
  app.add_option("--seed-players", seed,
                 "Add N made-up players (p1, p2, ...) to the database and exit (load tests)");

  // This has to come before the checks below, as the local strings hold only their defaults until
  // the parse has run.
  if (server::ParsedArgs parsed = server::ParseArgs(app, args, "twang-web"); parsed.exitCode >= 0) {
    out.exitCode = parsed.exitCode;
    out.message = std::move(parsed.message);
    return out;
  }
  // The default goes through here too, so whatever FormatKeyCodes writes must be accepted by
  // ParseKeyCodes.
  auto codes = protocol::ParseKeyCodes(keyCodes);
  if (!codes) {
    out.exitCode = 2;
    out.message = "twang-web: --key-codes: expected three codes 1 to 65535 like 77,105,51, got '" +
                  keyCodes + "'";
    return out;
  }
  o.keyCodes = *codes;
  // Without a key given, servicesPublicKey is left as it was; a key that does not convert stops
  // the start instead of running without one.
  if (!servicesKey.empty()) {
    o.servicesPublicKey = protocol::PublicKeyFromHex(servicesKey);
    if (!o.servicesPublicKey) {
      out.exitCode = 2;
      out.message = "twang-web: --services-public-key: expected 64 hex digits";
      return out;
    }
  }
  if (IsPostgresUri(dbPath)) {
    if (std::string why = CheckPostgresUri(dbPath); !why.empty()) {
      out.exitCode = 2;
      out.message = "twang-web: --db: " + why;
      return out;
    }
  } else if (dbPath.empty() || dbPath.find("://") != std::string::npos) {
    out.exitCode = 2;
    out.message = "twang-web: --db: expected a file path or a postgresql:// URI, got '" +
                  DescribeDb(dbPath) + "'";
    return out;
  }
  // By now dbPath is either a PostgreSQL URI or a file path, so this refuses the file path,
  // including one left from the default.
  if (!out.settings.migrateFrom.empty() && !IsPostgresUri(dbPath)) {
    out.exitCode = 2;
    out.message = "twang-web: --migrate-from copies into PostgreSQL: --db must be a postgresql:// URI";
    return out;
  }
  o.dbPath = dbPath;
  o.adsDir = adsDir;
  o.pages.headsDir = headsDir;
  o.tlsCert = tlsCert;
  o.tlsKey = tlsKey;
  // Counting the flag rather than testing the number keeps "--seed-players 0" apart from no flag:
  // the first sets the optional to 0, the second leaves it empty.
  if (app.count("--seed-players")) out.settings.seedPlayers = seed;
  return out;
}

}  // namespace twang::web
