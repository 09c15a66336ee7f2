// Draws a scene with an SDL_Renderer: the world through the orthographic camera (sprites,
// trails, polylines by sorting order, then hierarchy order), then the interface rectangles in
// hierarchy order, scaled from the 1280x720 reference. Owns the text cache; the textures of
// sprites live with the sprites and are valid while this renderer lives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/render/text_cache.h"
#include "engine/resources/resource_data.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/ui.h"

struct SDL_Renderer;
struct SDL_Vertex;
struct SDL_FRect;
struct SDL_FPoint;
struct SDL_Texture;

namespace twang {

class Renderer {
 public:
  // The SDL renderer stays the caller's and must outlive this object.
  Renderer(SDL_Renderer* sdl, const std::filesystem::path& resourceDir);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Clears with the camera's background (black without a camera) and draws the frame into the
  // current render target. Presenting is the caller's.
  void Draw(Scene& scene, const Camera* camera, double gameTime);

  // Size of the render target in pixels.
  Vec2 OutputSize() const;
  TextCache& Text() { return text_; }

  // World to target pixels (top-left origin, y down) for the camera of the last Draw.
  Vec2 WorldToPixels(Vec2 world) const;
  // Whether the last Draw showed a focused text input, and where (target pixels, top-left).
  bool FocusedInputDrawn() const { return focusedDrawn_; }
  Rect FocusedInputRect() const { return focusedRect_; }

 private:
  struct Affine {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Vec2 ApplyVector(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
    Affine Then(const Affine& local) const;
  };
  struct WorldItem {
    int order;
    int seq;
    const Component* comp;
    int kind;  // 0 sprite, 1 trail, 2 polyline
    Affine m;
  };
  void CollectWorld(SceneObject& o, const Affine& parent, std::vector<WorldItem>& out, int& seq);
  void DrawSprite(const SpriteRenderer& sr, const Affine& world);
  void DrawTrail(const Trail& t, double now);
  void DrawPolyline(const Polyline& p);

  void DrawInterface(SceneObject& o, const Rect& parentRef, uint64_t nowMs);
  void DrawUiObject(SceneObject& o, const Rect& screenRect, uint64_t nowMs);
  void DrawImage(const UiImage& img, const Rect& r, Color tint);
  void DrawText(const UiText& t, const Rect& r, uint64_t nowMs);
  void DrawTextInput(const UiTextInput& in, const UiImage* img, const Rect& r, uint64_t nowMs);
  void DrawToggle(const UiToggle& tg, const UiImage* img, const Rect& r);

  // Flat shapes, in target pixels (top-left origin).
  void FillRect(float x, float y, float w, float h, Color c);
  void FillRoundedRect(float x, float y, float w, float h, float radius, Color c);
  void ThickLine(Vec2 a, Vec2 b, float width, Color c, bool squareCaps);
  void Geometry(SDL_Texture* tex);

  // A turned copy of a picture exactly as SDL_RenderCopyExF draws it. The software renderer
  // turns the picture anew on every such copy; a picture drawn turned at the same place for
  // two frames running (an arrow stuck in the ground) is turned once into a texture of its
  // own and then copied plainly. A copy unused for a frame is dropped.
  struct TurnedKey {
    SDL_Texture* tex;
    Color color;
    float x, y, w, h, angle, cx, cy;
    bool flip;
    bool operator==(const TurnedKey&) const = default;
  };
  struct TurnedKeyHash {
    size_t operator()(const TurnedKey& k) const;
  };
  struct Turned {
    SDL_Texture* copy = nullptr;  // null until the key is seen on a second frame running
    int x = 0, y = 0, w = 0, h = 0;
    uint64_t frame = 0;  // the last frame that drew it
  };
  void DrawTurned(SDL_Texture* tex, Color color, const SDL_FRect& dst, float angle,
                  const SDL_FPoint& centre, bool flip);
  bool MakeTurnedCopy(const TurnedKey& key, Turned& t);
  void SweepTurned();
  // Scaled copies this renderer drew lately, by picture; a copy not drawn for a while is freed.
  struct ScaledUse {
    std::weak_ptr<const SpriteData> data;
    uint64_t frame = 0;
  };
  void SweepScaled();

  SDL_Renderer* sdl_;
  // SDL's software renderer scales a picture on every copy; it gets pictures scaled once.
  bool scaleOnce_ = false;
  RendererToken token_;
  TextCache text_;
  Vec2 out_;
  Vec2 cam_;
  float ppu_ = 72;
  float uiScale_ = 1;
  bool focusedDrawn_ = false;
  Rect focusedRect_;
  std::vector<WorldItem> items_;
  std::vector<SDL_Vertex> verts_;
  std::vector<int> indices_;
  std::unordered_map<TurnedKey, Turned, TurnedKeyHash> turned_;
  size_t turnedPixels_ = 0;  // held by turned_'s copies
  uint64_t frame_ = 0;
  std::unordered_map<const SpriteData*, ScaledUse> scaledUses_;
};

}  // namespace twang
