// Reading the settings of a run: defaults, then the config file ("key = value" lines named
// like the long flags), then the command-line flags. Also the `--prefs` listing.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/device/env_lookup.h"
#include "platform/prefs.h"
#include "platform/settings.h"

namespace twang {

struct LoadedSettings {
  Settings settings;
  // True: run with these settings. False: stop with exitCode and print message, a text without a
  // final line break: on stdout for --help and --version (exit code 0), on stderr for bad input
  // (exit code 2).
  bool ok = false;
  int exitCode = 0;
  std::string message;
};

// argv[0] is the program name. Environment: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME.
LoadedSettings LoadSettings(int argc, char** argv);
// The same with the arguments after the program name and an environment of the caller's.
LoadedSettings LoadSettings(const std::vector<std::string>& args, const EnvLookup& env);

// Where the preferences file of these settings lives.
std::filesystem::path PrefsPath(const Settings& settings);

// One JSON object a line, sorted by key: {"key":"Lang","value":2} or {"key":"savegame",
// "value":"{...}"}; integers stay numbers and texts stay strings. A secret (the session token)
// shows as "(hidden)", so a printout can be shared.
void PrintPrefs(const Prefs& prefs, std::ostream& out);

// `twang --prefs`: opens the preferences read-only, prints them to out and returns the exit
// code. Creates and changes nothing; a missing file prints nothing, an unreadable one reports
// one line on err.
int RunPrintPrefs(const Settings& settings, std::ostream& out, std::ostream& err);

}  // namespace twang
