// The sound output behind AudioSource. AudioMixer plays through SDL_mixer on 32 channels and
// makes pitched copies of a sound on demand (kept with the sound, one per 0.05 of pitch);
// SilentAudio plays nothing and only counts, for headless runs and tests.
#pragma once

#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.h"
#include "platform/log.h"

namespace twang {

class AudioMixer : public Audio {
 public:
  static constexpr int kChannels = 32;
  // Opens the audio device; when there is none, logs why and returns a SilentAudio.
  static std::unique_ptr<Audio> Open(Log& log);
  ~AudioMixer() override;
  AudioMixer(const AudioMixer&) = delete;
  AudioMixer& operator=(const AudioMixer&) = delete;

  // The handle names a channel and this particular play, so a handle of a finished sound never
  // reports a later sound on the same channel.
  int Play(const Sound& s, float pitch, float volume, bool loop) override;
  void Stop(int channel) override;
  bool IsPlaying(int channel) const override;
  // A playing sound keeps its speed; the new pitch is used when the channel plays next.
  void SetPitch(int channel, float pitch) override;

  // Pitch steps are 0.05 wide; pitches are kept within this range.
  static constexpr float kMinPitch = 0.05f;
  static constexpr float kMaxPitch = 4.0f;

 private:
  explicit AudioMixer(int channels);
  int ChannelOf(int handle) const;

  int outChannels_;
  int nextSerial_ = 1;
  std::vector<int> serials_;  // serial of the play now on each channel
};

// Opens the device (AudioMixer::Open) on a thread of its own, so the window's first frames do
// not wait for the sound system: on a machine without sound, probing for a device takes a
// tenth of a second or more before it says so. The first call waits for the opening to end.
// Start it after SDL's video is up and destroy it on the thread that made it; SDL's
// subsystems must not be started from two threads at once.
class DeferredAudio : public Audio {
 public:
  explicit DeferredAudio(Log& log);
  ~DeferredAudio() override;
  DeferredAudio(const DeferredAudio&) = delete;
  DeferredAudio& operator=(const DeferredAudio&) = delete;

  int Play(const Sound& s, float pitch, float volume, bool loop) override;
  void Stop(int channel) override;
  bool IsPlaying(int channel) const override;
  void SetPitch(int channel, float pitch) override;

  // The opened audio (waiting for it): an AudioMixer, or a SilentAudio when there is no device.
  Audio& Opened() const;
  // Once a frame: takes the opening's result when it is there (and logs what it said).
  void Poll();

 private:
  struct Opening {
    std::unique_ptr<Audio> audio;
    std::vector<std::string> lines;  // what the opening logged
  };
  Log& log_;
  mutable std::future<Opening> opening_;
  mutable std::unique_ptr<Audio> opened_;
};

class SilentAudio : public Audio {
 public:
  int Play(const Sound& s, float pitch, float volume, bool loop) override;
  void Stop(int) override {}
  bool IsPlaying(int) const override { return false; }
  void SetPitch(int, float) override {}

  int PlayCount(std::string_view path) const;
  int TotalPlays() const { return total_; }
  float LastPitch() const { return lastPitch_; }

 private:
  std::map<std::string, int, std::less<>> plays_;
  int total_ = 0;
  float lastPitch_ = 1.0f;
};

}  // namespace twang
