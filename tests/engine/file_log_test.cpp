// The file log: every line reaches twang.log in the data folder, one Write to one line.
#include "engine/core/file_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace twang {
namespace {

TEST(FileLog, AppendsLinesToTheDataFolderAcrossRuns) {
  test::TempDir dir;
  const auto folder = dir / "data";  // created by the log
  {
    FileLog log(folder);
    EXPECT_TRUE(log.HasFile());
    log.Write("ads on");
    log.Write("two\nlines");
  }
  FileLog(folder).Write("Screen shot 12-23-2026 83901 AM.png");
  std::ifstream in(folder / "twang.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "ads on\ntwo lines\nScreen shot 12-23-2026 83901 AM.png\n");
}

// Its lines name players and addresses: the file is its owner's alone, also one an older build
// left readable by others.
TEST(FileLog, OnlyItsOwnerMayReadTheFile) {
  test::TempDir dir;
  const auto file = dir / "twang.log";
  auto mode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mode & 0777;
  };
  FileLog(dir.Path()).Write("made");
  EXPECT_EQ(mode(), 0600u);
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  FileLog(dir.Path()).Write("again");
  EXPECT_EQ(mode(), 0600u);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "made\nagain\n");
}

TEST(FileLog, WithoutAFolderWritesToStderrOnly) {
  FileLog log({});
  EXPECT_FALSE(log.HasFile());
  log.Write("error");  // must not fail
}

}  // namespace
}  // namespace twang
