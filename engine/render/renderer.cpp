/*
 * Draws a scene through an SDL renderer in two passes: the world seen by the camera, then the
 * interface over it. Draw flattens the object tree into items_, sorts them and hands each to its
 * sprite, trail or polyline method; the interface is drawn as its tree is walked. Shapes built
 * from triangles are gathered in verts_ and indices_, which Geometry submits and empties. On a
 * software renderer, scaled and turned pictures are kept as ready textures, stamped with frame_
 * when used and dropped by the two sweeps that end Draw.
 */
#include "engine/render/renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/ui/ui_layout.h"
#include "engine/ui/ui_system.h"

namespace twang {

namespace {

// Stored in WorldItem::kind. Draw chooses its static_cast by them, so CollectWorld must pair each
// component with the kind of its own type.
constexpr int kSpriteKind = 0, kTrailKind = 1, kPolylineKind = 2;
constexpr Color kInk{34, 28, 40, 255};
constexpr Color kBoxFill{255, 250, 240, 245};
constexpr Color kCheck{46, 125, 70, 255};

// Picture pixels per reference pixel of an interface sprite are its pixelsPerUnit / 100: art at
// the default 200 (drawn at twice the reference size) shows two picture pixels per reference
// pixel, which matters for the kept borders of a nine-slice.
constexpr float kUiPixelsPerUnit = 100.0f;

SDL_Color ToSdl(Color c) {
  return {c.r, c.g, c.b, c.a};
}

// Treats 255 as one. Adding 127 before the division rounds to nearest: 190 * 190 gives 142, and
// 255 leaves the other value as it was.
Color Multiply(Color a, Color b) {
  auto m = [](unsigned char x, unsigned char y) {
    return static_cast<unsigned char>((x * y + 127) / 255);
  };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

Color Scaled(Color c, float rgb, float alpha) {
  // Clamped before the cast, because a float above 255 does not fit an unsigned char. Green 125 at
  // 1.3 becomes 162.
  auto s = [](unsigned char x, float f) {
    return static_cast<unsigned char>(std::clamp(x * f, 0.0f, 255.0f));
  };
  return {s(c.r, rgb), s(c.g, rgb), s(c.b, rgb), s(c.a, alpha)};
}

float Luminance(Color c) {
  return (0.299f * c.r + 0.587f * c.g + 0.114f * c.b) / 255.0f;
}

// The detail level at which a picture of `source` pixels drawn over `drawn` pixels is sampled
// with little aliasing: each level halves the picture.
int LevelFor(float source, float drawn) {
  // With 1000 source pixels over 200 drawn ones the ratio goes 5, 2.5, 1.25, which gives level 2
  // if kMaxLevel allows it. The floor of 1 keeps a vanishing size from dividing by zero.
  float ratio = source / std::max(drawn, 1.0f);
  int level = 0;
  while (ratio > 1.8f && level < SpriteData::kMaxLevel) {
    ratio *= 0.5f;
    ++level;
  }
  return level;
}

void SetMods(SDL_Texture* tex, Color c) {
  SDL_SetTextureColorMod(tex, c.r, c.g, c.b);
  SDL_SetTextureAlphaMod(tex, c.a);
}

// A disabled component counts as absent, so callers need only a null test.
template <typename T>
const T* Live(const SceneObject& o) {
  const T* c = o.Get<T>();
  return c && c->Enabled() ? c : nullptr;
}

}  // namespace

// Applies l first and this second: (a, b) and (c, d) are where the x and y axes go, and l's offset
// passes through this matrix before tx and ty are added. Called on the parent with the child's
// local matrix, it maps child space to the world.
Renderer::Affine Renderer::Affine::Then(const Affine& l) const {
  return {a * l.a + c * l.b, b * l.a + d * l.b,        a * l.c + c * l.d,
          b * l.c + d * l.d, a * l.tx + c * l.ty + tx, b * l.tx + d * l.ty + ty};
}

Renderer::Renderer(SDL_Renderer* sdl, const std::filesystem::path& resourceDir)
    : sdl_(sdl), token_(std::make_shared<const int>(0)), text_(sdl, resourceDir) {
  SDL_RendererInfo info{};
  // Chooses the paths that keep scaled and turned copies. If the query fails the flag stays false
  // and DrawSprite uses direct SDL copies.
  scaleOnce_ = SDL_GetRendererInfo(sdl_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

// Must run while the SDL renderer still exists: destroying that frees its textures too and would
// leave these handles dangling.
Renderer::~Renderer() {
  for (auto& [key, t] : turned_)
    if (t.copy) SDL_DestroyTexture(t.copy);
}

Vec2 Renderer::OutputSize() const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(sdl_, &w, &h);
  return {static_cast<float>(w), static_cast<float>(h)};
}

// World y points up and pixel y down, hence the subtraction. With an output 720 high and a camera
// size of 5, ppu_ is 72, and a point one unit above the camera lands at y 360 - 72 = 288.
Vec2 Renderer::WorldToPixels(Vec2 w) const {
  return {(w.x - cam_.x) * ppu_ + out_.x * 0.5f, out_.y * 0.5f - (w.y - cam_.y) * ppu_};
}

void Renderer::Draw(Scene& scene, const Camera* camera, double gameTime) {
  out_ = OutputSize();
  // Real milliseconds, for the text cache and the caret's blink. Trails age by gameTime, so the
  // two clocks must not be swapped.
  const uint64_t nowMs = SDL_GetTicks64();
  text_.Sweep(nowMs);

  const Color bg = camera ? camera->background : Color{0, 0, 0, 255};
  SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(sdl_, bg.r, bg.g, bg.b, 255);
  SDL_RenderClear(sdl_);

  if (camera) {
    cam_ = camera->Object().Position().XY();
    // The camera's size is half the visible height in world units; the visible width follows from
    // the shape of the output. The floor of 0.01 guards the division.
    ppu_ = out_.y / (2.0f * std::max(camera->size, 0.01f));
    items_.clear();
    int seq = 0;
    for (SceneObject* root : scene.Roots()) CollectWorld(*root, Affine{}, items_, seq);
    // Has to be stable: items of equal order keep the order of the tree walk, so a child is
    // painted over its parent.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const WorldItem& x, const WorldItem& y) { return x.order < y.order; });
    for (const WorldItem& it : items_) {
      if (it.kind == kSpriteKind) {
        DrawSprite(static_cast<const SpriteRenderer&>(*it.comp), it.m);
      } else if (it.kind == kTrailKind) {
        DrawTrail(static_cast<const Trail&>(*it.comp), gameTime);
      } else {
        DrawPolyline(static_cast<const Polyline&>(*it.comp));
      }
    }
  }

  uiScale_ = UiScale(out_);
  // Reset before the walk; DrawTextInput sets it on meeting a focused field, so after Draw it
  // speaks for this frame alone.
  focusedDrawn_ = false;
  const Rect screenRef{0, 0, out_.x / uiScale_, out_.y / uiScale_};
  for (SceneObject* root : scene.Roots()) DrawInterface(*root, screenRef, nowMs);
  // The sweeps come before frame_ goes up, as they recognise what was drawn in this frame by its
  // number.
  SweepTurned();
  SweepScaled();
  ++frame_;
}

// ---- world ----

void Renderer::CollectWorld(SceneObject& o, const Affine& parent, std::vector<WorldItem>& out,
                            int& seq) {
  // Leaves out the whole subtree, since the children are only reached from here.
  if (!o.ActiveSelf() || o.PendingRemoval()) return;
  const float r = o.LocalRotation() * kDegToRad, cs = std::cos(r), sn = std::sin(r);
  const Vec2 s = o.LocalScale();
  const Vec3 p = o.LocalPosition();
  // Scale first, then rotation, then position. A turn of 90 degrees with scale (2, 1) sends the x
  // axis to (0, 2) and the y axis to (-1, 0).
  const Affine m = parent.Then({cs * s.x, sn * s.x, -sn * s.y, cs * s.y, p.x, p.y});
  for (auto& c : o.Components()) {
    if (!c->Enabled()) continue;
    // Items hold bare component pointers, good only while the scene stays unchanged, so the list
    // is refilled for each Draw. Sprites without data and lines of fewer than two points have
    // nothing to show and are not listed.
    if (auto* sr = dynamic_cast<const SpriteRenderer*>(c.get())) {
      if (sr->sprite.data) out.push_back({sr->sortingOrder, seq++, sr, kSpriteKind, m});
    } else if (auto* t = dynamic_cast<const Trail*>(c.get())) {
      out.push_back({t->sortingOrder, seq++, t, kTrailKind, m});
    } else if (auto* pl = dynamic_cast<const Polyline*>(c.get())) {
      if (pl->points.size() >= 2) out.push_back({pl->sortingOrder, seq++, pl, kPolylineKind, m});
    }
  }
  for (SceneObject* child : o.Children()) CollectWorld(*child, m, out, seq);
}

void Renderer::DrawSprite(const SpriteRenderer& sr, const Affine& world) {
  const Sprite& s = sr.sprite;
  // A size of (0, 0) means the sprite's own size. If either side is set both come from sr.size,
  // and one left at 0 ends at the drawn-size test below.
  const Vec2 sz = (sr.size.x != 0 || sr.size.y != 0) ? sr.size : s.SizeInUnits();
  // flipX mirrors the picture about its pivot, the same as a negative local x scale.
  Affine m = world;
  if (sr.flipX) {
    m.a = -m.a;
    m.b = -m.b;
  }
  // The picture's two edges in the world; their lengths include the scale of every parent.
  const Vec2 axisX = m.ApplyVector({sz.x, 0}), axisY = m.ApplyVector({0, sz.y});
  const float drawnW = axisX.Length() * ppu_, drawnH = axisY.Length() * ppu_;
  if (drawnW < 0.01f || drawnH < 0.01f) return;
  const Vec2 pivotPx = WorldToPixels(m.Apply({0, 0}));
  // A corner is at most both edge lengths away from a pivot inside the picture, whatever the turn
  // or shear. For 30 by 40 pixels without shear that is 50 at most, and the test allows 70.
  const float reach = drawnW + drawnH;  // no farther than this from the pivot
  if (pivotPx.x + reach < 0 || pivotPx.y + reach < 0 || pivotPx.x - reach > out_.x ||
      pivotPx.y - reach > out_.y)
    return;
  // The finer of the two levels, so a picture squeezed in one direction keeps its detail in the
  // other.
  const int level = std::min(LevelFor(static_cast<float>(s.width), drawnW),
                             LevelFor(static_cast<float>(s.height), drawnH));
  SDL_Texture* tex = s.data->TextureFor(sdl_, token_, level);
  if (!tex) return;

  // True when the edges are not at right angles, as happens to a turned child of an unevenly
  // scaled parent. The limit is relative to the edge lengths, so size does not matter. SDL's
  // rotated copy can only give a rectangle, so these sprites go to the four-corner mesh at the
  // end.
  const bool sheared = std::abs(Dot(axisX, axisY)) > 1e-4f * axisX.Length() * axisY.Length();
  if (!sheared) {
    // Turned, scaled and perhaps mirrored: one rotated copy. (The software renderer does not
    // map textures onto turned quads correctly.)
    const bool mirrored = m.a * m.d - m.b * m.c < 0;
    // A negative determinant means mirrored, which is drawn as a horizontal flip, so the x axis is
    // turned back before its angle is taken. Scale (-1, 1) gives angle 0 and a flip; scale (1, -1)
    // gives a half turn and a flip, which together turn the picture upside down.
    const Vec2 dirX = mirrored ? -axisX : axisX;
    const float angle = std::atan2(dirX.y, dirX.x) * kRadToDeg;
    // SDL wants the turning point from the rectangle's top left. The flip moves it to the other
    // side in x, and pivot.y counts from the bottom.
    const float px = mirrored ? 1 - s.pivot.x : s.pivot.x;
    const SDL_FPoint centre{px * drawnW, (1 - s.pivot.y) * drawnH};
    const SDL_FRect dst{pivotPx.x - centre.x, pivotPx.y - centre.y, drawnW, drawnH};
    if (angle == 0 && !mirrored && scaleOnce_) {
      // Unturned: the picture scaled once to its whole-pixel size, then a plain copy each
      // frame instead of a scaled one.
      const int w = static_cast<int>(drawnW), h = static_cast<int>(drawnH);
      int tw = 0, th = 0;
      SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
      // Untinted pictures at their own size are copied as they are; the rest scaled and
      // tinted once.
      const bool asIs = tw == w && th == h && sr.color == Color{};
      // A picture drawn far larger than the screen (the sky under the kill camera's zoom) is
      // scaled each frame, clipped to what shows, rather than held as a copy of tens of
      // megabytes.
      const bool huge = static_cast<float>(w) * static_cast<float>(h) > 2.5f * out_.x * out_.y;
      // On a 1280x720 output the limit is 2,304,000 pixels: a picture drawn at 2000x1200 is scaled
      // every frame, one at 1920x1080 gets a kept copy.
      if (huge && !asIs) {
        SetMods(tex, sr.color);
        SDL_RenderCopyF(sdl_, tex, nullptr, &dst);
        return;
      }
      SDL_Texture* scaled =
          asIs ? tex : s.data->ScaledTextureFor(sdl_, token_, level, w, h, sr.color);
      // Without a scaled texture control falls through to DrawTurned, so the sprite is still
      // drawn.
      if (scaled) {
        if (!asIs) {
          // Notes the use for SweepScaled. The map is keyed by address but holds a weak pointer,
          // so it does not keep the picture alive; an expired pointer is replaced because a new
          // picture can be given the old address.
          ScaledUse& use = scaledUses_[s.data.get()];
          if (use.data.expired()) use.data = s.data;
          use.frame = frame_;
        }
        // Takes the whole-pixel size asked of the texture; the fractional size in dst would make
        // SDL scale again on every frame.
        const SDL_FRect whole{dst.x, dst.y, static_cast<float>(w), static_cast<float>(h)};
        // The tint is already in the pixels, or there is none, so any mods left by an earlier draw
        // are reset.
        SetMods(scaled, {255, 255, 255, 255});
        // Nothing to blend on an opaque picture at full alpha (the sky): a plain copy.
        const bool copy = sr.color.a == 255 && s.data->Opaque();
        if (copy) SDL_SetTextureBlendMode(scaled, SDL_BLENDMODE_NONE);
        SDL_RenderCopyF(sdl_, scaled, nullptr, &whole);
        // The texture is shared with later draws, which may need blending, for instance at a lower
        // alpha.
        if (copy) SDL_SetTextureBlendMode(scaled, SDL_BLENDMODE_BLEND);
        return;
      }
    }
    // World angles run anticlockwise and SDL's clockwise, hence the minus here and in the direct
    // copy below.
    if (scaleOnce_) {
      DrawTurned(tex, sr.color, dst, -angle, centre, mirrored);
      return;
    }
    SetMods(tex, sr.color);
    SDL_RenderCopyExF(sdl_, tex, nullptr, &dst, -angle, &centre,
                      mirrored ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
    return;
  }
  // Corners relative to the pivot, in local units: a width of 2 with pivot 0.5 runs from -1 to 1.
  // They go round from the bottom left, and as v counts from the top of the picture the bottom
  // corners have v 1.
  const float x0 = -s.pivot.x * sz.x, x1 = (1 - s.pivot.x) * sz.x;
  const float y0 = -s.pivot.y * sz.y, y1 = (1 - s.pivot.y) * sz.y;
  const Vec2 local[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const SDL_FPoint uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  verts_.clear();
  for (int i = 0; i < 4; ++i) {
    const Vec2 px = WorldToPixels(m.Apply(local[i]));
    verts_.push_back({{px.x, px.y}, ToSdl(sr.color), uv[i]});
  }
  // The tint travels in the vertices here, not in the texture's mods.
  SetMods(tex, {255, 255, 255, 255});
  indices_ = {0, 1, 2, 0, 2, 3};
  Geometry(tex);
}

// Uses the exact bits of the floats, so a sprite that moves by a fraction of a pixel has a
// different key. The last shift folds high bits into the low ones, which a hash table may rely on.
size_t Renderer::TurnedKeyHash::operator()(const TurnedKey& k) const {
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  };
  const uint32_t tint = (uint32_t{k.color.r} << 24) | (uint32_t{k.color.g} << 16) |
                        (uint32_t{k.color.b} << 8) | k.color.a;
  uint64_t h = reinterpret_cast<uintptr_t>(k.tex);
  for (uint32_t v : {tint, bits(k.x), bits(k.y), bits(k.w), bits(k.h), bits(k.angle),
                     bits(k.cx), bits(k.cy), static_cast<uint32_t>(k.flip)})
    h = (h ^ v) * 0x100000001B3ull;
  return static_cast<size_t>(h ^ (h >> 29));
}

void Renderer::DrawTurned(SDL_Texture* tex, Color color, const SDL_FRect& dst, float angle,
                          const SDL_FPoint& centre, bool flip) {
  // A key met for the first time is drawn directly; a copy is made only when the same key comes
  // back. A sprite that moves every frame therefore does not pay for copies it would not use
  // again. If no copy can be made the direct draw serves, and the key's next draw tries again.
  const TurnedKey key{tex, color, dst.x, dst.y, dst.w, dst.h, angle, centre.x, centre.y, flip};
  auto [it, fresh] = turned_.try_emplace(key);
  Turned& t = it->second;
  // Entries not drawn in the last frame are gone, so one found was drawn then too.
  if (!fresh && (t.copy || MakeTurnedCopy(key, t))) {
    t.frame = frame_;
    const SDL_Rect place{t.x, t.y, t.w, t.h};
    SDL_RenderCopy(sdl_, t.copy, nullptr, &place);
    return;
  }
  // Stamped on this path too, or SweepTurned would drop the entry and a sprite standing still
  // would look new every frame.
  t.frame = frame_;
  SetMods(tex, color);
  SDL_RenderCopyExF(sdl_, tex, nullptr, &dst, angle, &centre,
                    flip ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
}

// Turns the picture into a transparent texture just big enough for it, offset by whole
// pixels, so copying that texture back with blending lands the same pixels as the turned copy
// would have.
bool Renderer::MakeTurnedCopy(const TurnedKey& k, Turned& t) {
  constexpr size_t kMaxPixels = 4u << 20;  // all copies together, about 16 MB
  const float r = k.angle * kDegToRad, cs = std::cos(r), sn = std::sin(r);
  // The turning point in target pixels; cx and cy are relative to the rectangle's corner.
  const float ox = k.x + k.cx, oy = k.y + k.cy;
  // Room for the turned picture and for the unturned rectangle too, which SDL places first.
  float minX = k.x, minY = k.y, maxX = k.x + k.w, maxY = k.y + k.h;
  for (const SDL_FPoint c : {SDL_FPoint{k.x, k.y}, SDL_FPoint{k.x + k.w, k.y},
                             SDL_FPoint{k.x, k.y + k.h}, SDL_FPoint{k.x + k.w, k.y + k.h}}) {
    const float dx = c.x - ox, dy = c.y - oy;
    // With y pointing down this turns clockwise for a positive angle, as SDL does, so the bounds
    // match what SDL will draw.
    const float px = ox + dx * cs - dy * sn, py = oy + dx * sn + dy * cs;
    minX = std::min(minX, px), maxX = std::max(maxX, px);
    minY = std::min(minY, py), maxY = std::max(maxY, py);
  }
  // Whole-pixel bounds with two spare pixels on each side. The picture keeps its fraction inside
  // them: with k.x and minX both 10.3, x is 8 and the picture is drawn at 2.3 in the copy.
  const int x = static_cast<int>(std::floor(minX)) - 2, y = static_cast<int>(std::floor(minY)) - 2;
  const int w = static_cast<int>(std::ceil(maxX)) + 2 - x, h = static_cast<int>(std::ceil(maxY)) + 2 - y;
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  // turnedPixels_ is the area of all living copies, and SweepTurned gives area back. A single copy
  // of 2048x2048 would fill the budget.
  if (w <= 0 || h <= 0 || turnedPixels_ + pixels > kMaxPixels) return false;
  SDL_Texture* copy =
      SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  if (!copy) return false;
  // Put back below; otherwise all later drawing would land in the copy.
  SDL_Texture* before = SDL_GetRenderTarget(sdl_);
  bool ok = SDL_SetRenderTarget(sdl_, copy) == 0;
  if (ok) {
    SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
    // Alpha 0 where the turned picture does not reach, so those pixels leave the background alone
    // when the copy is drawn.
    SDL_SetRenderDrawColor(sdl_, 0, 0, 0, 0);
    SDL_RenderClear(sdl_);
    // Without blending the turned pixels are stored as they are, tint included.
    SDL_SetTextureBlendMode(k.tex, SDL_BLENDMODE_NONE);
    SetMods(k.tex, k.color);
    const SDL_FRect at{k.x - static_cast<float>(x), k.y - static_cast<float>(y), k.w, k.h};
    const SDL_FPoint centre{k.cx, k.cy};
    ok = SDL_RenderCopyExF(sdl_, k.tex, nullptr, &at, k.angle, &centre,
                           k.flip ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE) == 0;
    SDL_SetTextureBlendMode(k.tex, SDL_BLENDMODE_BLEND);
    SDL_SetRenderTarget(sdl_, before);
  }
  if (!ok) {
    SDL_DestroyTexture(copy);
    return false;
  }
  SDL_SetTextureBlendMode(copy, SDL_BLENDMODE_BLEND);
  // Filled in only on success: a null copy means there is nothing to destroy and no area was
  // counted.
  t.copy = copy;
  t.x = x, t.y = y, t.w = w, t.h = h;
  turnedPixels_ += pixels;
  return true;
}

void Renderer::SweepTurned() {
  // An entry lives only as long as it is drawn in every frame; missing one is enough to lose the
  // copy.
  for (auto it = turned_.begin(); it != turned_.end();) {
    Turned& t = it->second;
    if (t.frame == frame_) {
      ++it;
      continue;
    }
    if (t.copy) {
      SDL_DestroyTexture(t.copy);
      turnedPixels_ -= static_cast<size_t>(t.w) * static_cast<size_t>(t.h);
    }
    it = turned_.erase(it);
  }
}

void Renderer::SweepScaled() {
  constexpr uint64_t kUnusedFrames = 120;  // two seconds at 60 frames a second
  // Looks only at every 30th frame, so an unused copy lasts 120 to 149 frames. One last used in
  // frame 100 could go from 220 on and is dropped at 240.
  if (frame_ % 30 != 0) return;
  for (auto it = scaledUses_.begin(); it != scaledUses_.end();) {
    if (it->second.frame + kUnusedFrames > frame_) {
      ++it;
      continue;
    }
    // If the picture itself is already gone, only the entry remains to be removed.
    if (auto data = it->second.data.lock()) data->DropScaledTexture(sdl_);
    it = scaledUses_.erase(it);
  }
}

void Renderer::DrawTrail(const Trail& t, double now) {
  struct P {
    Vec2 px;
    float f;
  };
  std::vector<P> pts;
  pts.reserve(t.points.size() + 1);
  for (const Trail::Point& p : t.points) {
    const float f =
        t.time > 0 ? std::clamp(1.0f - static_cast<float>((now - p.bornAt) / t.time), 0.0f, 1.0f)
                   : 0.0f;
    if (f > 0) pts.push_back({WorldToPixels(p.pos), f});
  }
  if (t.emitting) {
    // Joins the ribbon to the object, since UpdateTrails adds a point only after a minimum move. A
    // head within half a pixel of the last point is left out as a near repeat.
    const Vec2 head = WorldToPixels(t.Object().Position().XY());
    if (pts.empty() || Distance(pts.back().px, head) > 0.5f) pts.push_back({head, 1.0f});
  }
  if (pts.size() < 2) return;
  verts_.clear();
  indices_.clear();
  const float headHalf = t.width * ppu_ * 0.5f;
  for (size_t i = 0; i < pts.size(); ++i) {
    // The direction runs from the point before to the point after, so the two segments at a bend
    // share their side vertices and no gap opens.
    const Vec2 prev = pts[i == 0 ? 0 : i - 1].px, next = pts[std::min(i + 1, pts.size() - 1)].px;
    const Vec2 dir = (next - prev).Normalized();
    const Vec2 n = Vec2{-dir.y, dir.x} * std::max(0.5f, headHalf * pts[i].f);
    Color c = t.color;
    c.a = static_cast<unsigned char>(c.a * pts[i].f);
    verts_.push_back({{pts[i].px.x + n.x, pts[i].px.y + n.y}, ToSdl(c), {0, 0}});
    verts_.push_back({{pts[i].px.x - n.x, pts[i].px.y - n.y}, ToSdl(c), {0, 0}});
    if (i + 1 < pts.size()) {
      // Point i owns vertices 2i and 2i + 1. For i = 1 the triangles are (2, 3, 4) and (3, 5, 4).
      const int k = static_cast<int>(2 * i);
      indices_.insert(indices_.end(), {k, k + 1, k + 2, k + 1, k + 3, k + 2});
    }
  }
  Geometry(nullptr);
}

void Renderer::DrawPolyline(const Polyline& p) {
  verts_.clear();
  indices_.clear();
  // Points are taken as world positions, without the object's own transform. The square caps make
  // neighbouring segments overlap, which fills the corner between them.
  const float width = std::max(1.0f, p.width * ppu_);
  for (size_t i = 0; i + 1 < p.points.size(); ++i)
    ThickLine(WorldToPixels(p.points[i]), WorldToPixels(p.points[i + 1]), width, p.color, true);
  Geometry(nullptr);
}

// ---- shapes ----

void Renderer::Geometry(SDL_Texture* tex) {
  if (!verts_.empty() && !indices_.empty()) {
    // Untextured geometry blends with the renderer's draw mode.
    if (!tex) SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(sdl_, tex, verts_.data(), static_cast<int>(verts_.size()), indices_.data(),
                       static_cast<int>(indices_.size()));
  }
  // Emptied even when nothing was submitted, so leftovers cannot join the next shape.
  verts_.clear();
  indices_.clear();
}

// Lines and rounded boxes fade out over about a pixel at their edges, so they look smooth at
// any angle without multisampling.
void Renderer::ThickLine(Vec2 a, Vec2 b, float width, Color c, bool squareCaps) {
  const Vec2 d = (b - a).Normalized();
  // Without a direction there is no side to build on, so a line of no length shows nothing, not
  // even its caps.
  if (d.x == 0 && d.y == 0) return;
  if (width < 1.0f) {  // thinner than a pixel: a pixel-wide line, fainter
    c.a = static_cast<unsigned char>(c.a * std::max(width, 0.2f));
    width = 1.0f;
  }
  const float hw = width * 0.5f;
  if (squareCaps) {
    a -= d * hw;
    b += d * hw;
  }
  const Vec2 side{-d.y, d.x};
  // For a width of 4 the solid core reaches 1.5 pixels from the middle and the fade ends at 2.5,
  // so the edge looks to be at 2. Only the long sides fade, not the ends.
  const Vec2 in = side * (hw - 0.5f), out = side * (hw + 0.5f);
  const SDL_Color solid = ToSdl(c), clear{c.r, c.g, c.b, 0};
  // Each quad goes round its corners, triangles (0 1 2) and (0 2 3): the software renderer
  // turns such a quad of one colour into a filled rectangle and expects that order.
  auto quad = [&](Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, SDL_Color c01, SDL_Color c23) {
    const int k = static_cast<int>(verts_.size());
    verts_.push_back({{p0.x, p0.y}, c01, {0, 0}});
    verts_.push_back({{p1.x, p1.y}, c01, {0, 0}});
    verts_.push_back({{p2.x, p2.y}, c23, {0, 0}});
    verts_.push_back({{p3.x, p3.y}, c23, {0, 0}});
    indices_.insert(indices_.end(), {k, k + 1, k + 2, k, k + 2, k + 3});
  };
  quad(a + in, b + in, b - in, a - in, solid, solid);
  quad(a + out, b + out, b + in, a + in, clear, solid);
  quad(a - in, b - in, b - out, a - out, solid, clear);
}

void Renderer::FillRect(float x, float y, float w, float h, Color c) {
  if (w <= 0 || h <= 0 || c.a == 0) return;
  SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(sdl_, c.r, c.g, c.b, c.a);
  const SDL_FRect r{x, y, w, h};
  SDL_RenderFillRectF(sdl_, &r);
}

void Renderer::FillRoundedRect(float x, float y, float w, float h, float radius, Color c) {
  // Text fields and toggles shrink their inner box by the frame on both sides, which can take a
  // tiny one to zero or below.
  if (w <= 0 || h <= 0 || c.a == 0) return;
  // At least 0.5, because the inner ring's radius is half a pixel less and must not be negative;
  // at most half the short side, where corners meet. The inner max keeps the upper bound from
  // falling below the lower, which std::clamp does not allow.
  radius = std::clamp(radius, 0.5f, std::max(0.5f, std::min(w, h) * 0.5f));
  verts_.clear();
  indices_.clear();
  const SDL_Color solid = ToSdl(c), clear{c.r, c.g, c.b, 0};
  // Vertex 0 is the middle; the inner ring takes 1 to 28 and the outer 29 to 56.
  verts_.push_back({{x + w * 0.5f, y + h * 0.5f}, solid, {0, 0}});
  constexpr int kSteps = 6, kRing = 4 * (kSteps + 1);
  const Vec2 centres[4] = {{x + w - radius, y + radius},
                           {x + w - radius, y + h - radius},
                           {x + radius, y + h - radius},
                           {x + radius, y + radius}};
  // Two rings, half a pixel inside and outside the edge: solid, then clear.
  for (const float grow : {-0.5f, 0.5f}) {
    for (int corner = 0; corner < 4; ++corner) {
      for (int step = 0; step <= kSteps; ++step) {
        // Clockwise on screen from straight up: corner 0 sweeps -90 to 0 degrees at the top right,
        // and the others follow in the order of centres.
        const float ang = (-90.0f + 90.0f * corner + 90.0f * step / kSteps) * kDegToRad;
        const float r = radius + grow;
        verts_.push_back(
            {{centres[corner].x + std::cos(ang) * r, centres[corner].y + std::sin(ang) * r},
             grow < 0 ? solid : clear,
             {0, 0}});
      }
    }
  }
  for (int i = 0; i < kRing; ++i) {
    // The remainder closes the ring: for i = 27, in0 is 28 and in1 is 1. Each step adds one
    // triangle from the middle and two across the fading edge.
    const int in0 = 1 + i, in1 = 1 + (i + 1) % kRing, out0 = in0 + kRing, out1 = in1 + kRing;
    indices_.insert(indices_.end(), {0, in0, in1, in0, out0, out1, in0, out1, in1});
  }
  Geometry(nullptr);
}

// ---- interface ----

void Renderer::DrawInterface(SceneObject& o, const Rect& parentRef, uint64_t nowMs) {
  if (!o.ActiveSelf() || o.PendingRemoval()) return;
  // An object without a RectTransform passes its parent's rectangle on to its children unchanged.
  Rect ref = parentRef;
  if (const auto* rt = o.Get<RectTransform>()) {
    ref = LayoutInParent(*rt, parentRef);
    // Interface rectangles count y from the bottom. On an output 720 high, a box at pixel y 100
    // with height 50 gets its top at 570.
    const Rect px{ref.x * uiScale_, ref.y * uiScale_, ref.w * uiScale_, ref.h * uiScale_};
    // To target pixels: top-left origin.
    DrawUiObject(o, {px.x, out_.y - px.y - px.h, px.w, px.h}, nowMs);
  }
  for (SceneObject* child : o.Children()) DrawInterface(*child, ref, nowMs);
}

void Renderer::DrawUiObject(SceneObject& o, const Rect& r, uint64_t nowMs) {
  const UiImage* img = Live<UiImage>(o);
  Color tint{255, 255, 255, 255};
  // A button only tints the image of its own object; text there keeps its colour. Not being
  // interactable wins over being pressed.
  if (const UiButton* b = Live<UiButton>(o)) {
    if (!b->interactable) {
      tint = {165, 165, 165, 190};
    } else if (b->pressed) {
      tint = {190, 190, 190, 255};
    }
  }
  if (img) DrawImage(*img, r, tint);
  if (const UiToggle* tg = Live<UiToggle>(o)) DrawToggle(*tg, img, r);
  if (const UiTextInput* in = Live<UiTextInput>(o)) DrawTextInput(*in, img, r, nowMs);
  if (const UiText* t = Live<UiText>(o)) DrawText(*t, r, nowMs);
}

void Renderer::DrawImage(const UiImage& img, const Rect& r, Color tint) {
  const Color c = Multiply(img.color, tint);
  const Sprite& s = img.sprite;
  if (!s.data || s.width <= 0 || s.height <= 0) {
    // Only a plain panel is a flat rectangle; a picture without its image shows nothing.
    if (!img.picture && s.path.empty()) FillRect(r.x, r.y, r.w, r.h, c);
    return;
  }
  Rect dst = r;
  if (img.preserveAspect && !img.sliced) {
    // Fits the tighter side and centres the rest: a 200x100 picture in a 300x300 box has k 1.5 and
    // is drawn 300x150, with 75 pixels above and below.
    const float k = std::min(r.w / s.width, r.h / s.height);
    dst.w = s.width * k;
    dst.h = s.height * k;
    dst.x = r.x + (r.w - dst.w) * 0.5f;
    dst.y = r.y + (r.h - dst.h) * 0.5f;
  }
  // The kept border in target pixels: 20 picture pixels at 200 per unit are 10 reference pixels,
  // or 15 at a uiScale_ of 1.5.
  const float border =
      img.sliced ? img.border * kUiPixelsPerUnit / s.pixelsPerUnit * uiScale_ : 0.0f;
  const int level = img.sliced ? LevelFor(img.border, border)
                               : std::min(LevelFor(static_cast<float>(s.width), dst.w),
                                          LevelFor(static_cast<float>(s.height), dst.h));
  SDL_Texture* tex = s.data->TextureFor(sdl_, token_, level);
  if (!tex) return;
  SetMods(tex, c);
  if (!img.sliced) {
    const SDL_FRect d{dst.x, dst.y, dst.w, dst.h};
    SDL_RenderCopyF(sdl_, tex, nullptr, &d);
    return;
  }
  int tw = 0, th = 0;
  SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
  const float f =
      static_cast<float>(tw) / s.width;  // picture pixels of this level per full-size pixel
  // Held just under half the smaller side, so that at least one source pixel is left for the
  // stretched middle.
  const float bs = std::clamp(img.border * f, 0.0f, std::min(tw, th) * 0.5f - 0.5f);
  // In a box too small for its borders the corners shrink until they meet.
  const float bd = std::clamp(border, 0.0f, std::min(dst.w, dst.h) * 0.5f);
  const float sx[4] = {0, bs, tw - bs, static_cast<float>(tw)};
  const float sy[4] = {0, bs, th - bs, static_cast<float>(th)};
  // The nine pieces meet on whole pixels: at a fractional edge the renderer leaves a column
  // or row that neither neighbour covers, and what is behind shows through as a seam.
  const float dx[4] = {std::round(dst.x), std::round(dst.x + bd), std::round(dst.x + dst.w - bd),
                       std::round(dst.x + dst.w)};
  const float dy[4] = {std::round(dst.y), std::round(dst.y + bd), std::round(dst.y + dst.h - bd),
                       std::round(dst.y + dst.h)};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      const SDL_Rect src{static_cast<int>(std::lround(sx[i])), static_cast<int>(std::lround(sy[j])),
                         static_cast<int>(std::lround(sx[i + 1] - sx[i])),
                         static_cast<int>(std::lround(sy[j + 1] - sy[j]))};
      const SDL_FRect d{dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]};
      // Pieces without area are skipped; with a border of 0 only the centre piece remains.
      if (src.w > 0 && src.h > 0 && d.w > 0 && d.h > 0) SDL_RenderCopyF(sdl_, tex, &src, &d);
    }
  }
}

void Renderer::DrawText(const UiText& t, const Rect& r, uint64_t nowMs) {
  if (t.text.empty() || t.color.a == 0) return;
  TextCache::Request q;
  q.text = t.text;
  q.px = std::max(1, static_cast<int>(std::lround(t.fontSize * uiScale_)));
  q.color = t.color;
  q.bold = t.bold;
  q.wrapPx = t.wrap ? std::max(1, static_cast<int>(std::lround(r.w))) : 0;
  q.align = t.align;
  if (t.outline.a != 0) {
    // Grows with the text: one pixel up to a text size of 20, two from 21.
    q.outlinePx = std::max(1, static_cast<int>(std::lround(q.px / 14.0f)));
    q.outline = t.outline;
  }
  const TextCache::Drawn d = text_.Get(q, nowMs);
  if (!d.texture) return;
  float x = r.x;
  if (t.align == TextAlign::Center) x = r.x + (r.w - d.w) * 0.5f;
  if (t.align == TextAlign::Right) x = r.x + r.w - d.w;
  const float y = r.y + (r.h - d.h) * 0.5f;
  // Whole pixels, so the glyphs are copied without being smeared over two.
  const SDL_FRect dst{std::round(x), std::round(y), static_cast<float>(d.w),
                      static_cast<float>(d.h)};
  SDL_RenderCopyF(sdl_, d.texture, nullptr, &dst);
}

void Renderer::DrawTextInput(const UiTextInput& in, const UiImage* img, const Rect& r,
                             uint64_t nowMs) {
  // Kept in target pixels; with several focused fields the last one drawn wins.
  if (in.focused) {
    focusedDrawn_ = true;
    focusedRect_ = r;
  }
  Color ink = kInk;
  if (!img) {
    const float edge = std::max(1.0f, 2.0f * uiScale_);
    // Two nested boxes: the outer shows as a frame of width edge, and the inner radius is smaller
    // by the same amount to keep the frame even round the corners.
    FillRoundedRect(r.x, r.y, r.w, r.h, 8 * uiScale_,
                    in.focused ? kCheck : Color{90, 84, 100, 255});
    FillRoundedRect(r.x + edge, r.y + edge, r.w - 2 * edge, r.h - 2 * edge, 8 * uiScale_ - edge,
                    kBoxFill);
  } else if (Luminance(img->color) < 0.5f && !img->sprite) {
    // A panel without a sprite is a flat colour, and a dark one needs light ink.
    ink = {250, 246, 236, 255};
  }
  const float pad = 12 * uiScale_;
  const int px = std::max(1, static_cast<int>(std::lround(in.fontSize * uiScale_)));
  const bool empty = in.text.empty();
  // Declared out here so that it outlives the view of it given to the request below.
  std::string dots;
  if (in.masked)
    for (size_t i = Utf8Length(in.text); i > 0; --i) dots += "\u2022";
  TextCache::Request q;
  q.text = empty ? std::string_view(in.placeholder)
                 : std::string_view(in.masked ? dots : in.text);
  q.px = px;
  q.color = empty ? Color{ink.r, ink.g, ink.b, 120} : ink;
  q.align = TextAlign::Left;
  const TextCache::Drawn d = text_.Get(q, nowMs);
  const float innerW = r.w - 2 * pad;
  float x = r.x + pad;
  if (!empty && d.w > innerW)
    x = r.x + pad + innerW - d.w;  // keep the end, where typing happens, in view
  // Reaches half the padding beyond the text area on each side, which leaves the caret visible
  // after text that fills the field.
  const SDL_Rect clip{static_cast<int>(r.x + pad * 0.5f), static_cast<int>(r.y),
                      static_cast<int>(r.w - pad), static_cast<int>(r.h)};
  SDL_RenderSetClipRect(sdl_, &clip);
  if (d.texture) {
    const SDL_FRect dst{std::round(x), std::round(r.y + (r.h - d.h) * 0.5f),
                        static_cast<float>(d.w), static_cast<float>(d.h)};
    SDL_RenderCopyF(sdl_, d.texture, nullptr, &dst);
  }
  // Shown for 530 milliseconds, then hidden for as long.
  if (in.focused && (nowMs / 530) % 2 == 0) {
    const float cx = empty ? r.x + pad : x + d.w + 1;
    const float half = text_.LineHeight(px, false) * 0.42f;
    const float mid = r.y + r.h * 0.5f;
    verts_.clear();
    indices_.clear();
    ThickLine({cx, mid - half}, {cx, mid + half}, std::max(1.5f, 2.0f * uiScale_), ink, false);
    Geometry(nullptr);
  }
  // Must be lifted, or everything drawn later would be cut to this field.
  SDL_RenderSetClipRect(sdl_, nullptr);
}

void Renderer::DrawToggle(const UiToggle& tg, const UiImage* img, const Rect& r) {
  // A square at the left end of the rectangle, centred in height.
  const float side = std::min(r.w, r.h);
  const float bx = r.x, by = r.y + (r.h - side) * 0.5f;
  if (!img) {
    const float edge = std::max(1.5f, 3.0f * uiScale_);
    const Color frame = tg.interactable ? kInk : Color{110, 104, 116, 255};
    FillRoundedRect(bx, by, side, side, side * 0.18f, frame);
    FillRoundedRect(bx + edge, by + edge, side - 2 * edge, side - 2 * edge, side * 0.18f - edge,
                    kBoxFill);
  }
  if (!tg.isOn) return;
  const Color mark = tg.interactable ? kCheck : Scaled(kCheck, 1.3f, 0.6f);
  // Turns fractions of the square, from its top left, into pixels, so the mark grows with the box:
  // at side 100 the strokes go from (24, 52) to (43, 71) to (78, 28).
  auto at = [&](float u, float v) { return Vec2{bx + u * side, by + v * side}; };
  verts_.clear();
  indices_.clear();
  const float w = side * 0.14f;
  ThickLine(at(0.24f, 0.52f), at(0.43f, 0.71f), w, mark, true);
  ThickLine(at(0.43f, 0.71f), at(0.78f, 0.28f), w, mark, true);
  Geometry(nullptr);
}

}  // namespace twang
