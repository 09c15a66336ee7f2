// Where generated files go: an output folder plus the list of every file written, for the
// root manifest. Safe to write from several threads; after the first failure nothing more is
// written and the failure is kept for the caller to report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tools/gen_art/raster.h"

namespace twang::art {

// Gives fully transparent pixels the colour of their visible neighbours (alpha stays 0), so
// bilinear filtering at a sprite's edge fades toward the edge colour instead of toward black.
// The game samples the pictures as they are, so this happens here rather than at load.
void BleedEdgeColours(Image& img);

// PNG bytes of an RGBA image; identical input gives identical bytes (no time or text chunks).
std::vector<uint8_t> EncodePng(const Image& img);

class OutputTree {
 public:
  explicit OutputTree(std::filesystem::path root) : root_(std::move(root)) {}

  // rel is a '/'-separated path below the root, with its extension.
  void WriteBytes(const std::string& rel, const std::vector<uint8_t>& bytes);
  void WriteText(const std::string& rel, const std::string& text);
  // Written with its edge colours bled (see BleedEdgeColours).
  void WritePng(const std::string& rel, const Image& img);

  bool Ok() const;
  std::string Error() const;
  // Every path written so far, sorted.
  std::vector<std::string> Files() const;

 private:
  void Fail(std::string why);

  mutable std::mutex mu_;
  std::filesystem::path root_;
  std::vector<std::string> files_;
  std::string error_;
};

}  // namespace twang::art
