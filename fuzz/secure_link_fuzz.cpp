// The sealed link on arbitrary bytes: as a client's hello (what the server answers), as a
// server's answer (what the game checks) and as a packet on an established link (what either
// side opens). No bytes made without the keys may open a link or a packet.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.h"
#include "protocol/secure_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace twang::protocol;
  using namespace twang::protocol::link;
  static const KeyPair server = GenerateKeyPair();
  const std::span<const uint8_t> bytes(data, size);

  if (auto answer = AnswerHello(bytes, server)) {
    FUZZ_CHECK(size == kClientHelloBytes && HandshakeVersion(bytes) == kLinkVersion);
    FUZZ_CHECK(answer->hello.size() == kServerHelloBytes);
  }

  ClientHandshake client;
  FUZZ_CHECK(!client.Finish(bytes, server.publicKey).ok());
  FUZZ_CHECK(!client.Finish(bytes, std::nullopt).ok());

  // A real link: the bytes were not sealed by the other side, so neither side opens them.
  ClientHandshake real;
  auto answer = AnswerHello(real.Hello(), server);
  FUZZ_CHECK(answer.has_value());
  auto outcome = real.Finish(answer->hello, server.publicKey);
  FUZZ_CHECK(outcome.ok());
  for (uint8_t channel = 0; channel < 3; ++channel) {
    FUZZ_CHECK(!answer->session.Open(channel, bytes));
    FUZZ_CHECK(!outcome.session->Open(channel, bytes));
  }
  return 0;
}
