// The local save: exact stored bytes, round trip, defaults of missing keys, and texts that
// cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/core/file_log.h"
#include "state/globals.h"
#include "state/save_record.h"
#include "state/sec_fun.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

// Builds the JSON text of a flag array: Flags(3, {1}) gives [false,true,false]. An index outside 0
// to n - 1 has no effect.
std::string Flags(int n, std::initializer_list<int> trueAt) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) {
    if (i) s += ",";
    bool on = std::find(trueAt.begin(), trueAt.end(), i) != trueAt.end();
    s += on ? "true" : "false";
  }
  return s + "]";
}

// The saved values live in process-wide globals, so they are reset both before and after each
// test; otherwise one test's gold or bot would leak into the next.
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
  // The comparison is on the whole text, so the order of keys, the lack of spaces and the 100
  // entries per array are all fixed by it. A change to any of them fails here even if loading
  // still works.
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
  // Clearing the globals between saving and loading means the values checked below can only have
  // come from the stored text.
  ResetAllGlobals();
  SecFun::loadLocal(*engine);
  EXPECT_EQ(stock::avatar.size(), 100u);
  EXPECT_EQ(stock::bows.size(), 100u);
  EXPECT_TRUE(stock::avatar[5]);
  // The neighbouring index must stay false, which would show a shift by one.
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
  // The unknown key "extra" does not stop the load, and the five absent keys each take the
  // record's default.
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
  // The text has no "bows" at all, which gives a full array of 100 false entries.
  EXPECT_EQ(stock::bows, std::vector<bool>(100, false));
}

TEST_F(Save, NoStoredSaveChangesNothing) {
  gl::idAvatar1 = 9;
  // With no stored text the load leaves the globals alone and does not create the key either.
  SecFun::loadLocal(*engine);
  EXPECT_EQ(gl::idAvatar1, 9);
  EXPECT_FALSE(prefs().HasKey("savegame"));
}

