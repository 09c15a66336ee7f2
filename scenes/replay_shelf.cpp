/*
 * Makes the Replays screen's shelf from the runtime's settings, then hands it to the stored
 * filler, if one is set, which runs last and so may replace any value set here.
 */
#include "scenes/replay_shelf.h"

#include <cstdlib>

#include "platform/settings.h"

namespace twang {

namespace {

ReplayShelfFiller& Filler() {
  static ReplayShelfFiller filler;
  return filler;
}

}  // namespace

void SetReplayShelfFiller(ReplayShelfFiller filler) { Filler() = std::move(filler); }

ReplayShelf MenuReplayShelf(Runtime& rt) {
  const Settings& s = rt.Config();
  ReplayShelf shelf;
  // Clips go beside the screenshots, in the data folder's sibling "Clips".
  shelf.clipsFolder = s.dataDir.parent_path() / "Clips";
  const char* home = std::getenv("HOME");
  // An unset or empty HOME sends exports beside the data folder instead.
  shelf.exportFolder =
      home && *home ? std::filesystem::path(home) / "Replays" : s.dataDir.parent_path() / "Exported";
  shelf.runArgs = {"--data-dir", s.dataDir.string()};
  if (!s.resourceDir.empty()) {
    shelf.runArgs.push_back("--resources");
    shelf.runArgs.push_back(s.resourceDir.string());
  }
  if (Filler()) Filler()(rt, shelf);
  return shelf;
}

}  // namespace twang
