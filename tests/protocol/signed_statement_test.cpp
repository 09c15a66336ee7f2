/*
 * Signs claims with a fresh key pair, reads the tokens back with the public key, and checks that
 * altered, expired or wrongly signed ones are refused. Signing answers an unfit claim with an
 * empty token, while verifying gives a result that tests false, so it is checked before being read
 * through. Time is passed in, which keeps the identity tests off the clock. The last tests cover
 * the public key's hex text and the key file, where a second load must return the first pair.
 */
#include "protocol/signed_statement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace twang::protocol {
namespace {

constexpr int64_t kNow = 1'800'000'000;

class SignedStatementTest : public ::testing::Test {
 protected:
  KeyPair keys = GenerateKeyPair();
  // The name holds Cyrillic letters, a space and an ampersand, which may not stand in the token as
  // they are; a name of plain letters would let the header-safe check pass without any encoding.
  IdentityClaim claim{"aB3dE5fG7hJ9kL1mN3pQ", "Лучник & co", kNow + 3600};
  RoomReceiptClaim receipt{"room-42", "aB3dE5fG7hJ9kL1mN3pQ", "zY8xW6vU4tS2rQ0pO8nM", kNow};
};

TEST_F(SignedStatementTest, IdentityRoundTripIsHeaderSafe) {
  std::string token = SignIdentity(claim, keys.secretKey);
  ASSERT_FALSE(token.empty());
  EXPECT_LE(token.size(), kMaxTokenLength);
  for (char c : token) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')
        << "character " << int(c);
  }
  auto back = VerifyIdentity(token, keys.publicKey, kNow);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->webId, claim.webId);
  EXPECT_EQ(back->displayName, claim.displayName);
  EXPECT_EQ(back->expiresAt, claim.expiresAt);
}

TEST_F(SignedStatementTest, ReceiptRoundTrip) {
  std::string token = SignRoomReceipt(receipt, keys.secretKey);
  auto back = VerifyRoomReceipt(token, keys.publicKey);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->roomId, receipt.roomId);
  EXPECT_EQ(back->webIdA, receipt.webIdA);
  EXPECT_EQ(back->webIdB, receipt.webIdB);
  EXPECT_EQ(back->issuedAt, receipt.issuedAt);
}

TEST_F(SignedStatementTest, IdentityExpiresAtItsTime) {
  std::string token = SignIdentity(claim, keys.secretKey);
  // The expiry is exclusive: with expiresAt at kNow + 3600, kNow + 3599 still verifies and kNow +
  // 3600 does not.
  EXPECT_TRUE(VerifyIdentity(token, keys.publicKey, claim.expiresAt - 1));
  EXPECT_FALSE(VerifyIdentity(token, keys.publicKey, claim.expiresAt));
  EXPECT_FALSE(VerifyIdentity(token, keys.publicKey, claim.expiresAt + 100000));
}

