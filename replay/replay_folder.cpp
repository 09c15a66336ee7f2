/*
 * Keeps the replay folder with no index beyond the directory itself: the file name gives a
 * replay's age and a marker file beside it gives its star. Listing and pruning both walk the same
 * sorted names backwards, so they agree on which replay is newest. Saving writes first and prunes
 * after, while export goes through the same checked read and write as the rest.
 */
#include "replay/replay_folder.h"

#include <algorithm>
#include <ctime>

namespace twang::replay {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStar = ".star";

// Appended to the whole name, extension included, so the marker's own extension is ".star" and
// Files passes over it.
fs::path StarOf(const fs::path& file) { return fs::path(file.string() + std::string(kStar)); }

// Replays in the folder, oldest first (names begin with the time, then a counter).
std::vector<fs::path> Files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A missing or unreadable folder sets ec and ends the loop, so callers get an empty list, not an
  // error.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == kExtension) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

fs::path FolderIn(const fs::path& dataDir) { return dataDir / "replays"; }

Result<fs::path> SaveNew(const fs::path& folder, const Replay& replay, const FrameStream* frames) {
  std::time_t t = static_cast<std::time_t>(replay.unixTime);
  std::tm tm{};
  // UTC, so a change of time zone or summer time cannot put a later match before an earlier one.
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string mode = replay.summary.mode.empty() ? "match" : replay.summary.mode;
  fs::path file;
  std::error_code ec;
  // Matches of one mode ending in the same second take 00, 01 and so on. The search stops at 99
  // whether or not that name is taken.
  for (int n = 0;; ++n) {
    char counter[8];
    std::snprintf(counter, sizeof counter, "%02d", n % 100);
    file = folder / (std::string(stamp) + "-" + counter + "-" + mode + std::string(kExtension));
    if (!fs::exists(file, ec) || n >= 99) break;
  }
  // A failed write returns before Prune, so it costs no older replay.
  if (Status s = WriteFile(file, replay, frames); !s) return s.error();
  Prune(folder);
  return file;
}

std::vector<Listed> List(const fs::path& folder) {
  std::vector<Listed> out;
  std::vector<fs::path> files = Files(folder);
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    Listed l;
    l.file = *it;
    l.starred = IsStarred(*it);
    // A file that does not read is still listed, with its reason, so the user can see and delete
    // it.
    auto read = ReadFile(*it);
    if (read) {
      l.replay = std::move(read).value();
    } else {
      l.error = read.error().message;
    }
    out.push_back(std::move(l));
  }
  return out;
}

bool IsStarred(const fs::path& file) {
  std::error_code ec;
  return fs::exists(StarOf(file), ec);
}

Status SetStarred(const fs::path& file, bool starred) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return Error{ErrorKind::NotFound, "no such replay " + file.string()};
  if (!starred) {
    fs::remove(StarOf(file), ec);
    if (ec) return Error{ErrorKind::Io, "cannot unstar " + file.string() + ": " + ec.message()};
    return Ok{};
  }
  FILE* f = std::fopen(StarOf(file).c_str(), "w");
  if (!f) return Error{ErrorKind::Io, "cannot star " + file.string()};
  std::fclose(f);
  return Ok{};
}

Status Remove(const fs::path& file) {
  std::error_code ec;
  fs::remove(StarOf(file), ec);
  // remove gives false without an error when there was no file, which is how NotFound is told from
  // Io.
  if (!fs::remove(file, ec) || ec)
    return Error{ec ? ErrorKind::Io : ErrorKind::NotFound, "cannot delete " + file.string()};
  return Ok{};
}

Result<fs::path> Export(const fs::path& file, const fs::path& toFolder) {
  std::error_code ec;
  fs::create_directories(toFolder, ec);
  const fs::path to = toFolder / file.filename();
  if (fs::exists(to, ec)) return Error{ErrorKind::Conflict, to.string() + " is there already"};
  // Through a checked read and a crash-safe write: the copy is as sound as the original.
  auto replay = ReadFile(file);
  if (!replay) return Error{replay.error().kind, file.string() + ": " + replay.error().message};
  if (Status s = WriteFile(to, *replay); !s) return s.error();
  return to;
}

void Prune(const fs::path& folder, size_t keep) {
  std::vector<fs::path> files = Files(folder);
  size_t unstarred = 0;
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    if (IsStarred(*it)) continue;
    // Starred replays were skipped above and use up no places: with keep at 50, the 51st unstarred
    // one from the newest goes.
    if (++unstarred > keep) {
      std::error_code ec;
      fs::remove(*it, ec);
    }
  }
  // Stars whose replay is gone.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path p = it->path();
    if (p.extension() != kStar) continue;
    fs::path replayFile = p;
    // Drops only the last extension: NAME.twreplay.star becomes NAME.twreplay.
    replayFile.replace_extension();
    if (!fs::exists(replayFile, ec)) fs::remove(p, ec);
  }
}

}  // namespace twang::replay
