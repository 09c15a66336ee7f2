// The web answers the game reads, on arbitrary bytes: the list answer (top list, chat), the
// own position and the version file. Every field that comes out is valid UTF-8 with no
// separator left in it, and a position that reads fits an int.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "protocol/list_format.h"
#include "protocol/text_utf.h"
#include "web/web_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace twang;
  HttpResult result;
  result.status = 200;
  result.body.assign(reinterpret_cast<const char*>(data), size);

  for (const protocol::Record& record : web::ReadList(result)) {
    FUZZ_CHECK(!record.empty());
    for (const std::string& field : record) {
      FUZZ_CHECK(protocol::Utf16ToUtf8(protocol::Utf8ToUtf16(field)) == field);
      FUZZ_CHECK(field.find(protocol::kRecordSeparator) == std::string::npos);
      FUZZ_CHECK(field.find(protocol::kFieldSeparator) == std::string::npos);
    }
    (void)web::ReadPositionRecord(record);
  }
  (void)web::ReadPositionAnswer(result);
  (void)web::ReadNumberAnswer(result);
  return 0;
}
