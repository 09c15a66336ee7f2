// Desktop device services: culture date text, device language names, web addresses handed to
// the opener as one argument, and PNG encoding.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/device/device_desktop.h"
#include "tests/support/temp_dir.h"

namespace twang {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string, std::less<>>;

// Checks the desktop device against fixed inputs, with locale variables coming from a map given to
// FixedEnv. The table tests make a new device for each row of environment and expected text. The
// later ones drive a device through its clock, capture and quit calls, then through an opener
// script that leaves its arguments in a file to be read back. The last encodes a small image and
// decodes it with libpng to compare the pixels.
TEST(DesktopDevice, DateTextFollowsTheTimeCulture) {
  // The three times tell the formats apart. 8:39 shows whether the hour is padded, 20:05 on 4
  // March whether it turns into 8 PM and whether day and month are padded, and 0:00 whether
  // midnight reads 12 AM, 0 or 00.
  const LocalDateTime morning{2026, 12, 23, 8, 39, 1};
  const LocalDateTime evening{2026, 3, 4, 20, 5, 9};
  const LocalDateTime midnight{2027, 1, 2, 0, 0, 7};
  struct Case {
    Env env;
    const char* culture;
    const char* morning;
    const char* evening;
    const char* midnight;
  };
  const std::vector<Case> cases = {
      {{{"LANG", "en_US.UTF-8"}},
       "en-US",
       "12/23/2026 8:39:01 AM",
       "3/4/2026 8:05:09 PM",
       "1/2/2027 12:00:07 AM"},
      {{{"LANG", "ru_RU.UTF-8"}},
       "ru-RU",
       "23.12.2026 8:39:01",
       "04.03.2026 20:05:09",
       "02.01.2027 0:00:07"},
      {{{"LANG", "de_DE.UTF-8"}},
       "de-DE",
       "23.12.2026 08:39:01",
       "04.03.2026 20:05:09",
       "02.01.2027 00:00:07"},
      {{{"LANG", "en_GB.UTF-8"}},
       "en-GB",
       "23/12/2026 08:39:01",
       "04/03/2026 20:05:09",
       "02/01/2027 00:00:07"},
      // A language alone picks its main culture; unknown ones and C get the invariant form.
      {{{"LANG", "de_AT.UTF-8"}},
       "de-DE",
       "23.12.2026 08:39:01",
       "04.03.2026 20:05:09",
       "02.01.2027 00:00:07"},
      {{{"LANG", "C.UTF-8"}},
       "",
       "12/23/2026 08:39:01",
       "03/04/2026 20:05:09",
       "01/02/2027 00:00:07"},
      {{{"LANG", "xx_YY"}},
       "",
       "12/23/2026 08:39:01",
       "03/04/2026 20:05:09",
       "01/02/2027 00:00:07"},
      {{}, "", "12/23/2026 08:39:01", "03/04/2026 20:05:09", "01/02/2027 00:00:07"},
      // LC_ALL over LC_TIME over LANG.
      {{{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "ru_RU.UTF-8"}},
       "ru-RU",
       "23.12.2026 8:39:01",
       "04.03.2026 20:05:09",
       "02.01.2027 0:00:07"},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_TIME", "ru_RU.UTF-8"}},
       "en-US",
       "12/23/2026 8:39:01 AM",
       "3/4/2026 8:05:09 PM",
       "1/2/2027 12:00:07 AM"},
  };
  for (const Case& c : cases) {
    DesktopDevice device("/data", FixedEnv(c.env));
    EXPECT_EQ(device.CultureName(), c.culture);
    EXPECT_EQ(device.DateTimeText(morning), c.morning) << c.culture;
    EXPECT_EQ(device.DateTimeText(evening), c.evening) << c.culture;
    EXPECT_EQ(device.DateTimeText(midnight), c.midnight) << c.culture;
  }
  // Noon is the other edge of the twelve-hour clock: 12 modulo 12 is 0, yet the text must read 12,
  // and with PM.
  EXPECT_EQ(FormatDateTime("h:mm tt", {2026, 1, 1, 12, 0, 0}), "12:00 PM");
}

