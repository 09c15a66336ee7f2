// The generated resource tree: same bytes on every run, every picture the game asks for present
// and decodable at its size, manifests that agree with the pictures, the nickname list's line
// rules and well-formed sounds.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/gen_art/generate.h"
#include "tools/gen_art/output.h"

namespace fs = std::filesystem;

namespace {

// Opened in binary so that CR LF pairs and picture bytes arrive unchanged. A file that cannot be
// opened reads as an empty string: LoadPng then fails its size check, and Json's parse throws.
std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Rows run from the top without padding, four bytes a pixel with alpha last. In a picture 5 wide,
// Alpha(2, 1) reads byte (1 * 5 + 2) * 4 + 3 = 31. The index is not checked, so callers keep x and
// y inside the picture.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  int Alpha(int x, int y) const { return rgba[(size_t(y) * width + x) * 4 + 3]; }
};

// Decodes the whole file, so a bad chunk or truncated data fails here; only 8-bit RGBA passes.
std::optional<Picture> LoadPng(const fs::path& p) {
  std::string bytes = ReadAll(p);
  // 33 bytes are the 8-byte signature and the whole IHDR chunk (4 length, 4 type, 13 data, 4 CRC),
  // so the header reads below stay inside the buffer.
  if (bytes.size() < 33 || std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) != 0)
    return std::nullopt;
  // IHDR's data starts at 16, after the signature, chunk length and type; width and height take
  // its first 8 bytes. The header is read by hand because libpng's simplified reader converts to
  // the format asked for, so a palette or 16-bit file would otherwise decode and pass.
  const auto* ihdr = reinterpret_cast<const unsigned char*>(bytes.data()) + 16;
  const int bitDepth = ihdr[8], colourType = ihdr[9];
  if (bitDepth != 8 || colourType != PNG_COLOR_TYPE_RGBA) return std::nullopt;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return std::nullopt;
  img.format = PNG_FORMAT_RGBA;
  Picture pic;
  pic.width = int(img.width);
  pic.height = int(img.height);
  // PNG_IMAGE_SIZE depends on the format, so the format is set first. The row stride of 0 passed
  // below means tightly packed rows, which is what Alpha's index assumes.
  pic.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, pic.rgba.data(), 0, nullptr)) {
    png_image_free(&img);
    return std::nullopt;
  }
  return pic;
}

// Keys are relative to the root and use forward slashes, so trees under different roots compare
// equal and the keys match the manifest's entries.
std::map<std::string, std::string> TreeBytes(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file())
      files[fs::relative(e.path(), root).generic_string()] = ReadAll(e.path());
  }
  return files;
}

// Each test gets its own freshly generated tree. A fatal failure in SetUp keeps the test body from
// running, so the tests may assume that generation succeeded.
class GenArtTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(twang::art::GenerateResources(dir_.Path()), ""); }
  fs::path Root() const { return dir_.Path(); }
  nlohmann::json Json(const std::string& rel) const {
    return nlohmann::json::parse(ReadAll(Root() / rel));
  }

  twang::test::TempDir dir_;
};

TEST_F(GenArtTest, SecondRunWritesTheSameBytes) {
  twang::test::TempDir again;
  ASSERT_EQ(twang::art::GenerateResources(again.Path()), "");
  std::map<std::string, std::string> a = TreeBytes(Root()), b = TreeBytes(again.Path());
  ASSERT_EQ(a.size(), b.size());
  // With equal sizes, finding each path of one tree in the other proves that both hold the same
  // set of paths.
  for (const auto& [path, bytes] : a) {
    ASSERT_TRUE(b.count(path)) << path;
    // Compared inside EXPECT_TRUE so that a mismatch prints the path and not the binary contents.
    EXPECT_TRUE(b[path] == bytes) << path << " differs between runs";
  }
}

