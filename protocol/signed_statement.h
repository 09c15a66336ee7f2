// Statements that twang-services signs and twang-web checks: who a signed-in player is (an
// identity statement), which two players met in a room (a room receipt) and how a ranked match
// ended (a match result). Ed25519 keys; a
// token is header-safe ASCII, base64url(payload) "." base64url(signature), and carries no key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace twang::protocol {

using PublicKey = std::array<uint8_t, 32>;
using SecretKey = std::array<uint8_t, 64>;

struct KeyPair {
  PublicKey publicKey{};
  SecretKey secretKey{};
};

// Bounds on what a statement may carry, in bytes; signing refuses more, checking rejects more.
inline constexpr size_t kMaxWebIdBytes = 64;
inline constexpr size_t kMaxDisplayNameBytes = 128;
inline constexpr size_t kMaxRoomIdBytes = 64;
inline constexpr size_t kMaxLogHashBytes = 64;
inline constexpr int kMaxScore = 1000;
// No token of ours is longer; anything longer is rejected before it is decoded.
inline constexpr size_t kMaxTokenLength = 1024;

// The HTTP headers that carry the tokens from the game to twang-web.
inline constexpr const char* kIdentityHeader = "X-Twang-Identity";
inline constexpr const char* kRoomReceiptHeader = "X-Twang-Room-Receipt";
inline constexpr const char* kMatchResultHeader = "X-Twang-Match-Result";

KeyPair GenerateKeyPair();

// 64 lower-case hex digits.
std::string PublicKeyToHex(const PublicKey& key);
// Exactly 64 hex digits (either case), white space around them allowed.
std::optional<PublicKey> PublicKeyFromHex(std::string_view hex);

// Reads the key pair file, or creates it (mode 0600, never replacing a file another process
// wrote first) when missing. A file that others may read, or that does not hold a consistent
// key pair, is an error; the error text says why.
std::optional<KeyPair> LoadOrCreateKeyPair(const std::filesystem::path& file, std::string* error);

// webId: the player's id as the web server knows it (gl.idGP, characters 2..21 of the
// services' player id). expiresAt: Unix seconds after which the statement no longer holds.
struct IdentityClaim {
  std::string webId;
  std::string displayName;
  int64_t expiresAt = 0;
};

// The empty text when the claim cannot be signed: an empty or over-long webId, a webId with
// anything but printable ASCII, a display name that is over-long, not UTF-8 or has control
// characters.
std::string SignIdentity(const IdentityClaim& claim, const SecretKey& key);

// nullopt for anything malformed, over-long, forged, signed by another key, of another kind,
// or expired at nowUnix (expiresAt <= nowUnix).
std::optional<IdentityClaim> VerifyIdentity(std::string_view token, const PublicKey& key,
                                            int64_t nowUnix);

// A room's two participants as the web server knows them, and when the room connected (Unix
// seconds). The order of A and B carries no meaning.
struct RoomReceiptClaim {
  std::string roomId;
  std::string webIdA;
  std::string webIdB;
  int64_t issuedAt = 0;
};

// The empty text when the claim cannot be signed (ids empty, over-long or not printable ASCII).
std::string SignRoomReceipt(const RoomReceiptClaim& claim, const SecretKey& key);

// nullopt for anything malformed, over-long, forged, signed by another key or of another kind.
// How old a receipt may be is the checker's business.
std::optional<RoomReceiptClaim> VerifyRoomReceipt(std::string_view token, const PublicKey& key);

// A player's admission to a room on a relay: which room, which seat in it (0 or 1, the order
// both games see) with both players, whether the room is refereed, when it formed (Unix
// milliseconds, the referee's clock on any relay) and until when the ticket admits (Unix
// seconds). Any relay that holds the room, or takes it over, admits by it alone.
struct RelayTicketClaim {
  std::string roomId;
  int seat = 0;
  std::array<std::string, 2> playerIds;
  std::array<std::string, 2> displayNames;
  bool ranked = false;
  int64_t formedAtMs = 0;
  int64_t expiresAt = 0;
};

// The empty text when the claim cannot be signed (ids empty, over-long or not printable ASCII,
// a name over-long or not clean UTF-8, a seat other than 0 or 1).
std::string SignRelayTicket(const RelayTicketClaim& claim, const SecretKey& key);

// nullopt for anything malformed, over-long, forged, signed by another key, of another kind,
// or expired at nowUnix.
std::optional<RelayTicketClaim> VerifyRelayTicket(std::string_view token, const PublicKey& key,
                                                  int64_t nowUnix);

// The outcome of one ranked match as the game services judged it from the room's message log:
// who won, by how much, and the hash of the log it was judged from (64 hex digits), signed once
// the log's kill claims all held against the shots.
struct MatchResultClaim {
  std::string roomId;
  std::string winnerWebId;
  std::string loserWebId;
  int winnerScore = 0;
  int loserScore = 0;
  std::string logHash;
  int64_t issuedAt = 0;
};

// The empty text when the claim cannot be signed (ids or hash empty, over-long or not printable
// ASCII, a score below 0).
std::string SignMatchResult(const MatchResultClaim& claim, const SecretKey& key);

// nullopt for anything malformed, over-long, forged, signed by another key or of another kind.
std::optional<MatchResultClaim> VerifyMatchResult(std::string_view token, const PublicKey& key);

// The SHA-256 of a room's log as a match result names it: 64 lower-case hex digits.
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace twang::protocol
