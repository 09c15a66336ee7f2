// The sealed link between a services client and twang-services. A connection opens with a
// handshake in clear: the client sends a fresh X25519 key; the server answers with its own
// fresh X25519 key and an Ed25519 signature, by its long-term key (the one that signs identity
// statements), over both fresh keys. Each side then derives one key per direction and ENet
// channel, and every later packet is sealed with XChaCha20-Poly1305 under a counter nonce that
// never repeats. The reliable channel takes each counter exactly once and in order; the
// unreliable one takes any counter not yet seen within a window behind the newest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/services_wire.h"
#include "protocol/signed_statement.h"

namespace twang::protocol::link {

using Bytes = std::vector<uint8_t>;

// Handshake packets, little-endian: "TWSH" | link version u16 | kind u8 | fields.
inline constexpr char kHelloMagic[4] = {'T', 'W', 'S', 'H'};
inline constexpr uint16_t kLinkVersion = 1;
inline constexpr size_t kClientHelloBytes = 4 + 2 + 1 + 32;
inline constexpr size_t kServerHelloBytes = 4 + 2 + 1 + 32 + 32 + 64;
// What sealing adds to a packet: the counter and the authentication tag.
inline constexpr size_t kSealOverhead = 8 + 16;
// How far behind the newest unreliable packet an older one is still taken.
inline constexpr uint64_t kUnreliableWindow = 64;

// True when the bytes begin as a handshake packet (of any link version).
bool IsHandshakePacket(std::span<const uint8_t> bytes);

// The keys of one established link. Seal and Open run on the thread that owns the connection.
class Session {
 public:
  // The link of one side from the direction keys crypto_kx gave it (the handshakes call this).
  static Session FromKeys(const uint8_t* rx, const uint8_t* tx);

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  ~Session();  // wipes the keys

  // The packet to send on `channel`; empty when the channel's counter is spent (the link must
  // be closed then) or the channel does not exist.
  Bytes Seal(uint8_t channel, std::span<const uint8_t> plain);
  // The packet's contents; nullopt when it is forged, altered, sealed for another channel or
  // another link, or replayed (or, unreliable, older than the window).
  std::optional<Bytes> Open(uint8_t channel, std::span<const uint8_t> sealed);
  // The same into a buffer of the caller's (a relay reuses one for every packet): false where
  // Seal gives nothing and Open nullopt. `out` must not overlap the input.
  bool SealInto(uint8_t channel, std::span<const uint8_t> plain, Bytes& out);
  bool OpenInto(uint8_t channel, std::span<const uint8_t> sealed, Bytes& out);

 private:
  struct Channel {
    std::array<uint8_t, 32> sendKey{};
    std::array<uint8_t, 32> receiveKey{};
    uint64_t sent = 0;      // counters used so far
    uint64_t newest = 0;    // highest counter taken + 1; 0: none yet
    uint64_t seen = 0;      // unreliable: bit i set when counter newest-1-i was taken
  };
  Session() = default;
  void Wipe();

  std::array<Channel, wire::kChannelCount> channels_{};
};

enum class HandshakeError : uint8_t {
  None = 0,
  Malformed,        // not a handshake answer of the right size and kind
  VersionMismatch,  // a handshake of another link version
  WrongKey,         // signed by a key other than the one pinned
  BadSignature,     // the signature does not hold (forged, or not for this hello)
};
const char* HandshakeErrorName(HandshakeError error);

// The client's side: one per connection attempt.
class ClientHandshake {
 public:
  ClientHandshake();  // makes the fresh key
  ~ClientHandshake();
  ClientHandshake(const ClientHandshake&) = delete;
  ClientHandshake& operator=(const ClientHandshake&) = delete;

  // The first packet to send.
  Bytes Hello() const;

  struct Outcome {
    HandshakeError error = HandshakeError::Malformed;
    PublicKey serverKey{};  // the long-term key the server showed (when it could be read)
    std::optional<Session> session;
    bool ok() const { return error == HandshakeError::None; }
  };
  // Checks the server's answer. pinned: the key the server must have; nullopt takes the key
  // it shows (first contact), still proven by its signature.
  Outcome Finish(std::span<const uint8_t> serverHello, const std::optional<PublicKey>& pinned);

 private:
  std::array<uint8_t, 32> public_{};
  std::array<uint8_t, 32> secret_{};
};

// The server's side: the answer to send and the link, or nullopt when the packet is not a
// well-formed client hello of this link version.
struct ServerAnswer {
  Bytes hello;
  Session session;
};
std::optional<ServerAnswer> AnswerHello(std::span<const uint8_t> clientHello,
                                        const KeyPair& serverKey);

// The link version a handshake packet carries, when it carries one.
std::optional<uint16_t> HandshakeVersion(std::span<const uint8_t> bytes);

}  // namespace twang::protocol::link