TEST(DesktopDevice, LanguageIsTheEnglishNameOfTheMessagesLocale) {
  // Territory, encoding and modifier do not matter: de_CH.UTF-8@euro gives German from its first
  // two letters. The rows with two variables fix the order as LC_ALL, then LC_MESSAGES, then LANG.
  const std::vector<std::pair<Env, std::string>> cases = {
      {{{"LANG", "en_US.UTF-8"}}, "English"},
      {{{"LANG", "ru_RU.UTF-8"}}, "Russian"},
      {{{"LANG", "ru"}}, "Russian"},
      {{{"LANG", "de_CH.UTF-8@euro"}}, "German"},
      {{{"LANG", "fr_FR"}}, "French"},
      {{{"LANG", "es_ES"}}, "Spanish"},
      {{{"LANG", "it_IT"}}, "Italian"},
      {{{"LANG", "pt_BR"}}, "Portuguese"},
      {{{"LANG", "uk_UA"}}, "Ukrainian"},
      {{{"LANG", "pl_PL"}}, "Polish"},
      {{{"LANG", "tr_TR"}}, "Turkish"},
      {{{"LANG", "ja_JP"}}, "Japanese"},
      {{{"LANG", "zh_CN"}}, "Chinese"},
      {{{"LANG", "ko_KR"}}, "Korean"},
      {{{"LANG", "nb_NO"}}, "Norwegian"},
      {{{"LANG", "xx_YY"}}, "Unknown"},
      {{{"LANG", "C"}}, "Unknown"},
      {{{"LANG", "POSIX"}}, "Unknown"},
      {{}, "Unknown"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, "Russian"},
      {{{"LC_ALL", "de_DE"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, "German"},
      // The time culture does not choose the language.
      {{{"LANG", "en_US.UTF-8"}, {"LC_TIME", "ru_RU.UTF-8"}}, "English"},
  };
  for (const auto& [env, name] : cases) {
    DesktopDevice device("/data", FixedEnv(env));
    // The label on a failure is the value of the first key in map order, so a row with LANG and
    // LC_MESSAGES shows the LANG value. The empty check is needed because begin() of an empty map
    // may not be dereferenced.
    EXPECT_EQ(device.LanguageName(), name) << (env.empty() ? "" : env.begin()->second);
  }
}

TEST(DesktopDevice, DigitGroupsFollowTheNumberLocale) {
  // The no-break space takes two bytes in UTF-8, so the separator has to be compared as a string
  // and not as one char.
  const std::vector<std::pair<Env, std::string>> cases = {
      {{{"LANG", "en_US.UTF-8"}}, ","},
      {{{"LANG", "ru_RU.UTF-8"}}, "\u00a0"},
      {{{"LANG", "uk_UA"}}, "\u00a0"},
      {{{"LANG", "sv_SE"}}, "\u00a0"},  // no culture of its own here, still a space
      {{{"LANG", "de_DE"}}, "."},
      {{{"LANG", "pt_BR"}}, "."},
      {{{"LANG", "C"}}, ","},
      {{}, ","},
      // Numbers follow LC_NUMERIC, not the messages' language.
      {{{"LANG", "en_US.UTF-8"}, {"LC_NUMERIC", "ru_RU.UTF-8"}}, "\u00a0"},
      {{{"LC_ALL", "de_DE"}, {"LC_NUMERIC", "ru_RU.UTF-8"}}, "."},
      {{{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, "\u00a0"},
  };
  for (const auto& [env, separator] : cases) {
    DesktopDevice device("/data", FixedEnv(env));
    EXPECT_EQ(device.GroupSeparator(), separator) << (env.empty() ? "" : env.begin()->second);
  }
}

TEST(DesktopDevice, FixedClockAndCaptureHook) {
  DesktopDevice device("/data/twang", FixedEnv({}));
  EXPECT_EQ(device.DataFolder(), fs::path("/data/twang"));
  // The clock is not fixed yet, so a lower bound is all that can be checked here.
  EXPECT_GE(device.Now().year, 2024);
  device.SetFixedNow(LocalDateTime{2030, 5, 6, 7, 8, 9});
  EXPECT_EQ(device.Now().year, 2030);
  EXPECT_EQ(device.Now().second, 9);

  // With no hook set, a capture gives an image of width 0 and not an error.
  EXPECT_EQ(device.CaptureScreen().width, 0);
  // Two pixels by one at four bytes each make the 8 bytes of the buffer.
  device.SetCaptureHook([] { return Image{2, 1, std::vector<uint8_t>(8, 1)}; });
  EXPECT_EQ(device.CaptureScreen().width, 2);

  EXPECT_FALSE(device.QuitRequested());
  device.Quit();
  EXPECT_TRUE(device.QuitRequested());
}

// The opener is a script that writes how many arguments it got and the first one.
class OpenUrlTest : public testing::Test {
 protected:
  // The stream is a temporary, so the script is written out and closed at the end of its
  // statement, before it is made executable and named as the opener. Its "$0.args" expands to the
  // script's own path plus .args, which is the file that args names.
  void SetUp() override {
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n%s\\n' \"$#\" \"$1\" > \"$0.args\"\n";
    fs::permissions(opener, fs::perms::owner_all);
    device.SetOpener(opener.string());
  }
  // The opener runs as its own process, so its file is polled for up to 500 times 10 ms, five
  // seconds. If it does not appear, the result is an empty string and the caller's comparison
  // fails instead of hanging.
  std::string WaitForArgs() {
    for (int i = 0; i < 500 && !fs::exists(args); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the write finish
    std::ifstream in(args);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The order of these members matters: the two paths and the device are initialised from dir, so
  // it must come first, and it is then destroyed last.
  test::TempDir dir;
  fs::path opener = dir / "opener";
  fs::path args = dir / "opener.args";
  DesktopDevice device{dir.Path(), FixedEnv({})};
};

TEST_F(OpenUrlTest, PassesTheAddressAsOneArgumentWithoutAShell) {
  const std::string url = "https://store.example/twang?a=1&b=$(touch pwned);`id` x";
  EXPECT_FALSE(device.OpenUrl(url));  // a blank is not part of an address
  // This keeps the shell's special characters but has no literal blank. A shell would expand
  // ${IFS} and the backquotes, so getting the text back unchanged, with a count of 1, shows that
  // none read it.
  const std::string clean = "https://store.example/twang?a=1&b=$(touch${IFS}pwned);`id`";
  ASSERT_TRUE(device.OpenUrl(clean));
  EXPECT_EQ(WaitForArgs(), "1\n" + clean + "\n");
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST_F(OpenUrlTest, RefusesEverythingButWebAddresses) {
  // The list mixes an empty text, a scheme with no host, schemes other than http and https, a text
  // that looks like an option, and a web address with a line break in it.
  for (const char* url :
       {"", "http://", "file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/", "-h",
        "https://example.org/\n--help", "xdg-open://x"})
    EXPECT_FALSE(device.OpenUrl(url)) << url;
  // The scheme is matched without regard to case, but the address is passed on with its capitals
  // kept.
  EXPECT_TRUE(device.OpenUrl("HTTP://Example.org/"));
  EXPECT_EQ(WaitForArgs(), "1\nHTTP://Example.org/\n");
}

TEST(DesktopDevice, EncodesPngThatDecodesToTheSamePixels) {
  Image img;
  img.width = 3;
  img.height = 2;
  // Six pixels of four bytes make 24. The third has alpha 0 but blue 255, so an encoder that
  // premultiplied or cleared transparent pixels would fail the comparison below.
  img.rgba = {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,   255, 0,
              10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 120};
  DesktopDevice device("/data", FixedEnv({}));
  std::vector<uint8_t> png = device.EncodePng(img);
  // Stopping here on a short result keeps the iterators on the next line within the buffer. Bytes
  // 1 to 3 of a PNG signature spell its name.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");

  // libpng's simplified reader needs a zeroed struct with its version set before the read begins.
  png_image decoded{};
  decoded.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&decoded, png.data(), png.size()));
  // The format is chosen after the header is read and before the buffer is sized, because
  // PNG_IMAGE_SIZE depends on it: 3 x 2 x 4 = 24 bytes. The row stride of 0 passed below means
  // tightly packed rows.
  decoded.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(decoded));
  ASSERT_TRUE(png_image_finish_read(&decoded, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(decoded.width, 3u);
  EXPECT_EQ(decoded.height, 2u);
  EXPECT_EQ(pixels, img.rgba);

  EXPECT_TRUE(device.EncodePng(Image{}).empty());
  // A 2 x 2 image needs 16 bytes, so 15 is one short. The encoder answers with no bytes, as it
  // does for an empty image.
  EXPECT_TRUE(device.EncodePng(Image{2, 2, std::vector<uint8_t>(15)}).empty());
}

}  // namespace
}  // namespace twang
