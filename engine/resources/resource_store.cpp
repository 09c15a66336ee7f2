/*
 * Turns asset paths into sprites, texts and sounds read from files under one root folder. A getter
 * looks in its own map first, then checks the path, reads the file and stores the outcome whether
 * it worked or not, so a file that appears later goes unnoticed. Sprites also take a pivot and
 * density from a folder's manifest, which is parsed once into a map of its own. The maps are
 * filled without a lock, so calls have to come from one thread at a time.
 */
#include "engine/resources/resource_store.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/resources/resource_data.h"
#include "protocol/text_utf.h"

namespace twang {

namespace {

// The whole file in one read (a byte at a time costs milliseconds for the sounds).
std::optional<std::vector<uint8_t>> ReadBytes(const std::filesystem::path& file) {
  // The error_code overload answers false on failure instead of throwing, and a folder is turned
  // down here before a stream is opened on it.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  // The stream was opened at its end, so the position is the file's size; a failed query gives -1.
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  // A short read counts as a failure rather than leaving a tail of zeros. An empty file passes: 0
  // bytes are asked for and 0 arrive.
  if (in.gcount() != size) return std::nullopt;
  return bytes;
}

// Mix_QuerySpec returns how often the device has been opened, so 0 means closed; its three outputs
// are not used.
bool MixerOpen() {
  int freq = 0, channels = 0;
  Uint16 format = 0;
  return Mix_QuerySpec(&freq, &format, &channels) != 0;
}

}  // namespace

// The log is held by reference and has to outlive the store. No file is touched until the first
// request.
ResourceStore::ResourceStore(std::filesystem::path root, Log& log)
    : root_(std::move(root)), log_(log) {}

ResourceStore::~ResourceStore() = default;

// Checks the parts between slashes one by one. In "pers/3/head" they start at 0, 5 and 7; the last
// ends at 11, start becomes 12 and the loop stops. An empty part, as in "a//b", is refused.
bool ResourceStore::IsSafePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      // Seen as unsigned, the bytes of a non-ASCII UTF-8 letter are 0x80 or more; as signed char
      // they would be negative and refused as control characters.
      const unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || c == '\\' || c == ':') return false;
    }
    start = end + 1;
  }
  return true;
}

void ResourceStore::ReportMissing(std::string_view kind, const std::string& path,
                                  std::string_view why) {
  std::string line = "missing ";
  line += kind;
  line += " ";
  line += path;
  if (!why.empty()) {
    line += ": ";
    line += why;
  }
  log_.Write(line);
}

const std::map<std::string, ResourceStore::PartInfo, std::less<>>& ResourceStore::Manifest(
    std::string_view folder) {
  if (auto it = manifests_.find(folder); it != manifests_.end()) return it->second;
  // The entry exists before the file is read, so a folder without a usable manifest keeps an empty
  // map and is not read or logged again. References into a std::map stay valid while other folders
  // are added.
  auto& parts = manifests_[std::string(folder)];
  const char* file = folder == "pers" ? "parts.json" : folder == "bow" ? "bows.json" : nullptr;
  if (!file) return parts;
  auto bytes = ReadBytes(root_ / std::string(folder) / file);
  if (!bytes) return parts;
  const auto doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (!doc.is_object()) {
    log_.Write("unreadable manifest " + std::string(folder) + "/" + file);
    return parts;
  }
  auto ppuField = doc.find("pixelsPerUnit");
  const float ppu = ppuField != doc.end() && ppuField->is_number() ? ppuField->get<float>() : 200.0f;
  // Parts sit under "parts" (avatars) or at the top level (bows).
  auto collect = [&](const nlohmann::json& obj) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      if (!it->is_object()) continue;
      auto pn = it->find("pivotNormalized");
      if (pn == it->end() || !pn->is_array() || pn->size() != 2 || !(*pn)[0].is_number() ||
          !(*pn)[1].is_number())
        continue;
      parts[it.key()] = {{(*pn)[0].get<float>(), (*pn)[1].get<float>()}, ppu > 0 ? ppu : 200.0f};
    }
  };
  collect(doc);
  // Collected second, so a name present in both places ends up with the values under "parts".
  if (auto p = doc.find("parts"); p != doc.end() && p->is_object()) collect(*p);
  return parts;
}

