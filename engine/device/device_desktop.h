// Device services on a desktop: the local clock and the culture's date and time text, the
// device language from the locale variables, the data folder, opening web addresses with
// xdg-open, quitting, screen capture through the engine's backend and PNG encoding.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/device/env_lookup.h"
#include "platform/device.h"

namespace twang {

// The parts of a locale name such as "ru_RU.UTF-8@euro": language "ru", territory "RU".
struct LocaleName {
  std::string language;   // lower case; empty for "C", "POSIX" or nothing set
  std::string territory;  // upper case; may be empty
};
LocaleName ParseLocaleName(std::string_view text);

// Formats a date and time with a pattern of yyyy, MM, M, dd, d, HH, H, hh, h, mm, ss and tt
// (AM/PM); every other character is written as it is.
std::string FormatDateTime(std::string_view pattern, const LocalDateTime& t);

class DesktopDevice : public Device {
 public:
  // env: where the locale variables come from (the process environment by default).
  explicit DesktopDevice(std::filesystem::path dataFolder, EnvLookup env = ProcessEnv());
  ~DesktopDevice() override;

  LocalDateTime Now() const override;
  std::string DateTimeText(const LocalDateTime& t) const override;
  std::string LanguageName() const override;
  // From LC_ALL, else LC_NUMERIC, else LANG.
  std::string GroupSeparator() const override;
  std::filesystem::path DataFolder() const override { return dataFolder_; }
  // Only http and https addresses; xdg-open is started directly, never through a shell.
  bool OpenUrl(const std::string& url) override;
  void Quit() override { quitRequested_ = true; }
  bool QuitRequested() const override { return quitRequested_; }
  Image CaptureScreen() override;
  std::vector<uint8_t> EncodePng(const Image& img) override;

  // The culture used for dates, e.g. "en-US"; "" for the invariant culture.
  std::string CultureName() const;
  // The date/time pattern of that culture.
  std::string DateTimePattern() const;
  // Tests and replays: Now() returns this instead of the clock.
  void SetFixedNow(std::optional<LocalDateTime> t) { fixedNow_ = t; }
  // The engine sets this from its backend; without it the capture is an empty image.
  void SetCaptureHook(std::function<Image()> hook) { capture_ = std::move(hook); }
  // The program OpenUrl starts ("xdg-open"); tests point it elsewhere.
  void SetOpener(std::string program) { opener_ = std::move(program); }

 private:
  void ReapChildren();

  std::filesystem::path dataFolder_;
  EnvLookup env_;
  LocaleName timeLocale_;
  LocaleName messageLocale_;
  LocaleName numberLocale_;
  bool quitRequested_ = false;
  std::optional<LocalDateTime> fixedNow_;
  std::function<Image()> capture_;
  std::string opener_ = "xdg-open";
  std::vector<pid_t> children_;
};

}  // namespace twang
