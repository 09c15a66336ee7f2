// What ffprobe reads in a video file (codec, size, length), and one decoded pixel, as an
// independent reader of the clips the game writes. ffprobe and ffmpeg come with the ffmpeg
// package, which only the tests need.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace twang::test {

struct VideoProbe {
  std::string codec;
  int width = 0;
  int height = 0;
  double seconds = 0;
};

inline std::string ReadCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

// Empty when ffprobe cannot read the file as a video.
inline std::optional<VideoProbe> ProbeVideo(const std::filesystem::path& file) {
  const std::string text = ReadCommand(
      "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
      "-show_entries format=duration -of json '" + file.string() + "' 2>/dev/null");
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("streams") || j["streams"].empty()) return std::nullopt;
  const auto& s = j["streams"][0];
  VideoProbe v;
  v.codec = s.value("codec_name", "");
  v.width = s.value("width", 0);
  v.height = s.value("height", 0);
  if (j.contains("format") && j["format"].contains("duration"))
    v.seconds = std::stod(j["format"]["duration"].get<std::string>());
  return v;
}

// The RGB of the pixel at about (x, y) of the frame shown at `seconds`; empty when none decodes.
inline std::optional<std::array<int, 3>> PixelAtTime(const std::filesystem::path& file,
                                                     double seconds, int x, int y) {
  const std::string raw = ReadCommand(
      "ffmpeg -v error -ss " + std::to_string(seconds) + " -i '" + file.string() +
      "' -frames:v 1 -vf crop=2:2:" + std::to_string(x & ~1) + ":" + std::to_string(y & ~1) +
      " -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  // A 2x2 block: the chroma of 4:2:0 video has no smaller unit.
  if (raw.size() != 12) return std::nullopt;
  return std::array<int, 3>{static_cast<unsigned char>(raw[0]), static_cast<unsigned char>(raw[1]),
                            static_cast<unsigned char>(raw[2])};
}

}  // namespace twang::test
