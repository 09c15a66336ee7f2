// Signed statements on arbitrary input. The first byte picks what the rest is: a token as it
// might arrive in a header (never accepted: nobody but the key's owner can sign), a payload that
// the key's owner did sign (whatever is accepted keeps within the bounds and signs back to the
// same claim), or the fields of a claim to sign and check again.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "protocol/signed_statement.h"

namespace {

using namespace twang::protocol;

constexpr int64_t kNow = 1'800'000'000;

const KeyPair& Keys() {
  static const KeyPair keys = [] {
    FUZZ_CHECK(sodium_init() >= 0);
    unsigned char seed[crypto_sign_SEEDBYTES] = {7};
    KeyPair k;
    crypto_sign_seed_keypair(k.publicKey.data(), k.secretKey.data(), seed);
    return k;
  }();
  return keys;
}

std::string Base64Url(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
                  '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.find('\0'));
  return out;
}

// A token over any payload, as the key's owner would make it.
std::string SignedToken(std::string_view payload) {
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(payload.data()),
                       payload.size(), Keys().secretKey.data());
  return Base64Url(payload) + "." +
         Base64Url(std::string_view(reinterpret_cast<const char*>(sig), sizeof sig));
}

bool PrintableId(const std::string& id, size_t max) {
  if (id.empty() || id.size() > max) return false;
  for (unsigned char c : id) {
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

void CheckIdentity(const IdentityClaim& c) {
  FUZZ_CHECK(PrintableId(c.webId, kMaxWebIdBytes));
  FUZZ_CHECK(c.displayName.size() <= kMaxDisplayNameBytes);
  FUZZ_CHECK(c.expiresAt > kNow);
  auto again = VerifyIdentity(SignIdentity(c, Keys().secretKey), Keys().publicKey, kNow);
  FUZZ_CHECK(again && again->webId == c.webId && again->displayName == c.displayName &&
             again->expiresAt == c.expiresAt);
}

void CheckReceipt(const RoomReceiptClaim& c) {
  FUZZ_CHECK(PrintableId(c.roomId, kMaxRoomIdBytes));
  FUZZ_CHECK(PrintableId(c.webIdA, kMaxWebIdBytes) && PrintableId(c.webIdB, kMaxWebIdBytes));
  auto again = VerifyRoomReceipt(SignRoomReceipt(c, Keys().secretKey), Keys().publicKey);
  FUZZ_CHECK(again && again->roomId == c.roomId && again->webIdA == c.webIdA &&
             again->webIdB == c.webIdB && again->issuedAt == c.issuedAt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const KeyPair& keys = Keys();
  switch (data[0] % 3) {
    case 0:
      FUZZ_CHECK(!VerifyIdentity(rest, keys.publicKey, kNow));
      FUZZ_CHECK(!VerifyRoomReceipt(rest, keys.publicKey));
      break;
    case 1: {
      const std::string token = SignedToken(rest);
      if (auto id = VerifyIdentity(token, keys.publicKey, kNow)) CheckIdentity(*id);
      if (auto receipt = VerifyRoomReceipt(token, keys.publicKey)) CheckReceipt(*receipt);
      break;
    }
    default: {
      // Fields split at '|': id, name, room, other id.
      std::string fields[4];
      size_t i = 0;
      for (char c : rest) {
        if (c == '|' && i < 3) {
          ++i;
        } else {
          fields[i] += c;
        }
      }
      const std::string identity = SignIdentity({fields[0], fields[1], kNow + 60}, keys.secretKey);
      if (!identity.empty()) {
        FUZZ_CHECK(identity.size() <= kMaxTokenLength);
        auto back = VerifyIdentity(identity, keys.publicKey, kNow);
        FUZZ_CHECK(back && back->webId == fields[0] && back->displayName == fields[1]);
      }
      const std::string receipt =
          SignRoomReceipt({fields[2], fields[0], fields[3], kNow}, keys.secretKey);
      if (!receipt.empty()) {
        auto back = VerifyRoomReceipt(receipt, keys.publicKey);
        FUZZ_CHECK(back && back->roomId == fields[2] && back->webIdA == fields[0] &&
                   back->webIdB == fields[3]);
      }
      break;
    }
  }
  return 0;
}
