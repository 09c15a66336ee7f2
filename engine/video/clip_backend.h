// The backend of a run that makes a video clip: a headless screen for input and layout, and an
// off-screen software renderer that draws one frame for each frame of the video's rate of game
// time, handing each to the encoder. Owns the renderer for the run and shares the clip's track
// with whoever finishes the clip (Track()->Finish()).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "base/result.h"
#include "engine/render/backend.h"
#include "engine/video/video_encoder.h"

namespace twang {

class OffscreenRenderer;

// What a clip has come to: the encoder, the frames added and the first failure. Shared by the
// backend and whoever finishes the clip, which may be after the backend (and the engine that
// owns it) are gone.
struct ClipTrack {
  std::unique_ptr<VideoEncoder> encoder;
  VideoFormat format;
  Error failed;
  long lastIndex = -1;  // the last frame number added

  // The clip's length so far.
  double Seconds() const { return (lastIndex + 1) / static_cast<double>(format.framesPerSecond); }
  // Ends the clip: the first failure of a frame, if any, else the encoder's own.
  Status Finish() { return failed ? Status(failed) : encoder->Finish(); }
};

struct ClipOptions {
  std::filesystem::path file;
  VideoFormat format;
  // Asked at each frame whether the clip is recording now (the duel is on); null: always. Called
  // on the main thread while the backend lives.
  std::function<bool()> recording;
  // Told the clip's length in seconds after each frame added; called on the main thread while
  // the backend lives.
  std::function<void(double seconds)> onFrame;
};

class ClipBackend : public Backend {
 public:
  // Fails as VideoEncoder::Open does, or (Unavailable) when the renderer cannot be made.
  static Result<std::unique_ptr<ClipBackend>> Open(const std::filesystem::path& resourceDir,
                                                   ClipOptions options);
  ~ClipBackend() override;

  void PollEvents(InputState& input) override { screen_->PollEvents(input); }
  Vec2 ScreenSize() const override { return screen_->ScreenSize(); }
  void Render(Scene& scene, const Camera* camera, double gameTime) override;
  // The last frame put into the clip.
  Image Capture() override { return last_; }
  bool QuitRequested() const override { return false; }
  bool IsHeadless() const override { return true; }

  const std::shared_ptr<ClipTrack>& Track() const { return track_; }
  Status Finish() { return track_->Finish(); }
  double Seconds() const { return track_->Seconds(); }

 private:
  ClipBackend(ClipOptions options, std::unique_ptr<Backend> screen,
              std::unique_ptr<OffscreenRenderer> renderer, std::unique_ptr<VideoEncoder> encoder);

  ClipOptions options_;
  std::unique_ptr<Backend> screen_;
  std::unique_ptr<OffscreenRenderer> renderer_;
  std::shared_ptr<ClipTrack> track_;
  Image last_;
  bool wasRecording_ = false;
  double base_ = 0;  // game time at the clip's start, less the pauses in recording
};

}  // namespace twang
