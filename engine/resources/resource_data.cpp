/*
 * Holds pictures and sounds and makes the forms of a picture that drawing needs. A SpriteData
 * starts from a finished surface, or from a PNG path and a known size, in which case Pixels loads
 * the file on first need. Level halves those pixels step by step, TextureFor uploads a level for
 * one renderer, and ScaledTextureFor keeps one stretched and tinted copy per renderer. These
 * caches fill inside const methods, and the surfaces and textures handed out stay owned by the
 * SpriteData.
 */
#include "engine/resources/resource_data.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/edge_bleed.h"

namespace twang {

namespace {

uint8_t* Row(SDL_Surface* s, int y) {
  return static_cast<uint8_t*>(s->pixels) + y * s->pitch;
}
const uint8_t* Row(const SDL_Surface* s, int y) {
  return static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
}

// Half-size copy, averaging 2x2 blocks with alpha weighting so transparent pixels do not darken
// the edges of what they surround.
SDL_Surface* HalfSize(const SDL_Surface* src) {
  // Sides round down but never below 1, so 5x3 becomes 2x1.
  const int w = std::max(1, src->w / 2), h = std::max(1, src->h / 2);
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!dst) return nullptr;
  for (int y = 0; y < h; ++y) {
    uint8_t* out = Row(dst, y);
    for (int x = 0; x < w; ++x) {
      unsigned r = 0, g = 0, b = 0, a = 0, n = 0;
      for (int dy = 0; dy < 2; ++dy) {
        // The clamp matters when a side is 1 pixel long: that row or column is then read twice and
        // n still reaches 4.
        const int sy = std::min(src->h - 1, y * 2 + dy);
        const uint8_t* in = Row(src, sy);
        for (int dx = 0; dx < 2; ++dx) {
          const int sx = std::min(src->w - 1, x * 2 + dx);
          const uint8_t* p = in + sx * 4;
          r += p[0] * p[3];
          g += p[1] * p[3];
          b += p[2] * p[3];
          a += p[3];
          ++n;
        }
      }
      uint8_t* q = out + x * 4;
      if (a == 0) {
        q[0] = q[1] = q[2] = q[3] = 0;
      } else {
        // Colour is divided by the summed alpha, alpha by the pixel count. One opaque red pixel
        // among three clear ones gives red 255 * 255 / 255 = 255 and alpha 255 / 4 = 63.
        q[0] = static_cast<uint8_t>(r / a);
        q[1] = static_cast<uint8_t>(g / a);
        q[2] = static_cast<uint8_t>(b / a);
        q[3] = static_cast<uint8_t>(a / n);
      }
    }
  }
  return dst;
}

}  // namespace

void BleedEdgeColours(SDL_Surface* s) {
  if (!s) return;
  BleedEdgeColoursRgba(static_cast<uint8_t*>(s->pixels), s->w, s->h, static_cast<size_t>(s->pitch));
}

