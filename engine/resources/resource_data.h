// What a loaded sprite or sound holds on the engine side. A sprite decodes its RGBA pixels on
// first use (a run that never draws never decodes), keeps them for the run and makes GPU
// textures lazily, one per renderer and detail level; a sound keeps its file bytes and, while a
// mixer is open, the mixer's chunks (the original and pitched copies).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/math.h"

struct SDL_Surface;
struct SDL_Texture;
struct SDL_Renderer;
struct Mix_Chunk;

namespace twang {

// Held by a renderer for as long as its SDL_Renderer lives. Textures made for a renderer whose
// token has expired were already freed with it and must not be touched again.
using RendererToken = std::shared_ptr<const int>;

// Gives fully transparent pixels of an RGBA32 surface the colour of their visible neighbours, so
// bilinear filtering at a sprite's edge fades toward the edge colour instead of toward black.
void BleedEdgeColours(SDL_Surface* rgba);

// Width and height from a PNG file's header, without decoding it; nothing when the file is not
// a readable PNG.
struct PngSize {
  int width = 0, height = 0;
};
std::optional<PngSize> ReadPngSize(const std::filesystem::path& file);

struct SpriteData {
  // Takes ownership of an RGBA32 surface.
  explicit SpriteData(SDL_Surface* rgba);
  // A PNG file of this size, decoded when its pixels are first needed. Should it then fail to
  // decode, the sprite has no pixels and draws nothing.
  SpriteData(std::filesystem::path pngFile, PngSize size);
  ~SpriteData();
  SpriteData(const SpriteData&) = delete;
  SpriteData& operator=(const SpriteData&) = delete;

  int Width() const;
  int Height() const;
  // Pixel at (x, y) from the top-left corner, as 0xRRGGBBAA; 0 outside the picture.
  uint32_t PixelAt(int x, int y) const;
  // Null when the picture cannot be decoded.
  const SDL_Surface* Pixels() const;
  // Every pixel fully opaque (so are its smaller levels and scaled copies): such a picture may
  // be copied without blending, to the same result.
  bool Opaque() const { return Pixels() && opaque_; }

  // Level 0 is the full picture, each further level halves it (box filtered). Levels past the
  // smallest useful one give the smallest.
  static constexpr int kMaxLevel = 4;
  SDL_Texture* TextureFor(SDL_Renderer* renderer, const RendererToken& token, int level) const;
  // The picture at a level scaled once to w x h pixels, with the same linear stretch a
  // renderer without a graphics card applies to a scaled copy every frame, and tinted once by
  // `tint` (drawn then untinted: a tinted copy takes SDL's slow per-pixel path, and a baked
  // tint lands within a few levels of it); for pictures drawn unturned at a steady size and
  // tint. Each renderer keeps one; one asked for twice in a row replaces it, so a size or tint
  // that changes every frame (a zoom, a fade) gives null and costs nothing.
  SDL_Texture* ScaledTextureFor(SDL_Renderer* renderer, const RendererToken& token, int level,
                                int w, int h, Color tint) const;
  // Frees this renderer's scaled copy, for a picture it no longer draws (the sky of a round
  // that is over): a screen-sized copy is several megabytes.
  void DropScaledTexture(SDL_Renderer* renderer) const;

 private:
  const SDL_Surface* Level(int level) const;

  mutable std::filesystem::path file_;  // empty once decoded, or when made from pixels
  int width_ = 0, height_ = 0;
  mutable SDL_Surface* pixels_ = nullptr;
  mutable bool opaque_ = false;
  mutable std::vector<SDL_Surface*> levels_;  // levels 1.. made on first use
  struct Made {
    SDL_Renderer* renderer;
    std::weak_ptr<const int> token;
    int level;
    SDL_Texture* texture;
  };
  mutable std::vector<Made> textures_;
  struct Scaled {
    SDL_Renderer* renderer;
    std::weak_ptr<const int> token;
    int level, w, h;  // what the texture holds
    Color tint;
    int askedW = 0, askedH = 0, askedLevel = -1;  // the last other one asked for
    Color askedTint;
    SDL_Texture* texture = nullptr;
  };
  mutable std::vector<Scaled> scaled_;
};

struct SoundData {
  SoundData(std::string soundPath, std::vector<uint8_t> bytes, float length)
      : path(std::move(soundPath)), fileBytes(std::move(bytes)), seconds(length) {}
  ~SoundData();
  SoundData(const SoundData&) = delete;
  SoundData& operator=(const SoundData&) = delete;

  std::string path;
  std::vector<uint8_t> fileBytes;  // the WAV file as read
  float seconds = 0;               // length at its own speed

  // Mixer side: the chunk at the device format, and resampled copies by pitch step.
  mutable Mix_Chunk* chunk = nullptr;
  struct Pitched {
    std::vector<int16_t> samples;
    Mix_Chunk* chunk = nullptr;
  };
  mutable std::map<int, Pitched> pitched;
};

}  // namespace twang
