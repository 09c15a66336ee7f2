// MakeDesktopParts: a full set of parts for a headless run, the program's services in place
// of the offline ones, and a missing display as an error value.
#include "engine/core/desktop_parts.h"

#include <gtest/gtest.h>

#include "engine/core/file_log.h"
#include "engine/services/offline_services.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

// Builds engine parts through MakeDesktopParts and checks what comes back. The tests point the
// settings at a temporary data folder and hand in a MemoryLog, leaving the call to fill in the
// rest. The first goes on to move the parts into an Engine, attach them and run some frames; the
// second supplies its own services through the callback; the last turns headless off and expects
// an error value.
Settings Headless(const test::TempDir& dir) {
  Settings s;
  s.headless = true;
  s.dataDir = dir.Path();
  s.resourceDir = DefaultResourceDir();
  return s;
}

TEST(DesktopParts, AHeadlessRunGetsEveryPartAndAWorkingEngine) {
  test::TempDir dir;
  EngineParts given;
  given.log = std::make_unique<MemoryLog>();
  int servicesAsked = 0;
  Result<EngineParts> made = MakeDesktopParts(
      Headless(dir), std::move(given), [&](EngineParts& parts) {
        ++servicesAsked;
        EXPECT_TRUE(parts.prefs && parts.log && parts.backend) << "services need these first";
      },
      [] { return std::string("http://127.0.0.1:1/ads/"); });
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(servicesAsked, 1);
  EngineParts& p = *made;
  EXPECT_TRUE(p.backend && p.prefs && p.http && p.device && p.services && p.ads && p.audio &&
              p.resources && p.log);
  EXPECT_TRUE(p.backend->IsHeadless());
  EXPECT_NE(dynamic_cast<OfflineGameServices*>(p.services.get()), nullptr)
      << "no services added: the offline stand-in";

  Settings s = Headless(dir);
  // This moves the parts out of made, and p refers to that same object, so p must not be read
  // after this line.
  Engine engine(s, std::move(*made));
  AttachDesktopParts(engine);
  engine.Register("empty", [](Scene& scene) { scene.Create("nothing"); });
  ASSERT_TRUE(engine.LoadSceneNow("empty"));
  engine.RunFrames(3);
  engine.Store().SetInt("Lang", 2);
  EXPECT_EQ(engine.Store().GetInt("Lang"), 2);
  EXPECT_TRUE(std::filesystem::exists(dir / "prefs.db")) << "the prefs are the file in the data folder";
}

TEST(DesktopParts, ServicesTheProgramAddsAreTheOnesUsed) {
  test::TempDir dir;
  EngineParts given;
  given.log = std::make_unique<MemoryLog>();
  GameServices* added = nullptr;
  Result<EngineParts> made = MakeDesktopParts(
      Headless(dir), std::move(given),
      [&](EngineParts& parts) {
        auto services = std::make_unique<OfflineGameServices>();
        // The raw pointer is taken before the move, which leaves the local unique_ptr null. It
        // serves to compare identity once the parts are back.
        added = services.get();
        parts.services = std::move(services);
      },
      [] { return std::string(); });
  ASSERT_TRUE(made);
  EXPECT_EQ(made->services.get(), added);
}

TEST(DesktopParts, NoDisplayIsAnErrorValueNamingHeadless) {
  test::TempDir dir;
  Settings s = Headless(dir);
  s.headless = false;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  // A variable that is set but empty counts as absent. With a usable display the window could open
  // and there would be no error to check, so the test steps aside.
  if ((display && *display) || (wayland && *wayland) || (driver && *driver))
    GTEST_SKIP() << "a display (or a video driver without one) is there";
  EngineParts given;
  given.log = std::make_unique<MemoryLog>();
  Result<EngineParts> made = MakeDesktopParts(s, std::move(given), nullptr, [] { return std::string(); });
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, ErrorKind::Io);
  EXPECT_NE(made.error().message.find("--headless"), std::string::npos) << made.error().message;
  EXPECT_FALSE(std::filesystem::exists(dir / "prefs.db")) << "nothing made before the window";
}

}  // namespace
}  // namespace twang
