// The public pages in a real browser: a twang-web server on loopback, headless Chromium loading
// its pages. The DOM Chromium builds shows the players' names as text (a hostile one included),
// and its screenshots at a phone's and a desktop's width, in English and in Russian, are real
// pages. Skipped only when no Chromium starts on this machine (tools/ensure-deps installs it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "server/web/web_server.h"
#include "server/web/web_store.h"
#include "tests/server/web/forms.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

namespace twang::web::pages {
namespace {

using namespace std::chrono_literals;

// Chromium named by TWANG_CHROMIUM, else the first on PATH.
std::string FindChromium() {
  if (const char* set = std::getenv("TWANG_CHROMIUM"); set && *set) return set;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::string candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return {};
}

using Outcome = test::Ran;  // exitCode -1: killed at the deadline, or could not start

// Runs the program with the arguments, its standard output kept, within the deadline. Its
// profile, caches and settings stay in the test's folder; its standard error goes to the log
// there.
Outcome RunProgram(std::vector<std::string> args, const std::filesystem::path& home,
                   std::chrono::seconds within) {
  return test::RunToEnd(std::move(args),
                        {{"HOME", home.string()},
                         {"XDG_CONFIG_HOME", (home / "config").string()},
                         {"XDG_CACHE_HOME", (home / "cache").string()}},
                        home / "chromium.log", within);
}

class Chromium {
 public:
  explicit Chromium(std::filesystem::path home) : home_(std::move(home)), exe_(FindChromium()) {}

  // Why no Chromium can be used here; empty when one starts and renders a page.
  std::string Problem() {
    if (exe_.empty()) return "no chromium on PATH (tools/ensure-deps installs Debian's)";
    Outcome r = Start({"--dump-dom", "about:blank"}, "en");
    if (r.exitCode != 0 || r.out.find("<html") == std::string::npos)
      return exe_ + " does not start (exit " + std::to_string(r.exitCode) + "); see " +
             (home_ / "chromium.log").string();
    return {};
  }
  Outcome DumpDom(const std::string& url, const std::string& language) {
    return Start({"--dump-dom", url}, language);
  }
  Outcome Screenshot(const std::string& url, const std::string& language, int width, int height,
                 const std::filesystem::path& file) {
    return Start({"--window-size=" + std::to_string(width) + "," + std::to_string(height),
                  "--screenshot=" + file.string(), url},
                 language);
  }

 private:
  Outcome Start(std::vector<std::string> extra, const std::string& language) {
    // A new empty profile each time: nothing carries over between loads.
    const std::filesystem::path profile = home_ / ("profile-" + std::to_string(++runs_));
    std::vector<std::string> args = {exe_,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     "--hide-scrollbars",
                                     "--accept-lang=" + language,
                                     "--user-data-dir=" + profile.string()};
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(std::move(args), home_, 60s);
  }

  std::filesystem::path home_;
  std::string exe_;
  int runs_ = 0;
};

// An 8-bit RGBA picture read from a PNG file.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

std::optional<Picture> LoadPng(const std::filesystem::path& file) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, file.c_str())) return std::nullopt;
  img.format = PNG_FORMAT_RGBA;
  Picture p;
  p.width = static_cast<int>(img.width);
  p.height = static_cast<int>(img.height);
  p.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, p.rgba.data(), 0, nullptr)) return std::nullopt;
  return p;
}

bool Near(const uint8_t* px, uint32_t rgb) {
  auto close = [](int a, int b) { return std::abs(a - b) <= 6; };
  return close(px[0], int(rgb >> 16)) && close(px[1], int((rgb >> 8) & 255)) &&
         close(px[2], int(rgb & 255));
}

