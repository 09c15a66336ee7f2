/*
 * Draws through a Renderer into an SDL surface in memory and copies that surface out as an Image.
 * The constructor builds surface, SDL renderer and Renderer in that order, each only if the one
 * before it exists, so a set renderer_ proves all three and is the one test the other methods
 * make.
 */
#include "engine/render/offscreen_renderer.h"

#include <SDL.h>

#include <cstring>

#include "engine/render/renderer.h"

namespace twang {

struct OffscreenRenderer::Sdl {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  // The renderer draws into the surface's pixels, so it is destroyed first.
  ~Sdl() {
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
  }
};

OffscreenRenderer::OffscreenRenderer(int width, int height,
                                     const std::filesystem::path& resourceDir)
    : sdl_(std::make_unique<Sdl>()) {
  sdl_->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
  if (sdl_->surface) sdl_->renderer = SDL_CreateSoftwareRenderer(sdl_->surface);
  if (sdl_->renderer) renderer_ = std::make_unique<Renderer>(sdl_->renderer, resourceDir);
}

OffscreenRenderer::~OffscreenRenderer() {
  renderer_.reset();  // its textures go before the SDL renderer
  sdl_.reset();
}

void OffscreenRenderer::Draw(Scene& scene, const Camera* camera, double gameTime) {
  if (!renderer_) return;
  renderer_->Draw(scene, camera, gameTime);
  SDL_RenderPresent(sdl_->renderer);
}

TextCache* OffscreenRenderer::Text() {
  return renderer_ ? &renderer_->Text() : nullptr;
}

Image OffscreenRenderer::Read() const {
  Image img;
  if (!renderer_) return img;
  const SDL_Surface* s = sdl_->surface;
  img.width = s->w;
  img.height = s->h;
  img.rgba.resize(static_cast<size_t>(s->w) * s->h * 4);
  // Row by row, since SDL may pad its rows: pitch can exceed width * 4.
  for (int y = 0; y < s->h; ++y)
    std::memcpy(&img.rgba[static_cast<size_t>(y) * s->w * 4],
                static_cast<const uint8_t*>(s->pixels) + y * s->pitch,
                static_cast<size_t>(s->w) * 4);
  return img;
}

}  // namespace twang
