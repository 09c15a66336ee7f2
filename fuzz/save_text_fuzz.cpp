// The save text on arbitrary bytes: reading never fails as a whole, every field that comes out
// either read or kept the current value, and what is written back reads again cleanly to the
// same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "state/save_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace twang;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  stockUnit current;
  current.gold = 777;
  current.CurrentBot = 9;
  const SaveReading read = stockUnit::Read(text, current);
  const stockUnit& r = read.record;
  const SaveReading again = stockUnit::Read(r.ToJson(), stockUnit{});
  FUZZ_CHECK(again.clean());
  const stockUnit& b = again.record;
  FUZZ_CHECK(b.avatar == r.avatar && b.bows == r.bows && b.gold == r.gold && b.ads == r.ads &&
             b.idAvatar1 == r.idAvatar1 && b.idWeapon1 == r.idWeapon1 &&
             b.CurrentBot == r.CurrentBot);
  if (read.clean()) FUZZ_CHECK(stockUnit::FromJson(text).has_value());
  return 0;
}
