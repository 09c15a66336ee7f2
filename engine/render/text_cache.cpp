/*
 * Turns text into textures and keeps them for reuse. Get builds a byte key from the request,
 * returns the stored texture if there is one, and otherwise renders the text with a font from
 * Font, lays it over its outline and uploads it. Fonts stay open until the cache is destroyed,
 * while textures leave through Sweep once they have gone unused. The textures belong to the SDL
 * renderer passed in, so the cache must be destroyed before that renderer.
 */
#include "engine/render/text_cache.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <cstring>
#include <tuple>

namespace twang {

namespace {

std::string FirstExisting(std::initializer_list<std::filesystem::path> candidates) {
  std::error_code ec;
  for (const auto& p : candidates)
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
  return {};
}

void AppendBytes(std::string& key, const void* p, size_t n) {
  key.append(static_cast<const char*>(p), n);
}

}  // namespace

TextCache::TextCache(SDL_Renderer* renderer, const std::filesystem::path& resourceDir)
    : renderer_(renderer) {
  TTF_Init();
  const std::filesystem::path system = "/usr/share/fonts/truetype/dejavu";
  regular_ = FirstExisting({resourceDir / "fonts" / "DejaVuSans.ttf", system / "DejaVuSans.ttf"});
  bold_ = FirstExisting(
      {resourceDir / "fonts" / "DejaVuSans-Bold.ttf", system / "DejaVuSans-Bold.ttf"});
  if (regular_.empty()) std::fprintf(stderr, "twang: no DejaVuSans.ttf found; text is not drawn\n");
}

TextCache::~TextCache() {
  for (auto& [k, e] : entries_) SDL_DestroyTexture(e.drawn.texture);
  // Fonts must be closed before TTF_Quit shuts down the library they belong to.
  for (auto& [k, f] : fonts_) TTF_CloseFont(f);
  TTF_Quit();
}

TTF_Font* TextCache::Font(int px, bool bold, int outlinePx) {
  if (regular_.empty()) return nullptr;
  // Clamping comes before the key is built, so sizes 2 and 4 share one font.
  px = std::clamp(px, 4, 400);
  auto key = std::make_tuple(px, bold, outlinePx);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  const bool synthBold = bold && bold_.empty();
  TTF_Font* f = TTF_OpenFont((bold && !synthBold ? bold_ : regular_).c_str(), px);
  if (f) {
    TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    if (synthBold) TTF_SetFontStyle(f, TTF_STYLE_BOLD);
    if (outlinePx > 0) TTF_SetFontOutline(f, outlinePx);
  }
  // A failed open is stored as null too, so the file is not tried again on later calls.
  fonts_[key] = f;
  return f;
}

int TextCache::LineWidth(std::string_view text, int px, bool bold) {
  TTF_Font* f = Font(px, bold, 0);
  if (!f || text.empty()) return 0;
  int w = 0, h = 0;
  TTF_SizeUTF8(f, std::string(text).c_str(), &w, &h);
  return w;
}

int TextCache::LineHeight(int px, bool bold) {
  TTF_Font* f = Font(px, bold, 0);
  return f ? TTF_FontHeight(f) : px;
}

TextCache::Drawn TextCache::Get(const Request& r, uint64_t nowMs) {
  if (r.text.empty()) return {};
  // The raw bytes of the settings follow the text. A new Request field that changes the picture
  // must be added to the key, or texts differing only in it would share one texture.
  std::string key(r.text);
  key.push_back('\0');
  AppendBytes(key, &r.px, sizeof r.px);
  AppendBytes(key, &r.color, sizeof r.color);
  key.push_back(r.bold ? 'b' : 'r');
  AppendBytes(key, &r.wrapPx, sizeof r.wrapPx);
  key.push_back(static_cast<char>(r.align));
  AppendBytes(key, &r.outlinePx, sizeof r.outlinePx);
  AppendBytes(key, &r.outline, sizeof r.outline);
  if (auto it = entries_.find(key); it != entries_.end()) {
    it->second.lastUsed = nowMs;
    return it->second.drawn;
  }

  Entry entry;
  entry.lastUsed = nowMs;
  TTF_Font* font = Font(r.px, r.bold, 0);
  if (font) {
    const std::string text(r.text);
    const int wrapAlign = r.align == TextAlign::Left     ? TTF_WRAPPED_ALIGN_LEFT
                          : r.align == TextAlign::Center ? TTF_WRAPPED_ALIGN_CENTER
                                                         : TTF_WRAPPED_ALIGN_RIGHT;
    auto render = [&](TTF_Font* f, Color c, int wrap) {
      // Alignment is state of the shared font, so it is set again before each render.
      TTF_SetFontWrappedAlign(f, wrapAlign);
      return TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), SDL_Color{c.r, c.g, c.b, c.a},
                                            static_cast<Uint32>(std::max(0, wrap)));
    };
    SDL_Surface* fill = render(font, r.color, r.wrapPx);
    SDL_Surface* out = fill;
    if (fill && r.outlinePx > 0 && r.outline.a != 0) {
      TTF_Font* of = Font(r.px, r.bold, r.outlinePx);
      // The outline adds outlinePx on both sides, so the wrap width grows with it: 300 with an
      // outline of 2 becomes 304. A width of 0 stays 0 and breaks only at newlines.
      SDL_Surface* back =
          of ? render(of, r.outline, r.wrapPx > 0 ? r.wrapPx + 2 * r.outlinePx : 0) : nullptr;
      if (back) {
        SDL_SetSurfaceBlendMode(fill, SDL_BLENDMODE_BLEND);
        // Shifted by the outline's width, the fill lands centred on the larger outlined text.
        SDL_Rect at{r.outlinePx, r.outlinePx, fill->w, fill->h};
        SDL_BlitSurface(fill, nullptr, back, &at);
        SDL_FreeSurface(fill);
        out = back;
      }
    }
    if (out) {
      entry.drawn.texture = SDL_CreateTextureFromSurface(renderer_, out);
      entry.drawn.w = out->w;
      entry.drawn.h = out->h;
      if (entry.drawn.texture) SDL_SetTextureBlendMode(entry.drawn.texture, SDL_BLENDMODE_BLEND);
      SDL_FreeSurface(out);
    }
  }
  // Stored even when rendering failed, so a text without a texture is not rendered again every
  // frame.
  return entries_.emplace(std::move(key), entry).first->second.drawn;
}

void TextCache::Sweep(uint64_t nowMs) {
  if (nowMs - lastSweep_ < 1000) return;
  lastSweep_ = nowMs;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // With the one-second limit above, a texture goes at the first sweep that finds it idle for
    // more than 3000 ms.
    if (nowMs - it->second.lastUsed > kKeepMs) {
      SDL_DestroyTexture(it->second.drawn.texture);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace twang
