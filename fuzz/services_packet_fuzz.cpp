// The services' packet reader on arbitrary bytes, read as a request (what the server reads)
// and as an answer or event (what the game reads). A packet that reads is written back to the
// very same bytes, so nothing the reader accepts is lost or changed on the way.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "protocol/services_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace twang::protocol::wire;
  const std::span<const uint8_t> bytes(data, size);

  auto request = ReadClientPacket(bytes);
  if (request.ok()) {
    FUZZ_CHECK(size <= kMaxPacketBytes);
    const Bytes again = WriteClientPacket(request.packet.requestId, request.packet.message);
    FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), data));
  }
  auto answer = ReadServerPacket(bytes);
  if (answer.ok()) {
    const Bytes again = WriteServerPacket(answer.packet.requestId, answer.packet.message);
    FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), data));
  }
  // One packet is never both.
  FUZZ_CHECK(!(request.ok() && answer.ok()));
  return 0;
}
