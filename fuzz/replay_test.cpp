// Replays a fuzz harness's committed seed corpus through its entry function, so the ordinary
// build keeps each harness compiling and each seed passing. A harness that finds a fault
// aborts, which fails the test.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(TWANG_CORPUS_SUITE, EverySeedRunsClean) {
  namespace fs = std::filesystem;
  const fs::path dir = TWANG_CORPUS_DIR;
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  size_t seeds = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    ++seeds;
  }
  EXPECT_GT(seeds, 0u) << "no seeds in " << dir;
  // The empty input too, which no seed file holds.
  EXPECT_EQ(LLVMFuzzerTestOneInput(nullptr, 0), 0);
}

}  // namespace
