// Edge-colour bleeding for RGBA8 pixels, shared by the art generator and the engine's loader.
// Works on the caller's pixel rows in place; keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace twang {

// Gives fully transparent pixels the average colour of their visible neighbours (alpha stays
// 0), so bilinear filtering at a sprite's edge fades toward the edge colour, not toward black.
// `pitch` is the byte distance between rows (at least width * 4).
inline void BleedEdgeColoursRgba(uint8_t* pixels, int w, int h, size_t pitch) {
  if (!pixels || w <= 0 || h <= 0) return;
  const size_t row = static_cast<size_t>(w) * 4;
  std::vector<uint8_t> copy(row * h);
  for (int y = 0; y < h; ++y) std::memcpy(&copy[y * row], pixels + y * pitch, row);
  auto at = [&](int x, int y) { return &copy[y * row + static_cast<size_t>(x) * 4]; };
  for (int y = 0; y < h; ++y) {
    uint8_t* out = pixels + y * pitch;
    for (int x = 0; x < w; ++x) {
      if (at(x, y)[3] != 0) continue;
      unsigned r = 0, g = 0, b = 0, n = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const uint8_t* p = at(nx, ny);
          if (p[3] == 0) continue;
          r += p[0];
          g += p[1];
          b += p[2];
          ++n;
        }
      }
      if (n == 0) continue;
      uint8_t* q = out + static_cast<size_t>(x) * 4;
      q[0] = static_cast<uint8_t>(r / n);
      q[1] = static_cast<uint8_t>(g / n);
      q[2] = static_cast<uint8_t>(b / n);
    }
  }
}

}  // namespace twang