// Reads only the first 24 bytes, so a size is known without decoding the picture. A short file, a
// wrong signature or a side out of range gives nullopt.
std::optional<PngSize> ReadPngSize(const std::filesystem::path& file) {
  // The signature, then the IHDR chunk: length, type, width and height big-endian.
  unsigned char head[24];
  std::ifstream in(file, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
    return std::nullopt;
  // The bytes 0, 0, 2, 128 give 2 * 256 + 128 = 640.
  auto be32 = [&](int at) {
    return (uint32_t{head[at]} << 24) | (uint32_t{head[at + 1]} << 16) |
           (uint32_t{head[at + 2]} << 8) | uint32_t{head[at + 3]};
  };
  const uint32_t w = be32(16), h = be32(20);
  // PNG allows up to 2^31-1; no picture of ours comes near this bound.
  constexpr uint32_t kMaxSide = 1u << 15;
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return std::nullopt;
  return PngSize{static_cast<int>(w), static_cast<int>(h)};
}

namespace {

bool AllOpaque(const SDL_Surface* s) {
  if (!s) return false;
  for (int y = 0; y < s->h; ++y) {
    const uint8_t* p = Row(s, y);
    for (int x = 0; x < s->w; ++x)
      if (p[x * 4 + 3] != 255) return false;
  }
  return true;
}

}  // namespace

// Takes ownership of the surface, which must be RGBA32 because pixels are read as four bytes with
// alpha last. Null makes an empty 0x0 picture.
SpriteData::SpriteData(SDL_Surface* rgba)
    : width_(rgba ? rgba->w : 0), height_(rgba ? rgba->h : 0), pixels_(rgba),
      opaque_(AllOpaque(rgba)) {}

SpriteData::SpriteData(std::filesystem::path pngFile, PngSize size)
    : file_(std::move(pngFile)), width_(size.width), height_(size.height) {}

const SDL_Surface* SpriteData::Pixels() const {
  // An empty file_ means there is nothing left to load, so after a failed attempt this keeps
  // returning null.
  if (pixels_ || file_.empty()) return pixels_;
  const std::string file = file_.string();
  file_.clear();  // one attempt
  SDL_Surface* loaded = IMG_Load(file.c_str());
  SDL_Surface* rgba = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
  if (loaded) SDL_FreeSurface(loaded);
  // A file changed since its header was read is not drawn at a size it does not have.
  if (rgba && (rgba->w != width_ || rgba->h != height_)) {
    SDL_FreeSurface(rgba);
    rgba = nullptr;
  }
  pixels_ = rgba;
  opaque_ = AllOpaque(rgba);
  return pixels_;
}

SpriteData::~SpriteData() {
  for (const Made& m : textures_)
    if (!m.token.expired()) SDL_DestroyTexture(m.texture);
  for (const Scaled& m : scaled_)
    if (m.texture && !m.token.expired()) SDL_DestroyTexture(m.texture);
  // Only what was loaded is freed: a headless run loads no pixels and so never opens SDL.
  for (SDL_Surface* s : levels_) SDL_FreeSurface(s);
  if (pixels_) SDL_FreeSurface(pixels_);
}

int SpriteData::Width() const {
  return width_;
}
int SpriteData::Height() const {
  return height_;
}

uint32_t SpriteData::PixelAt(int x, int y) const {
  const SDL_Surface* px = Pixels();
  if (!px || x < 0 || y < 0 || x >= px->w || y >= px->h) return 0;
  const uint8_t* p = Row(px, y) + x * 4;
  // Packed as red, green, blue, alpha from the top byte down: opaque red is 0xFF0000FF.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// levels_ starts at level 1, since level 0 is pixels_ itself. Asking for level 3 first builds 1
// and 2, each from the one before. Once a picture is down to 1x1, or a copy cannot be made, the
// smallest one so far is returned.
const SDL_Surface* SpriteData::Level(int level) const {
  level = std::clamp(level, 0, kMaxLevel);
  if (level == 0 || !Pixels()) return pixels_;
  while (static_cast<int>(levels_.size()) < level) {
    const SDL_Surface* prev = levels_.empty() ? pixels_ : levels_.back();
    if (prev->w <= 1 && prev->h <= 1) return prev;
    SDL_Surface* next = HalfSize(prev);
    if (!next) return prev;
    BleedEdgeColours(next);
    levels_.push_back(next);
  }
  return levels_[static_cast<size_t>(level - 1)];
}

SDL_Texture* SpriteData::TextureFor(SDL_Renderer* renderer, const RendererToken& token,
                                    int level) const {
  // Pixels must run before Level, which hands back pixels_ for level 0 without loading it.
  if (!renderer || !Pixels()) return nullptr;
  const SDL_Surface* src = Level(level);
  // Level can fall back to the full picture; recording that as level 0 lets it share the level 0
  // texture.
  level = src == pixels_ ? 0 : std::clamp(level, 0, kMaxLevel);
  // Drop entries of renderers that are gone; their textures went with them.
  std::erase_if(textures_, [](const Made& m) { return m.token.expired(); });
  for (const Made& m : textures_)
    if (m.renderer == renderer && m.level == level) return m.texture;
  SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer, const_cast<SDL_Surface*>(src));
  if (!tex) return nullptr;
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
  textures_.push_back({renderer, token, level, tex});
  return tex;
}

// Returns null until the same level, size and tint are asked for twice, so a picture whose size
// changes on every draw is not stretched anew each time; the caller needs another way to draw
// meanwhile. Asking for 64x64 gives null, then builds the copy, then returns it from the cache.
SDL_Texture* SpriteData::ScaledTextureFor(SDL_Renderer* renderer, const RendererToken& token,
                                          int level, int w, int h, Color tint) const {
  if (!renderer || w <= 0 || h <= 0 || !Pixels()) return nullptr;
  const SDL_Surface* src = Level(level);
  level = src == pixels_ ? 0 : std::clamp(level, 0, kMaxLevel);
  std::erase_if(scaled_, [](const Scaled& m) { return m.token.expired(); });
  auto it = std::find_if(scaled_.begin(), scaled_.end(),
                         [&](const Scaled& m) { return m.renderer == renderer; });
  if (it == scaled_.end()) {
    Scaled fresh{};
    fresh.renderer = renderer;
    fresh.token = token;
    // No clamped level equals -1, and the zeroed askedW never equals a valid width, so a fresh
    // entry matches neither test below.
    fresh.level = -1;
    scaled_.push_back(fresh);
    it = scaled_.end() - 1;
  }
  Scaled& entry = *it;
  if (entry.texture && entry.level == level && entry.w == w && entry.h == h && entry.tint == tint)
    return entry.texture;
  const bool askedBefore = entry.askedLevel == level && entry.askedW == w && entry.askedH == h &&
                           entry.askedTint == tint;
  entry.askedLevel = level;
  entry.askedW = w;
  entry.askedH = h;
  entry.askedTint = tint;
  if (!askedBefore) return nullptr;
  SDL_Surface* stretched =
      SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, src->format->format);
  if (!stretched) return nullptr;
  SDL_Texture* tex = nullptr;
  if (SDL_SoftStretchLinear(const_cast<SDL_Surface*>(src), nullptr, stretched, nullptr) == 0) {
    if (tint != Color{}) {
      // As SDL modulates: each channel times the tint's, over 255, rounded down.
      const unsigned mod[4] = {tint.r, tint.g, tint.b, tint.a};
      for (int y = 0; y < h; ++y) {
        uint8_t* p = Row(stretched, y);
        // i & 3 picks the channel, and stopping at w * 4 leaves row padding alone. A value of 200
        // under a tint of 128 becomes 25600 / 255 = 100.
        for (int i = 0; i < w * 4; ++i) p[i] = static_cast<uint8_t>(p[i] * mod[i & 3] / 255);
      }
    }
    tex = SDL_CreateTextureFromSurface(renderer, stretched);
  }
  SDL_FreeSurface(stretched);
  if (!tex) return nullptr;
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
  // The old copy goes only once the new one exists, so a failure above leaves the entry's texture
  // and fields matching.
  if (entry.texture) SDL_DestroyTexture(entry.texture);
  entry.texture = tex;
  entry.level = level;
  entry.w = w;
  entry.h = h;
  entry.tint = tint;
  return tex;
}

// Removes the whole entry, request memory included, so the next use needs two equal requests
// again.
void SpriteData::DropScaledTexture(SDL_Renderer* renderer) const {
  std::erase_if(scaled_, [&](const Scaled& m) {
    if (m.renderer != renderer) return false;
    if (m.texture && !m.token.expired()) SDL_DestroyTexture(m.texture);
    return true;
  });
}

SoundData::~SoundData() {
  // The pitched chunks are owned here as well, so no pointer to them may outlive this object.
  for (auto& [key, p] : pitched) Mix_FreeChunk(p.chunk);
  if (chunk) Mix_FreeChunk(chunk);
}

}  // namespace twang
