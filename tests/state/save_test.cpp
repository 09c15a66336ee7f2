// The local save: exact stored bytes, round trip, defaults of missing keys, and texts that
// cannot be read.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/file_log.h"
#include "state/globals.h"
#include "state/save_record.h"
#include "state/sec_fun.h"

namespace twang {
namespace {

std::string Flags(int n, std::initializer_list<int> trueAt) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) {
    if (i) s += ",";
    bool on = std::find(trueAt.begin(), trueAt.end(), i) != trueAt.end();
    s += on ? "true" : "false";
  }
  return s + "]";
}

class Save : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllGlobals();
    engine = MakeTestEngine();
  }
  void TearDown() override { ResetAllGlobals(); }
  Prefs& prefs() { return engine->Store(); }
  std::unique_ptr<Engine> engine;
};

TEST_F(Save, StoredTextIsTheCompactRecord) {
  stock::avatar[1] = stock::avatar[2] = true;
  stock::bows[1] = true;
  stock::gold = -12;
  gl::ads = false;
  gl::idAvatar1 = 7;
  gl::idWeapon1 = 4;
  gl::CurrentBot = 42;
  SecFun::saveLocal(*engine, false);
  std::string expected = "{\"avatar\":" + Flags(100, {1, 2}) + ",\"bows\":" + Flags(100, {1}) +
                         ",\"gold\":-12,\"ads\":false,\"idAvatar1\":7,\"idWeapon1\":4,\"CurrentBot\":42}";
  EXPECT_EQ(prefs().GetString("savegame"), expected);
}

TEST_F(Save, RoundTripRestoresTheSevenFields) {
  stock::avatar[5] = true;
  stock::bows[9] = true;
  stock::gold = 12345;
  gl::ads = false;
  gl::idAvatar1 = 5;
  gl::idWeapon1 = 9;
  gl::CurrentBot = 17;
  SecFun::saveLocal(*engine, true);
  ResetAllGlobals();
  SecFun::loadLocal(*engine);
  EXPECT_EQ(stock::avatar.size(), 100u);
  EXPECT_EQ(stock::bows.size(), 100u);
  EXPECT_TRUE(stock::avatar[5]);
  EXPECT_FALSE(stock::avatar[4]);
  EXPECT_TRUE(stock::bows[9]);
  EXPECT_EQ(stock::gold, 12345);
  EXPECT_FALSE(gl::ads);
  EXPECT_EQ(gl::idAvatar1, 5);
  EXPECT_EQ(gl::idWeapon1, 9);
  EXPECT_EQ(gl::CurrentBot, 17);
}

TEST_F(Save, MissingKeysTakeTheRecordDefaults) {
  // Without "idWeapon1" the bow loads as 0 (no bow), not the global default of 1.
  prefs().SetString("savegame", "{\"gold\":3,\"avatar\":[false,true],\"extra\":1}");
  SecFun::loadLocal(*engine);
  EXPECT_EQ(gl::idWeapon1, 0);
  EXPECT_EQ(stock::gold, 3);
  EXPECT_EQ(gl::idAvatar1, 1);
  EXPECT_EQ(gl::CurrentBot, 3);
  EXPECT_TRUE(gl::ads);
  // A short array is kept as far as it goes and reads "not owned" beyond.
  ASSERT_GE(stock::avatar.size(), 100u);
  EXPECT_TRUE(stock::avatar[1]);
  EXPECT_FALSE(stock::OwnsAvatar(99));
  EXPECT_EQ(stock::bows, std::vector<bool>(100, false));
}

TEST_F(Save, NoStoredSaveChangesNothing) {
  gl::idAvatar1 = 9;
  SecFun::loadLocal(*engine);
  EXPECT_EQ(gl::idAvatar1, 9);
  EXPECT_FALSE(prefs().HasKey("savegame"));
}

class UnreadableSave : public Save, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnreadableSave, KeepsGlobalsAndStoredText) {
  const std::string text = GetParam();
  prefs().SetString("savegame", text);
  stock::gold = 77;
  gl::CurrentBot = 11;
  auto& log = dynamic_cast<MemoryLog&>(engine->Logger());
  size_t before = log.Lines().size();
  SecFun::loadLocal(*engine);
  EXPECT_EQ(stock::gold, 77);
  EXPECT_EQ(gl::CurrentBot, 11);
  EXPECT_EQ(prefs().GetString("savegame"), text);
  EXPECT_EQ(log.Lines().size(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Texts, UnreadableSave,
                         ::testing::Values("", "not json", "{\"gold\":", "[1,2,3]", "{\"gold\":\"many\"}",
                                           "{\"avatar\":[1,2]}", "{\"gold\":99999999999}"));

TEST(Coder, Table) {
  SecFun::SetKeyCodes({10, 20, 30});
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"", u""},
      {u"\x0064\x0064\x0064", u"\x005a\x0050\x0046"},
      // below zero wraps to the top of the 16-bit range
      {std::u16string(1, char16_t{5}), std::u16string(1, char16_t{65531})},
      // the seventh character takes the first key character again
      {u"aaaaaaa", u"WMCWMCW"},
  };
  for (const auto& c : cases) {
    std::u16string got = SecFun::Coder(c.in);
    EXPECT_EQ(got, c.out);
    EXPECT_EQ(got.size(), c.in.size());
  }
  SecFun::SetKeyCodes(protocol::kDefaultKeyCodes);
}

TEST(GroupedNumber, Table) {
  struct Case {
    long long v;
    const char* text;
  } cases[] = {{0, ""},         {7, "7"},           {999, "999"},           {1000, "1,000"},
               {12345, "12,345"}, {1234567, "1,234,567"}, {-5, "-5"},     {-1234, "-1,234"},
               {-999999, "-999,999"}, {100000, "100,000"}};
  for (const auto& c : cases) EXPECT_EQ(FormatGrouped(c.v), c.text) << c.v;
}

}  // namespace
}  // namespace twang
