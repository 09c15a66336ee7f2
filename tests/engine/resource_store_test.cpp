// The resource loader: pictures, texts and sounds from the resource folder, caching, missing
// assets reported once, paths that try to leave the folder, and the art manifests' pivots.
#include "engine/resources/resource_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/core/file_log.h"
#include "engine/resources/resource_data.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_file.h"

namespace twang {
namespace {

// Parent folders are made first because an output stream does not create them. Binary mode keeps
// "\r\n" and picture bytes unchanged, and the temporary stream closes at the end of its statement,
// so the file is complete on return. An existing file is replaced.
void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A 16-bit mono PCM WAV file of `frames` samples of a square wave.
std::string Wav(int rate, int frames) {
  // The sign flips every 20 samples: 0 to 19 are -8000, 20 to 39 are 8000, so at 8000 samples a
  // second the wave repeats 200 times a second. The cast keeps the two's complement bits of the
  // negative value.
  return test::WavBytes(rate, frames, [](int i) {
    return static_cast<uint16_t>((i / 20) % 2 ? 8000 : -8000);
  });
}

// Each test writes its files under root, then builds its own ResourceStore on root and log and
// checks both what it returns and what it logged. Root lies one level below the temporary folder,
// so a test can also put files outside the store's reach. The engine serves only to encode PNGs.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = MakeTestEngine();
    root = dir / "res";
    std::filesystem::create_directories(root);
  }
  // Fills the picture with a single colour. A failed assertion here leaves only this helper, and
  // the calling test goes on without the file.
  void WritePng(const std::filesystem::path& p, int w, int h, Color c) {
    Image img;
    img.width = w;
    img.height = h;
    for (int i = 0; i < w * h; ++i) img.rgba.insert(img.rgba.end(), {c.r, c.g, c.b, c.a});
    auto png = engine->Dev().EncodePng(img);
    ASSERT_FALSE(png.empty());
    WriteFile(p, std::string(png.begin(), png.end()));
  }
  // Counts matching lines, not matches: a line holding the part twice still adds one.
  size_t LogLinesWith(const std::string& part) const {
    size_t n = 0;
    for (const auto& l : log.Lines()) n += l.find(part) != std::string::npos;
    return n;
  }

  test::TempDir dir;
  std::filesystem::path root;
  MemoryLog log;
  std::unique_ptr<Engine> engine;
};

TEST_F(Store, LoadsAPictureOnceAndKeepsItsPixels) {
  WritePng(root / "pers" / "12" / "head.png", 6, 4, {10, 200, 30, 255});
  ResourceStore store(root, log);
  Sprite s = store.GetSprite("pers/12/head");
  ASSERT_TRUE(s);
  EXPECT_EQ(s.path, "pers/12/head");
  EXPECT_EQ(s.width, 6);
  EXPECT_EQ(s.height, 4);
  EXPECT_FLOAT_EQ(s.pixelsPerUnit, 200);
  // The last pixel of the 6x4 picture, packed with red in the highest byte: 10, 200, 30, 255
  // become 0A, C8, 1E, FF.
  EXPECT_EQ(s.data->PixelAt(5, 3), 0x0AC81EFFu);
  EXPECT_EQ(store.GetSprite("pers/12/head").data, s.data) << "cached";
  EXPECT_TRUE(log.Lines().empty());
}

