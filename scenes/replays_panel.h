// The main menu's Replays screen, "PanelReplays": the saved matches a page at a time (date,
// opponent, score, length), each with play, star, delete, export (a copy into a folder the
// player names) and make a clip (with a progress bar), and on an online match's row the ranked
// play: the services' log of the room fetched and checked before the replay plays. Watching and clips are other runs of the game (`--replay FILE`, with `--video OUT`),
// so the menu goes on while they play, and they go on when the menu goes. The panel belongs to
// the menu scene that builds it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/scene.h"

namespace twang {

struct ReplayEntry {
  std::filesystem::path file;
  int64_t unixTime = 0;  // when the match ended
  std::string opponent;
  int wins1 = 0, wins2 = 0;
  double seconds = 0;  // the match's game time
  bool starred = false;
  std::string error;  // why the file does not read; empty when it does
  bool ranked = false;  // an online match whose room's log the services may keep
};

// What the screen does with the replays; each called on the main thread while the screen lives.
struct ReplayShelf {
  std::function<std::vector<ReplayEntry>()> list;  // newest first
  std::function<Status(const std::filesystem::path&, bool starred)> star;
  std::function<Status(const std::filesystem::path&)> remove;
  // Copies a replay into a folder; the copy's path.
  std::function<Result<std::filesystem::path>(const std::filesystem::path&,
                                              const std::filesystem::path& folder)>
      exportTo;
  // Fetches the services' log of the replay's room (checked against the match's signed result)
  // and checks the replay's messages against it; done gets Ok or why not, on the main thread and
  // usually frames later (at once when the file itself does not do). Empty: not offered.
  std::function<void(const std::filesystem::path&, std::function<void(Status)> done)> fetchRanked;
  std::filesystem::path clipsFolder;  // where clips are made
  std::filesystem::path exportFolder;  // the folder the export offers first
  // The program the screen's runs start (this game's own) and the arguments every run gets
  // besides its own (the data folder, ...).
  std::filesystem::path program = "/proc/self/exe";
  std::vector<std::string> runArgs;
};

// Builds the panel (hidden) under canvas; returns its root.
SceneObject& BuildReplaysPanel(Scene& scene, SceneObject& canvas, ReplayShelf shelf);
// Shows the panel with the replays as they are now.
void OpenReplays(SceneObject& panel);
// Puts another shelf behind a built panel (previews with sample replays).
void SetReplayShelf(SceneObject& panel, ReplayShelf shelf);

}  // namespace twang
