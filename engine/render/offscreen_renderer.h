// Draws a scene into memory with SDL's software renderer: no window and no display needed.
// Used by tests and tools that want to look at a frame; owns its surface and renderer.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/device.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace twang {

class Renderer;
class TextCache;

class OffscreenRenderer {
 public:
  OffscreenRenderer(int width, int height, const std::filesystem::path& resourceDir);
  ~OffscreenRenderer();
  OffscreenRenderer(const OffscreenRenderer&) = delete;
  OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

  // False when SDL could not make the surface or the renderer.
  bool Ok() const { return renderer_ != nullptr; }
  void Draw(Scene& scene, const Camera* camera, double gameTime);
  // The frame as RGBA, top row first.
  Image Read() const;
  // The renderer's text textures; null when not Ok().
  TextCache* Text();

 private:
  struct Sdl;
  std::unique_ptr<Sdl> sdl_;
  std::unique_ptr<Renderer> renderer_;
};

}  // namespace twang
