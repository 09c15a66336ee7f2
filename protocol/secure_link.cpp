/*
 * Sets up an encrypted link and then seals and opens its packets. The client's hello carries a
 * fresh public key; AnswerHello replies with its own fresh key, its long-term key and a signature
 * over both fresh keys, and Finish checks that reply. Both ends then reach Session::FromKeys,
 * which derives separate keys for each channel and direction. After that, Seal numbers each packet
 * and Open uses the number to refuse repeats, so a session's counters must live exactly as long as
 * its keys.
 */
#include "protocol/secure_link.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace twang::protocol::link {
namespace {

constexpr uint8_t kClientHelloKind = 1;
constexpr uint8_t kServerHelloKind = 2;
// Four magic bytes, two of version, one of kind: the kind sits at index 6 and the first key starts
// at index 7.
constexpr size_t kHeaderBytes = 4 + 2 + 1;
constexpr size_t kCounterBytes = 8;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The signed transcript: a tag of its own, so no statement the same key signs reads as one.
constexpr char kTranscriptTag[] = "twang-link-1;";
// Both ends must derive with the same context, or their session keys differ. The extra array
// element only holds the literal's terminator.
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "twanglnk";

static_assert(kSealOverhead == kCounterBytes + kTagBytes);
static_assert(crypto_kx_PUBLICKEYBYTES == 32 && crypto_kx_SESSIONKEYBYTES == crypto_kdf_KEYBYTES);
static_assert(kUnreliableWindow == 64, "the window is one 64-bit mask");

// Repeated calls are harmless, as sodium_init does nothing once it has succeeded, so every entry
// point that needs the library calls this first.
void EnsureSodium() {
  if (sodium_init() < 0) std::abort();  // no random source: nothing here can be trusted
}

void PutHeader(Bytes& out, uint8_t kind) {
  out.insert(out.end(), kHelloMagic, kHelloMagic + 4);
  out.push_back(static_cast<uint8_t>(kLinkVersion & 0xff));
  out.push_back(static_cast<uint8_t>(kLinkVersion >> 8));
  out.push_back(kind);
}

// Lowest byte first, whatever the machine's byte order: 258 is written as 02 01 and six zero
// bytes.
void PutCounter(uint8_t* out, uint64_t counter) {
  for (size_t i = 0; i < kCounterBytes; ++i) out[i] = static_cast<uint8_t>(counter >> (8 * i));
}

uint64_t GetCounter(const uint8_t* in) {
  uint64_t counter = 0;
  for (size_t i = 0; i < kCounterBytes; ++i) counter |= uint64_t{in[i]} << (8 * i);
  return counter;
}

// The counter fills the first 8 bytes and the rest stay zero. A nonce must not repeat under one
// key, which holds because each channel and direction has its own key and its own count.
std::array<uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> Nonce(uint64_t counter) {
  std::array<uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> nonce{};
  PutCounter(nonce.data(), counter);
  return nonce;
}

// Signer and verifier must build identical bytes, so the client's key comes first on both sides.
// The tag goes in without its terminator: 13 + 32 + 32 = 77 bytes.
Bytes Transcript(const uint8_t* clientKey, const uint8_t* serverKey) {
  constexpr size_t kTag = sizeof kTranscriptTag - 1;
  Bytes t(kTag + 64);
  std::memcpy(t.data(), kTranscriptTag, kTag);
  std::memcpy(t.data() + kTag, clientKey, 32);
  std::memcpy(t.data() + kTag + 32, serverKey, 32);
  return t;
}

}  // namespace

// The length test comes first so that memcmp stays in bounds; it also lets callers read the
// version and kind bytes after a true result.
bool IsHandshakePacket(std::span<const uint8_t> bytes) {
  return bytes.size() >= kHeaderBytes && std::memcmp(bytes.data(), kHelloMagic, 4) == 0;
}

std::optional<uint16_t> HandshakeVersion(std::span<const uint8_t> bytes) {
  if (!IsHandshakePacket(bytes)) return std::nullopt;
  return static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
}

const char* HandshakeErrorName(HandshakeError error) {
  switch (error) {
    case HandshakeError::None: return "none";
    case HandshakeError::Malformed: return "malformed handshake";
    case HandshakeError::VersionMismatch: return "other link version";
    case HandshakeError::WrongKey: return "the server's key is not the pinned one";
    case HandshakeError::BadSignature: return "the server's signature does not hold";
  }
  return "unknown";
}

// --- Session -------------------------------------------------------------------------------

