// twang: the game. Reads the settings, builds the engine from the real services (a window or
// headless), registers the scenes and runs the frame loop.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>

#include "app/clip_run.h"
#include "app/embedded_services.h"
#include "app/replay_run.h"
#include "app/embedded_web.h"
#include "app/menu_replays.h"
#include "engine/core/desktop_parts.h"
#include "engine/core/engine.h"
#include "engine/prefs/settings_load.h"
#include "engine/services/services_enet.h"
#include "engine/ui/services_screens_ui.h"
#include "menus/lang_set.h"
#include "replay/match_recorder.h"
#include "replay/replay_folder.h"
#include "scenes/autopilot.h"
#include "scenes/game_scene.h"
#include "scenes/menu_pilot.h"
#include "scenes/replay_shelf.h"
#include "scenes/scenes.h"
#include "state/globals.h"
#include "state/sec_fun.h"

namespace twang {
namespace {

#ifndef TWANG_INSTALLED_RESOURCES
#define TWANG_INSTALLED_RESOURCES "../share/games/twang"
#endif

// Resources: the flag, else $TWANG_RESOURCES, else "resources" beside the binary (a build),
// else the data folder relative to the binary (an install, wherever it was unpacked), else the
// build's own folder.
std::filesystem::path ResolveResources(const Settings& s) {
  if (!s.resourceDir.empty()) return s.resourceDir;
  if (const char* env = std::getenv("TWANG_RESOURCES"); env && *env) return env;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (const char* rel : {"resources", TWANG_INSTALLED_RESOURCES}) {
      auto dir = (exe.parent_path() / rel).lexically_normal();
      if (std::filesystem::is_directory(dir / "pers", ec)) return dir;
    }
  }
  return DefaultResourceDir();
}

// The services' own screens, shown by the game-services client while both live, and the
// notice of a save that could not be written. None headless: nobody could answer them there
// (only --sign-in signs such a run in, and the autopilot's summary tells of a failed save).
class ClientScreens {
 public:
  explicit ClientScreens(Engine& engine)
      : client_(dynamic_cast<EnetGameServices*>(&engine.Services())) {
    if (engine.Config().headless) return;
    screens_ = std::make_unique<UiServicesScreens>(engine);
    screens_->SetLanguage([] { return gl::lang; });
    if (client_) client_->SetScreens(screens_.get());
    SecFun::SetSaveFailureListener([screens = screens_.get()](const std::string&) {
      screens->ShowNotice(std::string(ChooseText("The game could not be saved",
                                                 "Не удалось сохранить игру")),
                          nullptr);
    });
  }
  ~ClientScreens() {
    if (!screens_) return;
    SecFun::SetSaveFailureListener(nullptr);
    if (client_) client_->SetScreens(nullptr);
  }
  ClientScreens(const ClientScreens&) = delete;
  ClientScreens& operator=(const ClientScreens&) = delete;

 private:
  EnetGameServices* client_;
  std::unique_ptr<UiServicesScreens> screens_;
};

// One run of the game. Its members go in reverse of their declaration, and that is the order
// the run must stop in: the autopilot, the web server, the services' screens (the client forgets
// them first), the embedded services server, and last the engine, whose parts (the services
// client, and the log every member writes to) they all use.
struct GameRun {
  GameRun(Settings settings, EngineParts parts, std::unique_ptr<EmbeddedServices> embedded)
      : engine(std::move(settings), std::move(parts)),
        embeddedServices(std::move(embedded)),
        screens(engine),
        web(engine.Config(), engine.Logger(), embeddedServices->PublicKeyHex()) {}

