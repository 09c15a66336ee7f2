// The game's sound effects, synthesised from fixed seeds into 16-bit mono 44.1 kHz WAV bytes:
// bowstring release, arrow flight, impacts, body hit, click, ragdoll thud and the win jingle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace twang::art {

inline constexpr int kSampleRate = 44100;

struct SoundFile {
  std::string path;  // below the resource root, with ".wav"
  std::vector<uint8_t> wav;
};

std::vector<SoundFile> MakeSounds();

// Little-endian RIFF/WAVE with one 16-bit channel; samples are clipped to -1..1.
std::vector<uint8_t> EncodeWav(const std::vector<float>& samples);

}  // namespace twang::art
