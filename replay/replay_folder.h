// The folder of replays (the data folder's replays/): new ones saved under a name that sorts by
// time, the newest kKeepNewest kept with every starred one, and what the Replays screen does
// with one (list, star, delete, export). A star is an empty file beside the replay, NAME.star.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "replay/replay_file.h"

namespace twang::replay {

std::filesystem::path FolderIn(const std::filesystem::path& dataDir);

// Saves a new replay into the folder (made when missing), then keeps the newest kKeepNewest and
// the starred ones. The file it wrote.
// frames: as for WriteFile.
Result<std::filesystem::path> SaveNew(const std::filesystem::path& folder, const Replay& replay,
                                      const FrameStream* frames = nullptr);

struct Listed {
  std::filesystem::path file;
  bool starred = false;
  // What the file holds; absent when it does not read, with the reason in `error`.
  std::optional<Replay> replay;
  std::string error;
};
// Every replay in the folder, newest first.
std::vector<Listed> List(const std::filesystem::path& folder);

bool IsStarred(const std::filesystem::path& file);
Status SetStarred(const std::filesystem::path& file, bool starred);
// Deletes the replay and its star.
Status Remove(const std::filesystem::path& file);
// Copies the replay into another folder (made when missing); the copy's path. An existing file
// of that name is not overwritten.
Result<std::filesystem::path> Export(const std::filesystem::path& file,
                                     const std::filesystem::path& toFolder);
// Removes all but the newest `keep` unstarred replays.
void Prune(const std::filesystem::path& folder, size_t keep = kKeepNewest);

}  // namespace twang::replay
