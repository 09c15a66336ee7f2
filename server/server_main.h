// What the two server programs share around their own logic: reading the command line and
// config file with CLI11, and waiting for SIGINT or SIGTERM. Header only; each server library
// links CLI11 itself.
#pragma once

#include <pthread.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

namespace twang::server {

// Parses args (without the program name) into app's options. exitCode -1: go on; 0: help was
// asked for, message is the help text; 2: the words were wrong, message says how (prefixed
// with the program's name).
struct ParsedArgs {
  int exitCode = -1;
  std::string message;
};

inline ParsedArgs ParseArgs(CLI::App& app, const std::vector<std::string>& args,
                            std::string_view program) {
  // CLI11 takes a vector of arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return {0, app.help()};
  } catch (const CLI::ParseError& e) {
    return {2, std::string(program) + ": " + e.what()};
  }
  return {};
}

// Blocks SIGINT and SIGTERM on this thread and every thread started after it, so that no
// server thread takes one; Wait() then takes the first that comes. Make it in main before the
// server starts any thread.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  }
  // Returns the signal's number.
  int Wait() {
    int signal = 0;
    sigwait(&set_, &signal);
    return signal;
  }

 private:
  sigset_t set_;
};

}  // namespace twang::server
