// The libraries the engine opens on first use: a headless engine's whole life maps none of
// them, and a function's first call, the one that opens its library, arrives with every
// argument intact (integers, pointers, doubles, variadic lists).
#include <SDL.h>
#include <curl/curl.h>
#include <link.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/desktop_parts.h"
#include "engine/core/file_log.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

std::vector<std::string> Mapped() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

bool IsMapped(const std::string& part) {
  for (const std::string& name : Mapped())
    if (name.find(part) != std::string::npos) return true;
  return false;
}

// Each case runs in its own process (one CTest entry a case), so nothing before it has opened
// a library.
TEST(LazyLink, AHeadlessEngineNeverOpensTheWindowSoundHttpOrVideoLibraries) {
  test::TempDir dir;
  Settings s;
  s.headless = true;
  s.dataDir = dir.Path();
  s.resourceDir = DefaultResourceDir();
  EngineParts given;
  given.log = std::make_unique<MemoryLog>();
  {
    Result<EngineParts> made = MakeDesktopParts(s, std::move(given), nullptr,
                                                [] { return std::string("http://127.0.0.1:1/ads/"); });
    ASSERT_TRUE(made) << made.error().message;
    Engine engine(s, std::move(*made));
    AttachDesktopParts(engine);
    engine.Register("empty", [](Scene& scene) { scene.Create("nothing"); });
    ASSERT_TRUE(engine.LoadSceneNow("empty"));
    engine.RunFrames(3);
  }
  for (const char* lib : {"libSDL2", "libcurl", "libavcodec", "libavformat", "libswscale"})
    EXPECT_FALSE(IsMapped(lib)) << lib;
}

TEST(LazyLink, FirstCallsOpenTheLibraryAndKeepEveryArgument) {
  ASSERT_FALSE(IsMapped("libSDL2-2.0"));
  char text[64];
  // Variadic, with doubles in vector registers: the binder must keep %al and %xmm0-7.
  int n = SDL_snprintf(text, sizeof text, "%s %d %.2f %.1f %c", "arrow", 7, 1.25, -2.5, 'x');
  EXPECT_STREQ(text, "arrow 7 1.25 -2.5 x");
  EXPECT_EQ(n, 19);
  EXPECT_TRUE(IsMapped("libSDL2-2.0"));
  EXPECT_DOUBLE_EQ(SDL_sqrt(2.25), 1.5);
  EXPECT_DOUBLE_EQ(SDL_atan2(1.0, -1.0), std::atan2(1.0, -1.0));
  SDL_SetError("bow %d of %s", 3, "yew");
  EXPECT_STREQ(SDL_GetError(), "bow 3 of yew");

  ASSERT_FALSE(IsMapped("libcurl"));
  EXPECT_EQ(std::string(curl_version()).rfind("libcurl/", 0), 0u);
  EXPECT_TRUE(IsMapped("libcurl"));
}

}  // namespace
}  // namespace twang