// The size comes from the file's header; the pixels only when something asks for them.
TEST_F(Store, APictureIsDecodedOnlyWhenItsPixelsAreWanted) {
  WritePng(root / "fx" / "a.png", 7, 5, {9, 8, 7, 255});
  WritePng(root / "fx" / "b.png", 7, 5, {9, 8, 7, 255});
  std::string png;
  {
    std::ifstream in(root / "fx" / "b.png", std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // 33 bytes are the 8-byte PNG signature and the whole 25-byte IHDR chunk, so the size is
  // readable but no pixel data follows. The 20-byte cut below ends right after the width, before
  // the height.
  WriteFile(root / "fx" / "header_only.png", png.substr(0, 33));
  WriteFile(root / "fx" / "short.png", png.substr(0, 20));
  WriteFile(root / "fx" / "not_png.png", "GIF89a............................");
  ResourceStore store(root, log);
  const Sprite a = store.GetSprite("fx/a"), b = store.GetSprite("fx/b");
  ASSERT_TRUE(a && b);
  // Replaced after the header was read: still drawn from the file as it is when first needed.
  WritePng(root / "fx" / "a.png", 7, 5, {1, 2, 3, 255});
  EXPECT_EQ(a.data->PixelAt(0, 0), 0x010203FFu);
  // A body that does not decode: the size from the header, then no pixels and nothing drawn.
  const Sprite broken = store.GetSprite("fx/header_only");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken.width, 7);
  EXPECT_EQ(broken.height, 5);
  EXPECT_EQ(broken.data->PixelAt(0, 0), 0u);
  EXPECT_EQ(broken.data->Pixels(), nullptr);
  // Not even a header: missing, as a file that is not there.
  EXPECT_FALSE(store.GetSprite("fx/short"));
  EXPECT_FALSE(store.GetSprite("fx/not_png"));
  EXPECT_EQ(LogLinesWith("fx/short"), 1u);
  EXPECT_EQ(LogLinesWith("fx/not_png"), 1u);
  // A picture replaced by one of another size is not drawn at the size it was announced at.
  WritePng(root / "fx" / "b.png", 3, 3, {9, 8, 7, 255});
  // This is the first time b's pixels are asked for, so decoding meets the 3x3 file. Asking for
  // them earlier in the test would defeat this check. The width stays at the announced 7.
  EXPECT_EQ(b.data->Pixels(), nullptr);
  EXPECT_EQ(b.data->Width(), 7);
}

TEST_F(Store, MissingAssetsAreEmptyAndReportedOncePerPath) {
  // A folder where a file should be is as good as no file.
  std::filesystem::create_directories(root / "text" / "folder.txt");
  std::filesystem::create_directories(root / "sounds" / "folder.wav");
  ResourceStore store(root, log);
  // Three rounds make repeated requests for each path, while the loop below expects a single log
  // line for each.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(store.GetSprite("pers/99/head"));
    EXPECT_FALSE(store.GetText("text/none").has_value());
    EXPECT_FALSE(store.GetSound("sounds/none"));
    EXPECT_FALSE(store.GetText("text/folder").has_value());
    EXPECT_FALSE(store.GetSound("sounds/folder"));
  }
  for (const char* path : {"pers/99/head", "text/none", "sounds/none", "text/folder", "sounds/folder"})
    EXPECT_EQ(LogLinesWith(path), 1u) << path;
}

TEST_F(Store, ATextThatIsNotValidUtf8HasItsBadBytesReplacedAndSaysSoOnce) {
  // The literal is split before "b" because a hex escape takes in every hex digit that follows.
  // Each bad byte gets its own U+FFFD, including both bytes of C0 AF, an overlong form of "/".
  WriteFile(root / "text" / "nicknames.txt", std::string("Ann\r\nB\xff\xfe" "b\r\n\xc0\xaf\r\nЮля"));
  WriteFile(root / "text" / "clean.txt", "Ann\r\nЮля");
  ResourceStore store(root, log);
  for (int i = 0; i < 2; ++i) {
    auto text = store.GetText("text/nicknames");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "Ann\r\nB\uFFFD\uFFFDb\r\n\uFFFD\uFFFD\r\nЮля");
  }
  EXPECT_EQ(LogLinesWith("text/nicknames"), 1u);
  EXPECT_EQ(store.GetText("text/clean"), "Ann\r\nЮля");
  EXPECT_EQ(LogLinesWith("text/clean"), 0u);
}

TEST_F(Store, PathsStayInsideTheResourceFolder) {
  // The picture really exists where "../outside" and "a/../../outside" lead, so an empty sprite
  // must come from the path check and not from a missing file. Likewise "a//b" and "./a/b" would
  // reach a real picture inside the root, yet only the plain spelling is accepted.
  WritePng(dir / "outside.png", 2, 2, {255, 0, 0, 255});
  WritePng(root / "a" / "b.png", 2, 2, {255, 0, 0, 255});
  WriteFile(dir / "secret.txt", "secret");
  ResourceStore store(root, log);
  for (const char* bad :
       {"../outside", "/etc/passwd", "a/../../outside", "a//b", "./a/b", "a\\b", "", "a/b/"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ResourceStore::IsSafePath(bad));
    EXPECT_FALSE(store.GetSprite(bad));
  }
  EXPECT_FALSE(store.GetText("../secret").has_value());
  EXPECT_TRUE(ResourceStore::IsSafePath("pers/12/head"));
  EXPECT_TRUE(store.GetSprite("a/b"));
}

