/*
 * Synthesises the sound effects one sample at a time and packs them as WAV bytes. Each generator
 * takes a zeroed buffer from Silence, adds up filtered noise and sine tones under decaying
 * envelopes, and finishes with Normalize; MakeSounds then encodes each buffer and gives it a path.
 * The filters remember earlier samples, so each sound makes its own and must run them in order,
 * once per sample. Noise comes from a fixed seed per sound, which makes the output repeatable.
 * Tones whose pitch moves add up a phase step by step, because working it out from the time alone
 * would distort the glide.
 */
#include "tools/gen_art/sounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/gen_art/rng.h"

namespace twang::art {

namespace {

constexpr double kTau = 2 * std::numbers::pi;
constexpr double kDt = 1.0 / kSampleRate;

using Samples = std::vector<float>;

Samples Silence(double seconds) {
  return Samples(size_t(seconds * kSampleRate), 0.0f);
}

// One-pole filters, enough to colour noise.
struct LowPass {
  // a is the share of the distance to the input covered per sample, about 0.23 for a cutoff of
  // 1800 Hz; y is the last output.
  double a, y = 0;
  explicit LowPass(double cutoffHz) : a(1 - std::exp(-kTau * cutoffHz * kDt)) {}
  void Set(double cutoffHz) { a = 1 - std::exp(-kTau * cutoffHz * kDt); }
  double operator()(double x) { return y += a * (x - y); }
};

// Two-pole resonant band-pass (state-variable form), for whooshes and wood modes.
struct BandPass {
  double low = 0, band = 0, f = 0, q = 0;
  BandPass(double hz, double damping) { Set(hz, damping); }
  void Set(double hz, double damping) {
    // The cap at a sixth of the sample rate, 7350 Hz, holds f at 1 or below, where this filter
    // form stays stable.
    f = 2 * std::sin(std::numbers::pi * std::min(hz, kSampleRate / 6.0) * kDt);
    // q is a damping amount, the reverse of the usual resonance figure: smaller values ring
    // longer. The wood modes use about 0.1, the bowstring knock 0.5.
    q = damping;
  }
  double operator()(double x) {
    low += f * band;
    double high = x - low - q * band;
    band += f * high;
    return band;
  }
};

void Normalize(Samples& s, float peak) {
  float m = 0;
  for (float v : s) m = std::max(m, std::fabs(v));
  // A silent or empty buffer has no peak to scale by; returning here avoids dividing by zero.
  if (m <= 0) return;
  for (float& v : s) v *= peak / m;
  // Short fades at both ends so no sound starts or stops with a click.
  size_t fadeIn = std::min(s.size(), size_t(0.002 * kSampleRate));
  // The fades cover 88 and 529 samples and bring the very first and last sample to exactly zero.
  // They come after the scaling, so a sound that is loudest in its first 2 ms ends up a little
  // below peak.
  size_t fadeOut = std::min(s.size(), size_t(0.012 * kSampleRate));
  for (size_t i = 0; i < fadeIn; ++i) s[i] *= float(i) / float(fadeIn);
  for (size_t i = 0; i < fadeOut; ++i) s[s.size() - 1 - i] *= float(i) / float(fadeOut);
}

double Noise(Rng& rng) {
  return rng.Unit() * 2 - 1;
}

// Removes the slow drift a plucked-string loop can build up.
struct DcBlock {
  double x1 = 0, y1 = 0;
  double operator()(double x) {
    // A steady input cancels in x - x1, and what is left in y1 shrinks by 0.5 percent per sample,
    // to under 1 percent after 1000 samples (23 ms). Faster changes pass nearly untouched.
    double y = x - x1 + 0.995 * y1;
    x1 = x;
    y1 = y;
    return y;
  }
};

// Bowstring: a plucked string (Karplus-Strong) started from a soft triangle with a little
// noise, whose pitch sags as the limbs settle, over a short wooden knock.
Samples Release() {
  Rng rng(101);
  Samples s = Silence(0.55);
  const double f0 = 174;
  // Rounds down to 253 samples. The averaging in the loop delays the wave by another half sample,
  // so the string sounds at 44100 / 253.5, very close to 174 Hz.
  const size_t period = size_t(kSampleRate / f0);
  std::vector<double> line(period);
  LowPass soften(1800);
  for (size_t i = 0; i < period; ++i) {
    double tri = 1 - 2 * std::fabs(2.0 * double(i) / double(period) - 1);
    line[i] = 0.75 * tri + 0.35 * soften(Noise(rng));
  }
  size_t pos = 0;
  double prev = 0, phase = 0;
  BandPass knock(520, 0.5);
  DcBlock dc;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = double(i) * kDt;
    double v = line[pos];
    // Each trip around the line averages neighbouring samples, which wears away high harmonics
    // first, as in a real string, and loses another 0.2 percent. prev must hold the value read,
    // not the one written back.
    line[pos] = 0.5 * (v + prev) * 0.998;
    prev = v;
    pos = (pos + 1) % period;
    // Only this sine under the string glides, from about 184 Hz down to 174 Hz in the first eighth
    // of a second; the string's own pitch is fixed by period.
    phase += kTau * f0 * (1.06 - 0.06 * std::min(1.0, t * 8)) * kDt;
    double body = std::sin(phase) * std::exp(-t * 7) * 0.35;
    double k = knock(Noise(rng)) * std::exp(-t * 70) * 1.6;
    s[i] = float(dc(v * std::exp(-t * 4.5) + body + k));
  }
  Normalize(s, 0.85f);
  return s;
}

// Arrow flight: band-passed noise whose centre sweeps as the arrow passes.
Samples Flight(uint64_t seed, double seconds, double fromHz, double toHz) {
  Rng rng(seed);
  Samples s = Silence(seconds);
  BandPass bp(fromHz, 0.35);
  LowPass lp(3000);
  for (size_t i = 0; i < s.size(); ++i) {
    // Here t is the fraction of the sound played, not seconds, so the flutter multiplies by
    // seconds to stay at 23 Hz for either length.
    double t = double(i) / double(s.size());
    bp.Set(fromHz + (toHz - fromHz) * t, 0.35);
    // The power moves the loudest point forward to about 37 percent of the way through; squaring
    // env below softens both ends.
    double env = std::sin(std::numbers::pi * std::pow(t, 0.7));
    double flutter = 1 + 0.25 * std::sin(kTau * 23 * t * seconds);
    s[i] = float(lp(bp(Noise(rng))) * env * env * flutter);
  }
  Normalize(s, 0.6f);
  return s;
}

// Thunk into wood: a falling low tone, two wooden modes and a click.
Samples ImpactWood() {
  Rng rng(303);
  Samples s = Silence(0.4);
  BandPass m1(430, 0.08), m2(910, 0.1);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = double(i) * kDt;
    // Noise drives the two modes only for the first 4 ms, about 177 samples; after that they ring
    // on by themselves thanks to their low damping.
    double exc = t < 0.004 ? Noise(rng) : 0;
    phase += kTau * (160 - 70 * std::min(1.0, t * 12)) * kDt;
    double tone = std::sin(phase) * std::exp(-t * 18);
    double modes = (m1(exc) + 0.6 * m2(exc)) * 0.8;
    double click = Noise(rng) * std::exp(-t * 400) * 0.6;
    s[i] = float(tone + modes * std::exp(-t * 14) + click);
  }
  Normalize(s, 0.9f);
  return s;
}

