/*
 * Fills the empty slots of an EngineParts and leaves those the caller has set. The order matters
 * because later parts are handed earlier ones: the log goes to prefs, resources and audio, the
 * HTTP client to the adverts, and the backend to the device's capture hook. Parts that answer
 * asynchronously go in through Pumped, which also queues their delivery call for each frame.
 * AttachDesktopParts is a second stage, since it needs an Engine built from these parts.
 */
#include "engine/core/desktop_parts.h"

#include "engine/audio/audio_mixer.h"
#include "engine/core/file_log.h"
#include "engine/device/device_desktop.h"
#include "engine/http/http_curl.h"
#include "engine/prefs/prefs_sqlite.h"
#include "engine/prefs/settings_load.h"
#include "engine/resources/resource_store.h"
#include "engine/services/ads_house.h"
#include "engine/services/offline_services.h"

namespace twang {

Result<EngineParts> MakeDesktopParts(const Settings& settings, EngineParts overrides,
                                     const std::function<void(EngineParts&)>& addServices,
                                     std::function<std::string()> adFolder) {
  EngineParts parts = std::move(overrides);
  if (!parts.log) parts.log = std::make_unique<FileLog>(settings.dataDir);
  Log& log = *parts.log;
  if (!parts.backend) {
    if (settings.headless) {
      parts.backend = MakeHeadlessBackend(settings.windowWidth, settings.windowHeight);
    } else {
      std::string error;
      parts.backend = MakeSdlBackend(settings.windowWidth, settings.windowHeight, "Twang",
                                     settings.resourceDir.string(), error);
      if (!parts.backend) return Error{ErrorKind::Io, error};
    }
  }
  if (!parts.prefs) parts.prefs = SqlitePrefs::Open(PrefsPath(settings), log);
  if (!parts.resources) {
    log.Write("resources: " + settings.resourceDir.string());
    parts.resources = std::make_unique<ResourceStore>(settings.resourceDir, log);
  }
  if (!parts.http)
    parts.Pumped(parts.http, std::make_unique<CurlHttpClient>(settings.webCa),
                 &CurlHttpClient::DeliverCompleted);
  if (!parts.device) {
    auto device = std::make_unique<DesktopDevice>(settings.dataDir);
    // The hook holds the raw pointer because `parts` is moved out on return; moving the unique_ptr
    // leaves the backend at the same address.
    Backend* backend = parts.backend.get();
    device->SetCaptureHook([backend] { return backend->Capture(); });
    parts.device = std::move(device);
  }
  if (!parts.services && addServices) addServices(parts);
  // Tested again because addServices may be unset or may leave the slot empty.
  if (!parts.services)
    parts.Pumped(parts.services, std::make_unique<OfflineGameServices>(),
                 &OfflineGameServices::DeliverPending);
  if (!parts.ads)
    parts.Pumped(parts.ads, std::make_unique<HouseAds>(*parts.http, std::move(adFolder)),
                 &HouseAds::DeliverPending);
  if (!parts.audio) {
    if (settings.headless) {
      parts.audio = std::make_unique<SilentAudio>();
    } else {  // the window is up by now
      parts.Pumped(parts.audio, std::make_unique<DeferredAudio>(log), &DeferredAudio::Poll);
    }
  }
  return parts;
}

void AttachDesktopParts(Engine& engine, std::function<int()> language) {
  // An advert service supplied through the overrides may be of another type; it is then left
  // alone.
  if (auto* house = dynamic_cast<HouseAds*>(&engine.Ads())) {
    house->Attach(engine);
    house->SetLanguage(std::move(language));
  }
}

}  // namespace twang
