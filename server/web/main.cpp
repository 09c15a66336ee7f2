// twang-web: serves the game's leaderboard, chat and version file until SIGINT or SIGTERM;
// "twang-web admin ..." runs an operator's command on its database instead.
#include <csignal>
#include <ctime>
#include <iostream>

#include "server/moderation/moderation_admin.h"
#include "server/server_main.h"
#include "server/web/migrate.h"
#include "server/web/pg_store.h"
#include "server/web/web_server.h"
#include "server/web/web_settings.h"
#include "server/web/web_store.h"

// One of four jobs runs per call, tested in this order: an admin command, a copy into PostgreSQL,
// seeding, and serving. The first three return before the server is created, so when both a copy
// and seeding are set only the copy happens.
int main(int argc, char** argv) {
  using namespace twang::web;
  std::vector<std::string> args(argv + 1, argv + argc);
  // "admin ...": an operator's command on the database, not a server.
  if (!args.empty() && args.front() == "admin")
    return twang::moderation::RunAdmin(twang::moderation::AdminOf::Web,
                                       std::vector<std::string>(args.begin() + 1, args.end()),
                                       static_cast<int64_t>(std::time(nullptr)), std::cout,
                                       std::cerr, twang::moderation::kSettle);
  LoadedWebSettings loaded = LoadWebSettings(args);
  // A negative exit code means the settings are usable and the run goes on. Zero or more ends it
  // here with the message: 0 goes to standard output, 1 for instance to standard error.
  if (loaded.exitCode >= 0) {
    (loaded.exitCode == 0 ? std::cout : std::cerr) << loaded.message << '\n';
    return loaded.exitCode;
  }
  const WebSettings& s = loaded.settings;

  const std::string db = s.server.dbPath.string();
  if (!s.migrateFrom.empty()) {
    auto copied = MigrateToPostgres(s.migrateFrom, db, {});
    if (!copied) {
      std::cerr << "twang-web: copying " << s.migrateFrom << ": " << copied.error().message << '\n';
      return 1;
    }
    std::cout << *copied << std::endl;
    return 0;
  }
  if (s.seedPlayers) {
    // Both branches replace this starting error. An open failure is put into the same variable, so
    // the single check below reports failed opens and failed seeding alike.
    twang::Result<size_t> added = twang::Error{twang::ErrorKind::Internal, "not opened"};
    if (IsPostgresUri(db)) {
      auto store = PgStore::Open(db);
      added = store ? (*store)->SeedPlayers(*s.seedPlayers) : twang::Result<size_t>(store.error());
    } else {
      auto store = WebStore::Open(s.server.dbPath);
      added = store ? (*store)->SeedPlayers(*s.seedPlayers) : twang::Result<size_t>(store.error());
    }
    if (!added) {
      std::cerr << "twang-web: seeding " << DescribeDb(db) << ": " << added.error().message << '\n';
      return 1;
    }
    std::cout << "added " << *added << " players to " << DescribeDb(db) << std::endl;
    return 0;
  }

  // The signals are taken by Wait below, never by a request thread.
  twang::server::StopSignals stopSignals;
  // Without this, writing to a connection the client has closed could end the whole process;
  // ignored, the write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);

  WebServer server(s.server);
  auto started = server.Start();
  if (!started) {
    std::cerr << "twang-web: " << started.error().message << '\n';
    return 1;
  }
  // The port printed is the one Start returned, and endl flushes it at once for a program reading
  // it through a pipe.
  std::cout << "listening on " << s.server.host << ":" << *started
            << (s.server.tlsCert.empty() ? "" : " (HTTPS)") << std::endl;
  if (s.server.servicesPublicKey) {
    std::cout << "wins, chat lines and name changes need statements of the services key "
              << twang::protocol::PublicKeyToHex(*s.server.servicesPublicKey) << std::endl;
  }

  // Start has returned, so the main thread is free to block here until a signal comes.
  const int signal = stopSignals.Wait();
  std::cerr << "twang-web: stopping on signal " << signal << '\n';
  server.Stop();
  return 0;
}
