/*
 * Turns raw names, tokens and passwords into the forms that accounts are compared and stored by. A
 * name passes through CleanDisplayName first and NameKey second, since the key is only folded, not
 * checked. Each function that uses libsodium calls EnsureSodium itself, so callers need no set-up
 * step and may come from different threads.
 */
#include "server/services/accounts/accounts.h"

#include <sodium.h>

#include <cassert>
#include <cstdint>

#include "protocol/player_id.h"
#include "protocol/services_wire.h"
#include "protocol/text_utf.h"

namespace twang::services {
namespace {

void EnsureSodium() {
  // A function-local static is initialised once even when several threads arrive together.
  // sodium_init returns 0 or 1 when the library is ready and -1 on failure.
  [[maybe_unused]] static const int ready = sodium_init();
  assert(ready >= 0 && "libsodium failed to start");
}

bool IsSpace(uint32_t cp) {
  return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Characters that draw nothing or steer the text: controls, and the format characters that
// would let two names look alike.
bool IsInvisible(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
         (cp >= 0xFFF0 && cp <= 0xFFFF) || (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::optional<std::string> CleanDisplayName(std::string_view raw) {
  // 4 * 20 + 64 = 144 bytes: room for 20 characters of four bytes each and some white space to
  // trim, while a huge input is turned away before it is decoded.
  if (!protocol::wire::IsValidUtf8(raw) || raw.size() > 4 * kMaxNameCharacters + 64)
    return std::nullopt;
  const std::u32string cps = protocol::Utf8ToCodePoints(raw);
  size_t first = 0, last = cps.size();
  while (first < last && IsSpace(cps[first])) ++first;
  while (last > first && IsSpace(cps[last - 1])) --last;
  const size_t count = last - first;
  if (count < kMinNameCharacters || count > kMaxNameCharacters) return std::nullopt;
  std::string out;
  for (size_t k = first; k < last; ++k) {
    const uint32_t cp = cps[k];
    if (IsInvisible(cp)) return std::nullopt;
    // cps[k - 1] stays in range: trimming leaves a non-space at first, so a space can only be met
    // at k > first. "Ann Lee" passes; two spaces in a row or an inner tab fail.
    if (IsSpace(cp) && (cp != ' ' || cps[k - 1] == ' ')) return std::nullopt;
    protocol::AppendUtf8(out, cp);
  }
  return out;
}

std::string NameKey(std::string_view cleanName) {
  std::string out;
  for (char32_t cp : protocol::Utf8ToCodePoints(cleanName)) {
    // Each block sits at a fixed distance from its small letters: 0x41 + 32 = 0x61, 0x410 + 32 =
    // 0x430, 0x400 + 80 = 0x450.
    if (cp >= 'A' && cp <= 'Z') cp += 32;
    else if (cp >= 0x410 && cp <= 0x42F) cp += 32;   // А-Я
    else if (cp >= 0x400 && cp <= 0x40F) cp += 80;   // Ѐ-Џ
    protocol::AppendUtf8(out, cp);
  }
  return out;
}

std::string NewPlayerId() {
  EnsureSodium();
  std::string id;
  // The first 52 entries of kAlphabet are its letters, so an id starts with a letter; reordering
  // the alphabet would break that.
  id += kAlphabet[randombytes_uniform(52)];
  while (id.size() < protocol::kPlayerIdLength) id += kAlphabet[randombytes_uniform(62)];
  return id;
}

std::string NewSessionToken() {
  EnsureSodium();
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(raw, sizeof raw);
  return out;
}

std::string HashSessionToken(std::string_view token) {
  EnsureSodium();
  unsigned char hash[32];
  // Unkeyed and unsalted, so the same token gives the same hash and a session can be looked up by
  // it.
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

std::optional<std::string> HashPassword(std::string_view password, unsigned opsLimit,
                                        size_t memoryKiB) {
  EnsureSodium();
  char out[crypto_pwhash_STRBYTES];
  // The string written to out carries its own salt and cost settings, so VerifyPassword needs
  // nothing else and older hashes still verify after the limits change. libsodium takes the memory
  // limit in bytes, hence the 1024.
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), opsLimit, memoryKiB * 1024,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return std::nullopt;
  return std::string(out);
}

bool VerifyPassword(std::string_view password, const std::string& hash) {
  EnsureSodium();
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace twang::services
