#include "app/clip_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "engine/video/video_encoder.h"

namespace twang {

namespace {

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The clip's unfinished file, for a run told to stop (the menu that started it quits, the
// player presses Ctrl+C): it goes with the run, so no half a clip is left behind.
char gPartial[PATH_MAX];

void StopClip(int signal) {
  if (gPartial[0]) ::unlink(gPartial);
  ::_exit(128 + signal);
}

void RemovePartialOnStop(const std::filesystem::path& file) {
  const std::string partial = VideoEncoder::PartialOf(file).string();
  if (partial.size() >= sizeof gPartial) return;
  std::memcpy(gPartial, partial.c_str(), partial.size() + 1);
  struct sigaction stop {};
  stop.sa_handler = StopClip;
  sigemptyset(&stop.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &stop, nullptr);
}

}  // namespace

Result<std::unique_ptr<ClipRun>> ClipRun::Open(const Settings& settings, std::ostream& progress,
                                               std::function<bool()> recording) {
  std::unique_ptr<ClipRun> run(new ClipRun(settings.videoFile, progress));
  ClipOptions options;
  options.file = settings.videoFile;
  options.recording = std::move(recording);
  options.onFrame = [r = run.get()](double seconds) { r->Progress(seconds, false); };
  RemovePartialOnStop(settings.videoFile);
  auto backend = ClipBackend::Open(settings.resourceDir, std::move(options));
  if (!backend) return backend.error();
  run->track_ = (*backend)->Track();
  run->owned_ = std::move(backend).value();
  return run;
}

// One line, rewritten in place (a carriage return, no line feed) at most twice a second; the
// last one ends with a line feed. A reader of a pipe sees the same text.
void ClipRun::Progress(double seconds, bool last) {
  const double now = WallSeconds();
  if (!last && lastPrintWall_ >= 0 && now - lastPrintWall_ < 0.5) return;
  lastPrintWall_ = now;
  char line[160];
  if (expected_ > 0) {
    const double share = std::min(100.0, 100.0 * seconds / expected_);
    std::snprintf(line, sizeof line, "\rvideo: %.1f of %.1f s (%.0f%%)", seconds, expected_, share);
  } else {
    std::snprintf(line, sizeof line, "\rvideo: %.1f s", seconds);
  }
  out_ << line << (last ? "\n" : "") << std::flush;
}

int ClipRun::Finish() {
  Progress(track_->Seconds(), true);
  if (Status s = track_->Finish(); !s) {
    out_ << "twang: video " << file_.string() << ": " << s.error().message << "\n";
    return 1;
  }
  const VideoFormat& f = track_->format;
  char line[96];
  std::snprintf(line, sizeof line, ", %s, %dx%d, %d fps, %.1f s\n", track_->encoder->CodecName(),
                f.width, f.height, f.framesPerSecond, track_->Seconds());
  out_ << "video: " << file_.string() << line;
  return 0;
}

}  // namespace twang