TEST_F(GenArtTest, EveryPictureTheGameLoadsIsAnRgbaPngOfItsSize) {
  struct Expect {
    std::string path;
    int width, height;  // 0: any size
    bool opaque;        // a full-screen picture with no transparent pixel
  };
  // The blank head stands in for a real one in the chat rows, so it has a head's size.
  const nlohmann::json head = Json("pers/parts.json")["parts"]["head"];
  std::vector<Expect> expect = {{"pers/0/head", head["width"], head["height"], false}};
  const char* avatarParts[] = {"body", "head", "arm", "arm1", "leg1", "leg2"};
  // Sizes are left open here because PartsManifestFitsEveryAvatar compares these pictures with the
  // manifest.
  for (int id = 1; id <= 48; ++id) {
    for (const char* part : avatarParts)
      expect.push_back({"pers/" + std::to_string(id) + "/" + part, 0, 0, false});
  }
  // The web server's heads are the same heads at half size.
  const int webW = (int(head["width"]) + 1) / 2, webH = (int(head["height"]) + 1) / 2;
  // The half size rounds up: a head 101 pixels wide gives (101 + 1) / 2 = 51.
  for (int id = 1; id <= 48; ++id)
    expect.push_back({"web/heads/" + std::to_string(id), webW, webH, false});
  for (int id = 1; id <= 12; ++id) {
    for (const char* part : {"bow", "st", "kolchan"}) {
      expect.push_back({"bow/" + std::to_string(id) + "/" + part, 0, 0, false});
    }
  }
  for (int i = 0; i < 6; ++i)
    expect.push_back({"bg/gradient_" + std::to_string(i), 256, 512, true});
  for (int i = 0; i < 4; ++i) expect.push_back({"bg/cloud_" + std::to_string(i), 0, 0, false});
  for (int i = 0; i < 3; ++i) {
    expect.push_back({"fx/blood_" + std::to_string(i), 0, 0, false});
    expect.push_back({"ui/ad_" + std::to_string(i), 1280, 720, true});
  }
  for (const char* p :
       {"bg/ground",    "bg/hills",       "fx/blood_stuck", "fx/head_wound",     "fx/trail",
        "fx/coin",      "fx/spinner",     "ui/button",      "ui/button_pressed", "ui/panel",
        "ui/toggle_on", "ui/toggle_off",  "ui/input",       "ui/icon_coin",      "ui/icon_back",
        "ui/icon_chat", "ui/icon_trophy", "ui/icon_shop",   "ui/logo",           "ui/logo_c1",
        "ui/logo_c2",   "ui/age18"}) {
    expect.push_back({p, 0, 0, false});
  }
  expect.push_back({"bg/platform", 320, 80, false});  // 1.6 x 0.4 units at 200 pixels a unit

  for (const Expect& e : expect) {
    SCOPED_TRACE(e.path);
    std::optional<Picture> pic = LoadPng(Root() / (e.path + ".png"));
    ASSERT_TRUE(pic.has_value()) << "missing or not an 8-bit RGBA PNG";
    EXPECT_GT(pic->width, 0);
    if (e.width) {
      EXPECT_EQ(pic->width, e.width);
    }
    if (e.height) {
      EXPECT_EQ(pic->height, e.height);
    }
    // Only alpha 0 counts as clear and anything above it as ink, so a pixel of alpha 128 satisfies
    // both the opaque and the ink check.
    bool anyClear = false, anyInk = false;
    for (int y = 0; y < pic->height; ++y) {
      for (int x = 0; x < pic->width; ++x) {
        anyClear |= pic->Alpha(x, y) == 0;
        anyInk |= pic->Alpha(x, y) > 0;
      }
    }
    if (e.opaque) {
      EXPECT_FALSE(anyClear);
    }
    if (e.path != "pers/0/head") {
      EXPECT_TRUE(anyInk) << "nothing drawn";
    }
  }
  // The blank head of avatar 0 is fully transparent; real sprites stand on a clear background.
  std::optional<Picture> blank = LoadPng(Root() / "pers/0/head.png");
  ASSERT_TRUE(blank);
  // Starting at 3 and stepping by 4 visits only the alpha bytes. ASSERT ends the test at the first
  // bad pixel instead of reporting thousands.
  for (size_t i = 3; i < blank->rgba.size(); i += 4) ASSERT_EQ(blank->rgba[i], 0);
  std::optional<Picture> body = LoadPng(Root() / "pers/1/body.png");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->Alpha(0, 0), 0);
  EXPECT_EQ(body->Alpha(body->width - 1, body->height - 1), 0);
}

