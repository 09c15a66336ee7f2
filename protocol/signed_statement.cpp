/*
 * Turns claims into compact signed tokens and back, and keeps the Ed25519 key pair that signs them
 * in a file on disk. A Sign function checks its claim, writes a kind tag and the fields into a
 * payload, and hands it to SignPayload. The matching Verify function has OpenToken check the
 * signature and tag, takes the fields off in the same order, and repeats the checks on their
 * values. LoadOrCreateKeyPair makes the key file when it is missing and then reads it back.
 * Failure is reported as an empty string by signing and as nullopt by verifying and loading.
 */
#include "protocol/signed_statement.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocol/owner_folder.h"
#include "protocol/text_utf.h"

namespace twang::protocol {
namespace {

// The payload is a kind tag followed by length-prefixed fields ("<bytes>:<text>"), so no field
// can spill into the next and one kind of statement never reads as another.
constexpr std::string_view kIdentityTag = "twang-identity-1;";
constexpr std::string_view kReceiptTag = "twang-room-receipt-1;";
constexpr std::string_view kResultTag = "twang-match-result-1;";
constexpr std::string_view kTicketTag = "twang-relay-ticket-1;";
constexpr size_t kMaxPayloadBytes = 512;
// The longest int64_t, -9223372036854775808, takes 20 characters with its sign.
constexpr size_t kMaxIntDigits = 20;

void EnsureSodium() {
  // sodium_init is safe to call from several threads and more than once.
  if (sodium_init() < 0) {
    // Without a working random source nothing here can be trusted; this is not recoverable.
    std::abort();
  }
}

// The lower bound is 0x21 rather than 0x20, so a space is refused along with control characters
// and bytes above 0x7e.
bool IsPrintableAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

bool IsCleanUtf8(std::string_view text) {
  // The bytes must be read as unsigned: where char is signed, the bytes of a multi-byte UTF-8
  // character are negative and would fail the < 0x20 test.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  // Malformed sequences are caught by the round trip: text passes when converting it to UTF-16 and
  // back reproduces the same bytes.
  return Utf16ToUtf8(Utf8ToUtf16(text)) == text;
}

bool IsValidId(std::string_view id, size_t maxBytes) {
  return !id.empty() && id.size() <= maxBytes && IsPrintableAscii(id);
}

// The length counts bytes, not characters, so "abc" becomes "3:abc", a two-byte "é" gets the
// prefix "2:", and an empty field is "0:".
void AppendField(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// Reads one length-prefixed field from the front of `rest`, at most maxBytes long.
std::optional<std::string_view> TakeField(std::string_view& rest, size_t maxBytes) {
  // From "3:abc2:xy" this finds the colon at 1, returns "abc" and leaves "2:xy" in `rest`. The
  // result is a view into the caller's text, which must outlive it, and on failure `rest` is left
  // as it was.
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 4) return std::nullopt;
  // Refusing leading zeros gives each length a single spelling: "0:" is a valid empty field, but
  // "03:abc" is not.
  if (rest[0] == '0' && colon > 1) return std::nullopt;
  size_t length = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + colon, length);
  if (ec != std::errc() || end != rest.data() + colon) return std::nullopt;
  // The subtraction cannot wrap, because finding the colon proves that `rest` holds at least colon
  // + 1 bytes.
  if (length > maxBytes || length > rest.size() - colon - 1) return std::nullopt;
  std::string_view field = rest.substr(colon + 1, length);
  rest.remove_prefix(colon + 1 + length);
  return field;
}

std::optional<int64_t> TakeInt(std::string_view& rest) {
  auto field = TakeField(rest, kMaxIntDigits);
  // An empty field is legal for TakeField but is no number, and it must be ruled out before its
  // first character is read.
  if (!field || field->empty()) return std::nullopt;
  if ((*field)[0] == '+') return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(field->data(), field->data() + field->size(), value);
  // Checking `end` as well as the error refuses trailing text such as "12x", which from_chars
  // would otherwise read as 12. A value beyond int64_t sets the error.
  if (ec != std::errc() || end != field->data() + field->size()) return std::nullopt;
  return value;
}

std::string Base64Url(const uint8_t* data, size_t size) {
  // The capacity includes a terminating NUL: a 64-byte signature needs 87 bytes here, and the
  // resize below cuts the string to its 86 characters.
  const size_t capacity = sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string out(capacity, '\0');
  sodium_bin2base64(out.data(), capacity, data, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<std::vector<uint8_t>> FromBase64Url(std::string_view text, size_t maxBytes) {
  // maxBytes is the size of the output buffer, so input that decodes to more makes the decoder
  // fail rather than being cut short.
  std::vector<uint8_t> out(maxBytes);
  size_t written = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
    return std::nullopt;
  }
  // When given an end pointer, the decoder stops at the first character outside the alphabet and
  // still reports success, so leftover text has to be caught here.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(written);
  return out;
}

// The signature covers the raw payload bytes, not their base64 form, so OpenToken has to decode
// before it can verify.
std::string SignPayload(const std::string& payload, const SecretKey& key) {
  EnsureSodium();
  std::array<uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                       key.data());
  return Base64Url(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()) + "." +
         Base64Url(signature.data(), signature.size());
}

// The payload after its tag, when the token is well formed, signed by `key` and of that kind.
std::optional<std::string> OpenToken(std::string_view token, const PublicKey& key,
                                     std::string_view tag) {
  EnsureSodium();
  if (token.empty() || token.size() > kMaxTokenLength) return std::nullopt;
  size_t dot = token.find('.');
  // Exactly one dot is allowed, so the split into payload and signature is unambiguous.
  if (dot == std::string_view::npos || token.find('.', dot + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  auto payload = FromBase64Url(token.substr(0, dot), kMaxPayloadBytes);
  auto signature = FromBase64Url(token.substr(dot + 1), crypto_sign_BYTES);
  // The verify call reads crypto_sign_BYTES from the signature whatever its real size, so a
  // shorter one must be turned away first.
  if (!payload || !signature || signature->size() != crypto_sign_BYTES) return std::nullopt;
  if (crypto_sign_verify_detached(signature->data(), payload->data(), payload->size(),
                                  key.data()) != 0) {
    return std::nullopt;
  }
  std::string text(payload->begin(), payload->end());
  // A payload shorter than the tag compares unequal, so the substr below cannot start past the
  // end.
  if (text.compare(0, tag.size(), tag) != 0) return std::nullopt;
  return text.substr(tag.size());
}

}  // namespace

KeyPair GenerateKeyPair() {
  EnsureSodium();
  KeyPair pair;
  crypto_sign_keypair(pair.publicKey.data(), pair.secretKey.data());
  return pair;
}

std::string PublicKeyToHex(const PublicKey& key) {
  // Two digits for each of the 32 bytes, plus the NUL that sodium_bin2hex writes.
  char hex[2 * sizeof(PublicKey) + 1];
  sodium_bin2hex(hex, sizeof hex, key.data(), key.size());
  return hex;
}

std::optional<PublicKey> PublicKeyFromHex(std::string_view hex) {
  EnsureSodium();
  const auto space = " \t\r\n";
  size_t first = hex.find_first_not_of(space);
  if (first == std::string_view::npos) return std::nullopt;
  // A non-space character is known to exist by now, so find_last_not_of cannot return npos.
  hex = hex.substr(first, hex.find_last_not_of(space) - first + 1);
  if (hex.size() != 2 * sizeof(PublicKey)) return std::nullopt;
  PublicKey key{};
  size_t written = 0;
  const char* end = nullptr;
  // Decoding stops at the first character that is not a hex digit, so both the byte count and the
  // end position must show that the whole text was used.
  if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &written, &end) !=
          0 ||
      written != key.size() || end != hex.data() + hex.size()) {
    return std::nullopt;
  }
  return key;
}

