// Settings of a run: defaults, the config file, flags over the file, bad values and folders.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/prefs/settings_load.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Runs the settings loader against a temporary folder and a fixed environment, so each result
// follows from what the test writes and passes in. Load hands the arguments and env to
// LoadSettings, while WriteConfig puts a file where the loader looks by default, a place that
// follows from XDG_CONFIG_HOME in env. A test writes its files first, then loads, then checks ok
// before it reads settings; for a refusal it reads exitCode and message instead. gtest builds a
// new fixture for each test, so folder and env start afresh.
class SettingsTest : public testing::Test {
 protected:
  // Has to stay above env: members are initialised in the order they are declared, and the
  // initialisers of env already use dir.
  TempDir dir;
  // No config file unless a test writes one: the config folder is empty.
  std::map<std::string, std::string, std::less<>> env{
      {"HOME", (dir / "home").string()}, {"XDG_CONFIG_HOME", (dir / "config").string()}};

  // The arguments start at the first flag, with no program name in front. env is read at the time
  // of the call, so a test may change it before loading.
  LoadedSettings Load(std::vector<std::string> args) { return LoadSettings(args, FixedEnv(env)); }

  // An empty path means the default config file. The path written is returned, so that a test can
  // pass it on to --config or compare it with configFile.
  fs::path WriteConfig(const std::string& text, fs::path at = {}) {
    if (at.empty()) at = dir / "config" / "twang" / "twang.conf";
    fs::create_directories(at.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before a load reads it. Opening it this way also truncates, so a second call in one test
    // replaces the file.
    std::ofstream(at) << text;
    return at;
  }
};

TEST_F(SettingsTest, DefaultsWithoutFileOrFlags) {
  LoadedSettings r = Load({});
  ASSERT_TRUE(r.ok) << r.message;
  const Settings& s = r.settings;
  EXPECT_EQ(s.webUrl, "");
  EXPECT_EQ(s.keyCodes, (std::array<char16_t, 3>{77, 105, 51}));
  EXPECT_FLOAT_EQ(s.physicsStep, 0.02f);
  EXPECT_FALSE(s.headless);
  // -1 stands for "no frame count given". The flag cannot produce it, because "--frames -1" is
  // refused.
  EXPECT_EQ(s.frames, -1);
  // An empty optional keeps "no seed" apart from every seed that can be given, 0 included.
  EXPECT_FALSE(s.seed.has_value());
  EXPECT_TRUE(s.configFile.empty());
  // env has no XDG_DATA_HOME, so the folder is derived from HOME.
  EXPECT_EQ(s.dataDir, dir / "home" / ".local/share/twang/data");
}

TEST_F(SettingsTest, FlagsOverrideTheConfigFile) {
  // One text covers the forms a line may take: a comment, a blank line, an indented key, spaces
  // inside a list, and a quoted value ended by a carriage return and line feed. Neither the quotes
  // nor the carriage return may end up in storeUrl.
  WriteConfig(
      "# operator settings\n"
      "web-url = http://leaderboard.example:8080/\n"
      "frames = 100\n"
      "\n"
      "  headless = true\n"
      "key-codes = 1, 2, 3\n"
      "web-port = 19711\n"
      "store-url = \"https://store.example/twang\"\r\n");
  LoadedSettings r = Load({"--frames", "5", "--key-codes", "77,105,51", "--seed", "42"});
  ASSERT_TRUE(r.ok) << r.message;
  const Settings& s = r.settings;
  EXPECT_EQ(s.configFile, dir / "config" / "twang" / "twang.conf");
  EXPECT_EQ(s.webUrl, "http://leaderboard.example:8080");  // trailing slash dropped
  EXPECT_TRUE(s.headless);
  EXPECT_EQ(s.storeUrl, "https://store.example/twang");
  // The file says 100 and the flag 5, so the flag wins. The key codes below work the same way,
  // while headless and the store address come from the file alone.
  EXPECT_EQ(s.frames, 5);
  EXPECT_EQ(s.keyCodes, (std::array<char16_t, 3>{77, 105, 51}));
  EXPECT_EQ(s.seed, 42u);
  EXPECT_EQ(s.embeddedWebPort, 19711);
  // Neither the file nor a flag names this port, so it keeps its default although the web port
  // beside it was changed.
  EXPECT_EQ(s.embeddedServicesPort, 18712);
}

TEST_F(SettingsTest, EveryFlagReachesItsSetting) {
  // The file must exist before the load, since --web-ca with a path that does not exist is
  // refused.
  std::ofstream(dir / "ca.pem") << "authority\n";
  LoadedSettings r = Load({"--headless",
                           "--frames",
                           "300",
                           "--seed",
                           "18446744073709551615",
                           "--data-dir",
                           (dir / "d").string(),
                           "--scene",
                           "menu",
                           "--autoplay",
                           "quick",
                           "--web-url",
                           "https://web.example",
                           "--services",
                           "[::1]:7000",
                           "--services-key",
                           std::string(64, 'A'),
                           "--web-ca",
                           (dir / "ca.pem").string(),
                           "--web-port",
                           "28711",
                           "--services-port",
                           "65535",
                           "--key-codes",
                           "65535,1,2",
                           "--ad-unit",
                           "unit-9",
                           "--ad-url",
                           "http://ads.example/a",
                           "--store-url",
                           "http://s.example",
                           "--event-coins-added",
                           "ea",
                           "--event-coins-spent",
                           "es",
                           "--physics-step",
                           "0.01",
                           "--resources",
                           (dir / "res").string(),
                           "--window",
                           "800x600",
                           "--frame-time",
                           "0.05",
                           "--video",
                           (dir / "clip.webm").string(),
                           "--prefs"});
  ASSERT_TRUE(r.ok) << r.message;
  const Settings& s = r.settings;
  EXPECT_TRUE(s.headless);
  EXPECT_EQ(s.frames, 300);
  // This is 2^64 - 1, the largest 64-bit value. Parsing through a signed integer or a double would
  // overflow or round it.
  EXPECT_EQ(s.seed, 18446744073709551615ull);
  EXPECT_EQ(s.dataDir, dir / "d");
  EXPECT_EQ(s.scene, "menu");
  EXPECT_EQ(s.autoplay, "quick");
  EXPECT_EQ(s.webUrl, "https://web.example");
  EXPECT_EQ(s.servicesAddress, "[::1]:7000");
  // The key is 64 hex digits. Three characters, or 63 digits followed by a "g", are refused.
  EXPECT_EQ(s.servicesKey, std::string(64, 'A'));
  EXPECT_EQ(s.webCa, dir / "ca.pem");
  EXPECT_EQ(s.embeddedWebPort, 28711);
  EXPECT_EQ(s.embeddedServicesPort, 65535);
  // 65535 is the most a char16_t can hold. 65536 would wrap to 0 if it were merely cast, and it is
  // refused instead.
  EXPECT_EQ(s.keyCodes, (std::array<char16_t, 3>{65535, 1, 2}));
  EXPECT_EQ(s.adUnitId, "unit-9");
  EXPECT_EQ(s.adUrl, "http://ads.example/a");
  EXPECT_EQ(s.storeUrl, "http://s.example");
  EXPECT_EQ(s.eventCoinsAdded, "ea");
  EXPECT_EQ(s.eventCoinsSpent, "es");
  EXPECT_FLOAT_EQ(s.physicsStep, 0.01f);
  EXPECT_EQ(s.resourceDir, dir / "res");
  EXPECT_EQ(s.windowWidth, 800);
  EXPECT_EQ(s.windowHeight, 600);
  EXPECT_FLOAT_EQ(s.headlessFrameTime, 0.05f);
  EXPECT_EQ(s.videoFile, dir / "clip.webm");
  EXPECT_TRUE(s.printPrefs);

  // A clip is drawn off screen: it makes the run headless, and its file is found from where the
  // game was started.
  LoadedSettings clip = Load({"--video", "match.webm"});
  ASSERT_TRUE(clip.ok) << clip.message;
  EXPECT_TRUE(clip.settings.headless);
  EXPECT_EQ(clip.settings.videoFile, fs::current_path() / "match.webm");
}

TEST_F(SettingsTest, DataFolderFollowsFlagThenXdgThenHome) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    std::vector<std::string> args;
    fs::path expected;
  };
  // Each row brings its own environment in place of the fixture's. A relative XDG_DATA_HOME is
  // passed over and HOME is used, just as if the variable were not set.
  const std::vector<Case> cases = {
      {{{"HOME", "/h"}}, {}, "/h/.local/share/twang/data"},
      {{{"HOME", "/h"}, {"XDG_DATA_HOME", "/x"}}, {}, "/x/twang/data"},
      {{{"HOME", "/h"}, {"XDG_DATA_HOME", "relative"}}, {}, "/h/.local/share/twang/data"},
      {{{"HOME", "/h"}, {"XDG_DATA_HOME", "/x"}}, {"--data-dir", "/d"}, "/d"},
  };
  for (const Case& c : cases) {
    LoadedSettings r = LoadSettings(c.args, FixedEnv(c.env));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.settings.dataDir, c.expected);
  }
  // With no flag, no XDG_DATA_HOME and no HOME there is nothing to build the folder from. The load
  // stops and its message names the flag that would settle it.
  LoadedSettings noHome = LoadSettings({}, FixedEnv({}));
  EXPECT_FALSE(noHome.ok);
  EXPECT_EQ(noHome.exitCode, 2);
  EXPECT_NE(noHome.message.find("--data-dir"), std::string::npos);
}

