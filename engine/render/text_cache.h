// Text drawn with SDL_ttf in DejaVu Sans: the opened fonts by pixel size and weight, and the
// textures of recently drawn texts. A text texture not drawn for a few seconds is freed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/math.h"
#include "platform/ui.h"

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace twang {

class TextCache {
 public:
  // Looks for the fonts in resourceDir/fonts, then in the system's DejaVu folder.
  TextCache(SDL_Renderer* renderer, const std::filesystem::path& resourceDir);
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  struct Request {
    std::string_view text;  // UTF-8, "\n" breaks lines
    int px = 28;            // font size in screen pixels
    Color color;
    bool bold = false;
    int wrapPx = 0;  // 0: break only at "\n"
    TextAlign align = TextAlign::Center;
    int outlinePx = 0;  // 0: no outline
    Color outline;
  };
  struct Drawn {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
  };
  // The texture for a text (null texture for empty text or no font); valid until the next Sweep.
  Drawn Get(const Request& r, uint64_t nowMs);
  // Width of one line of text in pixels.
  int LineWidth(std::string_view text, int px, bool bold);
  int LineHeight(int px, bool bold);
  // Frees textures not used for kKeepMs.
  void Sweep(uint64_t nowMs);
  bool HasFont() const { return !regular_.empty(); }
  size_t CachedCount() const { return entries_.size(); }

  static constexpr uint64_t kKeepMs = 3000;

 private:
  TTF_Font* Font(int px, bool bold, int outlinePx);

  SDL_Renderer* renderer_;
  std::string regular_, bold_;  // font files; bold_ may be empty (synthesised bold)
  std::map<std::tuple<int, bool, int>, TTF_Font*> fonts_;
  struct Entry {
    Drawn drawn;
    uint64_t lastUsed = 0;
  };
  std::unordered_map<std::string, Entry> entries_;
  uint64_t lastSweep_ = 0;
};

}  // namespace twang
