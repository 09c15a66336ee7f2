// Records every match played on an engine into a folder (the data folder's replays/): from the
// load of a match's first round to the load that leaves the duel, the frames' real times and
// input, and in an online match the room messages sent and received. The file is written when
// the match ends; the newest kReplaysKept are kept, with any starred ones.
//
// Lives as long as the engine's run and hooks it for that time: it takes the engine's frame tap
// and wraps its beforeSceneLoad, and gives both back when it goes. A file is written (and synced)
// on a thread of its own, so the end of a match waits for no disk; the recorder waits for it
// before the next one and when it goes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine.h"
#include "replay/match_watch.h"
#include "replay/replay_file.h"

namespace twang::replay {

class MatchRecorder : public FrameTap {
 public:
  MatchRecorder(Engine& engine, std::filesystem::path folder);
  ~MatchRecorder() override;
  MatchRecorder(const MatchRecorder&) = delete;
  MatchRecorder& operator=(const MatchRecorder&) = delete;

  // The last file written, once its writing is over; empty before the first match ends.
  const std::filesystem::path& LastFile();

  void FrameTime(float& realDt) override;
  void FrameInput(InputState& input) override;

 private:
  void OnSceneLoad(Engine& engine, const std::string& name);
  void Begin(Engine& engine);
  void Finish(Engine& engine);
  void AttachTape(Engine& engine, bool on);
  // Waits for the file being written, and logs why it failed if it did.
  void Settle();

  Engine& engine_;
  std::filesystem::path folder_;
  std::function<void(Engine&, const std::string&)> chained_;
  bool recording_ = false;
  Replay replay_;  // all but the frames, which go to frames_ as they end
  FrameStream frames_;
  Frame frame_;           // the frame running now
  bool inFrame_ = false;  // frame_ holds a frame not yet added
  MatchWatch watch_;
  // Messages received between frames, for the frame that follows.
  std::vector<RoomMessage> received_;
  std::filesystem::path lastFile_;
  // The writing of the last match's file, and what it came to (read once it is joined).
  std::thread writer_;
  Result<std::filesystem::path> written_{Error{ErrorKind::NotFound, "nothing written"}};
};

}  // namespace twang::replay
