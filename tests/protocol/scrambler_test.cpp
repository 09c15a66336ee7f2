#include "protocol/scrambler.h"

#include <gtest/gtest.h>

#include "protocol/list_format.h"
#include "protocol/text_utf.h"

namespace twang::protocol {
namespace {

using namespace std::string_literals;

TEST(Scrambler, SubtractsTheKeyCycledOverSixCharacters) {
  const KeyCodes key{10, 20, 30};
  EXPECT_EQ(Scramble(u"", key), u"");
  // Seventh and eighth characters use the first and second key characters again.
  std::u16string in = u"\x0064\x0064\x0064\x0064\x0064\x0064\x0064\x0064";
  EXPECT_EQ(Scramble(in, key), u"\x005A\x0050\x0046\x005A\x0050\x0046\x005A\x0050");
  // Below zero wraps to the top of the 16-bit range.
  EXPECT_EQ(Scramble(u"\x0005\x0000"s, key), u"\xFFFB\xFFEC"s);
}

TEST(Scrambler, UnscrambleRestoresAnyUnits) {
  const KeyCodes keys[] = {kDefaultKeyCodes, {1, 1, 1}, {65535, 40000, 55296}};
  const std::u16string texts[] = {u"",
                                  u"p1\x14p2\x14"
                                  u"3\x14"
                                  u"4",
                                  u"Лучник\xFFFF\x0000"s, u"\xD800\xDFFF\xDC00", u"\U0001F3F9"};
  for (const auto& key : keys)
    for (const auto& t : texts) {
      std::u16string s = Scramble(t, key);
      EXPECT_EQ(s.size(), t.size());
      EXPECT_EQ(Unscramble(s, key), t);
    }
}

// A scrambled report can hold lone surrogates; the form body must still bring it back exactly.
TEST(Scrambler, ScrambledReportSurvivesTheFormBody) {
  // 'a' minus this code is 0xD800, a lone high surrogate.
  const KeyCodes key{static_cast<char16_t>(0x10000 + 'a' - 0xD800), 105, 51};
  std::u16string report = JoinRequest16({u"a", u"b", u"1", u"2"});
  std::u16string scrambled = Scramble(report, key);
  ASSERT_EQ(scrambled[0], u'\xD800');
  ASSERT_FALSE(IsWellFormed(scrambled));
  auto back = ReadFormField(MakeFormBody(std::u16string_view(scrambled)));
  ASSERT_TRUE(back);
  EXPECT_EQ(Unscramble(*back, key), report);
}

TEST(Scrambler, ParsesKeyCodes) {
  EXPECT_EQ(ParseKeyCodes("77,105,51"), kDefaultKeyCodes);
  EXPECT_EQ(ParseKeyCodes(" 1 , 2,65535 "), (KeyCodes{1, 2, 65535}));
  for (const char* bad :
       {"", "1,2", "1,2,3,4", "0,1,2", "1,2,65536", "a,b,c", "1,,3", "1;2;3", "-1,2,3", "1,2,3,"})
    EXPECT_FALSE(ParseKeyCodes(bad)) << bad;
  EXPECT_EQ(FormatKeyCodes(kDefaultKeyCodes), "77,105,51");
}

}  // namespace
}  // namespace twang::protocol