namespace {

// The key file holds just the 32-byte seed as 64 hex digits, and both keys are derived from it
// again on each load. No end position is checked, since 32 bytes written out of exactly 64
// characters can only mean that every character was a digit.
std::optional<KeyPair> KeyPairFromSeedHex(std::string_view text, std::string* error) {
  std::array<uint8_t, crypto_sign_SEEDBYTES> seed{};
  size_t written = 0;
  const char* end = nullptr;
  const auto space = " \t\r\n";
  size_t first = text.find_first_not_of(space);
  if (first != std::string_view::npos) {
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
  }
  if (text.size() != 2 * seed.size() ||
      sodium_hex2bin(seed.data(), seed.size(), text.data(), text.size(), nullptr, &written, &end) !=
          0 ||
      written != seed.size()) {
    if (error) *error = "the key file does not hold a key";
    return std::nullopt;
  }
  KeyPair pair;
  crypto_sign_seed_keypair(pair.publicKey.data(), pair.secretKey.data(), seed.data());
  // sodium_memzero is used because the compiler may drop a plain memset on memory that is not read
  // again.
  sodium_memzero(seed.data(), seed.size());
  return pair;
}

// Recovers the seed from the secret key and writes it in the form KeyPairFromSeedHex reads, which
// trims the final newline. The returned text is as secret as the key, so the caller has to wipe
// it, as CreateKeyFile does.
std::string SeedHex(const KeyPair& pair) {
  std::array<uint8_t, crypto_sign_SEEDBYTES> seed{};
  crypto_sign_ed25519_sk_to_seed(seed.data(), pair.secretKey.data());
  char hex[2 * crypto_sign_SEEDBYTES + 1];
  sodium_bin2hex(hex, sizeof hex, seed.data(), seed.size());
  sodium_memzero(seed.data(), seed.size());
  std::string out = std::string(hex) + "\n";
  sodium_memzero(hex, sizeof hex);
  return out;
}

std::optional<KeyPair> ReadKeyFile(const std::filesystem::path& file, std::string* error) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
  // O_CLOEXEC keeps the descriptor out of programs this process starts.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (error) *error = "cannot open the key file " + file.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  // The open descriptor is examined rather than the path, so these checks apply to the very file
  // that is read below, even if the name is relinked meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    if (error) *error = "the key file " + file.string() + " is not a plain file";
    return std::nullopt;
  }
  // Any group or other permission bit is refused, not just reading: 0600 and 0400 pass, 0640 and
  // 0620 do not.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::close(fd);
    if (error) *error = "the key file " + file.string() + " may be read by others (chmod 600 it)";
    return std::nullopt;
  }
  char buffer[256];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got < 0) {
    if (error) *error = "cannot read the key file " + file.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // An empty file gives got == 0 and so an empty view, which fails the length check in
  // KeyPairFromSeedHex.
  auto pair = KeyPairFromSeedHex(std::string_view(buffer, static_cast<size_t>(got)), error);
  sodium_memzero(buffer, sizeof buffer);
  // KeyPairFromSeedHex does not know the path, so it is added to its message here.
  if (!pair && error) *error += " (" + file.string() + ")";
  return pair;
}

