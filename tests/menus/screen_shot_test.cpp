// Screenshot file names and the file written on F12.
#include "menus/screen_shot.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/core/file_log.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

// Each slash becomes a dash and each colon is dropped, so "8:39:01" turns into "83901", while dots
// and spaces stay. An empty date still gives a usable name made of the prefix and the extension.
TEST(ScreenShotName, KeepsEverythingButSlashesAndColons) {
  struct Case {
    const char* date;
    const char* file;
  } cases[] = {
      {"12/23/2026 8:39:01 AM", "Screen shot 12-23-2026 83901 AM.png"},
      {"23.12.2026 8:39:01", "Screen shot 23.12.2026 83901.png"},
      {"", "Screen shot .png"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScreenShot::FileName(c.date), c.file);
}

TEST(ScreenShot, F12WritesPngBesideTheDataFolder) {
  test::TempDir dir;
  Settings s;
  // The data folder is a subfolder of the temporary directory, because the pictures go to its
  // sibling "Screens". With the temporary directory itself as data folder they would land outside
  // it.
  s.dataDir = dir.Path() / "data";
  auto engine = MakeTestEngine(s);
  engine->Register("s", [](Scene& scene) { scene.Create("shot").Add<ScreenShot>(); });
  engine->LoadSceneNow("s");
  engine->InputQueue().QueueKey(Key::F12);
  engine->RunFrames(2);
  auto folder = dir.Path() / "Screens";
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(folder)) {
    ++files;
    EXPECT_EQ(e.path().extension(), ".png");
    // Searching backwards from position 0 can match only there, so a result of 0 means the name
    // starts with the prefix.
    EXPECT_EQ(e.path().filename().string().rfind("Screen shot ", 0), 0u);
    std::ifstream in(e.path(), std::ios::binary);
    // Zero-filled, so a file shorter than the signature fails the comparison below. A PNG starts
    // with one non-text byte, and the letters follow at index 1.
    char sig[8] = {};
    in.read(sig, 8);
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
  }
  EXPECT_EQ(files, 1);
  // The log line names the file and the folder it went to.
  auto& log = dynamic_cast<MemoryLog&>(engine->Logger());
  const auto lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Screen shot ", 0), 0u);
  EXPECT_NE(lines.back().find(" in " + folder.lexically_normal().string()), std::string::npos)
      << lines.back();
}

}  // namespace
}  // namespace twang