TEST_F(Store, ManifestsGivePartsTheirPivots) {
  WritePng(root / "pers" / "3" / "head.png", 8, 8, {1, 2, 3, 255});
  WritePng(root / "pers" / "3" / "cape.png", 8, 8, {1, 2, 3, 255});
  WritePng(root / "bow" / "2" / "bow.png", 8, 8, {1, 2, 3, 255});
  WritePng(root / "fx" / "bad" / "bow.png", 8, 8, {1, 2, 3, 255});
  // Only head is listed, so cape falls back to the centre pivot and to 200 pixels a unit, not the
  // manifest's 100. For head, 8 pixels at 100 a unit give 0.08 units.
  WriteFile(root / "pers" / "parts.json",
            R"({"pixelsPerUnit": 100, "parts": {"head": {"pivotNormalized": [0.25, 0.75]}}})");
  WriteFile(root / "bow" / "bows.json",
            R"({"pixelsPerUnit": 200, "bow": {"pivotNormalized": [0.6875, 0.5]}})");
  ResourceStore store(root, log);
  const Sprite head = store.GetSprite("pers/3/head");
  EXPECT_EQ(head.pivot, (Vec2{0.25f, 0.75f}));
  EXPECT_FLOAT_EQ(head.pixelsPerUnit, 100);
  EXPECT_FLOAT_EQ(head.SizeInUnits().x, 0.08f);
  const Sprite cape = store.GetSprite("pers/3/cape");
  EXPECT_EQ(cape.pivot, (Vec2{0.5f, 0.5f}));
  EXPECT_FLOAT_EQ(cape.pixelsPerUnit, 200);
  // The pivots are sums of powers of two (0.6875 is 11/16), so exact comparison works.
  EXPECT_EQ(store.GetSprite("bow/2/bow").pivot, (Vec2{0.6875f, 0.5f}));
  EXPECT_EQ(store.GetSprite("fx/bad/bow").pivot, (Vec2{0.5f, 0.5f}))
      << "only the bow folder's manifest";
}

TEST_F(Store, BrokenManifestLeavesDefaults) {
  WritePng(root / "pers" / "3" / "head.png", 8, 8, {1, 2, 3, 255});
  // Valid JSON with wrong contents: a word for the scale and one number where a pivot needs two.
  // Both values keep their defaults.
  WriteFile(root / "pers" / "parts.json",
            R"({"pixelsPerUnit": "many", "parts": {"head": {"pivotNormalized": [1]}}})");
  ResourceStore store(root, log);
  const Sprite head = store.GetSprite("pers/3/head");
  EXPECT_EQ(head.pivot, (Vec2{0.5f, 0.5f}));
  EXPECT_FLOAT_EQ(head.pixelsPerUnit, 200);
  WriteFile(root / "bow" / "bows.json", "{not json");
  WritePng(root / "bow" / "1" / "st.png", 8, 8, {1, 2, 3, 255});
  EXPECT_TRUE(store.GetSprite("bow/1/st"));
  // One line in total, counted over both broken manifests.
  EXPECT_EQ(LogLinesWith("manifest"), 1u);
}

TEST_F(Store, TextsAreTheFileBytesAsTheyAre) {
  // Mixed line endings and a byte order mark in mid-text must survive. All of it is valid UTF-8,
  // so no byte is replaced.
  const std::string bytes = "Robin\r\nСтрелок\n\xEF\xBB\xBFtail";
  WriteFile(root / "text" / "nicknames.txt", bytes);
  ResourceStore store(root, log);
  auto text = store.GetText("text/nicknames");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, bytes);
}

TEST_F(Store, SoundsLoadWithoutAnAudioDevice) {
  // 800 samples at 8000 a second last 0.1 seconds.
  WriteFile(root / "sounds" / "release.wav", Wav(8000, 800));
  WriteFile(root / "sounds" / "broken.wav", "RIFF....WAVEjunk");
  ResourceStore store(root, log);
  Sound s = store.GetSound("sounds/release");
  ASSERT_TRUE(s);
  EXPECT_NEAR(s.data->seconds, 0.1f, 1e-4f);
  EXPECT_FALSE(store.GetSound("sounds/broken"));
  EXPECT_EQ(LogLinesWith("sounds/broken"), 1u);
}

}  // namespace
}  // namespace twang
