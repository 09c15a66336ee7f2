// Video clips: the WebM encoder read back by ffprobe and ffmpeg (codec, size, length, colours),
// its refusals, and the clip backend's sampling of a running engine at the video's rate with
// the pauses in recording cut out, finished after the engine has gone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/test_engine.h"
#include "engine/video/clip_backend.h"
#include "engine/video/video_encoder.h"
#include "platform/render.h"
#include "tests/support/temp_dir.h"
#include "tests/support/video_probe.h"

namespace twang {
namespace {

Image Solid(int w, int h, Color c) {
  Image img;
  img.width = w;
  img.height = h;
  img.rgba.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = c.r;
    img.rgba[i + 1] = c.g;
    img.rgba[i + 2] = c.b;
    img.rgba[i + 3] = c.a;
  }
  return img;
}

bool Near(const std::array<int, 3>& got, Color want) {
  return std::abs(got[0] - want.r) < 40 && std::abs(got[1] - want.g) < 40 &&
         std::abs(got[2] - want.b) < 40;
}

constexpr Color kRed{220, 30, 30, 255};
constexpr Color kBlue{30, 60, 220, 255};

struct EncodeCase {
  const char* name;
  VideoFormat format;
  std::vector<long> indices;  // frame numbers added; the first half red, the rest blue
  double seconds;             // the length ffprobe reads
};

TEST(VideoEncoder, WritesAWebMThatAnotherReaderPlaysWithItsLengthAndColours) {
  const EncodeCase cases[] = {
      {"two seconds at 30", {1280, 720, 30}, [] {
         std::vector<long> v;
         for (long i = 0; i < 60; ++i) v.push_back(i);
         return v;
       }(), 2.0},
      // A frame held over a gap lasts until the next one.
      {"gaps are held", {320, 180, 30}, {0, 1, 2, 20, 21, 44}, 1.5},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto file = dir / "clip.webm";
    auto enc = VideoEncoder::Open(file, c.format);
    ASSERT_TRUE(enc) << enc.error().message;
    const Image red = Solid(c.format.width, c.format.height, kRed);
    const Image blue = Solid(c.format.width, c.format.height, kBlue);
    for (size_t i = 0; i < c.indices.size(); ++i)
      ASSERT_TRUE((*enc)->Add(i < c.indices.size() / 2 ? red : blue, c.indices[i]));
    EXPECT_FALSE(std::filesystem::exists(file)) << "named before it is finished";
    ASSERT_TRUE((*enc)->Finish());
    const auto probe = test::ProbeVideo(file);
    ASSERT_TRUE(probe) << "ffprobe cannot read the clip";
    EXPECT_EQ(probe->codec, (*enc)->CodecName());
    EXPECT_TRUE(probe->codec == "vp9" || probe->codec == "vp8") << probe->codec;
    EXPECT_EQ(probe->width, c.format.width);
    EXPECT_EQ(probe->height, c.format.height);
    EXPECT_NEAR(probe->seconds, c.seconds, 0.05);
    const double rate = c.format.framesPerSecond;
    const double firstBlue = c.indices[c.indices.size() / 2] / rate;
    const auto early = test::PixelAtTime(file, 0.5 / rate, c.format.width / 2, c.format.height / 2);
    const auto late = test::PixelAtTime(file, firstBlue + 0.5 / rate, 10, 10);
    ASSERT_TRUE(early && late);
    EXPECT_TRUE(Near(*early, kRed)) << (*early)[0] << "," << (*early)[1] << "," << (*early)[2];
    EXPECT_TRUE(Near(*late, kBlue)) << (*late)[0] << "," << (*late)[1] << "," << (*late)[2];
    EXPECT_FALSE(std::filesystem::exists(dir / "clip.webm.part"));
  }
}

TEST(VideoEncoder, RefusesWhatItCannotWriteAndLeavesNoFileBehind) {
  test::TempDir dir;
  {
    auto enc = VideoEncoder::Open(dir / "no-such-folder" / "clip.webm", {});
    ASSERT_FALSE(enc);
    EXPECT_EQ(enc.error().kind, ErrorKind::Io) << enc.error().message;
  }
  EXPECT_EQ(VideoEncoder::Open(dir / "odd.webm", {321, 180, 30}).error().kind, ErrorKind::BadInput);

  const auto file = dir / "clip.webm";
  auto enc = VideoEncoder::Open(file, {320, 180, 30});
  ASSERT_TRUE(enc) << enc.error().message;
  EXPECT_EQ((*enc)->Finish().error().kind, ErrorKind::BadInput) << "a clip of no frames";
  EXPECT_EQ((*enc)->Add(Solid(640, 360, kRed), 0).error().kind, ErrorKind::BadInput);
  Image torn = Solid(320, 180, kRed);
  torn.rgba.resize(torn.rgba.size() / 2);
  EXPECT_EQ((*enc)->Add(torn, 0).error().kind, ErrorKind::BadInput);
  ASSERT_TRUE((*enc)->Add(Solid(320, 180, kRed), 3));
  EXPECT_EQ((*enc)->Add(Solid(320, 180, kRed), 3).error().kind, ErrorKind::BadInput);
  EXPECT_EQ((*enc)->Add(Solid(320, 180, kRed), 2).error().kind, ErrorKind::BadInput);
  EXPECT_EQ((*enc)->FramesAdded(), 1);
  // Dropped unfinished: neither the clip nor its partial file stays.
  enc = Error{ErrorKind::Internal, "dropped"};
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// The engine runs at 60 frames a second of game time; the clip keeps every other frame, and a
// stretch while it is not recording is cut out of it.
TEST(ClipBackend, SamplesTheRunAtTheVideoRateAndCutsWhatIsNotRecorded) {
  test::TempDir dir;
  bool recording = true;
  double reported = 0;
  ClipOptions options;
  options.file = dir / "run.webm";
  options.format = {320, 180, 30};
  options.recording = [&recording] { return recording; };
  options.onFrame = [&reported](double s) { reported = s; };
  auto clip = ClipBackend::Open(DefaultResourceDir(), std::move(options));
  ASSERT_TRUE(clip) << clip.error().message;
  ClipBackend* backend = clip->get();
  EngineParts parts;
  parts.backend = std::move(clip).value();
  auto engine = MakeTestEngine({}, {}, std::move(parts));
  Camera* camera = nullptr;
  engine->Register("sky", [&camera](Scene& scene) {
    SceneObject& o = scene.Create("Main Camera");
    o.SetPosition({0, 0, -10});
    camera = &o.Add<Camera>();
  });
  ASSERT_TRUE(engine->LoadSceneNow("sky"));
  EXPECT_EQ(backend->ScreenSize().x, 320);

  camera->background = kRed;
  engine->RunFrames(30);  // 0.5 s red
  recording = false;
  camera->background = kRed;
  engine->RunFrames(30);  // 0.5 s not recorded
  recording = true;
  camera->background = kBlue;
  engine->RunFrames(30);  // 0.5 s blue
  EXPECT_NEAR(backend->Seconds(), 1.0, 1.5 / 30);
  EXPECT_DOUBLE_EQ(reported, backend->Seconds());
  // The clip is finished after the engine, and the backend it owns, have gone.
  const std::shared_ptr<ClipTrack> track = backend->Track();
  engine.reset();
  ASSERT_TRUE(track->Finish());

  const auto probe = test::ProbeVideo(dir / "run.webm");
  ASSERT_TRUE(probe);
  EXPECT_NEAR(probe->seconds, 1.0, 1.5 / 30);
  for (auto [at, want] : {std::pair{0.2, kRed}, std::pair{0.45, kRed}, std::pair{0.55, kBlue},
                          std::pair{0.9, kBlue}}) {
    const auto px = test::PixelAtTime(dir / "run.webm", at, 160, 90);
    ASSERT_TRUE(px) << at;
    EXPECT_TRUE(Near(*px, want)) << "at " << at << ": " << (*px)[0] << "," << (*px)[1] << ","
                                 << (*px)[2];
  }
}

}  // namespace
}  // namespace twang
