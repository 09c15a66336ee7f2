// The twang-web program's settings: command-line flags over an optional config file of
// "name = value" lines with the same names. Read once at start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/web/web_server.h"

namespace twang::web {

struct WebSettings {
  WebServerOptions server;
  std::optional<size_t> seedPlayers;  // set: add this many made-up players and exit
  std::string migrateFrom;            // set: copy this SQLite file into the --db PostgreSQL and exit
};

struct LoadedWebSettings {
  WebSettings settings;
  int exitCode = -1;    // >= 0: stop now with this code (help shown, or a bad setting)
  std::string message;  // what to print before stopping (help on stdout, errors on stderr)
};

LoadedWebSettings LoadWebSettings(const std::vector<std::string>& args);

}  // namespace twang::web