// Writes a fresh key pair beside `file` and links it into place, so a reader never sees a half
// written file and two processes creating at once agree on one key.
bool CreateKeyFile(const std::filesystem::path& file, std::string* error) {
  KeyPair pair = GenerateKeyPair();
  std::string text = SeedHex(pair);
  // The pair is not handed back, so its secret half can be wiped once the text exists;
  // LoadOrCreateKeyPair gets the key by reading the file.
  sodium_memzero(pair.secretKey.data(), pair.secretKey.size());
  // The temporary file sits in the same folder because a hard link cannot cross file systems.
  // mkstemp replaces the X characters in this string, which then names the file to link and
  // unlink.
  std::string temp = file.string() + ".new-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    if (error) *error = "cannot create the key file " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  // A short write counts as failure, and the data is flushed before the final name appears.
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                 ::fsync(fd) == 0;
  sodium_memzero(text.data(), text.size());
  ::close(fd);
  // link refuses to replace an existing name, where rename would overwrite it. EEXIST therefore
  // means another process created the key first, and that counts as success because the caller
  // reads whichever file is there.
  bool linked = written && (::link(temp.c_str(), file.c_str()) == 0 || errno == EEXIST);
  // Saved now because the unlink below may change errno.
  int linkErrno = errno;
  ::unlink(temp.c_str());
  if (!linked) {
    if (error) {
      *error = "cannot write the key file " + file.string() + ": " + std::strerror(linkErrno);
    }
    return false;
  }
  return true;
}

}  // namespace

