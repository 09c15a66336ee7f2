/*
 * Checks that making the folder for a file creates each missing parent with owner-only access,
 * keeps the mode of folders already there, and names the failing folder in the error. The tests
 * work on real directories inside a temporary one and read the modes back through ModeOf.
 */
#include "protocol/owner_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace twang::protocol {
namespace {

// The mask drops the file type bits. If stat fails, the zeroed struct yields mode 0, so a missing
// folder also fails the 0700 comparison.
mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(OwnerFolderTest, MakesEveryMissingFolderForTheOwnerAloneAndLeavesOthersAlone) {
  test::TempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const auto file = dir / "var" / "lib" / "twang" / "twang-services.db";
  std::string error;
  ASSERT_TRUE(MakeFolderFor(file, &error)) << error;
  for (const auto& made : {dir / "var", dir / "var" / "lib", dir / "var" / "lib" / "twang"})
    EXPECT_EQ(ModeOf(made), 0700u) << made;
  EXPECT_EQ(ModeOf(dir.Path()), 0755u);  // it was there already
  EXPECT_FALSE(std::filesystem::exists(file));

  // A second time, with everything there, is no error and changes nothing.
  ::chmod((dir / "var" / "lib" / "twang").c_str(), 0750);
  ASSERT_TRUE(MakeFolderFor(file, &error)) << error;
  EXPECT_EQ(ModeOf(dir / "var" / "lib" / "twang"), 0750u);
}

TEST(OwnerFolderTest, SaysWhichFolderCannotBeMade) {
  test::TempDir dir;
  std::ofstream(dir / "plain") << "x";
  std::string error;
  EXPECT_FALSE(MakeFolderFor(dir / "plain" / "twang.db", &error));
  EXPECT_NE(error.find("plain"), std::string::npos) << error;

  ::chmod(dir.Path().c_str(), 0500);
  error.clear();
  // The result is kept rather than asserted here, so write access comes back before an assertion
  // can end the test.
  const bool made = MakeFolderFor(dir / "locked" / "twang.db", &error);
  ::chmod(dir.Path().c_str(), 0700);
  if (::geteuid() != 0) {  // root may write anywhere
    EXPECT_FALSE(made);
    EXPECT_NE(error.find("cannot create " + (dir / "locked").string()), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace twang::protocol