TEST_F(SettingsTest, ServicesTakesAListOfFrontEnds) {
  LoadedSettings r = Load({"--services", " f1.example:18712 , [::1]:7000,10.0.0.3:1 "});
  ASSERT_TRUE(r.ok) << r.message;
  // Spaces around the entries are dropped and their order is kept. The brackets stay, as they
  // separate the colons of an IPv6 address from the one before the port.
  EXPECT_EQ(r.settings.servicesAddress, "f1.example:18712,[::1]:7000,10.0.0.3:1");
}

TEST_F(SettingsTest, BadFlagValuesStopWithExitCode2NamingTheFlag) {
  // Each row is a flag and one bad value, and the loop reads both args[0] and args[1], so a new
  // row needs both. Several values sit just outside a range: ports 0 and 65536 around 1 to 65535,
  // for example. "nan" parses as a number but compares false with everything, so a test for "zero
  // or less" alone would let it through.
  const std::vector<std::vector<std::string>> cases = {
      {"--frames", "abc"},
      {"--frames", "-1"},
      {"--seed", "-3"},
      {"--autoplay", "fly"},
      {"--web-url", "ftp://x"},
      {"--web-port", "0"},
      {"--services-port", "65536"},
      {"--web-port", "80x"},
      {"--web-url", "http://"},
      {"--services", "host"},
      {"--services", "h:70000"},
      {"--services", "a:1,"},
      {"--services", "a:1,b"},
      {"--services", "a:1,,b:2"},
      {"--services-key", "abc"},
      {"--services-key", std::string(63, 'a') + "g"},
      {"--web-ca", "/nonexistent/ca.pem"},
      {"--key-codes", "1,2"},
      {"--key-codes", "1,2,3,4"},
      {"--key-codes", "77,x,51"},
      {"--key-codes", "0,105,51"},
      {"--key-codes", "65536,1,2"},
      {"--physics-step", "0"},
      {"--physics-step", "nan"},
      {"--window", "12x"},
      {"--frame-time", "-1"},
      {"--store-url", ""},
      {"--scene", ""},
      {"--video", " "},
  };
  for (const auto& args : cases) {
    LoadedSettings r = Load(args);
    EXPECT_FALSE(r.ok) << args[0] << " " << args[1];
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args[1];
    EXPECT_NE(r.message.find(args[0]), std::string::npos) << r.message;
  }
  LoadedSettings unknown = Load({"--no-such-flag"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.message.find("--no-such-flag"), std::string::npos) << unknown.message;
}

TEST_F(SettingsTest, BadConfigLinesNameFileAndLine) {
  struct Case {
    std::string text;
    std::string mentions;
  };
  const std::vector<Case> cases = {
      {"# fine\nframes = many\n", "twang.conf:2: frames"},
      {"colour = blue\n", "unknown setting 'colour'"},
      {"headless\n", "twang.conf:1: expected key = value"},
      {"headless = perhaps\n", "true or false"},
      {"prefs = true\n", "unknown setting 'prefs'"},
      {"video = match.webm\n", "unknown setting 'video'"},
  };
  for (const Case& c : cases) {
    WriteConfig(c.text);
    LoadedSettings r = Load({});
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.message.find(c.mentions), std::string::npos) << r.message;
  }
}