Session Session::FromKeys(const uint8_t* rx, const uint8_t* tx) {
  EnsureSodium();
  Session s;
  for (size_t c = 0; c < s.channels_.size(); ++c) {
    crypto_kdf_derive_from_key(s.channels_[c].sendKey.data(), 32, c, kKdfContext, tx);
    crypto_kdf_derive_from_key(s.channels_[c].receiveKey.data(), 32, c, kKdfContext, rx);
  }
  return s;
}

// The source is wiped so that only one object holds the live keys and counters; two copies sealing
// on their own would use the same nonces twice.
Session::Session(Session&& other) noexcept : channels_(other.channels_) { other.Wipe(); }

Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    channels_ = other.channels_;
    other.Wipe();
  }
  return *this;
}

Session::~Session() { Wipe(); }

void Session::Wipe() { sodium_memzero(channels_.data(), sizeof channels_); }

Bytes Session::Seal(uint8_t channel, std::span<const uint8_t> plain) {
  Bytes out;
  if (!SealInto(channel, plain, out)) out.clear();
  return out;
}

// Writes counter, ciphertext and tag in that order. The counter travels readable but is
// authenticated as associated data. `plain` must not point into `out`, which is resized before the
// text is read.
bool Session::SealInto(uint8_t channel, std::span<const uint8_t> plain, Bytes& out) {
  if (channel >= channels_.size()) return false;
  Channel& ch = channels_[channel];
  // Refuses to seal once the count is used up, since wrapping to 0 would repeat nonces.
  if (ch.sent == std::numeric_limits<uint64_t>::max()) return false;
  const uint64_t counter = ch.sent++;
  out.resize(kCounterBytes + plain.size() + kTagBytes);
  PutCounter(out.data(), counter);
  auto nonce = Nonce(counter);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kCounterBytes, &written, plain.data(),
                                             plain.size(), out.data(), kCounterBytes, nullptr,
                                             nonce.data(), ch.sendKey.data());
  return true;
}

std::optional<Bytes> Session::Open(uint8_t channel, std::span<const uint8_t> sealed) {
  Bytes plain;
  if (!OpenInto(channel, sealed, plain)) return std::nullopt;
  return plain;
}

// `newest` is one past the highest counter accepted, and bit i of `seen` marks counter newest - 1
// - i as accepted. Both change only after decryption succeeds, so a forged packet cannot move the
// window or use up a number.
bool Session::OpenInto(uint8_t channel, std::span<const uint8_t> sealed, Bytes& plain) {
  if (channel >= channels_.size() || sealed.size() < kSealOverhead) return false;
  Channel& ch = channels_[channel];
  const uint64_t counter = GetCounter(sealed.data());
  const bool reliable = channel == wire::kChannelReliable;
  uint64_t age = 0;  // unreliable: how far behind the newest
  if (reliable) {
    // ENet delivers this channel once each and in order: anything but the next is foul.
    if (counter != ch.newest) return false;
  } else if (ch.newest != 0 && counter < ch.newest) {
    // With newest at 10, counter 7 has age 2 and is refused if bit 2 is set. Ages of 64 and more
    // have left the mask, so they are refused unseen.
    age = ch.newest - 1 - counter;
    if (age >= kUnreliableWindow || (ch.seen >> age & 1) != 0) return false;
  }
  // Accepting this value would wrap `newest` to 0; SealInto never sends it.
  if (counter == std::numeric_limits<uint64_t>::max()) return false;
  plain.resize(sealed.size() - kSealOverhead);
  auto nonce = Nonce(counter);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          plain.data(), &written, nullptr, sealed.data() + kCounterBytes,
          sealed.size() - kCounterBytes, sealed.data(), kCounterBytes, nonce.data(),
          ch.receiveKey.data()) != 0) {
    return false;
  }
  if (reliable) {
    ch.newest = counter + 1;
  } else if (counter >= ch.newest) {
    // With newest at 10, counter 12 shifts by 3: the bit for 9 moves from 0 to 3, bit 0 now stands
    // for 12, and newest becomes 13. Shifting a 64-bit value by 64 or more is undefined in C++,
    // hence the separate case.
    const uint64_t shift = counter + 1 - ch.newest;
    ch.seen = shift >= kUnreliableWindow ? 0 : ch.seen << shift;
    ch.seen |= 1;
    ch.newest = counter + 1;
  } else {
    ch.seen |= uint64_t{1} << age;
  }
  return true;
}

// --- Handshakes ----------------------------------------------------------------------------

ClientHandshake::ClientHandshake() {
  EnsureSodium();
  // The pair lives as long as this object, so Finish must run on the same object whose Hello was
  // sent.
  crypto_kx_keypair(public_.data(), secret_.data());
}