  Engine engine;
  // The game services: --services, else this game's own on loopback (or another game's there).
  std::unique_ptr<EmbeddedServices> embeddedServices;
  ClientScreens screens;
  // The web server: --web-url, else this game's own on loopback (or another game's there).
  EmbeddedWeb web;
  // Every match played leaves its replay in the data folder's replays/ (unless --no-replays).
  std::unique_ptr<replay::MatchRecorder> recorder;
  std::unique_ptr<MenuPilot> pilot;
};

int RunGame(Settings settings) {
  settings.resourceDir = ResolveResources(settings);
  // The game services: with none reachable at all, the offline stand-in.
  std::unique_ptr<EmbeddedServices> embeddedServices;
  auto addServices = [&](EngineParts& parts) {
    embeddedServices = std::make_unique<EmbeddedServices>(settings, *parts.log);
    if (embeddedServices->Port() == 0) return;
    EnetServicesConfig config;
    config.host = embeddedServices->Host();
    config.port = embeddedServices->Port();
    if (embeddedServices->Addresses().size() > 1) config.servers = embeddedServices->Addresses();
    config.signInName = settings.signInName;
    config.password = settings.password;
    config.russian = [] { return gl::lang == 2; };
    if (!settings.servicesKey.empty()) {
      config.serverKey = protocol::PublicKeyFromHex(settings.servicesKey);
    } else if (embeddedServices->Serving()) {
      config.serverKey = protocol::PublicKeyFromHex(embeddedServices->PublicKeyHex());
    } else if (settings.servicesAddress.empty()) {
      // Another game's own server on loopback: its key is whichever game serves now.
      config.pinFirstContact = false;
    }
    auto enet = std::make_unique<EnetGameServices>(std::move(config), parts.prefs.get(), nullptr,
                                                   parts.log.get());
    // A stored session makes this run "already signed in" when the menu opens.
    enet->ResumeAtStart(1.5);
    parts.Pumped(parts.services, std::move(enet), &EnetGameServices::DeliverPending);
  };
  // A clip draws the duel off screen: its backend stands in for the window.
  EngineParts overrides;
  std::unique_ptr<ClipRun> clip;
  Engine* running = nullptr;
  if (!settings.videoFile.empty()) {
    auto opened = ClipRun::Open(settings, std::cerr, [&running] {
      return running && running->ActiveSceneName() == kSceneGame;
    });
    if (!opened) {
      std::cerr << "twang: video " << settings.videoFile.string() << ": "
                << opened.error().message << "\n";
      return 1;
    }
    clip = std::move(opened).value();
    overrides.backend = clip->TakeBackend();
  }
  // House adverts from the advert folder: the setting, else the web server's "/ads/".
  const std::string adUrl = settings.adUrl;
  Result<EngineParts> made = MakeDesktopParts(settings, std::move(overrides), addServices, [adUrl] {
    return adUrl.empty() ? gl::GURL + "/ads/" : adUrl;
  });
  if (!made) {
    // The backend's reason already says to use --headless.
    std::cerr << "twang: cannot open a window: " << made.error().message << "\n";
    return 1;
  }
  EngineParts parts = std::move(made).value();
  // The password stays with the client only.
  settings.password.clear();

  SecFun::SetKeyCodes(settings.keyCodes);
  SetReplayShelfFiller(FillReplayShelf);

  const std::string start = settings.scene.empty() ? kFirstScene : settings.scene;
  GameRun run(std::move(settings), std::move(parts), std::move(embeddedServices));
  Engine& engine = run.engine;
  if (!engine.Config().noReplays) {
    run.recorder = std::make_unique<replay::MatchRecorder>(engine,
                                                           replay::FolderIn(engine.Config().dataDir));
  }
  running = &engine;
  gl::GURL = run.web.BaseUrl();
  RegisterScenes(engine);
  if (!engine.Has(start)) {
    std::cerr << "twang: no scene named \"" << start << "\". Scenes:";
    for (const auto& n : engine.Names()) std::cerr << " " << n;
    std::cerr << "\n";
    return 2;
  }
  // The stored language holds whichever scene the run starts in.
  LangSet::ChooseOnce(engine);
  // A duel entered straight from the command line is the match the menu's bot button starts.
  if (start == kSceneGame) {
    SecFun::loadLocal(engine);
    SetUpLadderBotMatch();
  }

  AttachDesktopParts(engine, [] { return gl::lang; });

  // Headless, a signed-in game waiting for or playing in an online room keeps to the wall
  // clock: its start check and its duel must run at the pace of the other game's.
  engine.paceToWallClock = [&engine] {
    return GL::Authenticate && gl::OnlineMode &&
           (gl::StartCheckConnect || engine.Services().IsRoomConnected() ||
            engine.Services().IsReconnecting());
  };

  // The autopilot plays the whole run: start-up screens and menu by their controls, then the duel.
  std::unique_ptr<MenuPilot>& pilot = run.pilot;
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
  if (clip && clip->Finish() != 0) return 1;
  // A capture run stops the autopilot halfway on purpose: its picture is what it is for.
  if (pilot && !engine.EndedByCapture() && (!pilot->Done() || pilot->TimedOut())) return 1;
  return code;
}

// A replay, and with --video its clip: the duel drawn off screen as the replay plays it.
int RunReplayRun(Settings settings) {
  if (settings.videoFile.empty()) return RunReplay(std::move(settings), {}, std::cout, std::cerr);
  Engine* running = nullptr;
  auto opened = ClipRun::Open(settings, std::cerr, [&running] {
    return running && running->ActiveSceneName() == kSceneGame;
  });
  if (!opened) {
    std::cerr << "twang: video " << settings.videoFile.string() << ": " << opened.error().message
              << "\n";
    return 1;
  }
  ClipRun& clip = **opened;
  // The progress line tells its share of the match; a file that does not read is the replay
  // run's to refuse.
  if (auto rp = replay::ReadFile(settings.replayFile)) clip.SetExpectedSeconds(rp->summary.gameSeconds);
  EngineParts overrides;
  overrides.backend = clip.TakeBackend();
  const int code = RunReplay(std::move(settings), std::move(overrides), std::cout, std::cerr,
                             [&running](Engine& engine) { running = &engine; });
  running = nullptr;
  if (code != 0) return code;
  return clip.Finish();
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
  if (!loaded.settings.replayFile.empty()) {
    loaded.settings.resourceDir = twang::ResolveResources(loaded.settings);
    return twang::RunReplayRun(std::move(loaded.settings));
  }
  return twang::RunGame(std::move(loaded.settings));
}