// Text as the DOM's serialisation writes it back.
std::string AsDomText(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// The names of the ladder's rows, in order.
std::vector<std::string> RowNames(const std::string& dom) {
  std::vector<std::string> names;
  const std::string open = "<a class=\"name\" href=\"", name = "\"><bdi>", close = "</bdi></a>";
  for (size_t at = dom.find(open); at != std::string::npos; at = dom.find(open, at + 1)) {
    const size_t from = dom.find(name, at), to = dom.find(close, at);
    if (from == std::string::npos || to == std::string::npos || to < from) break;
    names.push_back(dom.substr(from + name.size(), to - from - name.size()));
  }
  return names;
}

struct Player {
  std::string id, name;
  int avatar;
};

const std::string kHostile = "<img src=x onerror=alert(1)>\"'&\u202Eevil";

class PagesBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = std::make_unique<Chromium>(dir / "browser");
    std::filesystem::create_directories(dir / "browser");
    if (std::string why = chromium_->Problem(); !why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override {
    if (server_) server_->Stop();
  }

  // A twang-web with these players (joined in this order, so ranked in it) and counted rooms.
  void Serve(const std::vector<Player>& players, const std::vector<ClaimRoom>& claims = {}) {
    if (!claims.empty()) {
      auto store = WebStore::Open(dir / "web.db");
      ASSERT_TRUE(store) << store.error().message;
      for (const ClaimRoom& c : claims) {
        std::vector<WriteOp> ops;
        ops.emplace_back(c);
        ASSERT_TRUE((*store)->WaitDurable((*store)->Submit(std::move(ops))));
      }
      (*store)->Close();
    }
    WebServerOptions o;
    o.dbPath = dir / "web.db";
    o.threads = 8;
    const char* resources = std::getenv("TWANG_RESOURCES");
    ASSERT_NE(resources, nullptr) << "TWANG_RESOURCES is not set";
    o.pages.headsDir = std::filesystem::path(resources) / "web" / "heads";
    o.log = [](std::string_view) {};
    server_ = std::make_unique<WebServer>(o);
    auto port = server_->Start();
    ASSERT_TRUE(port) << port.error().message;
    base_ = "http://127.0.0.1:" + std::to_string(*port);
    httplib::Client client("127.0.0.1", *port);
    for (const Player& p : players) {
      auto res = client.Post("/get_TL.php", Body({p.id, p.name, std::to_string(p.avatar)}),
                             "application/x-www-form-urlencoded");
      ASSERT_TRUE(res);
      ASSERT_EQ(res->status, 200);
    }
  }

  test::TempDir dir;
  std::unique_ptr<Chromium> chromium_;
  std::unique_ptr<WebServer> server_;
  std::string base_;
};

TEST_F(PagesBrowserTest, TheLadderShowsEveryNameAsTextInBothLanguages) {
  Serve({{"p1", "Ann", 3}, {"p2", kHostile, 12}, {"p3", "Борис", 20}});
  struct Case {
    std::string acceptLanguage, lang, title, count;
  };
  const Case cases[] = {
      {"en-US,en", "en", "<h1>Ladder</h1>", "3 players"},
      {"ru-RU,ru", "ru", "<h1>Рейтинг</h1>", "3 игрока"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    Outcome r = chromium_->DumpDom(base_ + "/", c.acceptLanguage);
    ASSERT_EQ(r.exitCode, 0);
    const std::string& dom = r.out;
    EXPECT_NE(dom.find("<html lang=\"" + c.lang + "\">"), std::string::npos) << dom;
    EXPECT_NE(dom.find(c.title), std::string::npos);
    EXPECT_NE(dom.find(c.count), std::string::npos);
    EXPECT_EQ(RowNames(dom),
              (std::vector<std::string>{"Ann", AsDomText(kHostile), "Борис"}))
        << dom;
    // The hostile name made no element and no attribute: the only pictures are the heads.
    EXPECT_EQ(dom.find("onerror=\""), std::string::npos);
    EXPECT_EQ(dom.find("src=\"x\""), std::string::npos);
    std::set<std::string> pictures;
    for (size_t at = dom.find("<img"); at != std::string::npos; at = dom.find("<img", at + 1)) {
      const size_t end = dom.find('>', at), src = dom.find("src=\"", at);
      if (src == std::string::npos || src > end) continue;
      pictures.insert(dom.substr(src + 5, dom.find('"', src + 5) - src - 5));
    }
    EXPECT_EQ(pictures, (std::set<std::string>{"/heads/1.png", "/heads/3.png", "/heads/12.png",
                                               "/heads/20.png"}));
  }
  // The hostile player's own page, reached by its link, names it as text too.
  Outcome own = chromium_->DumpDom(base_ + "/player/p2", "en");
  ASSERT_EQ(own.exitCode, 0);
  EXPECT_NE(own.out.find("<h1><bdi>" + AsDomText(kHostile) + "</bdi></h1>"), std::string::npos)
      << own.out;
  EXPECT_NE(own.out.find("Position <strong>2</strong> of 3"), std::string::npos);
}

TEST_F(PagesBrowserTest, ScreenshotsAtPhoneAndDesktopWidthsAreRealPages) {
  const std::vector<Player> players = {
      {"ann", "Ann", 3},       {"boris", "Борис", 20},   {"kira", "Kira the Swift", 7},
      {"mila", "Мила", 31},    {"odin", "Odin", 12},     {"p2", kHostile, 44},
      {"vlad", "Владислав", 9}, {"zoe", "Zoe", 27},      {"lev", "Лев Толстой", 16},
      {"max", "MaxPower", 38}, {"yan", "Ян", 5},         {"eve", "Eve", 41},
  };
  const int64_t day = 86400, start = 1798800000;  // 2027-01-01
  Serve(players, {{"r1", "ann", "boris", start + day / 3},
                  {"r2", "kira", "ann", start + day / 2},
                  {"r3", "ann", "p2", start + day},
                  {"r4", "ann", "mila", start + day + 3600}});
  const char* keep = std::getenv("TWANG_PAGE_SHOTS");
  struct Case {
    std::string page, language;
    int width, height;
  };
  const Case cases[] = {
      {"/", "en", 390, 844},           {"/", "ru", 390, 844},
      {"/", "en", 1280, 800},          {"/", "ru", 1280, 800},
      {"/player/ann", "en", 390, 844}, {"/player/ann", "ru", 1280, 800},
  };
  for (const Case& c : cases) {
    const std::string name = (c.page == "/" ? std::string("ladder") : std::string("player")) +
                             "_" + std::to_string(c.width) + "_" + c.language + ".png";
    SCOPED_TRACE(name);
    const std::filesystem::path file = dir / name;
    Outcome r = chromium_->Screenshot(base_ + c.page, c.language, c.width, c.height, file);
    ASSERT_EQ(r.exitCode, 0);
    std::optional<Picture> shot = LoadPng(file);
    ASSERT_TRUE(shot) << "no screenshot written";
    EXPECT_EQ(shot->width, c.width);
    EXPECT_EQ(shot->height, c.height);
    // The header band across the top, a panel below it, and the many colours of text and
    // drawn heads: a page with its style and pictures, not an error page or a blank.
    EXPECT_TRUE(Near(shot->At(2, 4), 0x2b4a63));
    EXPECT_TRUE(Near(shot->At(c.width - 3, 4), 0x2b4a63));
    size_t panel = 0;
    std::set<uint32_t> colours;
    for (int y = 0; y < shot->height; ++y) {
      for (int x = 0; x < shot->width; ++x) {
        const uint8_t* px = shot->At(x, y);
        panel += Near(px, 0xfffdf7);
        colours.insert(uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2]);
      }
    }
    EXPECT_GT(panel, size_t(shot->width) * size_t(shot->height) / 10);
    EXPECT_GT(colours.size(), 400u);
    if (keep) std::filesystem::copy_file(file, std::filesystem::path(keep) / name,
                                         std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace twang::web::pages
