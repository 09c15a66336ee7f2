/*
 * Draws game time into numbered video frames. Open builds the renderer, encoder and headless
 * screen; Render then works out which frame number the game time falls on and draws only when that
 * number is new. Numbers and the first failure live in the shared track, so the clip can be
 * finished without the backend.
 */
#include "engine/video/clip_backend.h"

#include <cmath>

#include "engine/render/offscreen_renderer.h"

namespace twang {

Result<std::unique_ptr<ClipBackend>> ClipBackend::Open(const std::filesystem::path& resourceDir,
                                                       ClipOptions options) {
  // Made before the encoder, so a renderer failure comes before any file is opened.
  auto renderer = std::make_unique<OffscreenRenderer>(options.format.width, options.format.height,
                                                      resourceDir);
  if (!renderer->Ok()) return Error{ErrorKind::Unavailable, "the off-screen renderer could not be made"};
  auto encoder = VideoEncoder::Open(options.file, options.format);
  if (!encoder) return encoder.error();
  auto screen = MakeHeadlessBackend(options.format.width, options.format.height);
  return std::unique_ptr<ClipBackend>(new ClipBackend(std::move(options), std::move(screen),
                                                      std::move(renderer),
                                                      std::move(encoder).value()));
}

ClipBackend::ClipBackend(ClipOptions options, std::unique_ptr<Backend> screen,
                         std::unique_ptr<OffscreenRenderer> renderer,
                         std::unique_ptr<VideoEncoder> encoder)
    : options_(std::move(options)),
      screen_(std::move(screen)),
      renderer_(std::move(renderer)),
      track_(std::make_shared<ClipTrack>()) {
  track_->encoder = std::move(encoder);
  track_->format = options_.format;
}

ClipBackend::~ClipBackend() = default;

void ClipBackend::Render(Scene& scene, const Camera* camera, double gameTime) {
  ClipTrack& t = *track_;
  // After one failure nothing more is drawn; Finish reports that first error.
  if (t.failed) return;
  if (options_.recording && !options_.recording()) {
    wasRecording_ = false;
    return;
  }
  const double fps = options_.format.framesPerSecond;
  if (!wasRecording_) {
    // A pause in recording is cut out: the clip goes on from where it stopped.
    base_ = gameTime - (t.lastIndex + 1) / fps;
    wasRecording_ = true;
  }
  // At 30 fps, with frame 89 the last and recording resumed at 20 s, base_ is 20 - 90/30 = 17 and
  // the index is 90. The small addend keeps a product just under a whole number from falling back
  // a frame.
  const long index = static_cast<long>(std::floor((gameTime - base_) * fps + 1e-6));
  // Calls that come faster than the video's rate land on a number already added and draw nothing.
  if (index <= t.lastIndex) return;
  renderer_->Draw(scene, camera, gameTime);
  last_ = renderer_->Read();
  if (Status s = t.encoder->Add(last_, index); !s) {
    t.failed = s.error();
    return;
  }
  t.lastIndex = index;
  if (options_.onFrame) options_.onFrame(t.Seconds());
}

}  // namespace twang