TEST_F(GenArtTest, PartsManifestFitsEveryAvatar) {
  nlohmann::json m = Json("pers/parts.json");
  EXPECT_EQ(m["pixelsPerUnit"], 200);
  std::set<std::string> heads;
  for (const char* part : {"body", "head", "arm", "arm1", "leg1", "leg2"}) {
    SCOPED_TRACE(part);
    // A missing part gives a null value here, which the next check reports by name before its
    // fields are read.
    const nlohmann::json& p = m["parts"][part];
    ASSERT_TRUE(p.is_object());
    int w = p["width"], h = p["height"];
    double px = p["pivot"][0], py = p["pivot"][1];
    EXPECT_TRUE(px >= 0 && px <= w && py >= 0 && py <= h) << "pivot outside the picture";
    EXPECT_NEAR(double(p["pivotNormalized"][0]), px / w, 1e-3);
    // The pixel pivot counts y down from the top, the normalized one up from the bottom, hence the
    // 1 minus: with height 100 and py 25 it is 0.75.
    EXPECT_NEAR(double(p["pivotNormalized"][1]), 1.0 - py / h, 1e-3);
    for (int id = 1; id <= 48; ++id) {
      std::optional<Picture> pic =
          LoadPng(Root() / ("pers/" + std::to_string(id) + "/" + part + ".png"));
      ASSERT_TRUE(pic);
      ASSERT_EQ(pic->width, w) << "avatar " << id;
      ASSERT_EQ(pic->height, h) << "avatar " << id;
      // The joint lies on the drawn part, so the rig does not hang parts off empty space.
      if (std::string(part) != "head") {
        EXPECT_GT(pic->Alpha(int(px), int(py)), 0) << "avatar " << id;
      }
      if (std::string(part) == "head")
        heads.insert(ReadAll(Root() / ("pers/" + std::to_string(id) + "/head.png")));
    }
  }
  EXPECT_EQ(heads.size(), 48u) << "two avatars share a head";
  EXPECT_EQ(m["avatars"].size(), 48u);
}

TEST_F(GenArtTest, BowManifestTipsLieOnEveryBow) {
  nlohmann::json m = Json("bow/bows.json");
  ASSERT_EQ(m["sets"].size(), 12u);
  std::set<std::string> bows;
  for (const nlohmann::json& set : m["sets"]) {
    int id = set["id"];
    SCOPED_TRACE("bow " + std::to_string(id));
    std::optional<Picture> bow = LoadPng(Root() / ("bow/" + std::to_string(id) + "/bow.png"));
    ASSERT_TRUE(bow);
    EXPECT_EQ(bow->width, m["bow"]["width"]);
    EXPECT_EQ(bow->height, m["bow"]["height"]);
    double gripY = m["bow"]["pivot"][1];
    for (const char* tip : {"tipTop", "tipBottom"}) {
      // Truncation picks the pixel that contains the tip: 12.7 falls in pixel 12. The bounds are
      // asserted next because Alpha does not check them.
      int x = int(double(set[tip][0])), y = int(double(set[tip][1]));
      ASSERT_TRUE(x >= 0 && x < bow->width && y >= 0 && y < bow->height) << tip;
      // The threshold of 200 wants a nearly solid pixel, so a faint antialiased edge does not pass
      // as the bow.
      EXPECT_GT(bow->Alpha(x, y), 200) << tip << " is not on the drawn bow";
    }
    // Picture y grows downward, so the top tip has the smaller y and the grip lies between the
    // two.
    EXPECT_LT(double(set["tipTop"][1]), gripY);
    EXPECT_GT(double(set["tipBottom"][1]), gripY);
    std::optional<Picture> arrow = LoadPng(Root() / ("bow/" + std::to_string(id) + "/st.png"));
    ASSERT_TRUE(arrow);
    EXPECT_EQ(arrow->width, m["st"]["width"]);
    EXPECT_EQ(arrow->height, m["st"]["height"]);
    EXPECT_GT(arrow->height, arrow->width * 4) << "the arrow points along +y";
    bows.insert(ReadAll(Root() / ("bow/" + std::to_string(id) + "/bow.png")));
  }
  EXPECT_EQ(bows.size(), 12u) << "two bow sets share a picture";
}

