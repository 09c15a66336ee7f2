/*
 * Plays sounds through SDL_mixer, or only counts them when no device opens. A play rounds its
 * pitch to a step, fetches or builds the chunk for that step, starts it on a free channel and
 * returns a handle of serial and channel, which later calls must match before they touch the
 * channel. Chunks are cached in the sound's own data. DeferredAudio runs the opening on another
 * thread and forwards calls once it has the result.
 */
#include "engine/audio/audio_mixer.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/resources/resource_data.h"

namespace twang {

namespace {

constexpr int kChannelBits = 5;  // 32 channels
static_assert((1 << kChannelBits) == AudioMixer::kChannels);

// Pitch 1.0 gives step 20 and 1.02 rounds to it too. The clamp keeps steps within 1 to 80, so the
// resampling rate is never zero.
int PitchStep(float pitch) {
  pitch = std::clamp(pitch, AudioMixer::kMinPitch, AudioMixer::kMaxPitch);
  return static_cast<int>(std::lround(pitch / 0.05f));
}

// The sound at its own speed, in the device format; made here when it was loaded before the
// device opened.
Mix_Chunk* BaseChunk(const SoundData& d) {
  // A failed load leaves chunk null, so the next play tries again. The final 1 makes SDL_mixer
  // free the reader, not the bytes.
  if (!d.chunk && !d.fileBytes.empty())
    d.chunk = Mix_LoadWAV_RW(
        SDL_RWFromConstMem(d.fileBytes.data(), static_cast<int>(d.fileBytes.size())), 1);
  return d.chunk;
}

// A copy played back `step` * 0.05 times as fast: linear resampling of 16-bit frames.
Mix_Chunk* PitchedChunk(const SoundData& d, int step, int channels) {
  if (step == 20) return BaseChunk(d);
  if (auto it = d.pitched.find(step); it != d.pitched.end()) return it->second.chunk;
  Mix_Chunk* base = BaseChunk(d);
  if (!base || channels <= 0) return base;
  const auto* in = reinterpret_cast<const int16_t*>(base->abuf);
  const size_t inFrames = base->alen / sizeof(int16_t) / static_cast<size_t>(channels);
  if (inFrames < 2) return base;
  const double rate = step * 0.05;
  // 1000 frames become 500 at step 40 and 2000 at step 10.
  const size_t outFrames =
      std::max<size_t>(1, static_cast<size_t>(static_cast<double>(inFrames) / rate));
  SoundData::Pitched p;
  p.samples.resize(outFrames * static_cast<size_t>(channels));
  for (size_t f = 0; f < outFrames; ++f) {
    const double src = static_cast<double>(f) * rate;
    // At rate 0.5, output frame 3 reads position 1.5, halfway between input frames 1 and 2. The
    // clamps make the tail repeat the last frame instead of reading past the end.
    const size_t i0 = std::min(inFrames - 1, static_cast<size_t>(src));
    const size_t i1 = std::min(inFrames - 1, i0 + 1);
    const double t = src - static_cast<double>(i0);
    for (int c = 0; c < channels; ++c) {
      const double a = in[i0 * channels + c], b = in[i1 * channels + c];
      p.samples[f * channels + c] = static_cast<int16_t>(std::lround(a + (b - a) * t));
    }
  }
  // The chunk points into samples without copying them, so both are kept in one cache entry.
  p.chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(p.samples.data()),
                              static_cast<Uint32>(p.samples.size() * sizeof(int16_t)));
  if (!p.chunk) return base;
  // The vector's buffer does not move when the entry is moved into the map.
  return d.pitched.emplace(step, std::move(p)).first->second.chunk;
}

}  // namespace

std::unique_ptr<Audio> AudioMixer::Open(Log& log) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log.Write(std::string("audio off: ") + SDL_GetError());
    return std::make_unique<SilentAudio>();
  }
  // No format changes allowed: SDL converts to 16-bit stereo for us, which the pitch
  // resampler relies on.
  if (Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, 1024, nullptr, 0) != 0) {
    log.Write(std::string("audio off: ") + Mix_GetError());
    // Balances the successful init above, since SDL counts subsystem starts.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return std::make_unique<SilentAudio>();
  }
  int freq = 0, channels = 0;
  Uint16 format = 0;
  Mix_QuerySpec(&freq, &format, &channels);
  Mix_AllocateChannels(kChannels);
  (void)freq;
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<Audio>(new AudioMixer(channels));
}