std::optional<KeyPair> LoadOrCreateKeyPair(const std::filesystem::path& file, std::string* error) {
  EnsureSodium();
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling symbolic link counts as existing and
  // goes to ReadKeyFile, which refuses it, instead of starting a creation.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    if (!MakeFolderFor(file, error) || !CreateKeyFile(file, error)) return std::nullopt;
  }
  // Reading back even after creating returns the key that is really on disk, which may be another
  // process's, and puts a new file through the same checks as an old one.
  return ReadKeyFile(file, error);
}

std::string SignIdentity(const IdentityClaim& claim, const SecretKey& key) {
  if (!IsValidId(claim.webId, kMaxWebIdBytes)) return {};
  if (claim.displayName.size() > kMaxDisplayNameBytes || !IsCleanUtf8(claim.displayName)) {
    return {};
  }
  // For webId "abc", name "Al" and expiry 100 the payload is "twang-identity-1;3:abc2:Al3:100".
  // VerifyIdentity reads by position, so the order here and there must change together.
  std::string payload(kIdentityTag);
  AppendField(payload, claim.webId);
  AppendField(payload, claim.displayName);
  AppendField(payload, std::to_string(claim.expiresAt));
  return SignPayload(payload, key);
}

std::optional<IdentityClaim> VerifyIdentity(std::string_view token, const PublicKey& key,
                                            int64_t nowUnix) {
  auto payload = OpenToken(token, key, kIdentityTag);
  if (!payload) return std::nullopt;
  // The fields taken below are views into `payload`, which must stay alive and unchanged until
  // they are copied into the claim.
  std::string_view rest = *payload;
  auto webId = TakeField(rest, kMaxWebIdBytes);
  // Each step runs only if the one before it succeeded, so a value in `expiresAt` proves that
  // webId and name are present too.
  auto name = webId ? TakeField(rest, kMaxDisplayNameBytes) : std::nullopt;
  auto expiresAt = name ? TakeInt(rest) : std::nullopt;
  // Text left after the last field means the payload does not have this layout, so it is refused
  // rather than ignored.
  if (!expiresAt || !rest.empty()) return std::nullopt;
  if (!IsValidId(*webId, kMaxWebIdBytes) || !IsCleanUtf8(*name)) return std::nullopt;
  if (*expiresAt <= nowUnix) return std::nullopt;
  return IdentityClaim{std::string(*webId), std::string(*name), *expiresAt};
}

std::string SignRoomReceipt(const RoomReceiptClaim& claim, const SecretKey& key) {
  if (!IsValidId(claim.roomId, kMaxRoomIdBytes) || !IsValidId(claim.webIdA, kMaxWebIdBytes) ||
      !IsValidId(claim.webIdB, kMaxWebIdBytes)) {
    return {};
  }
  // VerifyRoomReceipt expects the room, the two ids and the time in this order; swapping the ids
  // here would swap A and B in the claim it returns.
  std::string payload(kReceiptTag);
  AppendField(payload, claim.roomId);
  AppendField(payload, claim.webIdA);
  AppendField(payload, claim.webIdB);
  AppendField(payload, std::to_string(claim.issuedAt));
  return SignPayload(payload, key);
}