TEST_F(SettingsTest, ExplicitConfigMustExistDefaultMayNot) {
  // A file asked for by name must be there, whereas the missing default file in the tests above is
  // no error.
  LoadedSettings missing = Load({"--config", (dir / "nope.conf").string()});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.message.find("nope.conf"), std::string::npos);

  fs::path other = WriteConfig("ad-unit = from-explicit\n", dir / "other.conf");
  // Both files now exist and set the same key to different values, so the result tells which of
  // them was used.
  WriteConfig("ad-unit = from-default\n");
  LoadedSettings r = Load({"--config", other.string()});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.settings.adUnitId, "from-explicit");
  EXPECT_EQ(r.settings.configFile, other);
}

TEST_F(SettingsTest, HelpAndVersionExitWithZero) {
  LoadedSettings help = Load({"--help"});
  // ok is false here though nothing went wrong: it means that the run should not go on. Exit code
  // 0 tells this apart from a refusal, which has 2.
  EXPECT_FALSE(help.ok);
  EXPECT_EQ(help.exitCode, 0);
  for (const char* flag : {"--headless", "--prefs", "--key-codes", "--config", "--frame-time",
                           "--web-port", "--services-port"})
    EXPECT_NE(help.message.find(flag), std::string::npos) << flag;

  LoadedSettings version = Load({"--version"});
  EXPECT_FALSE(version.ok);
  EXPECT_EQ(version.exitCode, 0);
  // rfind with position 0 can match only at the very start, so this checks that the message begins
  // with "twang ".
  EXPECT_EQ(version.message.rfind("twang ", 0), 0u) << version.message;
}

}  // namespace
}  // namespace twang