namespace {

// Keeps the opening thread's log lines until the main thread takes them: the log is its.
class HeldLog : public Log {
 public:
  void Write(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

}  // namespace

DeferredAudio::DeferredAudio(Log& log)
    : log_(log), opening_(std::async(std::launch::async, [] {
        Opening o;
        HeldLog held;
        o.audio = AudioMixer::Open(held);
        o.lines = std::move(held.lines);
        return o;
      })) {}

DeferredAudio::~DeferredAudio() {
  // Closed here, on the thread that made it, like the rest of SDL. The log may be gone.
  if (!opened_) opened_ = opening_.get().audio;
  opened_.reset();
}

void DeferredAudio::Poll() {
  // A zero wait asks without blocking the frame.
  if (!opened_ && opening_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
    Opened();
}

Audio& DeferredAudio::Opened() const {
  if (!opened_) {
    // A future gives its result only once, so opened_ must be filled here and tested before any
    // further get().
    Opening o = opening_.get();
    for (const std::string& line : o.lines) log_.Write(line);
    opened_ = std::move(o.audio);
  }
  return *opened_;
}

int DeferredAudio::Play(const Sound& s, float pitch, float volume, bool loop) {
  return Opened().Play(s, pitch, volume, loop);
}
void DeferredAudio::Stop(int channel) { Opened().Stop(channel); }
bool DeferredAudio::IsPlaying(int channel) const { return Opened().IsPlaying(channel); }
void DeferredAudio::SetPitch(int channel, float pitch) { Opened().SetPitch(channel, pitch); }

AudioMixer::AudioMixer(int channels) : outChannels_(channels), serials_(kChannels, 0) {}

AudioMixer::~AudioMixer() {
  // Playback stops before the device closes, and the subsystem goes last, the reverse of Open.
  Mix_HaltChannel(-1);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int AudioMixer::ChannelOf(int handle) const {
  if (handle < 0) return -1;
  // Handle 101 splits into channel 5 and serial 3. It is valid only while serials_[5] is still 3;
  // a later play there replaces the serial.
  const int ch = handle & (kChannels - 1);
  return serials_[static_cast<size_t>(ch)] == (handle >> kChannelBits) ? ch : -1;
}

int AudioMixer::Play(const Sound& s, float pitch, float volume, bool loop) {
  if (!s.data) return -1;
  Mix_Chunk* chunk = PitchedChunk(*s.data, PitchStep(pitch), outChannels_);
  if (!chunk) return -1;
  // The first -1 asks for any free channel, and the call fails when all are busy. A loop count of
  // -1 repeats until stopped, 0 plays once.
  const int ch = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
  if (ch < 0 || ch >= kChannels) return -1;
  // Set on each play, because a channel keeps the volume of its previous sound.
  Mix_Volume(ch, static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
  // Restarts at 1 before the shift below could overflow, so handles stay positive and distinct
  // from the -1 of a failed play.
  if (nextSerial_ >= (INT_MAX >> kChannelBits)) nextSerial_ = 1;
  const int serial = nextSerial_++;
  serials_[static_cast<size_t>(ch)] = serial;
  return (serial << kChannelBits) | ch;
}

void AudioMixer::Stop(int channel) {
  if (int ch = ChannelOf(channel); ch >= 0) Mix_HaltChannel(ch);
}

bool AudioMixer::IsPlaying(int channel) const {
  const int ch = ChannelOf(channel);
  // The serial stays after a sound ends, so a matching handle alone does not prove it is still
  // playing.
  return ch >= 0 && Mix_Playing(ch) != 0;
}

void AudioMixer::SetPitch(int, float) {}

int SilentAudio::Play(const Sound& s, float pitch, float, bool) {
  ++total_;
  ++plays_[s.path];
  lastPitch_ = pitch;
  // The same answer as a play that found no channel, so callers need no special case.
  return -1;
}

int SilentAudio::PlayCount(std::string_view path) const {
  // find leaves the map unchanged for a path never played, where indexing would add an entry.
  auto it = plays_.find(path);
  return it == plays_.end() ? 0 : it->second;
}

}  // namespace twang