std::optional<RoomReceiptClaim> VerifyRoomReceipt(std::string_view token, const PublicKey& key) {
  auto payload = OpenToken(token, key, kReceiptTag);
  if (!payload) return std::nullopt;
  std::string_view rest = *payload;
  auto roomId = TakeField(rest, kMaxRoomIdBytes);
  auto a = roomId ? TakeField(rest, kMaxWebIdBytes) : std::nullopt;
  auto b = a ? TakeField(rest, kMaxWebIdBytes) : std::nullopt;
  auto issuedAt = b ? TakeInt(rest) : std::nullopt;
  // `issuedAt` is last in the chain, so testing it covers the earlier fields and lets them be
  // dereferenced below.
  if (!issuedAt || !rest.empty()) return std::nullopt;
  if (!IsValidId(*roomId, kMaxRoomIdBytes) || !IsValidId(*a, kMaxWebIdBytes) ||
      !IsValidId(*b, kMaxWebIdBytes)) {
    return std::nullopt;
  }
  return RoomReceiptClaim{std::string(*roomId), std::string(*a), std::string(*b), *issuedAt};
}

std::string SignRelayTicket(const RelayTicketClaim& claim, const SecretKey& key) {
  if (!IsValidId(claim.roomId, kMaxRoomIdBytes) || (claim.seat != 0 && claim.seat != 1)) return {};
  for (int i = 0; i < 2; ++i) {
    if (!IsValidId(claim.playerIds[i], kMaxWebIdBytes)) return {};
    if (claim.displayNames[i].size() > kMaxDisplayNameBytes || !IsCleanUtf8(claim.displayNames[i]))
      return {};
  }
  std::string payload(kTicketTag);
  AppendField(payload, claim.roomId);
  AppendField(payload, std::to_string(claim.seat));
  // Each player's id and name are written side by side, id 0, name 0, id 1, name 1, and
  // VerifyRelayTicket's loop depends on that pairing.
  for (int i = 0; i < 2; ++i) {
    AppendField(payload, claim.playerIds[i]);
    AppendField(payload, claim.displayNames[i]);
  }
  // Written as "1:1" or "1:0", which the verifier reads back as an integer.
  AppendField(payload, claim.ranked ? "1" : "0");
  AppendField(payload, std::to_string(claim.formedAtMs));
  AppendField(payload, std::to_string(claim.expiresAt));
  return SignPayload(payload, key);
}

std::optional<RelayTicketClaim> VerifyRelayTicket(std::string_view token, const PublicKey& key,
                                                  int64_t nowUnix) {
  auto payload = OpenToken(token, key, kTicketTag);
  if (!payload) return std::nullopt;
  std::string_view rest = *payload;
  // Filled in as fields are read, but a later failure returns nullopt, so a partly filled claim
  // does not reach the caller.
  RelayTicketClaim claim;
  auto roomId = TakeField(rest, kMaxRoomIdBytes);
  auto seat = roomId ? TakeInt(rest) : std::nullopt;
  // The seat is taken only after the room id, so a present seat makes it valid to dereference
  // roomId in the last test.
  if (!seat || (*seat != 0 && *seat != 1) || !IsValidId(*roomId, kMaxRoomIdBytes))
    return std::nullopt;
  claim.roomId = std::string(*roomId);
  claim.seat = static_cast<int>(*seat);
  for (int i = 0; i < 2; ++i) {
    auto id = TakeField(rest, kMaxWebIdBytes);
    auto name = id ? TakeField(rest, kMaxDisplayNameBytes) : std::nullopt;
    if (!name || !IsValidId(*id, kMaxWebIdBytes) || !IsCleanUtf8(*name)) return std::nullopt;
    claim.playerIds[i] = std::string(*id);
    claim.displayNames[i] = std::string(*name);
  }
  auto ranked = TakeInt(rest);
  auto formed = ranked ? TakeInt(rest) : std::nullopt;
  auto expiresAt = formed ? TakeInt(rest) : std::nullopt;
  // `ranked` is dereferenced last, after expiresAt has shown that it was read; a number other than
  // 0 or 1 is refused rather than taken as true.
  if (!expiresAt || !rest.empty() || (*ranked != 0 && *ranked != 1)) return std::nullopt;
  if (*expiresAt <= nowUnix) return std::nullopt;
  claim.ranked = *ranked == 1;
  claim.formedAtMs = *formed;
  claim.expiresAt = *expiresAt;
  return claim;
}

