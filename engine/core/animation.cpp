/*
 * Drives keyframed poses of an object and its named children. Play picks a state and rewinds it,
 * then Advance moves the time on each frame and writes local position and rotation to each track's
 * target.
 */
#include <algorithm>

#include "platform/render.h"

namespace twang {

void AnimationPlayer::Play(int state) {
  if (state < 0 || state >= static_cast<int>(states.size())) return;
  playing_ = state;
  t_ = 0;
  // A zero-length step applies the pose at time 0 now, not at the next frame.
  Advance(0);
}

// Keys are interpolated linearly; after the clip's end the last key holds and playback stops.
void AnimationPlayer::Advance(float dt) {
  if (playing_ < 0) return;
  const AnimationClip& clip = states[static_cast<size_t>(playing_)];
  t_ += dt;
  float t = std::min(t_, clip.length);
  for (const AnimationTrack& track : clip.tracks) {
    if (track.keys.empty()) continue;
    SceneObject* target = track.child.empty() ? &Object() : Object().FindChild(track.child);
    if (!target) continue;
    const auto& keys = track.keys;
    auto it = std::upper_bound(keys.begin(), keys.end(), t,
                               [](float v, const AnimationKey& k) { return v < k.time; });
    AnimationKey k;
    if (it == keys.begin()) {
      k = keys.front();
    } else if (it == keys.end()) {
      k = keys.back();
    } else {
      const AnimationKey& a = *(it - 1);
      const AnimationKey& b = *it;
      float span = b.time - a.time;
      // With keys at 1.0 and 3.0 and t = 1.5, f is 0.5 / 2.0 = 0.25, a quarter of the way from a
      // to b.
      float f = span > 0 ? (t - a.time) / span : 1.0f;
      k.localPosition = a.localPosition + (b.localPosition - a.localPosition) * f;
      k.localRotation = a.localRotation + (b.localRotation - a.localRotation) * f;
    }
    target->SetLocalPosition(k.localPosition);
    target->SetLocalRotation(k.localRotation);
  }
  if (t_ >= clip.length) playing_ = -1;
}

}  // namespace twang