TEST_F(GenArtTest, NicknamesAreUniqueAsciiLinesJoinedByCrLf) {
  std::string text = ReadAll(Root() / "text/nicknames.txt");
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.substr(text.size() - 1), "\n") << "a line break after the last name";
  std::vector<std::string> names;
  size_t start = 0;
  // The last name has no CR LF after it, so the piece is stored before the loop ends. "Ann\r\nBob"
  // gives "Ann" with end 3, resumes at 5, finds no more breaks and stores "Bob". A lone CR or LF
  // stays inside a name and fails the character check below.
  while (true) {
    size_t end = text.find("\r\n", start);
    names.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  EXPECT_GE(names.size(), 300u);
  EXPECT_LE(names.size(), 400u);
  std::set<std::string> seen;
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(n.empty());
    EXPECT_LE(n.size(), 15u);
    for (char c : n) {
      // Spaces and control characters fail too. A byte of 0x80 or more fails whether char is
      // signed (it is negative) or unsigned (it is above 0x7f).
      EXPECT_TRUE(c > 0x20 && c < 0x7f) << "character " << int(static_cast<unsigned char>(c));
    }
    EXPECT_TRUE(seen.insert(n).second) << "duplicate";
  }
}

TEST_F(GenArtTest, SoundsAreShortMono16BitWaves) {
  for (const char* name : {"release", "flight_0", "flight_1", "impact_0", "impact_1", "hit_body",
                           "click", "thud", "win"}) {
    SCOPED_TRACE(name);
    std::string b = ReadAll(Root() / "sounds" / (std::string(name) + ".wav"));
    // The fixed offsets below reach byte 43, so a shorter file must stop here.
    ASSERT_GE(b.size(), 44u);
    auto u16 = [&](size_t at) {
      // Little-endian, low byte first: 0x44 0xAC gives 0xAC44 = 44100. The uint8_t casts keep
      // bytes above 0x7F from being sign-extended over the other half.
      return unsigned(uint8_t(b[at])) | unsigned(uint8_t(b[at + 1])) << 8;
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1u);      // PCM
    EXPECT_EQ(u16(22), 1u);      // mono
    EXPECT_EQ(u32(24), 44100u);  // sample rate
    EXPECT_EQ(u16(34), 16u);     // bits
    EXPECT_EQ(b.substr(36, 4), "data");
    uint32_t data = u32(40);
    // This holds only when the samples are the last thing in the file. The RIFF size checked next
    // leaves out its own 8-byte start, so 8820 data bytes mean a file of 8864 and a RIFF size of
    // 8856.
    EXPECT_EQ(data + 44, b.size());
    EXPECT_EQ(u32(4), b.size() - 8);
    // Two bytes a sample: 8820 bytes are 4410 samples, or 0.1 seconds.
    double seconds = data / 2.0 / 44100.0;
    EXPECT_GT(seconds, 0.03);
    EXPECT_LT(seconds, 1.0);
    int peak = 0;
    for (size_t i = 44; i + 1 < b.size(); i += 2) {
      // The int16_t cast restores the sign, so 0xFFFF becomes -1. Holding it in an int lets -32768
      // be negated without overflow.
      int v = int16_t(u16(i));
      peak = std::max(peak, v < 0 ? -v : v);
    }
    EXPECT_GT(peak, 8000) << "silent";
  }
}

