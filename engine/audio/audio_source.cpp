/*
 * Tracks one channel per source so that a later Play or Stop can end the clip, with -1 meaning
 * none. One-shot sounds are started without touching that channel, so Stop and IsPlaying ignore
 * them.
 */
#include "platform/audio.h"
#include "platform/runtime.h"

namespace twang {

void AudioSource::Play() {
  ++playCount_;
  Audio& audio = Rt().Sound();
  // Playing again restarts the clip rather than layering it.
  if (channel_ >= 0) audio.Stop(channel_);
  channel_ = clip ? audio.Play(clip, pitch, volume, loop) : -1;
}

void AudioSource::PlayOneShot(const Sound& s) {
  ++playCount_;
  if (s) Rt().Sound().Play(s, pitch, volume, false);
}

void AudioSource::Stop() {
  if (channel_ >= 0) Rt().Sound().Stop(channel_);
  channel_ = -1;
}

bool AudioSource::IsPlaying() const {
  return channel_ >= 0 && Rt().Sound().IsPlaying(channel_);
}

}  // namespace twang
