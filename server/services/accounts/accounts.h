// The rules of an account, free of any storage or network: display names (cleaned, checked and
// folded for uniqueness), player ids, session tokens and their hashes, and password hashing with
// Argon2id. Pure functions; the hashing ones take tens of milliseconds and never run on the
// network thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace twang::services {

inline constexpr size_t kMinNameCharacters = 3;
inline constexpr size_t kMaxNameCharacters = 20;
inline constexpr size_t kMaxPasswordBytes = 256;

// The name trimmed of white space at both ends, or nullopt when what is left is not 3 to 20
// characters of valid UTF-8 with no control, format or white-space character other than a
// single space between words.
std::optional<std::string> CleanDisplayName(std::string_view raw);

// The key two names share when they differ only in letter case (ASCII and Cyrillic).
std::string NameKey(std::string_view cleanName);

// A new random id that protocol::IsPlayerId accepts.
std::string NewPlayerId();

// 43 characters of base64url from 32 random bytes.
std::string NewSessionToken();
// The token's BLAKE2b hash in hex: what the store keeps.
std::string HashSessionToken(std::string_view token);

// The Argon2id string form; nullopt when memory ran out.
std::optional<std::string> HashPassword(std::string_view password, unsigned opsLimit,
                                        size_t memoryKiB);
bool VerifyPassword(std::string_view password, const std::string& hash);

}  // namespace twang::services
