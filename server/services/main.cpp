// twang-services: serves sign-in, rooms and relay, saved games and counters until SIGINT or
// SIGTERM.
#include <csignal>
#include <ctime>
#include <iostream>

#include "server/moderation/moderation_admin.h"
#include "server/server_main.h"
#include "server/services/services_server.h"
#include "server/services/services_settings.h"

// Takes one of three paths: an operator's command, printing the public key, or serving until a
// signal. The first two return before any server is made.
int main(int argc, char** argv) {
  using namespace twang::services;
  std::vector<std::string> args(argv + 1, argv + argc);
  // "admin ...": an operator's command on the database, not a server.
  if (!args.empty() && args.front() == "admin")
    return twang::moderation::RunAdmin(twang::moderation::AdminOf::Services,
                                       std::vector<std::string>(args.begin() + 1, args.end()),
                                       static_cast<int64_t>(std::time(nullptr)), std::cout,
                                       std::cerr);
  LoadedServicesSettings loaded = LoadServicesSettings(args);
  // A negative exit code means carry on. Zero ends with the message on standard output, anything
  // higher with it on standard error.
  if (loaded.exitCode >= 0) {
    (loaded.exitCode == 0 ? std::cout : std::cerr) << loaded.message << '\n';
    return loaded.exitCode;
  }
  const ServicesSettings& s = loaded.settings;

  if (loaded.printPublicKey) {
    std::string error;
    auto keys = twang::protocol::LoadOrCreateKeyPair(s.KeyFilePath(), &error);
    if (!keys) {
      std::cerr << "twang-services: key file " << s.KeyFilePath().string() << ": " << error << '\n';
      return 1;
    }
    // Only the hex key goes to standard output, errors go to standard error, so a script can
    // capture the key as it is.
    std::cout << twang::protocol::PublicKeyToHex(keys->publicKey) << std::endl;
    return 0;
  }

  // The signals are taken by Wait below, never by a server thread.
  twang::server::StopSignals stopSignals;

  ServicesServer server(s);
  auto started = server.Start();
  if (!started) {
    std::cerr << "twang-services: " << started.error().message << '\n';
    return 1;
  }
  // Printed only once Start has succeeded, and flushed at once, so a process reading the output
  // can wait for this line.
  std::cout << "listening on " << s.host << ":" << *started << std::endl;
  if (server.MetricsPort() != 0)
    std::cout << "metrics on " << s.host << ":" << server.MetricsPort() << std::endl;

  // Blocks the main thread; Stop runs after it returns.
  const int signal = stopSignals.Wait();
  std::cerr << "twang-services: stopping on signal " << signal << '\n';
  server.Stop();
  return 0;
}