TEST_F(GenArtTest, RootManifestListsExactlyTheGeneratedFiles) {
  nlohmann::json m = Json("manifest.json");
  std::set<std::string> listed;
  for (const auto& f : m["files"]) listed.insert(f.get<std::string>());
  std::set<std::string> present;
  for (const auto& [path, bytes] : TreeBytes(Root())) {
    // The manifest does not list itself. Comparing the two sets then catches both an unlisted file
    // and a listed one that does not exist.
    if (path != "manifest.json") present.insert(path);
  }
  EXPECT_EQ(listed, present);
  for (const char* must :
       {"pers/parts.json", "bow/bows.json", "ui/ui.json", "text/nicknames.txt"}) {
    EXPECT_TRUE(listed.count(must)) << must;
  }
  nlohmann::json ui = Json("ui/ui.json");
  for (const char* sliced : {"button", "button_pressed", "panel", "input"}) {
    const nlohmann::json& s = ui[sliced]["slice"];
    ASSERT_TRUE(s.is_object()) << sliced;
    // Strictly less, so at least one column, and below one row, remains between the fixed borders
    // to stretch.
    EXPECT_LT(int(s["left"]) + int(s["right"]), int(ui[sliced]["width"])) << sliced;
    EXPECT_LT(int(s["top"]) + int(s["bottom"]), int(ui[sliced]["height"])) << sliced;
  }
}

// The game samples pictures bilinearly as they are: clear pixels beside visible ones carry the
// visible colour (still clear), so edges fade toward their own colour and not toward black.
TEST(GenArtOutput, ClearPixelsTakeTheColourOfTheirVisibleNeighbours) {
  twang::test::TempDir dir;
  twang::art::Image img(5, 3);
  const uint8_t red[4] = {200, 20, 10, 255}, blue[4] = {10, 20, 200, 128};
  std::memcpy(img.At(1, 1), red, 4);
  std::memcpy(img.At(2, 1), blue, 4);
  twang::art::OutputTree out(dir.Path());
  out.WritePng("a.png", img);
  ASSERT_TRUE(out.Ok()) << out.Error();
  const auto pic = LoadPng(dir.Path() / "a.png");
  ASSERT_TRUE(pic);
  auto px = [&](int x, int y) { return &pic->rgba[(size_t(y) * pic->width + x) * 4]; };
  // Neighbours include diagonals: (0, 0) touches red only at a corner. The mean ignores alpha: at
  // (1, 0) red is (200 + 10) / 2 = 105, where weighting by 255 and 128 would give about 136.
  struct Case {
    int x, y;
    uint8_t r, g, b, a;
  } cases[] = {
      {1, 1, 200, 20, 10, 255},  // visible pixels are untouched
      {2, 1, 10, 20, 200, 128},
      {0, 0, 200, 20, 10, 0},    // beside red only
      {1, 0, 105, 20, 105, 0},   // beside both: their mean
      {3, 2, 10, 20, 200, 0},    // beside blue only
      {4, 1, 0, 0, 0, 0},        // beside nothing visible
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    const uint8_t* p = px(c.x, c.y);
    EXPECT_EQ(int(p[0]), c.r);
    EXPECT_EQ(int(p[1]), c.g);
    EXPECT_EQ(int(p[2]), c.b);
    EXPECT_EQ(int(p[3]), c.a);
  }
}

TEST(GenArtFailure, UnwritableRootIsReportedNotThrown) {
  twang::test::TempDir dir;
  // The temporary stream closes at the end of this statement, leaving a regular file. No directory
  // can be made beneath one, whatever the user's permissions, so generation has to fail.
  std::ofstream(dir.Path() / "file") << "x";
  EXPECT_NE(twang::art::GenerateResources(dir.Path() / "file" / "below"), "");
}

}  // namespace
