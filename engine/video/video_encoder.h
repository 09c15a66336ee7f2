// A WebM video file being written: RGBA frames in, VP9 (or VP8 where this libavcodec has no
// VP9 encoder) out, through libavformat and libavcodec. Owns the file from Open to Finish; the
// file is written under a temporary name and takes its own name only when Finish succeeds, so
// a clip that failed halfway leaves nothing that looks like a clip.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/device.h"

namespace twang {

struct VideoFormat {
  int width = 1280;
  int height = 720;
  int framesPerSecond = 30;
};

class VideoEncoder {
 public:
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Fails (Io) when the file cannot be made, (Unavailable) when no VP9 or VP8 encoder opens.
  static Result<std::unique_ptr<VideoEncoder>> Open(const std::filesystem::path& file,
                                                    VideoFormat format);

  // Adds a frame shown from frame number `index` (in frames of the format's rate since the
  // start) until the next frame's. Indices must rise; a frame of another size is refused.
  Status Add(const Image& frame, long index);
  // Flushes the encoder, closes the file and gives it its name. Called once; after a failure
  // nothing is left on disk.
  Status Finish();

  // The temporary name a video is written under until Finish.
  static std::filesystem::path PartialOf(const std::filesystem::path& file);

  const char* CodecName() const;
  long FramesAdded() const { return added_; }

 private:
  struct Av;
  explicit VideoEncoder(std::filesystem::path file, VideoFormat format);
  // Writes every packet the encoder has ready.
  Status Drain();

  std::filesystem::path file_;
  std::filesystem::path partial_;
  VideoFormat format_;
  std::unique_ptr<Av> av_;
  long added_ = 0;
  long lastIndex_ = -1;
  bool finished_ = false;
};

}  // namespace twang
