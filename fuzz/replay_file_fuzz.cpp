// The replay file reader on arbitrary bytes: it refuses with a one-line reason or reads, and
// what it reads writes out again to a file that reads back the same.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "replay/replay_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace twang::replay;
  auto read = Decode(std::span<const uint8_t>(data, size));
  if (!read) {
    FUZZ_CHECK(!read.error().message.empty());
    FUZZ_CHECK(read.error().message.find('\n') == std::string::npos);
    return 0;
  }
  auto twice = Decode(Encode(*read));
  FUZZ_CHECK(twice && *twice == *read);
  return 0;
}