// Into the ground: a dull, low-passed burst.
Samples ImpactGround() {
  Rng rng(404);
  Samples s = Silence(0.32);
  LowPass lp(900);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = double(i) * kDt;
    phase += kTau * (110 - 40 * std::min(1.0, t * 8)) * kDt;
    double n = lp(Noise(rng)) * std::exp(-t * 22) * 2.2;
    s[i] = float(n + std::sin(phase) * std::exp(-t * 16) * 0.8);
  }
  Normalize(s, 0.85f);
  return s;
}

// Arrow into a body: a soft, wet low thump.
Samples HitBody() {
  Rng rng(505);
  Samples s = Silence(0.35);
  LowPass lp(1400);
  BandPass wet(300, 0.6);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = double(i) * kDt;
    phase += kTau * (140 - 80 * std::min(1.0, t * 6)) * kDt;
    // The centre falls quickly from 800 Hz towards 300 Hz, reaching about 484 Hz after 50 ms. Set
    // leaves the filter's memory alone, so retuning at every sample causes no jumps.
    wet.Set(300 + 500 * std::exp(-t * 20), 0.6);
    double n = wet(lp(Noise(rng))) * std::exp(-t * 14) * 3;
    s[i] = float(std::sin(phase) * std::exp(-t * 12) + n);
  }
  Normalize(s, 0.85f);
  return s;
}