// Texts that do not read as a whole: every global keeps its value, the stored text stays.
class UnreadableSave : public Save, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnreadableSave, KeepsGlobalsAndStoredText) {
  const std::string text = GetParam();
  prefs().SetString("savegame", text);
  stock::gold = 77;
  gl::CurrentBot = 11;
  // A cast to a reference throws if the logger is of another type, so the test cannot go on with a
  // null pointer.
  auto& log = dynamic_cast<MemoryLog&>(engine->Logger());
  size_t before = log.Lines().size();
  SecFun::loadLocal(*engine);
  EXPECT_EQ(stock::gold, 77);
  EXPECT_EQ(gl::CurrentBot, 11);
  EXPECT_EQ(prefs().GetString("savegame"), text);
  // Exactly one line is logged for a text that cannot be read, however it is broken.
  EXPECT_EQ(log.Lines().size(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Texts, UnreadableSave,
                         ::testing::Values("", "not json", "{\"gold\":", "[1,2,3]"));

// One field that does not read keeps its current value; the other fields load as usual.
struct BadField {
  const char* field;  // the one bad key and value
  // The key without quotes. It picks the entry to replace in the text and also decides which
  // global must keep its old value.
  const char* name;
};

class OneBadField : public Save, public ::testing::WithParamInterface<BadField> {};

TEST_P(OneBadField, KeepsThatFieldAndLoadsTheRest) {
  const std::string good[] = {"\"avatar\":[false,true,false,true]", "\"bows\":[false,true]",
                              "\"gold\":12", "\"ads\":false", "\"idAvatar1\":4",
                              "\"idWeapon1\":2", "\"CurrentBot\":17"};
  std::string text = "{";
  for (const std::string& g : good) {
    // Both quotes are part of the prefix, so only the whole key matches.
    const bool replaced = g.starts_with(std::string("\"") + GetParam().name + "\"");
    // The text starts as "{", so a length above 1 means an entry is already there and a comma is
    // due.
    text += (text.size() > 1 ? "," : "") + (replaced ? std::string(GetParam().field) : g);
  }
  text += "}";
  prefs().SetString("savegame", text);
  // Every old value differs from the one in the text. Avatar 9 and bow 5 are owned only before the
  // load, avatar 3 and bow 1 only in the text, so each check tells a kept field from a loaded one.
  stock::avatar.assign(100, false);
  stock::avatar[9] = true;
  stock::bows.assign(100, false);
  stock::bows[5] = true;
  stock::gold = 77;
  gl::ads = true;
  gl::idAvatar1 = 6;
  gl::idWeapon1 = 5;
  gl::CurrentBot = 11;
  SecFun::loadLocal(*engine);
  const std::string bad = GetParam().name;
  // For the row with "gold":3.0, gold stays 77 while avatar 9 is gone, avatar 3 is owned and the
  // bot is 17. For a bad "avatar" it is the other way round: 9 stays, 3 is not taken over and gold
  // becomes 12.
  EXPECT_EQ(stock::avatar[9], bad == "avatar");
  EXPECT_EQ(stock::avatar[3], bad != "avatar");
  EXPECT_EQ(stock::bows[5], bad == "bows");
  EXPECT_EQ(stock::bows[1], bad != "bows");
  EXPECT_EQ(stock::gold, bad == "gold" ? 77 : 12);
  EXPECT_EQ(gl::ads, bad == "ads");
  EXPECT_EQ(gl::idAvatar1, bad == "idAvatar1" ? 6 : 4);
  EXPECT_EQ(gl::idWeapon1, bad == "idWeapon1" ? 5 : 2);
  EXPECT_EQ(gl::CurrentBot, bad == "CurrentBot" ? 11 : 17);
  EXPECT_EQ(prefs().GetString("savegame"), text);
}

// The rows show how strict reading is: 3.0 and -1e3 are numbers but not written as integers,
// 99999999999 does not fit 32 bits, 1 is not a boolean, and "2" in quotes is not a number.
INSTANTIATE_TEST_SUITE_P(
    Fields, OneBadField,
    ::testing::Values(BadField{"\"gold\":3.0", "gold"}, BadField{"\"gold\":\"many\"", "gold"},
                      BadField{"\"gold\":99999999999", "gold"},
                      BadField{"\"avatar\":[1,2]", "avatar"}, BadField{"\"bows\":{}", "bows"},
                      BadField{"\"ads\":1", "ads"}, BadField{"\"idAvatar1\":null", "idAvatar1"},
                      BadField{"\"idWeapon1\":\"2\"", "idWeapon1"},
                      BadField{"\"CurrentBot\":-1e3", "CurrentBot"}));

std::vector<std::filesystem::path> KeptTexts(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // With an error code the iterator does not throw on a directory that cannot be opened; the loop
  // then runs zero times and the result is empty.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename().string().starts_with("savegame unread ")) out.push_back(e.path());
  return out;
}

std::string ReadAll(const std::filesystem::path& p) {
  // Binary mode keeps line ends as they are, so the result can be compared byte for byte.
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(DamagedSave, AMistypedGoldMeetsTheSavedBotAndTheTextSurvivesTheNextSave) {
  ResetAllGlobals();
  test::TempDir dir;
  Settings settings;
  // The kept copy is a real file in the data directory, so this test makes its own engine on a
  // temporary directory instead of using the fixture's.
  settings.dataDir = dir.Path();
  auto engine = MakeTestEngine(settings);
  const std::string text = "{\"gold\":3.0,\"idAvatar1\":5,\"CurrentBot\":23}";
  engine->Store().SetString("savegame", text);
  // The gold does not read as an integer, but the bot and the avatar do and are loaded. The stored
  // text is left as it was until something saves.
  SecFun::loadLocal(*engine);
  EXPECT_EQ(gl::CurrentBot, 23);
  EXPECT_EQ(gl::idAvatar1, 5);
  EXPECT_TRUE(KeptTexts(dir.Path()).empty()) << "nothing is written before a save";

  // The duel's save replaces the stored text; the original is kept beside it, once.
  stock::gold = 1;
  SecFun::saveLocal(*engine, false);
  auto kept = KeptTexts(dir.Path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadAll(kept[0]), text);
  auto saved = stockUnit::FromJson(engine->Store().GetString("savegame"));
  ASSERT_TRUE(saved);
  // The new record carries the bot that was loaded from the damaged text, so the bad gold did not
  // cost the player that progress.
  EXPECT_EQ(saved->CurrentBot, 23);
  auto& log = dynamic_cast<MemoryLog&>(engine->Logger());
  const auto lines = log.Lines();
  // Counts the log lines that give the full path of the kept file; one is expected, so the file
  // can be found from the log.
  const auto mentions = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(kept[0].string()) != std::string::npos;
  });
  EXPECT_EQ(mentions, 1);
  // The second save must neither add a copy nor replace the first one with a newer text.
  SecFun::saveLocal(*engine, false);
  EXPECT_EQ(KeptTexts(dir.Path()).size(), 1u);
  ResetAllGlobals();
}

// Loaded values outside their sets come back to the nearest valid one, with one line each.
TEST_F(Save, ValuesOutsideTheirSetsAreBroughtBack) {
  // The bot goes to the nearer end of its range: 0 becomes 3 and 500 becomes 42. An avatar or bow
  // outside its set becomes 1 whichever side it lies on, so avatars -4, 99 and 1000 all give 1.
  // Bow 0 is valid and stays.
  struct Case {
    const char* text;
    int bot, avatar, bow;
    size_t lines;  // one per value brought back
  } cases[] = {
      {"{\"CurrentBot\":0,\"idAvatar1\":2,\"idWeapon1\":1}", 3, 2, 1, 1},
      {"{\"CurrentBot\":500,\"idAvatar1\":-4,\"idWeapon1\":0}", 42, 1, 0, 2},
      {"{\"CurrentBot\":42,\"idAvatar1\":99,\"idWeapon1\":77}", 42, 1, 1, 2},
      {"{\"CurrentBot\":3,\"idAvatar1\":1000,\"idWeapon1\":-1}", 3, 1, 1, 2},
      {"{\"CurrentBot\":17,\"idAvatar1\":7,\"idWeapon1\":3}", 17, 7, 3, 0},
  };
  auto& log = dynamic_cast<MemoryLog&>(engine->Logger());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prefs().SetString("savegame", c.text);
    // The log keeps growing from row to row, so only lines added after this point are counted.
    const size_t before = log.Lines().size();
    SecFun::loadLocal(*engine);
    EXPECT_EQ(gl::CurrentBot, c.bot);
    EXPECT_EQ(gl::idAvatar1, c.avatar);
    EXPECT_EQ(gl::idWeapon1, c.bow);
    const auto lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin() + static_cast<long>(before), lines.end(),
                            [](const std::string& l) { return l.starts_with("savegame: "); }),
              static_cast<long>(c.lines));
  }
}

