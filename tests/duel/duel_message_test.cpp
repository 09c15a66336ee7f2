// The number form, the field readers and the builders of the duel messages.
#include "duel/duel_message.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace twang::msg {
namespace {

// Pins the duel's text protocol from both ends. The number form and its readers come first, since
// the builders and readers rest on them. Splitting and classifying follow, then the composed
// messages and what is read back from them, and last the UTF-8 step between bytes and text. The
// readers return an empty optional when a message does not read, so most tests assert on it before
// looking inside. The tests share no state and can run in any order.
TEST(NumberForm, WritesTheGeneralForm) {
  struct Case {
    float value;
    const char* text;
  };
  // At most seven significant digits are kept and trailing zeros are dropped, so 1/3 gives
  // "0.3333333" and 123456789 gives "1.234568E+08". Negative zero loses its sign.
  const Case cases[] = {
      {16.0f, "16"},
      {-3.25f, "-3.25"},
      {1.0f / 3.0f, "0.3333333"},
      {0.1f, "0.1"},
      {33.1f, "33.1"},
      {-1.26f, "-1.26"},
      {0.0f, "0"},
      {-0.0f, "0"},
      {1234567.0f, "1234567"},
      {9999999.0f, "9999999"},
      {0.0001f, "0.0001"},
      {0.00012345678f, "0.0001234568"},
      // Exponent form below 1e-4 and from 1e7 on, with a sign and at least two digits.
      {1e-5f, "1E-05"},
      {-2.5e-7f, "-2.5E-07"},
      {1.5e-10f, "1.5E-10"},
      {10000000.0f, "1E+07"},
      {123456789.0f, "1.234568E+08"},
      {3e38f, "3E+38"},
      // Rounding to 7 digits comes first: 1.99999988 is "2", and 9.9999997e-05 rounds up
      // into the plain range.
      {1.9999999f, "2"},
      {0.000099999997f, "0.0001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNumber(c.value), c.text) << "value " << c.value;
  }
}

TEST(NumberForm, ReadsBackWhatItWrites) {
  const float values[] = {16.0f,    -3.25f,  1.0f / 3.0f, 4.78f,       -0.87f, 1e-5f,
                          1.2e-30f, 3.3e30f, 123456789.f, 0.00012345f, 271.8f};
  for (float v : values) {
    auto back = ParseNumber(FormatNumber(v));
    ASSERT_TRUE(back) << FormatNumber(v);
    // The tolerance is relative because seven digits do not hold every float: 123456789 goes out
    // as "1.234568E+08" and comes back as 123456800, about 8 off, where a millionth of the value
    // allows about 123.
    EXPECT_NEAR(*back, v, std::fabs(v) * 1e-6f) << FormatNumber(v);
  }
}

TEST(NumberForm, NonFiniteValuesNeverReadBack) {
  // The text written for these values is left open; what counts is that the reading side refuses
  // it, so a NaN or an infinity cannot arrive as a number.
  EXPECT_FALSE(ParseNumber(FormatNumber(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_FALSE(ParseNumber(FormatNumber(std::numeric_limits<float>::infinity())));
  EXPECT_FALSE(ParseNumber(FormatNumber(-std::numeric_limits<float>::infinity())));
}

TEST(NumberField, Reads) {
  struct Case {
    const char* text;
    float value;
  };
  // Blanks around the number are skipped, and digits may be missing on one side of the point. A
  // value too small for a float, such as "1e-50", reads as 0 and is not refused.
  const Case cases[] = {
      {"16", 16.0f},
      {" -3.25 ", -3.25f},
      {"+2", 2.0f},
      {"\t7\r\n", 7.0f},
      {"1E-05", 1e-5f},
      {"1.234568E+08", 123456800.0f},
      {"2.5e3", 2500.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"1,234.5", 1234.5f},
      {"-0", 0.0f},
      {"1e-50", 0.0f},
      // "," is the group separator, never a decimal point.
      {"3,25", 325.0f},
  };
  for (const Case& c : cases) {
    auto v = ParseNumber(c.text);
    ASSERT_TRUE(v) << c.text;
    // This comparison treats 0 and -0 as equal, so the "-0" row does not fix the sign of the
    // result.
    EXPECT_FLOAT_EQ(*v, c.value) << c.text;
  }
}

TEST(NumberField, RefusesWhatIsNotANumber) {
  // A comma needs a digit before it and may not follow the point, hence ",5" and "1.,5". "1e39" is
  // beyond the largest float, about 3.4e38, and is refused instead of turning into infinity.
  const char* bad[] = {"",     " ",     "abc",   "1.2.3", "1e",   "1e+", "--1",
                       "+-1",  "1 2",   "0x10",  ",5",    "1.,5", "NaN", "Infinity",
                       "1e39", "-1e39", "1e400", "12a",   "."};
  for (const char* text : bad) EXPECT_FALSE(ParseNumber(text)) << '"' << text << '"';
}

TEST(IntegerField, ReadsThirtyTwoBitsOnly) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  // Both ends of the 32-bit range read, and one step past either is refused, not wrapped. Unlike
  // the number field, an integer takes neither a group separator nor a decimal point.
  const Case cases[] = {
      {"455", 455},
      {" -120 ", -120},
      {"+3", 3},
      {"0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int>::min()},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"1.0", std::nullopt},
      {"1,000", std::nullopt},
      {"12a", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1 2", std::nullopt},
  };
  // Whole optionals are compared, so a refusal can never pass for the value 0.
  for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text), c.value) << '"' << c.text << '"';
  EXPECT_EQ(FormatInt(-680), "-680");
}

TEST(Fields, SplitAtEveryColonKeepingEmptyOnes) {
  // The colon at the end yields a fifth, empty field. Identity messages depend on it: an empty
  // player id still has to count as a field.
  EXPECT_EQ(SplitFields("5:7:1:0:"), (std::vector<std::string_view>{"5", "7", "1", "0", ""}));
  EXPECT_EQ(SplitFields("ping"), (std::vector<std::string_view>{"ping"}));
  EXPECT_EQ(SplitFields("1:::"), (std::vector<std::string_view>{"1", "", "", ""}));
}

TEST(Classify, TestsInOrderAndMatchesKeywordsExactly) {
  struct Case {
    const char* text;
    Kind kind;
  };
  // Only the start of a numbered message is looked at: "1:" is a shot and "3:x" a kill, though
  // their readers would drop both for missing fields. The colon is part of the code, so a bare "1"
  // or "7" is Other.
  const Case cases[] = {
      {"ping", Kind::Ping},     {"answer", Kind::Answer},     {"1:", Kind::Shot},
      {"2:0", Kind::Aim},       {"3:x", Kind::Kill},          {"4:1:2:3", Kind::Position},
      {"getpos", Kind::GetPos}, {"5:7:1:0:", Kind::Identity}, {"a5", Kind::Ack5},
      {"ping ", Kind::Other},   {"Ping", Kind::Other},        {"getpos:1", Kind::Other},
      {"6:1", Kind::Other},     {"1", Kind::Other},           {"", Kind::Other},
      {"a5a5", Kind::Other},    {"7:2:1", Kind::Verdict},     {"7", Kind::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(Classify(c.text), c.kind) << '"' << c.text << '"';
}

TEST(Builders, ComposeTheWireForms) {
  EXPECT_EQ(Aim(-12.5f), "2:-12.5");
  EXPECT_EQ(Aim(0.0f), "2:0");
  EXPECT_EQ(Shot(33.1f, 14.2f, 4.78f, -1.26f), "1:33.1:14.2:4.78:-1.26");
  EXPECT_EQ(Shot(10.0f, 16.0f, 4.5f, 1e-5f), "1:10:16:4.5:1E-05");
  // The order is force, point, part, then the camera flag as 1 or 0. With no round given, nothing
  // follows the flag.
  EXPECT_EQ(Kill({310.4f, -95.2f}, {4.91f, -0.87f}, "head", true),
            "3:310.4:-95.2:4.91:-0.87:head:1");
  EXPECT_EQ(Kill({1, 2}, {3, 4}, "body", false), "3:1:2:3:4:body:0");
  EXPECT_EQ(Position(455, -120, 2), "4:455:-120:2");
  EXPECT_EQ(Identity(7, 1, 0, ""), "5:7:1:0:");
  EXPECT_EQ(Identity(12, 3, 1234, "abc"), "5:12:3:1234:abc");
}

TEST(Readers, TakeTheNeededFieldsAndIgnoreTheRest) {
  // The 9 stands in the round's place, the sixth field; "extra" lies beyond what a shot uses.
  auto shot = ReadShot("1:33.1:14.2:4.78:-1.26:9:extra");
  ASSERT_TRUE(shot);
  EXPECT_FLOAT_EQ(shot->angle, 33.1f);
  EXPECT_FLOAT_EQ(shot->force, 14.2f);
  EXPECT_FLOAT_EQ(shot->x, 4.78f);
  EXPECT_FLOAT_EQ(shot->y, -1.26f);

  auto aim = ReadAim("2:-12.5:1");
  ASSERT_TRUE(aim);
  EXPECT_FLOAT_EQ(aim->angle, -12.5f);

  auto kill = ReadKill("3:310.4:-95.2:4.91:-0.87:head:1");
  ASSERT_TRUE(kill);
  EXPECT_FLOAT_EQ(kill->force.x, 310.4f);
  EXPECT_FLOAT_EQ(kill->force.y, -95.2f);
  EXPECT_FLOAT_EQ(kill->point.x, 4.91f);
  EXPECT_FLOAT_EQ(kill->point.y, -0.87f);
  EXPECT_EQ(kill->part, "head");
  EXPECT_TRUE(kill->killCamera);
  EXPECT_FALSE(ReadKill("3:1:2:3:4:body:0")->killCamera);
  // A flag other than "1" means no kill camera, but the kill itself still reads; an unreadable
  // number would drop the whole message.
  EXPECT_FALSE(ReadKill("3:1:2:3:4:body:yes")->killCamera);

  auto pos = ReadPosition("4:455:-120:2:0");
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->x, 455);
  EXPECT_EQ(pos->y, -120);
  EXPECT_EQ(pos->round, 2);

  auto id = ReadIdentity("5:7:1:0:");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->avatar, 7);
  EXPECT_EQ(id->bow, 1);
  EXPECT_EQ(id->position, 0);
  EXPECT_EQ(id->playerId, "");
  EXPECT_EQ(ReadIdentity("5:7:1:0:g123:more")->playerId, "g123");
}

// Shots and kills end with their round; a message without one, or with something else there,
// reads as untagged (round 0), as older games send them.
TEST(Readers, ShotsAndKillsCarryTheirRound) {
  EXPECT_EQ(Shot(10.0f, 16.0f, 4.5f, 1.0f, 3), "1:10:16:4.5:1:3");
  EXPECT_EQ(Kill({1, 2}, {3, 4}, "body", false, 12), "3:1:2:3:4:body:0:12");
  struct Case {
    const char* shot;
    const char* kill;
    int round;
  };
  // The round is the sixth field of a shot and the eighth of a kill. A zero, negative or
  // unreadable round gives 0 without costing the message, because the other fields are still good.
  const Case cases[] = {
      {"1:1:2:3:4:7", "3:1:2:3:4:head:1:7", 7},
      {"1:1:2:3:4", "3:1:2:3:4:head:1", 0},
      {"1:1:2:3:4:extra", "3:1:2:3:4:head:1:extra", 0},
      {"1:1:2:3:4:0", "3:1:2:3:4:head:1:-2", 0},
      {"1:1:2:3:4:5:more", "3:1:2:3:4:head:1:5:more", 5},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ReadShot(c.shot)) << c.shot;
    EXPECT_EQ(ReadShot(c.shot)->round, c.round) << c.shot;
    ASSERT_TRUE(ReadKill(c.kill)) << c.kill;
    EXPECT_EQ(ReadKill(c.kill)->round, c.round) << c.kill;
  }
}

// A verdict names the round of the claim it answers and whether the claim stands; anything
// else in its place does not read.
TEST(Readers, VerdictsOnAKillClaim) {
  EXPECT_EQ(Verdict(3, true), "7:3:1");
  EXPECT_EQ(Verdict(12, false), "7:12:0");
  struct Case {
    const char* text;
    bool reads;
    int round;
    bool stands;
  };
  // Verdicts are stricter than shots and kills: the round must be at least 1 and the flag exactly
  // "0" or "1", so "7:3:2" does not read, where a kill would take an odd flag as false.
  const Case cases[] = {
      {"7:3:1", true, 3, true},    {"7:12:0", true, 12, false}, {"7:3:1:extra", true, 3, true},
      {"7:0:1", false, 0, false},  {"7:-2:1", false, 0, false}, {"7:3:2", false, 0, false},
      {"7:3:", false, 0, false},   {"7:3", false, 0, false},    {"7:x:1", false, 0, false},
      {"3:3:1", false, 0, false},
  };
  for (const Case& c : cases) {
    auto v = ReadVerdict(c.text);
    ASSERT_EQ(v.has_value(), c.reads) << c.text;
    // Rows that must not read end here; their round and stands columns are never compared.
    if (!v) continue;
    EXPECT_EQ(v->round, c.round) << c.text;
    EXPECT_EQ(v->stands, c.stands) << c.text;
  }
}

TEST(Readers, DropShortOrUnreadableMessagesWhole) {
  // In the last row "4,78" would read as 478, the comma being a group separator; it is the empty
  // field after it that sinks the message.
  const char* shots[] = {"1:", "1:33.1:14.2:4.78", "1:33.1:abc:4.78:-1.26", "1:33.1:14.2:4,78:"};
  for (const char* t : shots) EXPECT_FALSE(ReadShot(t)) << t;
  EXPECT_FALSE(ReadAim("2:"));
  EXPECT_FALSE(ReadAim("2:left"));
  EXPECT_FALSE(ReadKill("3:1:2:3:4:head"));
  EXPECT_FALSE(ReadKill("3:1:2:x:4:head:1"));
  EXPECT_FALSE(ReadPosition("4:455:-120"));
  // A fraction in an integer field is refused, not rounded, and so is a round too large for 32
  // bits in the next check.
  EXPECT_FALSE(ReadPosition("4:4.5:-120:2"));
  EXPECT_FALSE(ReadPosition("4:455:-120:99999999999"));
  // Without the final colon there are only four fields, so the player id is missing, not empty.
  EXPECT_FALSE(ReadIdentity("5:7:1:0"));
  EXPECT_FALSE(ReadIdentity("5:7:one:0:"));
  // The type code must match the reader.
  EXPECT_FALSE(ReadAim("1:2"));
}

TEST(Utf8, DecodesAndReplacesMalformedSequences) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  };
  // U+FFFD, the replacement character, in its UTF-8 bytes.
  const std::string r = "\xEF\xBF\xBD";
  // The number of replacements matters. A sequence that starts well and is cut short gives one for
  // all its bytes, as E2 82 does. Where the second byte can't follow the lead, each byte gives its
  // own: A0 may not follow ED, so ED A0 80 gives three.
  const Case cases[] = {
      {{'p', 'i', 'n', 'g'}, "ping"},
      {{0xD0, 0x98, 0xD0, 0xBC, 0xD1, 0x8F}, "\xD0\x98\xD0\xBC\xD1\x8F"},  // Cyrillic
      {{0xF0, 0x9F, 0x8E, 0xAF}, "\xF0\x9F\x8E\xAF"},                      // four bytes
      {{'a', 0xFF, 'b'}, "a" + r + "b"},
      {{'a', 0x80}, "a" + r},                     // lone continuation byte
      {{0xC0, 0xAF}, r + r},                      // overlong lead
      {{0xE2, 0x82}, r},                          // cut short
      {{0xE2, 0x82, 'x'}, r + "x"},               // cut short before a plain byte
      {{0xED, 0xA0, 0x80}, r + r + r},            // surrogate
      {{0xF4, 0x90, 0x80, 0x80}, r + r + r + r},  // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8(c.bytes), c.text);
  EXPECT_EQ(EncodeUtf8("4:1:2:3"), (std::vector<uint8_t>{'4', ':', '1', ':', '2', ':', '3'}));
}

}  // namespace
}  // namespace twang::msg
