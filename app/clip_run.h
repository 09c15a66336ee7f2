// The clip of a run made with --video: the off-screen backend that draws it, the progress line
// on stderr while it grows, and the closing line once it is written. Lives for the run, longer
// than the engine that owns the backend.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>

#include "base/result.h"
#include "engine/video/clip_backend.h"
#include "platform/settings.h"

namespace twang {

class ClipRun {
 public:
  // recording: whether the duel is on now (asked each frame while the engine lives).
  static Result<std::unique_ptr<ClipRun>> Open(const Settings& settings, std::ostream& progress,
                                               std::function<bool()> recording);

  // The backend for the engine's parts; handed over once.
  std::unique_ptr<Backend> TakeBackend() { return std::move(owned_); }
  // A known length of the match, for the progress line's share; 0: unknown.
  void SetExpectedSeconds(double seconds) { expected_ = seconds; }
  // Writes the clip out; 0, or 1 with the reason on the progress stream. May come after the
  // engine has gone.
  int Finish();

 private:
  ClipRun(std::filesystem::path file, std::ostream& progress) : file_(std::move(file)), out_(progress) {}
  void Progress(double seconds, bool last);

  std::filesystem::path file_;
  std::ostream& out_;
  std::unique_ptr<Backend> owned_;
  std::shared_ptr<ClipTrack> track_;
  double expected_ = 0;
  double lastPrintWall_ = -1;
};

}  // namespace twang
