// Sound sources over the silent output (headless) and over the mixer with SDL's dummy audio
// driver: play handles, stopping, and pitched copies made once per pitch step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine/audio/audio_mixer.h"
#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/core/file_log.h"
#include "engine/resources/resource_data.h"
#include "engine/resources/resource_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_file.h"

namespace twang {
namespace {

void WriteWav(const std::filesystem::path& p, int rate, int frames) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << test::WavBytes(rate, frames, [](int i) {
    return static_cast<uint16_t>(i * 37);
  });
}

TEST(SilentOutput, SourcesCountTheirPlays) {
  test::TempDir dir;
  WriteWav(dir / "sounds" / "release.wav", 8000, 400);
  Settings s;
  s.resourceDir = dir.Path();
  auto engine = MakeTestEngine(s);
  auto* silent = dynamic_cast<SilentAudio*>(&engine->Sound());
  ASSERT_NE(silent, nullptr);
  SceneObject& arrow = engine->CurrentScene().Create("arrow");
  auto& src = arrow.Add<AudioSource>();
  src.clip = engine->Assets().GetSound("sounds/release");
  ASSERT_TRUE(src.clip);
  src.pitch = 0.5f;
  src.Play();
  src.PlayOneShot(src.clip);
  EXPECT_EQ(src.PlayCount(), 2);
  EXPECT_FALSE(src.IsPlaying());
  EXPECT_EQ(silent->PlayCount("sounds/release"), 2);
  EXPECT_FLOAT_EQ(silent->LastPitch(), 0.5f);
  src.Stop();
  EXPECT_FALSE(src.IsPlaying());
}

// The mixer opened at once, and opened on a thread of its own (as a window opens it).
class Mixer : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Audio* opened = nullptr;
    if (GetParam()) {
      auto deferred = std::make_unique<DeferredAudio>(log);
      opened = &deferred->Opened();  // before the driver setting goes
      audio = std::move(deferred);
    } else {
      audio = AudioMixer::Open(log);
      opened = audio.get();
    }
    unsetenv("SDL_AUDIODRIVER");
    if (!dynamic_cast<AudioMixer*>(opened)) GTEST_SKIP() << "no dummy audio driver";
    WriteWav(dir / "sounds" / "flight.wav", 22050, 22050);  // one second
    store = std::make_unique<ResourceStore>(dir.Path(), log);
    sound = store->GetSound("sounds/flight");
    ASSERT_TRUE(sound);
  }
  void TearDown() override {
    sound = {};
    store.reset();
    audio.reset();
  }
  test::TempDir dir;
  MemoryLog log;
  std::unique_ptr<Audio> audio;
  std::unique_ptr<ResourceStore> store;
  Sound sound;
};

TEST_P(Mixer, HandlesNameOnePlay) {
  const int first = audio->Play(sound, 1.0f, 1.0f, true);
  ASSERT_GE(first, 0);
  EXPECT_TRUE(audio->IsPlaying(first));
  audio->Stop(first);
  EXPECT_FALSE(audio->IsPlaying(first));
  const int second = audio->Play(sound, 1.0f, 1.0f, true);
  ASSERT_GE(second, 0);
  EXPECT_NE(second, first);
  EXPECT_TRUE(audio->IsPlaying(second));
  EXPECT_FALSE(audio->IsPlaying(first))
      << "an old handle does not see a later sound on its channel";
  audio->Stop(first);
  EXPECT_TRUE(audio->IsPlaying(second)) << "stopping an old handle leaves the later sound alone";
  EXPECT_FALSE(audio->IsPlaying(-1));
  EXPECT_EQ(audio->Play(Sound{}, 1, 1, false), -1);
}

TEST_P(Mixer, PitchedCopiesAreMadeOncePerStep) {
  ASSERT_GE(audio->Play(sound, 0.5f, 1.0f, false), 0);
  ASSERT_EQ(sound.data->pitched.size(), 1u);
  const auto& half = sound.data->pitched.begin()->second;
  EXPECT_EQ(sound.data->pitched.begin()->first, 10);
  // Half speed lasts twice as long: two seconds of 44.1 kHz stereo, the mixer's format.
  EXPECT_NEAR(static_cast<double>(half.samples.size()), 2 * 44100 * 2, 8);
  audio->Play(sound, 0.51f, 1.0f, false);
  audio->Play(sound, 1.0f, 1.0f, false);
  EXPECT_EQ(sound.data->pitched.size(), 1u)
      << "0.51 rounds to the same step; 1 is the sound itself";
  audio->Play(sound, 0.01f, 1.0f, false);
  EXPECT_EQ(sound.data->pitched.count(1), 1u) << "pitch is kept at 0.05 or more";
}

INSTANTIATE_TEST_SUITE_P(OpenedAtOnceOrOnItsThread, Mixer, ::testing::Bool());

// Without a device the deferred output plays nothing, says why in the log once a frame polls
// it, and may go before anything asked it to play (a run that never reached a duel).
TEST(DeferredOutput, WithoutADeviceIsSilentAndSaysWhy) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  MemoryLog log;
  { DeferredAudio unused(log); }
  DeferredAudio audio(log);
  audio.Opened();
  unsetenv("SDL_AUDIODRIVER");
  audio.Poll();
  EXPECT_NE(dynamic_cast<SilentAudio*>(&audio.Opened()), nullptr);
  EXPECT_EQ(audio.Play(Sound{}, 1, 1, false), -1);
  EXPECT_FALSE(audio.IsPlaying(0));
  size_t said = 0;
  for (const std::string& line : log.Lines()) said += line.rfind("audio off", 0) == 0;
  EXPECT_EQ(said, 1u) << "said once, by the one that was polled";
}

}  // namespace
}  // namespace twang
