// Settings of a run: operator values with their defaults (server addresses, the scrambling
// key codes, ad unit, store page, event ids, physics step) and the command-line switches.
// Read from the config file, then overridden by flags; fixed for the rest of the run.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "protocol/scrambler.h"

namespace twang {

struct Settings {
  // Game's web server base address (no trailing slash). Empty: the game serves its own on
  // loopback (the embedded default).
  std::string webUrl;
  uint16_t embeddedWebPort = 18711;
  // Game services address host:port. Empty: embedded default on loopback.
  std::string servicesAddress;
  uint16_t embeddedServicesPort = 18712;
  // The services' public key (64 hex digits, as twang-services --print-public-key prints it).
  // Empty: the key a configured server shows at first contact is kept and required after.
  std::string servicesKey;
  // The certificate authority (PEM file) an https:// web server is checked with, in place of
  // the system's list; empty: the system's.
  std::filesystem::path webCa;
  // The run's own services account, signed in without the sign-in screen: the name, and the
  // password read from passwordFile at start (never a flag, never logged or stored).
  std::string signInName;
  std::filesystem::path passwordFile;
  std::string password;
  // Character codes of the win-report scrambling key; must equal the web server's.
  protocol::KeyCodes keyCodes = protocol::kDefaultKeyCodes;
  std::string adUnitId = "twang-interstitial-1";
  std::string adUrl;  // empty: the web server's /ads/ folder
  std::string storeUrl = "https://twang.example.org/download";
  std::string eventCoinsAdded = "event_coins_added";
  std::string eventCoinsSpent = "event_coins_spent";
  float physicsStep = 0.02f;

  // Switches of this run.
  bool headless = false;
  long frames = -1;          // stop after this many frames; -1 runs until quit
  std::optional<uint64_t> seed;
  std::string scene;         // start scene; empty: the first scene
  std::string autoplay;      // "", "bot", "quick"
  std::filesystem::path dataDir;       // empty: $XDG_DATA_HOME/twang/data
  std::filesystem::path resourceDir;   // empty: next to the binary, or $TWANG_RESOURCES
  std::filesystem::path configFile;    // empty: $XDG_CONFIG_HOME/twang/twang.conf
  int windowWidth = 1280;
  int windowHeight = 720;
  float headlessFrameTime = 1.0f / 60.0f;
  bool printPrefs = false;
  // Logs every duel message sent or received in a room with its wall-clock time (benches).
  bool netTrace = false;
  // Presses F12 (the screenshot key) after this many game seconds and quits a little later;
  // negative: never. For making pictures of the game without a person at the keyboard.
  float captureAfter = -1;
  // Keeps no replay of the matches played (by default each leaves one in replays/).
  bool noReplays = false;
  // Draws the run off screen into this WebM clip (and runs headless); empty: no clip.
  std::filesystem::path videoFile;
  // Plays this replay instead of the game; empty: the game.
  std::filesystem::path replayFile;
};

}  // namespace twang
