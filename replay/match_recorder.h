// Records every match played on an engine into a folder (the data folder's replays/): from the
// load of a match's first round to the load that leaves the duel, the frames' real times and
// input, and in an online match the room messages sent and received. The file is written when
// the match ends; the newest kReplaysKept are kept, with any starred ones.
//
// Lives as long as the engine's run and hooks it for that time: it takes the engine's frame tap
// and wraps its beforeSceneLoad, and gives both back when it goes. During the match a frame costs
// one fixed-size record appended to a buffer reserved at the start (texts and room messages,
// rare, go beside it); the frames are encoded, and the file written (and synced), on a thread of
// its own once the match has ended, so the end of a match waits for no disk. The recorder waits
// for it before the next one and when it goes.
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
  // A frame as it is taken; extra: 1 + its index in extras_, 0 for none.
  struct Taken {
    float dt = 0;
    uint8_t pointer = 0;  // pressed 1, held 2, released 4
    uint8_t room = 0;
    uint32_t extra = 0;
    unsigned keys = 0;
    Vec2 pos{};
    Vec2 screen{1280, 720};
  };
  struct Extra {
    std::string text;
    std::vector<RoomMessage> messages;
  };
  Extra& ExtraOf(Taken& frame);
  // The match's frames in the file's form, for the writer thread.
  static FrameStream Encoded(const std::vector<Taken>& taken, const std::vector<Extra>& extras);

  Replay replay_;  // all but the frames
  std::vector<Taken> taken_;  // the last one is the frame running now, while inFrame_
  std::vector<Extra> extras_;
  bool inFrame_ = false;
  MatchWatch watch_;
  // Messages received between frames, for the frame that follows.
  std::vector<RoomMessage> received_;
  std::filesystem::path lastFile_;
  // The writing of the last match's file, and what it came to (read once it is joined).
  std::thread writer_;
  Result<std::filesystem::path> written_{Error{ErrorKind::NotFound, "nothing written"}};
};

}  // namespace twang::replay
