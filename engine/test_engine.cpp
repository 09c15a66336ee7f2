// A headless engine made of in-memory and offline parts, for tests.
#include <cstdlib>

#include "engine/audio_mixer.h"
#include "engine/device_desktop.h"
#include "engine/engine.h"
#include "engine/file_log.h"
#include "engine/http_fake.h"
#include "engine/offline_services.h"
#include "engine/prefs_memory.h"
#include "engine/resource_store.h"

namespace twang {

// Chooses the resource directory and wires up an engine that needs no window, network or sound
// device. A TWANG_RESOURCES that is set but empty counts as unset. The fakes' answers wait until
// the pumps in the parts deliver them.
std::filesystem::path DefaultResourceDir() {
  if (const char* env = std::getenv("TWANG_RESOURCES"); env && *env) return env;
#ifdef TWANG_DEFAULT_RESOURCE_DIR
  return TWANG_DEFAULT_RESOURCE_DIR;
#else
  return "resources";
#endif
}

std::unique_ptr<Engine> MakeTestEngine(Settings settings, std::map<std::string, std::string, std::less<>> env) {
  // Runs that name no seed all start from the same one, so they can be repeated.
  if (!settings.seed) settings.seed = 1;
  settings.headless = true;
  EngineParts parts;
  parts.backend = MakeHeadlessBackend(settings.windowWidth, settings.windowHeight);
  auto log = std::make_unique<MemoryLog>();
  parts.resources = std::make_unique<ResourceStore>(
      settings.resourceDir.empty() ? DefaultResourceDir() : settings.resourceDir, *log);
  // Moving the pointer leaves the MemoryLog at its address, so the reference ResourceStore took
  // above stays valid.
  parts.log = std::move(log);
  parts.prefs = std::make_unique<MemoryPrefs>();
  auto http = std::make_unique<FakeHttpClient>();
  auto device = std::make_unique<DesktopDevice>(settings.dataDir, FixedEnv(std::move(env)));
  device->SetCaptureHook([] {
    Image img;
    img.width = 4;
    img.height = 2;
    // 4 by 2 pixels at 4 bytes each: 32 bytes, all 200, alpha included.
    img.rgba.assign(4 * 2 * 4, 200);
    return img;
  });
  auto services = std::make_unique<OfflineGameServices>();
  auto ads = std::make_unique<OfflineAds>();
  // Taken before the moves below empty the unique_ptrs; the pumps may run only while these parts
  // live.
  FakeHttpClient* httpRaw = http.get();
  OfflineGameServices* servicesRaw = services.get();
  OfflineAds* adsRaw = ads.get();
  parts.pumps.push_back([httpRaw] { httpRaw->DeliverCompleted(); });
  parts.pumps.push_back([servicesRaw] { servicesRaw->DeliverPending(); });
  parts.pumps.push_back([adsRaw] { adsRaw->DeliverPending(); });
  parts.http = std::move(http);
  parts.device = std::move(device);
  parts.services = std::move(services);
  parts.ads = std::move(ads);
  parts.audio = std::make_unique<SilentAudio>();
  return std::make_unique<Engine>(std::move(settings), std::move(parts));
}

}  // namespace twang
