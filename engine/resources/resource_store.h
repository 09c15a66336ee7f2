// The resource loader over a folder of generated assets: sprites from PNG files (their pixels
// decoded when first drawn), texts as raw bytes and sounds from WAV files. Everything is loaded
// on first request and cached for the life of the store; a missing asset is an empty handle,
// reported once per path.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/log.h"
#include "platform/resources.h"

namespace twang {

// Sprites take their pivot and density from the art's manifests where one describes them:
// "pers/<id>/<part>" from pers/parts.json, "bow/<id>/<part>" from bow/bows.json (the same for
// every id); other sprites have the centre pivot and 200 pixels per unit.
class ResourceStore : public Resources {
 public:
  ResourceStore(std::filesystem::path root, Log& log);
  ~ResourceStore() override;

  Sprite GetSprite(std::string_view path) override;
  Result<std::string> GetText(std::string_view path) override;
  Sound GetSound(std::string_view path) override;

  const std::filesystem::path& Root() const { return root_; }
  // True for an asset path the store will look up: relative, made of plain names, no ".."
  // (paths are partly built from what a server or an opponent sends).
  static bool IsSafePath(std::string_view path);

 private:
  void ReportMissing(std::string_view kind, const std::string& path, std::string_view why);
  struct PartInfo {
    Vec2 pivot{0.5f, 0.5f};
    float pixelsPerUnit = 200.0f;
  };
  // Part name -> info, for one top folder; read on first use.
  const std::map<std::string, PartInfo, std::less<>>& Manifest(std::string_view folder);

  std::filesystem::path root_;
  Log& log_;
  std::map<std::string, Sprite, std::less<>> sprites_;
  std::map<std::string, Result<std::string>, std::less<>> texts_;
  std::map<std::string, Sound, std::less<>> sounds_;
  std::map<std::string, std::map<std::string, PartInfo, std::less<>>, std::less<>> manifests_;
};

}  // namespace twang