Sprite ResourceStore::GetSprite(std::string_view path) {
  if (auto it = sprites_.find(path); it != sprites_.end()) return it->second;
  Sprite sprite;
  sprite.path = std::string(path);
  if (!IsSafePath(path)) {
    ReportMissing("sprite", sprite.path, "not a resource path");
  } else {
    // Headless runs never draw: the header gives the size, the pixels wait for a renderer.
    const auto file = root_ / (sprite.path + ".png");
    const std::optional<PngSize> size = ReadPngSize(file);
    if (!size) {
      ReportMissing("sprite", sprite.path, "no readable PNG file");
    } else {
      sprite.width = size->width;
      sprite.height = size->height;
      sprite.data = std::make_shared<const SpriteData>(file, *size);
      const size_t slash = path.find('/'), last = path.rfind('/');
      if (slash != std::string_view::npos) {
        // The folder is the text before the first slash and the part name the text after the last:
        // "pers/3/head" looks up "head" in the manifest of "pers".
        const auto& parts = Manifest(path.substr(0, slash));
        if (auto it = parts.find(path.substr(last + 1)); it != parts.end()) {
          sprite.pivot = it->second.pivot;
          sprite.pixelsPerUnit = it->second.pixelsPerUnit;
        }
      }
    }
  }
  sprites_.emplace(sprite.path, sprite);
  return sprite;
}

Result<std::string> ResourceStore::GetText(std::string_view path) {
  if (auto it = texts_.find(path); it != texts_.end()) return it->second;
  const std::string key(path);
  Result<std::string> text = Error{ErrorKind::NotFound, "no text " + key};
  if (!IsSafePath(path)) {
    ReportMissing("text", key, "not a resource path");
    text = Error{ErrorKind::BadPath, "not a resource path: " + key};
  } else if (auto bytes = ReadBytes(root_ / (key + ".txt"))) {
    // A text asset is UTF-8; malformed bytes become U+FFFD, once, with one log line.
    const std::string raw(bytes->begin(), bytes->end());
    text = protocol::ToValidUtf8(raw);
    if (*text != raw) log_.Write("text " + key + " is not valid UTF-8; bad bytes replaced");
  } else {
    ReportMissing("text", key, "");
  }
  texts_.emplace(key, text);
  return text;
}

Sound ResourceStore::GetSound(std::string_view path) {
  if (auto it = sounds_.find(path); it != sounds_.end()) return it->second;
  Sound sound;
  sound.path = std::string(path);
  auto bytes = IsSafePath(path) ? ReadBytes(root_ / (sound.path + ".wav")) : std::nullopt;
  // An empty file counts as missing here, while GetText accepts one.
  if (!bytes || bytes->empty()) {
    ReportMissing("sound", sound.path, IsSafePath(path) ? "" : "not a resource path");
  } else {
    // Decode once to check the file and learn its length; the mixer decodes again into its own
    // format when it plays the sound.
    SDL_AudioSpec spec{};
    Uint8* buf = nullptr;
    Uint32 len = 0;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size()));
    if (!SDL_LoadWAV_RW(rw, 1, &spec, &buf, &len)) {
      ReportMissing("sound", sound.path, SDL_GetError());
    } else {
      // One frame is a sample for every channel: 16-bit stereo gives 2 * 2 = 4 bytes, so 176400
      // bytes at 44100 Hz last 176400 / 4 / 44100 = 1 second.
      const int frameBytes = (SDL_AUDIO_BITSIZE(spec.format) / 8) * std::max<int>(1, spec.channels);
      const float seconds = spec.freq > 0 ? static_cast<float>(len) / frameBytes / spec.freq : 0.0f;
      SDL_FreeWAV(buf);
      auto data = std::make_shared<SoundData>(sound.path, std::move(*bytes), seconds);
      if (MixerOpen()) {
        // Reads from the bytes SoundData now owns, as the local vector has been moved from. With
        // the mixer closed the chunk stays null.
        data->chunk = Mix_LoadWAV_RW(
            SDL_RWFromConstMem(data->fileBytes.data(), static_cast<int>(data->fileBytes.size())),
            1);
      }
      sound.data = std::move(data);
    }
  }
  sounds_.emplace(sound.path, sound);
  return sound;
}

}  // namespace twang
