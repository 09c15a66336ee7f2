// Sound sources on scene objects. Pitch 1 is the clip's own speed; the kill camera lowers it
// with the time scale. Headless runs are silent but keep the same calls.
#pragma once

#include "platform/resources.h"
#include "platform/scene.h"

namespace twang {

class AudioSource : public Component {
 public:
  Sound clip;
  float pitch = 1.0f;
  float volume = 1.0f;
  bool loop = false;

  void Play();
  void PlayOneShot(const Sound& s);
  void Stop();
  bool IsPlaying() const;
  int PlayCount() const { return playCount_; }

 private:
  int playCount_ = 0;
  int channel_ = -1;
  friend class AudioMixer;
};

// Engine-provided mixer behind AudioSource.
class Audio {
 public:
  virtual ~Audio() = default;
  // Returns a channel handle, or -1 when nothing plays (silent backend or no free channel).
  virtual int Play(const Sound& s, float pitch, float volume, bool loop) = 0;
  virtual void Stop(int channel) = 0;
  virtual bool IsPlaying(int channel) const = 0;
  virtual void SetPitch(int channel, float pitch) = 0;
};

}  // namespace twang
