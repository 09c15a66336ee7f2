// twang-web's request handling on arbitrary form bodies: the first byte picks the exchange,
// the rest is the body. No body makes a handler throw or answer with a server error, and
// every answer is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "protocol/scrambler.h"
#include "protocol/text_utf.h"
#include "server/web/web_service.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace twang;

struct Harness {
  test::TempDir dir;
  std::unique_ptr<web::WebService> service;
  Harness() {
    web::WebLimits limits;
    // Rate limits would soon refuse every post; the fuzzer wants the handlers behind them.
    limits.chatPlayerPerMinute = limits.chatAddressPerMinute = 1e9;
    limits.chatPlayerBurst = limits.chatAddressBurst = 1e9;
    auto opened = web::WebService::Open(dir / "web.db", protocol::kDefaultKeyCodes, limits);
    FUZZ_CHECK(opened);
    service = std::move(*opened);
  }
};

Harness& Get() {
  static Harness* h = new Harness;  // lives for the process: libFuzzer never returns from main
  return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  web::WebService& s = *Get().service;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  web::Reply r;
  try {
    switch (data[0] % 5) {
      case 0: r = s.TopList(body); break;
      case 1: r = s.OwnPosition(body); break;
      case 2: r = s.Win(body); break;
      case 3: r = s.GetChat(body); break;
      default: r = s.PostChat(body, "127.0.0.1"); break;
    }
  } catch (...) {
    FUZZ_CHECK(!"a handler threw");
  }
  FUZZ_CHECK(r.status == 200 || (r.status >= 400 && r.status < 500));
  FUZZ_CHECK(protocol::Utf16ToUtf8(protocol::Utf8ToUtf16(r.body)) == r.body);
  return 0;
}