ClientHandshake::~ClientHandshake() { sodium_memzero(secret_.data(), secret_.size()); }

Bytes ClientHandshake::Hello() const {
  Bytes out;
  PutHeader(out, kClientHelloKind);
  out.insert(out.end(), public_.begin(), public_.end());
  return out;
}

ClientHandshake::Outcome ClientHandshake::Finish(std::span<const uint8_t> serverHello,
                                                 const std::optional<PublicKey>& pinned) {
  Outcome outcome;
  auto version = HandshakeVersion(serverHello);
  if (!version) return outcome;
  // Compared before the length, so a peer whose other version has a different hello size is still
  // reported as a version mismatch.
  if (*version != kLinkVersion) {
    outcome.error = HandshakeError::VersionMismatch;
    return outcome;
  }
  if (serverHello.size() != kServerHelloBytes || serverHello[6] != kServerHelloKind) {
    return outcome;
  }
  const uint8_t* ephemeral = serverHello.data() + kHeaderBytes;
  const uint8_t* longTerm = ephemeral + 32;
  const uint8_t* signature = longTerm + 32;
  // Copied out before the checks, so the caller can see which key was offered even when it is
  // refused. With no pin the comparison is skipped, and the signature then proves only that the
  // sender holds the secret half of the key it sent.
  std::memcpy(outcome.serverKey.data(), longTerm, outcome.serverKey.size());
  if (pinned && sodium_memcmp(pinned->data(), longTerm, pinned->size()) != 0) {
    outcome.error = HandshakeError::WrongKey;
    return outcome;
  }
  Bytes transcript = Transcript(public_.data(), ephemeral);
  std::array<uint8_t, crypto_kx_SESSIONKEYBYTES> rx{}, tx{};
  // The signature covers this client's fresh key, so a reply made for another hello fails here. A
  // failed key exchange is reported under the same error.
  if (crypto_sign_verify_detached(signature, transcript.data(), transcript.size(), longTerm) != 0 ||
      crypto_kx_client_session_keys(rx.data(), tx.data(), public_.data(), secret_.data(),
                                    ephemeral) != 0) {
    outcome.error = HandshakeError::BadSignature;
    return outcome;
  }
  outcome.session.emplace(Session::FromKeys(rx.data(), tx.data()));
  sodium_memzero(rx.data(), rx.size());
  sodium_memzero(tx.data(), tx.size());
  outcome.error = HandshakeError::None;
  return outcome;
}

std::optional<ServerAnswer> AnswerHello(std::span<const uint8_t> clientHello,
                                        const KeyPair& serverKey) {
  EnsureSodium();
  // An unreadable header gives nullopt, which compares unequal to the version, so this one test
  // also covers a wrong magic.
  if (clientHello.size() != kClientHelloBytes || HandshakeVersion(clientHello) != kLinkVersion ||
      clientHello[6] != kClientHelloKind) {
    return std::nullopt;
  }
  const uint8_t* clientKey = clientHello.data() + kHeaderBytes;
  std::array<uint8_t, 32> ephemeral{}, secret{};
  crypto_kx_keypair(ephemeral.data(), secret.data());
  std::array<uint8_t, crypto_kx_SESSIONKEYBYTES> rx{}, tx{};
  const bool keyed = crypto_kx_server_session_keys(rx.data(), tx.data(), ephemeral.data(),
                                                   secret.data(), clientKey) == 0;
  // Wiped before the result is examined, so the refusal path leaves no copy behind either.
  sodium_memzero(secret.data(), secret.size());
  if (!keyed) return std::nullopt;  // a client key of low order
  Bytes transcript = Transcript(clientKey, ephemeral.data());
  std::array<uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, transcript.data(), transcript.size(),
                       serverKey.secretKey.data());
  ServerAnswer answer{{}, Session::FromKeys(rx.data(), tx.data())};
  sodium_memzero(rx.data(), rx.size());
  sodium_memzero(tx.data(), tx.size());
  PutHeader(answer.hello, kServerHelloKind);
  // Finish reads these by fixed offsets, so the order must stay: fresh key, long-term key,
  // signature.
  answer.hello.insert(answer.hello.end(), ephemeral.begin(), ephemeral.end());
  answer.hello.insert(answer.hello.end(), serverKey.publicKey.begin(), serverKey.publicKey.end());
  answer.hello.insert(answer.hello.end(), signature.begin(), signature.end());
  return answer;
}

}  // namespace twang::protocol::link
