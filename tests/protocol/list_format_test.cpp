/*
 * Runs tables of inputs through the text helpers for requests, list answers, whole numbers and
 * display text, and compares exact results. Requests go out as one percent-encoded "str" field
 * whose parts are joined by \x14. Answers come back as records split by \x14 and fields split by
 * \x13, so the cases concentrate on empty parts, broken bytes and refusals.
 */
#include "protocol/list_format.h"

#include <gtest/gtest.h>

namespace twang::protocol {
namespace {

TEST(FormBody, EncodesRequestValues) {
  struct Case {
    std::vector<std::string> fields;
    std::string body;
  } cases[] = {
      {{"id1", "A&B", "7"}, "str=id1%14A%26B%147"},
      {{"x+y=z"}, "str=x%2By%3Dz"},
      {{"100%"}, "str=100%25"},
      {{"two words "}, "str=two+words+"},
      {{"Ёж"}, "str=%D0%81%D0%B6"},
      {{"", "", "1"}, "str=%14%141"},  // before sign-in: empty id and name keep their separators
      {{""}, "str="},
      {{"a.b-c_d*"}, "str=a.b-c_d*"},
  };
  // Each value goes out and back: the field count must survive the split, and encoding the value
  // read back must give the same body. A single empty field still counts as one after the trip.
  for (const auto& c : cases) {
    std::string value = JoinRequest(c.fields);
    SCOPED_TRACE(value);
    EXPECT_EQ(MakeFormBody(value), c.body);
    auto back = ReadFormField(c.body);
    ASSERT_TRUE(back);
    EXPECT_EQ(SplitRequest(*back).size(), c.fields.size());
    EXPECT_EQ(MakeFormBody(std::u16string_view(*back)), c.body);
  }
}

TEST(FormBody, ReadsTheStrFieldOrRefuses) {
  EXPECT_EQ(ReadFormField("other=1&str=a%20b+c"), u"a b c");
  EXPECT_EQ(ReadFormField("str"), u"");
  EXPECT_EQ(ReadFormField("str=%d0%81"), u"Ё");
  // An absent field, a cut or non-hex escape and a repeated "str" are refused, while a bare "str"
  // above reads as empty text.
  for (const char* bad : {"", "other=1", "str=%", "str=%4", "str=%G1", "str=1&str=2"})
    EXPECT_FALSE(ReadFormField(bad)) << bad;
}

TEST(ListAnswer, JoinsAndSplitsKeepingEmptyEntries) {
  ListAnswer list{{"3"}, {"1", "Ann", "5"}, {"", "", ""}, {"2"}};
  std::string joined = JoinAnswer(list);
  // The literals are broken after each separator because a hex escape takes all hex digits that
  // follow: "\x141" would be one character.
  EXPECT_EQ(joined,
            "3\x14"
            "1\x13"
            "Ann\x13"
            "5\x14\x13\x13\x14"
            "2");
  EXPECT_EQ(SplitList(joined), list);
  // Empty text splits into one record with one empty field, whereas ReadListAnswer below gives no
  // records for an empty body.
  EXPECT_EQ(SplitList(""), (ListAnswer{{""}}));
  EXPECT_EQ(SplitList("\x14"), (ListAnswer{{""}, {""}}));
}

TEST(ListAnswer, ReadsAnswersAsTheGameDoes) {
  const std::string bom = "\xEF\xBB\xBF";
  // After one optional mark, a first character with a code above 100 is dropped: 'e' is 101 and
  // goes, 'E' is 69 and stays.
  struct Case {
    std::string body;
    ListAnswer list;
  } cases[] = {
      {"7", {{"7"}}},
      {bom + "7", {{"7"}}},
      {bom + bom + "7", {{"7"}}},
      {bom + bom + bom + "7", {{bom + "7"}}},  // only one mark is skipped and one character dropped
      {"e12", {{"12"}}},
      {"z12", {{"12"}}},
      {"d12", {{"d12"}}},  // 'd' is 100: kept
      {"E12", {{"E12"}}},
      {"-3 ", {{"-3 "}}},
      {"Ж5", {{"5"}}},
      {"", {}},
      {bom, {}},
      {"4", {{"4"}}},  // record 0 only
      {"4\x14"
       "1\x13"
       "Bo",
       {{"4"}, {"1", "Bo"}}},  // short record: two fields
      {"4\x14\x14"
       "x",
       {{"4"}, {""}, {"x"}}},  // empty record in the middle
      {"\x14"
       "1\x13"
       "A\x13"
       "2",
       {{""}, {"1", "A", "2"}}},       // empty header
      {"9\xFF", {{"9\xEF\xBF\xBD"}}},  // broken byte: U+FFFD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(ReadListAnswer(c.body), c.list);
  }
}

TEST(ListAnswer, ParsesIntegers) {
  // Blanks and line ends around the number are allowed, inside it they are not. Twenty nines
  // exceed a long long and give no value rather than a clamped one.
  struct Case {
    const char* text;
    std::optional<long long> value;
  } cases[] = {
      {"7", 7},      {" 12\n", 12},
      {"-4", -4},    {"+5", 5},
      {"0", 0},      {"112\r\n", 112},
      {"", {}},      {" ", {}},
      {"1,234", {}}, {"12a", {}},
      {"+-1", {}},   {"--1", {}},
      {"1 2", {}},   {"99999999999999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
}

TEST(CleanText, RemovesControlsAndSeparatorsAndCaps) {
  struct Case {
    std::u16string in;
    size_t cap;
    std::string out;
  } cases[] = {
      {u"Ann\x13"
       "1\x14"
       "2",
       64, "Ann12"},
      {u"a\tb\nc\x7F"
       u"d\x85"
       u"e\x2028"
       u"f",
       64, "abcdef"},
      {u"a\xD800"
       "b\xDC00",
       64, "ab"},
      {u"Лучник", 3, "Луч"},
      {u"\U0001F3F9\U0001F3F9", 1, "\xF0\x9F\x8F\xB9"},  // a pair counts as one and is never cut
      {u"ok", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanText(std::u16string_view(c.in), c.cap), c.out);
  // From UTF-8 a broken byte becomes U+FFFD, whereas a lone surrogate in the UTF-16 cases is
  // removed.
  EXPECT_EQ(CleanText(std::string_view("x\x14y\xFF"), 64), "xy\xEF\xBF\xBD");
  EXPECT_EQ(CodePointCount("Ёж\xF0\x9F\x8F\xB9"), 3u);
}

}  // namespace
}  // namespace twang::protocol