// Coder subtracts the key codes in turn, starting over after the last. With 10, 20, 30 the value
// 100 gives 90, 80, 70, and "a" (97) gives W (87), M (77), C (67). Arithmetic is modulo 65536, so
// 5 - 10 becomes 65531.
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
  // The key codes are shared by the whole process, so the default ones are put back for whatever
  // runs next.
  SecFun::SetKeyCodes(protocol::kDefaultKeyCodes);
}

// Zero gives an empty text, not "0". The minus sign does not count as a digit when grouping, so
// -999999 becomes -999,999 with no separator after the sign.
TEST(GroupedNumber, Table) {
  struct Case {
    long long v;
    const char* text;
  } cases[] = {{0, ""},         {7, "7"},           {999, "999"},           {1000, "1,000"},
               {12345, "12,345"}, {1234567, "1,234,567"}, {-5, "-5"},     {-1234, "-1,234"},
               {-999999, "-999,999"}, {100000, "100,000"}};
  for (const auto& c : cases) EXPECT_EQ(FormatGrouped(c.v), c.text) << c.v;
}

// The separator is a string because one character may take several bytes: the no-break space is
// two in UTF-8. A number of up to three digits never contains it.
TEST(GroupedNumber, TheDevicesSeparatorGoesBetweenGroups) {
  EXPECT_EQ(FormatGrouped(1874, "\u00a0"), "1\u00a0874");
  EXPECT_EQ(FormatGrouped(-1234567, "."), "-1.234.567");
  EXPECT_EQ(FormatGrouped(999, "\u00a0"), "999");
  EXPECT_EQ(FormatGrouped(0, "\u00a0"), "");
}

}  // namespace
}  // namespace twang
