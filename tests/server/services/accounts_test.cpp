/*
 * Checks how accounts clean and compare display names, and how they make ids, session tokens and
 * password hashes. The functions are called directly, with no server or stored accounts.
 */
#include "server/services/accounts/accounts.h"
#include "protocol/player_id.h"

#include <gtest/gtest.h>

#include <set>

namespace twang::services {
namespace {

TEST(Accounts, DisplayNamesAreTrimmedAndChecked) {
  struct Case {
    const char* raw;
    const char* clean;  // nullptr: refused
  };
  // Outer blanks go first, then the length is judged: three to twenty characters pass, counted as
  // characters and not bytes. Double spaces inside, control characters, direction marks and broken
  // UTF-8 are refused rather than repaired.
  const Case cases[] = {
      {"Robin", "Robin"},
      {"  Robin Hood\t", "Robin Hood"},
      {"Лучник", "Лучник"},
      {"abc", "abc"},
      {"ab", nullptr},
      {"12345678901234567890", "12345678901234567890"},
      {"123456789012345678901", nullptr},
      {"Two  spaces", nullptr},
      {"New\nline", nullptr},
      {"Del\x7F", nullptr},
      {"Bidi\xE2\x80\xAE", nullptr},
      {"Bad\xFF", nullptr},
      {"   ", nullptr},
  };
  for (const Case& c : cases) {
    auto clean = CleanDisplayName(c.raw);
    if (c.clean) {
      ASSERT_TRUE(clean) << c.raw;
      EXPECT_EQ(*clean, c.clean);
    } else {
      EXPECT_FALSE(clean) << c.raw;
    }
  }
  // The key ignores case in Cyrillic as well as Latin letters, so names differing only in case
  // collide.
  EXPECT_EQ(NameKey("Robin ЛУЧНИК"), NameKey("rOBIN лучник"));
}

TEST(Accounts, PlayerIdsTokensAndPasswords) {
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    std::string id = NewPlayerId();
    EXPECT_TRUE(protocol::IsPlayerId(id)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 200u);

  const std::string token = NewSessionToken();
  EXPECT_EQ(token.size(), 43u);
  EXPECT_NE(NewSessionToken(), token);
  EXPECT_EQ(HashSessionToken(token), HashSessionToken(token));
  // The stored form must not contain the token itself.
  EXPECT_EQ(HashSessionToken(token).find(token), std::string::npos);

  auto hash = HashPassword("correct horse", 1, 8);
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(hash->find("correct horse"), std::string::npos);
  EXPECT_TRUE(VerifyPassword("correct horse", *hash));
  EXPECT_FALSE(VerifyPassword("correct horsE", *hash));
}

}  // namespace
}  // namespace twang::services