TEST_F(SignedStatementTest, DamagedOrForeignTokensAreRejected) {
  const std::string good = SignIdentity(claim, keys.secretKey);
  const size_t dot = good.find('.');
  std::string flippedPayload = good;
  // Putting in A, or B where an A already stands, makes sure of a real change and keeps the
  // character within the token's alphabet, so the refusal cannot come from a bad character.
  flippedPayload[3] = flippedPayload[3] == 'A' ? 'B' : 'A';
  std::string flippedSignature = good;
  flippedSignature[dot + 5] = flippedSignature[dot + 5] == 'A' ? 'B' : 'A';
  IdentityClaim other = claim;
  other.webId = "someoneElse000000000";
  const std::string otherToken = SignIdentity(other, keys.secretKey);
  // The first part stops before its dot and the second begins with one, so the result has a single
  // dot and two well-formed halves; only the tie between payload and signature is broken.
  const std::string spliced = otherToken.substr(0, otherToken.find('.')) +
                              good.substr(dot);  // another payload, our signature
  const KeyPair stranger = GenerateKeyPair();

  struct Case {
    const char* name;
    std::string token;
  };
  // The payload-only case keeps the dot, leaving an empty signature. The receipt is signed with
  // the right key, so it must be refused for its kind.
  const Case cases[] = {
      {"empty", ""},
      {"no dot", good.substr(0, dot) + good.substr(dot + 1)},
      {"two dots", good + ".AAAA"},
      {"truncated signature", good.substr(0, good.size() - 4)},
      {"truncated payload", good.substr(4)},
      {"payload only", good.substr(0, dot + 1)},
      {"flipped payload", flippedPayload},
      {"flipped signature", flippedSignature},
      {"spliced", spliced},
      {"signed by another key", SignIdentity(claim, stranger.secretKey)},
      {"padding", good + "=="},
      {"space inside", good.substr(0, dot) + " " + good.substr(dot)},
      {"over-long", good + std::string(kMaxTokenLength, 'A')},
      {"a receipt", SignRoomReceipt(receipt, keys.secretKey)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(VerifyIdentity(c.token, keys.publicKey, kNow)) << c.name;
  }
  EXPECT_FALSE(VerifyRoomReceipt(good, keys.publicKey)) << "an identity is no receipt";
  EXPECT_FALSE(VerifyRoomReceipt(SignRoomReceipt(receipt, stranger.secretKey), keys.publicKey));
}

TEST_F(SignedStatementTest, UnsignableClaimsGiveEmptyTokens) {
  const std::string tooLongId(kMaxWebIdBytes + 1, 'a');
  // Each expiry lies ahead of kNow, so an expired time cannot be what makes signing fail. The last
  // name is not valid UTF-8.
  const IdentityClaim bad[] = {
      {"", "name", kNow + 10},
      {tooLongId, "name", kNow + 10},
      {"id with space", "name", kNow + 10},
      {"id", std::string(kMaxDisplayNameBytes + 1, 'n'), kNow + 10},
      {"id", "line\nbreak", kNow + 10},
      {"id", "\xff\xfe", kNow + 10},
  };
  for (const IdentityClaim& c : bad) {
    EXPECT_EQ(SignIdentity(c, keys.secretKey), "") << c.webId << " / " << c.displayName;
  }
  EXPECT_EQ(SignRoomReceipt({"room", "a", "", kNow}, keys.secretKey), "");
  EXPECT_EQ(
      SignRoomReceipt({std::string(kMaxRoomIdBytes + 1, 'r'), "a", "b", kNow}, keys.secretKey), "");
  // The longest claims still fit a token.
  IdentityClaim longest{std::string(kMaxWebIdBytes, 'a'), std::string(kMaxDisplayNameBytes, 'n'),
                        INT64_MIN};
  std::string token = SignIdentity(longest, keys.secretKey);
  EXPECT_LE(token.size(), kMaxTokenLength);
  EXPECT_FALSE(VerifyIdentity(token, keys.publicKey, kNow));  // long expired
  // Only the expiry changes, so this token verifying shows that an id and a name of full length
  // are signed and not turned away at the limit.
  longest.expiresAt = INT64_MAX;
  EXPECT_TRUE(VerifyIdentity(SignIdentity(longest, keys.secretKey), keys.publicKey, kNow));
}

TEST(PublicKeyHex, RoundTripAndRejects) {
  KeyPair keys = GenerateKeyPair();
  std::string hex = PublicKeyToHex(keys.publicKey);
  ASSERT_EQ(hex.size(), 64u);
  EXPECT_EQ(PublicKeyFromHex(hex), keys.publicKey);
  EXPECT_EQ(PublicKeyFromHex("  " + hex + "\n"), keys.publicKey);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(PublicKeyFromHex(upper), keys.publicKey);
  // In turn: nothing, 63 digits, 65 digits, 64 characters of which two are no hex digits, and a
  // space in the middle. Whitespace is thus dropped at the ends only.
  for (std::string bad : {std::string(), hex.substr(1), hex + "0", "zz" + hex.substr(2),
                          hex.substr(0, 30) + " " + hex.substr(30)}) {
    EXPECT_FALSE(PublicKeyFromHex(bad)) << bad;
  }
}

TEST(KeyPairFile, CreatedOnceThenReadPrivately) {
  test::TempDir dir;
  const auto file = dir / "services-key";
  std::string error;
  auto first = LoadOrCreateKeyPair(file, &error);
  ASSERT_TRUE(first) << error;
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries; 0600 leaves reading and writing
  // to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto second = LoadOrCreateKeyPair(file, &error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(second->publicKey, first->publicKey);
  EXPECT_EQ(second->secretKey, first->secretKey);
  // The pair signs and checks as one.
  std::string token = SignIdentity({"abc", "A", kNow + 5}, second->secretKey);
  EXPECT_TRUE(VerifyIdentity(token, first->publicKey, kNow));
  // Nothing but the key file is left behind.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    ++files;
  EXPECT_EQ(files, 1u);
}

TEST(KeyPairFile, RefusesUnsafeOrDamagedFiles) {
  test::TempDir dir;
  std::string error;
  const auto open = dir / "open-key";
  ASSERT_TRUE(LoadOrCreateKeyPair(open, &error));
  ::chmod(open.c_str(), 0644);
  // The key inside was just created and is good, so the widened mode alone must cause the refusal.
  EXPECT_FALSE(LoadOrCreateKeyPair(open, &error));
  EXPECT_NE(error.find("read by others"), std::string::npos) << error;

  const auto damaged = dir / "damaged-key";
  { std::ofstream(damaged) << "not a key\n"; }
  ::chmod(damaged.c_str(), 0600);
  // Cleared so that the message left by the open-key case cannot satisfy the check below.
  error.clear();
  EXPECT_FALSE(LoadOrCreateKeyPair(damaged, &error));
  EXPECT_FALSE(error.empty());

  // A missing folder is made; one that cannot be (a file is in the way) is an error.
  error.clear();
  EXPECT_TRUE(LoadOrCreateKeyPair(dir / "new-folder" / "key", &error)) << error;
  { std::ofstream(dir / "plain") << "x"; }
  EXPECT_FALSE(LoadOrCreateKeyPair(dir / "plain" / "key", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace twang::protocol
