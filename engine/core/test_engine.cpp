// A headless engine made of in-memory and offline parts, for tests.
#include "engine/core/test_engine.h"

#include "engine/audio/audio_mixer.h"
#include "engine/core/file_log.h"
#include "engine/device/device_desktop.h"
#include "engine/http/http_fake.h"
#include "engine/prefs/prefs_memory.h"
#include "engine/resources/resource_store.h"
#include "engine/services/offline_services.h"

namespace twang {

// Fills each part the caller left empty, then hands everything to the Engine. env reaches only the
// default device, so it has no effect when overrides brings a device of its own.
std::unique_ptr<Engine> MakeTestEngine(Settings settings, std::map<std::string, std::string, std::less<>> env,
                                       EngineParts overrides) {
  // A fixed seed makes runs repeatable unless the test picks its own.
  if (!settings.seed) settings.seed = 1;
  settings.headless = true;
  EngineParts parts = std::move(overrides);
  if (!parts.backend) parts.backend = MakeHeadlessBackend(settings.windowWidth, settings.windowHeight);
  // Must be set before the resource store below, which is built on *parts.log.
  if (!parts.log) parts.log = std::make_unique<MemoryLog>();
  if (!parts.resources)
    parts.resources = std::make_unique<ResourceStore>(
        settings.resourceDir.empty() ? DefaultResourceDir() : settings.resourceDir, *parts.log);
  if (!parts.prefs) parts.prefs = std::make_unique<MemoryPrefs>();
  if (!parts.http)
    parts.Pumped(parts.http, std::make_unique<FakeHttpClient>(), &FakeHttpClient::DeliverCompleted);
  if (!parts.device) {
    auto device = std::make_unique<DesktopDevice>(settings.dataDir, FixedEnv(std::move(env)));
    device->SetCaptureHook([] {
      Image img;
      img.width = 4;
      img.height = 2;
      // 4 x 2 pixels of 4 bytes make 32 bytes, the size EncodePng insists on, so the picture can
      // also be encoded.
      img.rgba.assign(4 * 2 * 4, 200);
      return img;
    });
    parts.device = std::move(device);
  }
  if (!parts.services)
    parts.Pumped(parts.services, std::make_unique<OfflineGameServices>(),
                 &OfflineGameServices::DeliverPending);
  if (!parts.ads)
    parts.Pumped(parts.ads, std::make_unique<OfflineAds>(), &OfflineAds::DeliverPending);
  if (!parts.audio) parts.audio = std::make_unique<SilentAudio>();
  // settings is moved last because the window size and the folders are read from it above.
  return std::make_unique<Engine>(std::move(settings), std::move(parts));
}

}  // namespace twang