// Interface click: a tick and a short bright ping.
Samples Click() {
  Rng rng(606);
  Samples s = Silence(0.08);
  for (size_t i = 0; i < s.size(); ++i) {
    double t = double(i) * kDt;
    s[i] = float(Noise(rng) * std::exp(-t * 900) * 0.6 +
                 std::sin(kTau * 1700 * t) * std::exp(-t * 70));
  }
  Normalize(s, 0.7f);
  return s;
}

// A ragdoll landing: very low thump with a little rattle.
Samples Thud() {
  Rng rng(707);
  Samples s = Silence(0.45);
  LowPass lp(500);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = double(i) * kDt;
    phase += kTau * (75 - 25 * std::min(1.0, t * 5)) * kDt;
    // Between 50 and 90 ms the rattle returns at 0.8, after fading to about 0.22, like a second
    // bounce. Either branch runs lp exactly once, so the filter keeps its continuity.
    double rattle =
        t > 0.05 && t < 0.09 ? lp(Noise(rng)) * 0.8 : lp(Noise(rng)) * std::exp(-t * 30);
    s[i] = float(std::sin(phase) * std::exp(-t * 9) + rattle * 1.5);
  }
  Normalize(s, 0.9f);
  return s;
}

// Win jingle: a rising major arpeggio on a soft square-ish voice, the last note held.
Samples Win() {
  Samples s = Silence(0.95);
  const double notes[] = {523.25, 659.25, 783.99, 1046.5};
  const double starts[] = {0.0, 0.12, 0.24, 0.38};
  for (int n = 0; n < 4; ++n) {
    double len = n == 3 ? 0.55 : 0.2;
    size_t first = size_t(starts[n] * kSampleRate);
    // Notes are added into the buffer because they overlap: the first lasts 0.2 s but the second
    // starts at 0.12 s. The second condition stops a note from running past the end.
    for (size_t i = 0; i < size_t(len * kSampleRate) && first + i < s.size(); ++i) {
      double t = double(i) * kDt;
      double ph = kTau * notes[n] * t;
      double voice = std::sin(ph) + std::sin(3 * ph) / 3 * 0.6 + std::sin(5 * ph) / 5 * 0.3;
      // The 5 ms rise keeps notes that start mid-jingle from clicking, since the fades in
      // Normalize only reach the ends of the buffer.
      double env = std::min(1.0, t * 200) * std::exp(-t * (n == 3 ? 3.5 : 9));
      double vib = n == 3 ? 1 + 0.003 * std::sin(kTau * 6 * t) : 1;
      s[first + i] += float(voice * env * vib * 0.5);
    }
  }
  Normalize(s, 0.8f);
  return s;
}

// Writes the lowest byte first whatever the machine's own byte order: 44100 (0xAC44) becomes 44 AC
// 00 00.
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

}  // namespace

std::vector<uint8_t> EncodeWav(const std::vector<float>& samples) {
  std::vector<uint8_t> b;
  const uint32_t dataBytes = uint32_t(samples.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // Counts everything after this field: 4 bytes for WAVE, 24 for the format chunk and 8 for the
  // data chunk's header, plus the samples.
  PutU32(b, 36 + dataBytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutU32(b, 16);
  PutU16(b, 1);  // PCM
  PutU16(b, 1);  // mono
  PutU32(b, kSampleRate);
  PutU32(b, kSampleRate * 2);
  PutU16(b, 2);
  PutU16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  PutU32(b, dataBytes);
  for (float v : samples) {
    double c = std::clamp(double(v), -1.0, 1.0);
    // Scaling by 32767 keeps both extremes within 16 bits, so -1 becomes -32767; without the
    // clamp, louder values would wrap around to the opposite sign.
    PutU16(b, uint16_t(int16_t(std::lround(c * 32767.0))));
  }
  return b;
}

std::vector<SoundFile> MakeSounds() {
  return {
      {"sounds/release.wav", EncodeWav(Release())},
      {"sounds/flight_0.wav", EncodeWav(Flight(201, 0.7, 700, 1900))},
      {"sounds/flight_1.wav", EncodeWav(Flight(202, 0.85, 1300, 520))},
      {"sounds/impact_0.wav", EncodeWav(ImpactWood())},
      {"sounds/impact_1.wav", EncodeWav(ImpactGround())},
      {"sounds/hit_body.wav", EncodeWav(HitBody())},
      {"sounds/click.wav", EncodeWav(Click())},
      {"sounds/thud.wav", EncodeWav(Thud())},
      {"sounds/win.wav", EncodeWav(Win())},
  };
}

}  // namespace twang::art
