/*
 * Pins down two id rules with tables of cases. A player id is a letter followed by 20 ASCII
 * letters or digits, and a web id is 1 to 20 of those characters. WebIdOf links them by dropping
 * the first character, so an accepted player id must also yield an accepted web id.
 */
#include "protocol/player_id.h"

#include <gtest/gtest.h>

namespace twang::protocol {
namespace {

TEST(PlayerId, OneRuleForEveryReader) {
  struct Case {
    std::string id;
    bool player;
  };
  // The last entry gives its length explicitly: it has the right 21 characters, so only the
  // embedded NUL can disqualify it.
  const Case cases[] = {
      {"Pabcdefghijklmnopqrst", true},
      {"a0123456789ABCDEFGHIJ", true},
      {"Z00000000000000000000", true},
      {"1aaaaaaaaaaaaaaaaaaaa", false},   // a digit first
      {"Pabcdefghijklmnopqrs", false},    // 20 characters
      {"Pabcdefghijklmnopqrstu", false},  // 22
      {"", false},
      {"Pabcdefghij_lmnopqrst", false},
      {"Pabcdefghij-lmnopqrst", false},
      {"Pabcdefghij lmnopqrst", false},
      {"Pabcdefghij\xE9lmnopqrst", false},  // a Latin-1 letter
      {std::string("Pabcdefghij\0lmnopqrst", 21), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlayerId(c.id), c.player) << c.id;
    if (c.player) {
      EXPECT_TRUE(IsWebId(WebIdOf(c.id))) << c.id;
    }
  }
}

TEST(PlayerId, WebIdIsCharactersTwoToTwentyOne) {
  struct Case {
    std::string playerId, webId;
  };
  // Short input gives what there is: "P" and "" both yield an empty web id.
  const Case cases[] = {
      {"Pabcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
      {"Pabcdefghijklmnopqrstuvw", "abcdefghijklmnopqrst"},
      {"Pab", "ab"},
      {"P", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WebIdOf(c.playerId), c.webId) << c.playerId;

  struct Check {
    std::string id;
    bool web;
  };
  const Check checks[] = {
      {"abcdefghijklmnopqrst", true}, {"a", true},      {"", false},
      {"abcdefghijklmnopqrstu", false}, {"ab_cd", false}, {"ab-cd", false},
      {"ab cd", false},               {"ab:cd", false},
  };
  for (const Check& c : checks) EXPECT_EQ(IsWebId(c.id), c.web) << c.id;
}

}  // namespace
}  // namespace twang::protocol
