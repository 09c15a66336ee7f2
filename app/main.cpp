// twang: the game. Reads the settings, builds the engine from the real services (a window or
// headless), registers the scenes and runs the frame loop.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app/embedded_web.h"
#include "engine/ads_house.h"
#include "engine/audio_mixer.h"
#include "engine/device_desktop.h"
#include "engine/engine.h"
#include "engine/file_log.h"
#include "engine/http_curl.h"
#include "engine/offline_services.h"
#include "engine/prefs_sqlite.h"
#include "engine/resource_store.h"
#include "engine/settings_load.h"
#include "scenes/autopilot.h"
#include "scenes/game_scene.h"
#include "scenes/menu_pilot.h"
#include "scenes/scenes.h"
#include "state/globals.h"
#include "state/sec_fun.h"

namespace twang {
namespace {

// Resources: the flag, else $TWANG_RESOURCES, else "resources" beside the binary, else the
// build's own folder.
std::filesystem::path ResolveResources(const Settings& s) {
  if (!s.resourceDir.empty()) return s.resourceDir;
  if (const char* env = std::getenv("TWANG_RESOURCES"); env && *env) return env;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto beside = exe.parent_path() / "resources";
    if (std::filesystem::is_directory(beside / "pers")) return beside;
  }
  return DefaultResourceDir();
}

int RunGame(Settings settings) {
  settings.resourceDir = ResolveResources(settings);
  auto log = std::make_unique<FileLog>(settings.dataDir);

  EngineParts parts;
  if (settings.headless) {
    parts.backend = MakeHeadlessBackend(settings.windowWidth, settings.windowHeight);
  } else {
    std::string error;
    parts.backend = MakeSdlBackend(settings.windowWidth, settings.windowHeight, "Twang",
                                   settings.resourceDir.string(), error);
    if (!parts.backend) {
      // The backend's reason already says to use --headless.
      std::cerr << "twang: cannot open a window: " << error << "\n";
      return 1;
    }
  }
  parts.prefs = SqlitePrefs::Open(PrefsPath(settings), *log);
  parts.resources = std::make_unique<ResourceStore>(settings.resourceDir, *log);
  auto http = std::make_unique<CurlHttpClient>();
  auto device = std::make_unique<DesktopDevice>(settings.dataDir);
  Backend* backend = parts.backend.get();
  device->SetCaptureHook([backend] { return backend->Capture(); });
  auto services = std::make_unique<OfflineGameServices>();
  // House adverts from the advert folder: the setting, else the web server's "/ads/".
  const std::string adUrl = settings.adUrl;
  auto ads = std::make_unique<HouseAds>(
      *http, [adUrl] { return adUrl.empty() ? gl::GURL + "/ads/" : adUrl; });
  CurlHttpClient* httpRaw = http.get();
  OfflineGameServices* servicesRaw = services.get();
  HouseAds* adsRaw = ads.get();
  parts.pumps.push_back([httpRaw] { httpRaw->DeliverCompleted(); });
  parts.pumps.push_back([servicesRaw] { servicesRaw->DeliverPending(); });
  parts.pumps.push_back([adsRaw] { adsRaw->DeliverPending(); });
  parts.http = std::move(http);
  parts.device = std::move(device);
  parts.services = std::move(services);
  parts.ads = std::move(ads);
  if (settings.headless) {
    parts.audio = std::make_unique<SilentAudio>();
  } else {
    parts.audio = AudioMixer::Open(*log);
  }
  parts.log = std::move(log);

  SecFun::SetKeyCodes(settings.keyCodes);

  const std::string start = settings.scene.empty() ? kFirstScene : settings.scene;
  Engine engine(std::move(settings), std::move(parts));
  // The web server: --web-url, else this game's own on loopback (or another game's there).
  // Declared after the engine, so it stops before the log it writes to goes.
  EmbeddedWeb web(engine.Config(), engine.Logger());
  gl::GURL = web.BaseUrl();
  RegisterScenes(engine);
  if (!engine.Has(start)) {
    std::cerr << "twang: no scene named \"" << start << "\". Scenes:";
    for (const auto& n : engine.Names()) std::cerr << " " << n;
    std::cerr << "\n";
    return 2;
  }
  // A duel entered straight from the command line is the match the menu's bot button starts.
  if (start == "game") {
    SecFun::loadLocal(engine);
    SetUpLadderBotMatch();
  }

  adsRaw->Attach(engine);

  // Headless, a signed-in game waiting for or playing in an online room keeps to the wall
  // clock: its start check and its duel must run at the pace of the other game's.
  engine.paceToWallClock = [&engine] {
    return GL::Authenticate && gl::OnlineMode &&
           (gl::StartCheckConnect || engine.Services().IsRoomConnected());
  };

  // The autopilot plays the whole run: start-up screens and menu by their controls, then the duel.
  std::unique_ptr<MenuPilot> pilot;
  if (engine.Config().autoplay == "bot" || engine.Config().autoplay == "quick") {
    pilot = std::make_unique<MenuPilot>(engine.Config().autoplay, engine.Config().seed.value_or(1));
    engine.afterUpdate = [&pilot](Engine& e) {
      if (pilot->Done()) return;
      pilot->Step(e);
      if (!pilot->Done()) return;
      std::cout << pilot->Json() << std::endl;
      e.Dev().Quit();
    };
  }
  engine.LoadSceneNow(start);
  const int code = engine.Run();
  if (pilot && (!pilot->Done() || pilot->TimedOut())) return 1;
  return code;
}

}  // namespace
}  // namespace twang

int main(int argc, char** argv) {
  twang::LoadedSettings loaded = twang::LoadSettings(argc, argv);
  if (!loaded.ok) {
    (loaded.exitCode == 0 ? std::cout : std::cerr) << loaded.message << (loaded.message.empty() ? "" : "\n");
    return loaded.exitCode;
  }
  if (loaded.settings.printPrefs) return twang::RunPrintPrefs(loaded.settings, std::cout, std::cerr);
  return twang::RunGame(std::move(loaded.settings));
}