namespace twang {
namespace {

// The run's own services account: the password comes from its file only, never in a message.
TEST_F(SettingsTest, SignInReadsThePasswordFileAndNeverShowsIt) {
  const fs::path file = dir / "pw";
  // The space inside the password has to survive; only the line break at the end is removed.
  std::ofstream(file) << "s3cret words\n";
  LoadedSettings r = Load({"--sign-in", "Robin", "--password-file", file.string()});
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.settings.signInName, "Robin");
  EXPECT_EQ(r.settings.password, "s3cret words") << "the line break is not part of it";

  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  std::ofstream(dir / "empty") << "\n";
  std::ofstream(dir / "control") << "a\tb\n";
  // Either flag without the other is refused. The "empty" file holds just a line break, so nothing
  // is left once that is removed, and the "control" file has a tab inside the password.
  const std::vector<Case> cases = {
      {{"--sign-in", "Robin"}, "go together"},
      {{"--password-file", file.string()}, "go together"},
      {{"--sign-in", "Robin", "--password-file", (dir / "missing").string()}, "cannot be read"},
      {{"--sign-in", "Robin", "--password-file", (dir / "empty").string()}, "no password"},
      {{"--sign-in", "Robin", "--password-file", (dir / "control").string()}, "not a usable"},
  };
  for (const Case& c : cases) {
    LoadedSettings bad = Load(c.args);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.message.find(c.mentions), std::string::npos) << bad.message;
    // Only the last row's file holds this text. The message has to explain the refusal without
    // quoting the password.
    EXPECT_EQ(bad.message.find("a\tb"), std::string::npos);
  }
  LoadedSettings help = Load({"--help"});
  EXPECT_NE(help.message.find("--sign-in"), std::string::npos);
  EXPECT_NE(help.message.find("--password-file"), std::string::npos);
}

}  // namespace
}  // namespace twang
