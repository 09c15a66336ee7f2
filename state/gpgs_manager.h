// GPGSManager: the static holder of the cloud saved game "Save1" over the game services: open,
// read, write with the description and played time, delete. It keeps, for the whole run, the
// saved-game client, the saved game last opened or written, and the moment play time counts
// from; every answer arrives on the main thread between frames.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/game_services.h"

namespace twang {

class Runtime;

class GPGSManager {
 public:
  GPGSManager() = delete;

  static constexpr const char* DEFAULT_SAVE_NAME = "Save1";

  // The services' saved-game client; set by Auth, fetched again by any operation that finds it
  // missing (a sign-in made from the menu's own control never runs Auth).
  static inline GameServices* savedGameClient = nullptr;
  // The saved game last opened, read or written; a write commits to it.
  static inline std::optional<SavedGameMeta> currentMetadata;
  // Play time for the next write counts from here.
  static inline LocalDateTime startDateTime;

  static bool IsAuthenticated(Runtime& rt);
  // Once per run, when the services are activated: play time counts from now.
  static void Initialize(Runtime& rt);
  // After each successful sign-in at the menu: takes the saved-game client.
  static void Auth(Runtime& rt);

  using ReadAnswer = std::function<void(SavedGameStatus, std::vector<uint8_t>)>;
  // Opens the named saved game and reads its bytes; NotSignedIn at once for a signed-out player.
  static void ReadSaveData(Runtime& rt, const std::string& name, ReadAnswer answer);
  // Writes the bytes to "Save1" with a fresh description and the grown played time; nothing
  // for a signed-out player or empty data. No answer.
  static void WriteSaveData(Runtime& rt, const std::vector<uint8_t>& data);
  // Opens the named saved game and deletes it.
  static void DeleteSaveData(Runtime& rt, const std::string& name);

  // Back to the state of program start (tests).
  static void Reset();

  // Whole seconds from a to b (negative when b is earlier).
  static double SecondsBetween(const LocalDateTime& a, const LocalDateTime& b);

 private:
  using OpenAnswer = std::function<void(SavedGameStatus, SavedGameMeta)>;
  static void OpenSaveData(Runtime& rt, const std::string& name, OpenAnswer answer);
  static void CommitStep(Runtime& rt, const std::vector<uint8_t>& data);
  static GameServices* Client(Runtime& rt);
};

}  // namespace twang
