// Read-only game assets by path, as the game names them ("pers/12/head", "text/nicknames",
// "sounds/release"). Loaded once and cached for the run; a missing asset is an empty handle.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/math.h"
#include "base/result.h"

namespace twang {

struct SpriteData;  // engine side: pixels, texture
struct SoundData;   // engine side: samples

// A picture with its size in pixels and how many pixels make one scene unit.
struct Sprite {
  std::shared_ptr<const SpriteData> data;
  std::string path;
  int width = 0, height = 0;
  float pixelsPerUnit = 200.0f;
  Vec2 pivot{0.5f, 0.5f};  // 0..1 from the lower left of the picture
  explicit operator bool() const { return static_cast<bool>(data); }
  Vec2 SizeInUnits() const { return {width / pixelsPerUnit, height / pixelsPerUnit}; }
};

struct Sound {
  std::shared_ptr<const SoundData> data;
  std::string path;
  explicit operator bool() const { return static_cast<bool>(data); }
};

class Resources {
 public:
  virtual ~Resources() = default;
  // Picture at path (without extension); empty when there is none.
  virtual Sprite GetSprite(std::string_view path) = 0;
  // Text at path (without extension), as valid UTF-8; NotFound when there is none, BadPath for
  // a path that is not a resource path.
  virtual Result<std::string> GetText(std::string_view path) = 0;
  virtual Sound GetSound(std::string_view path) = 0;
};

}  // namespace twang