std::string SignMatchResult(const MatchResultClaim& claim, const SecretKey& key) {
  // Both scores must lie in 0..kMaxScore, so 1000 can be signed and 1001 cannot; VerifyMatchResult
  // applies the same range.
  if (!IsValidId(claim.roomId, kMaxRoomIdBytes) ||
      !IsValidId(claim.winnerWebId, kMaxWebIdBytes) ||
      !IsValidId(claim.loserWebId, kMaxWebIdBytes) ||
      !IsValidId(claim.logHash, kMaxLogHashBytes) || claim.winnerScore < 0 ||
      claim.loserScore < 0 || claim.winnerScore > kMaxScore || claim.loserScore > kMaxScore) {
    return {};
  }
  std::string payload(kResultTag);
  AppendField(payload, claim.roomId);
  AppendField(payload, claim.winnerWebId);
  AppendField(payload, claim.loserWebId);
  AppendField(payload, std::to_string(claim.winnerScore));
  AppendField(payload, std::to_string(claim.loserScore));
  AppendField(payload, claim.logHash);
  AppendField(payload, std::to_string(claim.issuedAt));
  return SignPayload(payload, key);
}

std::optional<MatchResultClaim> VerifyMatchResult(std::string_view token, const PublicKey& key) {
  auto payload = OpenToken(token, key, kResultTag);
  if (!payload) return std::nullopt;
  std::string_view rest = *payload;
  auto roomId = TakeField(rest, kMaxRoomIdBytes);
  auto winner = roomId ? TakeField(rest, kMaxWebIdBytes) : std::nullopt;
  auto loser = winner ? TakeField(rest, kMaxWebIdBytes) : std::nullopt;
  auto winnerScore = loser ? TakeInt(rest) : std::nullopt;
  auto loserScore = winnerScore ? TakeInt(rest) : std::nullopt;
  auto hash = loserScore ? TakeField(rest, kMaxLogHashBytes) : std::nullopt;
  auto issuedAt = hash ? TakeInt(rest) : std::nullopt;
  if (!issuedAt || !rest.empty()) return std::nullopt;
  // The scores are still 64-bit here and must be range-checked before the casts to int below:
  // 4294967297 would typically narrow to 1 and pass as a real score.
  if (!IsValidId(*roomId, kMaxRoomIdBytes) || !IsValidId(*winner, kMaxWebIdBytes) ||
      !IsValidId(*loser, kMaxWebIdBytes) || !IsValidId(*hash, kMaxLogHashBytes) ||
      *winnerScore < 0 || *loserScore < 0 || *winnerScore > kMaxScore || *loserScore > kMaxScore) {
    return std::nullopt;
  }
  return MatchResultClaim{std::string(*roomId), std::string(*winner), std::string(*loser),
                          static_cast<int>(*winnerScore), static_cast<int>(*loserScore),
                          std::string(*hash), *issuedAt};
}

// The 32-byte digest becomes 64 digits, which just fits kMaxLogHashBytes, so the result can serve
// as a claim's logHash.
std::string Sha256Hex(std::span<const uint8_t> bytes) {
  std::array<uint8_t, crypto_hash_sha256_BYTES> hash{};
  crypto_hash_sha256(hash.data(), bytes.data(), bytes.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, hash.data(), hash.size());
  return hex;
}

}  // namespace twang::protocol
