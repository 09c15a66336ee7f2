// Device services: clock and its text forms, the device language, the data folder, opening
// an address, quitting, and capturing the screen to PNG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace twang {

struct LocalDateTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

class Device {
 public:
  virtual ~Device() = default;
  virtual LocalDateTime Now() const = 0;
  // The device culture's short date and long time, e.g. "12/23/2026 8:39:01 AM" (en-US) or
  // "23.12.2026 8:39:01" (ru-RU).
  virtual std::string DateTimeText(const LocalDateTime& t) const = 0;
  // English name of the device language, e.g. "English", "Russian", "German"; "Unknown"
  // when the locale names none.
  virtual std::string LanguageName() const = 0;
  // What the device's number format writes between groups of three digits: "," (English),
  // a no-break space (Russian), "." (German).
  virtual std::string GroupSeparator() const = 0;
  virtual std::filesystem::path DataFolder() const = 0;
  // Opens an address in the browser or store; false when nothing could be started.
  virtual bool OpenUrl(const std::string& url) = 0;
  virtual void Quit() = 0;
  virtual bool QuitRequested() const = 0;
  // The last drawn frame; an empty image when there is no screen.
  virtual Image CaptureScreen() = 0;
  // PNG bytes of an image; empty on failure.
  virtual std::vector<uint8_t> EncodePng(const Image& img) = 0;
};

}  // namespace twang
