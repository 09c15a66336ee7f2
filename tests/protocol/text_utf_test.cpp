/*
 * Converts text between UTF-16, strict UTF-8 and WTF-8 and checks where they agree and differ.
 * Well-formed text survives both encodings, malformed UTF-8 turns into U+FFFD, and lone surrogates
 * come back only from WTF-8.
 */
#include "protocol/text_utf.h"

#include <gtest/gtest.h>

namespace twang::protocol {
namespace {

using namespace std::string_literals;

TEST(TextUtf, RoundTripsWellFormedText) {
  // The s suffix keeps the zero unit of the last sample: it has three units, while a plain literal
  // would end at the zero after two.
  const std::u16string samples[] = {u"", u"plain", u"Привет, мир", u"\U0001F3F9 bow",
                                    u"\xFFFF\xFFFE\x0000"s};
  for (const auto& s : samples) {
    SCOPED_TRACE(Utf16ToUtf8(s));
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(s)), s);
    EXPECT_EQ(Utf16ToWtf8(s), Utf16ToUtf8(s));
    EXPECT_EQ(Wtf8ToUtf16(Utf16ToWtf8(s)), s);
  }
}

TEST(TextUtf, MalformedUtf8BecomesOneReplacementEach) {
  // Some literals are split because a hex escape swallows the hex digits after it: "\xFFb" would
  // be read as one escape.
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"a\xFF"
       "b",
       u"a\xFFFD"
       "b"},                          // impossible byte
      {"\xC0\xAF", u"\xFFFD\xFFFD"},  // overlong '/' : bad lead, stray continuation
      {"\xE2\x82", u"\xFFFD"},        // truncated three-byte tail
      {"\xE2\x82x",
       u"\xFFFD"
       "x"},                                              // broken continuation keeps the next byte
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},            // encoded surrogate is not UTF-8
      {"\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
    // The UTF-8 to UTF-8 cleaner, the code points and the check read the same sequences.
    EXPECT_EQ(ToValidUtf8(c.in), Utf16ToUtf8(c.out));
    // The sizes can be compared because the expected text has no surrogate pairs, so one UTF-16
    // unit is one code point.
    EXPECT_EQ(Utf8ToCodePoints(c.in).size(), c.out.size());
    EXPECT_FALSE(IsValidUtf8(c.in));
  }
}

TEST(TextUtf, ValidUtf8PassesUnchangedAndDecodesToItsCodePoints) {
  // One character of each encoded length: 1 + 2 + 3 + 4 = 10 bytes for four code points.
  const std::string text = "a\xD0\x96\xE2\x82\xAC\xF0\x9F\x8F\xB9";  // a, Ж, €, U+1F3F9
  EXPECT_TRUE(IsValidUtf8(text));
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_EQ(ToValidUtf8(text), text);
  const std::u32string cps = Utf8ToCodePoints(text);
  EXPECT_EQ(cps, (std::u32string{U'a', 0x416, 0x20AC, 0x1F3F9}));
  std::string back;
  for (char32_t cp : cps) AppendUtf8(back, cp);
  EXPECT_EQ(back, text);
}

TEST(TextUtf, LoneSurrogatesSurviveOnlyWtf8) {
  // A high half at the end, a low half between letters, two high halves, and a pair in the wrong
  // order.
  const std::u16string lone[] = {u"\xD800",
                                 u"a\xDC00"
                                 "b",
                                 u"\xDBFF\xDBFF", u"\xDFFF\xD800"};
  for (const auto& s : lone) {
    EXPECT_FALSE(IsWellFormed(s));
    EXPECT_EQ(Wtf8ToUtf16(Utf16ToWtf8(s)), s);
    std::u16string strict = Utf8ToUtf16(Utf16ToUtf8(s));
    EXPECT_EQ(strict, ReplaceLoneSurrogates(s));
    EXPECT_TRUE(IsWellFormed(strict));
  }
  EXPECT_EQ(Utf16ToUtf8(u"x\xD800"), "x\xEF\xBF\xBD");
  // Utf8ToUtf16 rejects these same three bytes as three replacements in the malformed cases above.
  EXPECT_EQ(Utf16ToWtf8(u"x\xD800"), "x\xED\xA0\x80");
}

}  // namespace
}  // namespace twang::protocol
