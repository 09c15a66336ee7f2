// A 16-bit mono PCM WAV file in memory, for tests that need a sound on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace twang::test {

// `frames` samples at `rate` per second; sample(i) gives the i-th one.
inline std::string WavBytes(int rate, int frames, const std::function<uint16_t(int)>& sample) {
  std::string out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  };
  const uint32_t data = static_cast<uint32_t>(frames) * 2;
  out += "RIFF";
  u32(36 + data);
  out += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate) * 2);
  u16(2);
  u16(16);
  out += "data";
  u32(data);
  for (int i = 0; i < frames; ++i) u16(sample(i));
  return out;
}

}  // namespace twang::test
