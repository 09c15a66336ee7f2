// Two games in one process, each with its own engine, data folder and client of one shared
// ServicesHub. The game's records are process-wide, so each game keeps its own copy of them and
// the copy is swapped in while that game runs a frame (or while a test looks at it through
// As). Frames alternate between the two games, one each, in lockstep.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/http/http_fake.h"
#include "tests/support/services_memory.h"
#include "scenes/scenes.h"
#include "state/globals.h"
#include "state/gpgs_manager.h"
#include "tests/support/temp_dir.h"

namespace twang::test {

// A copy of every process-wide record of the game.
struct GameGlobals {
  // Each initializer reads the live record when a GameGlobals is constructed, so making an object
  // is what takes the snapshot. remove_cvref_t strips const and references from the declared type,
  // which lets the field hold a copy of its own. A record added to the game needs a field here and
  // a matching line in Apply.
  std::remove_cvref_t<decltype(gl::DeadPlayer1)> gl_DeadPlayer1 = gl::DeadPlayer1;
  std::remove_cvref_t<decltype(gl::DeadPlayer2)> gl_DeadPlayer2 = gl::DeadPlayer2;
  std::remove_cvref_t<decltype(gl::CurrentRound)> gl_CurrentRound = gl::CurrentRound;
  std::remove_cvref_t<decltype(gl::MaxWin)> gl_MaxWin = gl::MaxWin;
  std::remove_cvref_t<decltype(gl::WinPlayer1)> gl_WinPlayer1 = gl::WinPlayer1;
  std::remove_cvref_t<decltype(gl::WinPlayer2)> gl_WinPlayer2 = gl::WinPlayer2;
  std::remove_cvref_t<decltype(gl::User1Name)> gl_User1Name = gl::User1Name;
  std::remove_cvref_t<decltype(gl::User2Name)> gl_User2Name = gl::User2Name;
  std::remove_cvref_t<decltype(gl::OnlineMode)> gl_OnlineMode = gl::OnlineMode;
  std::remove_cvref_t<decltype(gl::RandomBot)> gl_RandomBot = gl::RandomBot;
  std::remove_cvref_t<decltype(gl::CurrentBot)> gl_CurrentBot = gl::CurrentBot;
  std::remove_cvref_t<decltype(gl::MaxAvatar)> gl_MaxAvatar = gl::MaxAvatar;
  std::remove_cvref_t<decltype(gl::numberGradient)> gl_numberGradient = gl::numberGradient;
  std::remove_cvref_t<decltype(gl::spxPP2)> gl_spxPP2 = gl::spxPP2;
  std::remove_cvref_t<decltype(gl::spyPP2)> gl_spyPP2 = gl::spyPP2;
  std::remove_cvref_t<decltype(gl::idAvatar1)> gl_idAvatar1 = gl::idAvatar1;
  std::remove_cvref_t<decltype(gl::idWeapon1)> gl_idWeapon1 = gl::idWeapon1;
  std::remove_cvref_t<decltype(gl::idAvatar2)> gl_idAvatar2 = gl::idAvatar2;
  std::remove_cvref_t<decltype(gl::idWeapon2)> gl_idWeapon2 = gl::idWeapon2;
  std::remove_cvref_t<decltype(gl::idGP)> gl_idGP = gl::idGP;
  std::remove_cvref_t<decltype(gl::idGP1)> gl_idGP1 = gl::idGP1;
  std::remove_cvref_t<decltype(gl::DisplayNameGP)> gl_DisplayNameGP = gl::DisplayNameGP;
  std::remove_cvref_t<decltype(gl::PosTL)> gl_PosTL = gl::PosTL;
  std::remove_cvref_t<decltype(gl::PosTL1)> gl_PosTL1 = gl::PosTL1;
  std::remove_cvref_t<decltype(gl::iteration)> gl_iteration = gl::iteration;
  std::remove_cvref_t<decltype(gl::tbuyavatar)> gl_tbuyavatar = gl::tbuyavatar;
  std::remove_cvref_t<decltype(gl::tbuybow)> gl_tbuybow = gl::tbuybow;
  std::remove_cvref_t<decltype(gl::tprice)> gl_tprice = gl::tprice;
  std::remove_cvref_t<decltype(gl::lang)> gl_lang = gl::lang;
  std::remove_cvref_t<decltype(gl::langSet)> gl_langSet = gl::langSet;
  std::remove_cvref_t<decltype(gl::ads)> gl_ads = gl::ads;
  std::remove_cvref_t<decltype(gl::session_ads)> gl_session_ads = gl::session_ads;
  std::remove_cvref_t<decltype(gl::EClicense)> gl_EClicense = gl::EClicense;
  std::remove_cvref_t<decltype(gl::ECView)> gl_ECView = gl::ECView;
  std::remove_cvref_t<decltype(gl::UIMode)> gl_UIMode = gl::UIMode;
  std::remove_cvref_t<decltype(gl::StartCheckConnect)> gl_StartCheckConnect = gl::StartCheckConnect;
  std::remove_cvref_t<decltype(gl::GURL)> gl_GURL = gl::GURL;
  std::remove_cvref_t<decltype(gl::version)> gl_version = gl::version;
  // Field names join the scope and the member with an underscore and keep the case, so records of
  // gl and GL stay apart.
  std::remove_cvref_t<decltype(GL::Authenticate)> GL_Authenticate = GL::Authenticate;
  std::remove_cvref_t<decltype(GL::Activate)> GL_Activate = GL::Activate;
  std::remove_cvref_t<decltype(GL::TimePing)> GL_TimePing = GL::TimePing;
  std::remove_cvref_t<decltype(GL::ctime)> GL_ctime = GL::ctime;
  std::remove_cvref_t<decltype(stock::avatar)> stock_avatar = stock::avatar;
  std::remove_cvref_t<decltype(stock::bows)> stock_bows = stock::bows;
  std::remove_cvref_t<decltype(stock::gold)> stock_gold = stock::gold;
  std::remove_cvref_t<decltype(DataAnswer::p5)> DataAnswer_p5 = DataAnswer::p5;
  std::remove_cvref_t<decltype(GSLanguage::layer)> GSLanguage_layer = GSLanguage::layer;
  std::remove_cvref_t<decltype(GlobalChatSystem::GlobalLang)> GlobalChatSystem_GlobalLang = GlobalChatSystem::GlobalLang;
  std::remove_cvref_t<decltype(GlobalChatSystem::channel)> GlobalChatSystem_channel = GlobalChatSystem::channel;
  std::remove_cvref_t<decltype(GPGSManager::savedGameClient)> GPGSManager_savedGameClient = GPGSManager::savedGameClient;
  std::remove_cvref_t<decltype(GPGSManager::currentMetadata)> GPGSManager_currentMetadata = GPGSManager::currentMetadata;
  std::remove_cvref_t<decltype(GPGSManager::startDateTime)> GPGSManager_startDateTime = GPGSManager::startDateTime;

  // The records as they stand now.
  static GameGlobals Capture() { return GameGlobals{}; }
  // Puts this copy in place.
  void Apply() const {
    // The assignments mirror the fields one for one. A record missing from this list would keep
    // the value of whichever game ran last and so leak between the two.
    gl::DeadPlayer1 = gl_DeadPlayer1;
    gl::DeadPlayer2 = gl_DeadPlayer2;
    gl::CurrentRound = gl_CurrentRound;
    gl::MaxWin = gl_MaxWin;
    gl::WinPlayer1 = gl_WinPlayer1;
    gl::WinPlayer2 = gl_WinPlayer2;
    gl::User1Name = gl_User1Name;
    gl::User2Name = gl_User2Name;
    gl::OnlineMode = gl_OnlineMode;
    gl::RandomBot = gl_RandomBot;
    gl::CurrentBot = gl_CurrentBot;
    gl::MaxAvatar = gl_MaxAvatar;
    gl::numberGradient = gl_numberGradient;
    gl::spxPP2 = gl_spxPP2;
    gl::spyPP2 = gl_spyPP2;
    gl::idAvatar1 = gl_idAvatar1;
    gl::idWeapon1 = gl_idWeapon1;
    gl::idAvatar2 = gl_idAvatar2;
    gl::idWeapon2 = gl_idWeapon2;
    gl::idGP = gl_idGP;
    gl::idGP1 = gl_idGP1;
    gl::DisplayNameGP = gl_DisplayNameGP;
    gl::PosTL = gl_PosTL;
    gl::PosTL1 = gl_PosTL1;
    gl::iteration = gl_iteration;
    gl::tbuyavatar = gl_tbuyavatar;
    gl::tbuybow = gl_tbuybow;
    gl::tprice = gl_tprice;
    gl::lang = gl_lang;
    gl::langSet = gl_langSet;
    gl::ads = gl_ads;
    gl::session_ads = gl_session_ads;
    gl::EClicense = gl_EClicense;
    gl::ECView = gl_ECView;
    gl::UIMode = gl_UIMode;
    gl::StartCheckConnect = gl_StartCheckConnect;
    gl::GURL = gl_GURL;
    gl::version = gl_version;
    GL::Authenticate = GL_Authenticate;
    GL::Activate = GL_Activate;
    GL::TimePing = GL_TimePing;
    GL::ctime = GL_ctime;
    stock::avatar = stock_avatar;
    stock::bows = stock_bows;
    stock::gold = stock_gold;
    DataAnswer::p5 = DataAnswer_p5;
    GSLanguage::layer = GSLanguage_layer;
    GlobalChatSystem::GlobalLang = GlobalChatSystem_GlobalLang;
    GlobalChatSystem::channel = GlobalChatSystem_channel;
    GPGSManager::savedGameClient = GPGSManager_savedGameClient;
    GPGSManager::currentMetadata = GPGSManager_currentMetadata;
    GPGSManager::startDateTime = GPGSManager_startDateTime;
  }
};

// One game: a headless engine with the game's scenes, a client of the hub and a fake web.
struct OnlineGame {
  // Declared first so that it is destroyed last: the engine that was given this folder as its data
  // directory is gone before the folder is removed.
  TempDir dir;
  // Not owned here. The constructor takes the address and then hands the client over in
  // EngineParts; http below is handled the same way.
  MemoryGameServices* services = nullptr;
  FakeHttpClient* http = nullptr;
  std::unique_ptr<Engine> engine;
  // The member's own initializer snapshots whatever records stood before the constructor body ran;
  // the Capture at the end of the constructor replaces that.
  GameGlobals globals;

  OnlineGame(ServicesHub& hub, const std::string& account, uint64_t seed) {
    // Another game built earlier has left its values in the process-wide records, so this one
    // starts from a reset. The earlier game loses nothing, since it holds its own copy.
    ResetAllGlobals();
    Settings settings;
    settings.seed = seed;
    settings.dataDir = dir.Path();
    EngineParts parts;
    auto client = std::make_unique<MemoryGameServices>(hub, account, "pw-" + account);
    services = client.get();
    // The pump captures a plain pointer by value. The address has to be taken before the
    // unique_ptr is moved from below.
    MemoryGameServices* raw = services;
    // What the hub tells this client only waits in its queue; this pump is what passes it on to
    // the game.
    parts.pumps.push_back([raw] { raw->DeliverPending(); });
    parts.services = std::move(client);
    auto web = std::make_unique<FakeHttpClient>();
    http = web.get();
    FakeHttpClient* h = http;
    parts.pumps.push_back([h] { h->DeliverCompleted(); });
    parts.http = std::move(web);
    engine = MakeTestEngine(std::move(settings), {}, std::move(parts));
    RegisterScenes(*engine);
    // Taken last, so the copy includes what building the engine and registering the scenes did to
    // the records.
    globals = GameGlobals::Capture();
  }

  // Runs f with this game's records in place, keeping what f changes.
  template <typename F>
  decltype(auto) As(F&& f) {
    // Don't call As from inside f. For the other game, it would leave that game's records in place
    // and they would then be saved as this one's; for the same game, it would put back the old
    // copy and drop what f had changed so far.
    globals.Apply();
    struct Keep {
      GameGlobals& g;
      // Saving in a destructor runs after f's result has been made, and also when f throws, so
      // changes made before an exception are kept too.
      ~Keep() { g = GameGlobals::Capture(); }
    } keep{globals};
    // decltype(auto) passes a reference through as a reference. One to a process-wide record will
    // show the other game's value once that game is swapped in, so return such records by value.
    return f(*engine);
  }
  void RunFrames(int n) {
    // All n frames run under a single swap, and the other game stands still meanwhile.
    As([n](Engine& e) { e.RunFrames(n); });
  }
  const std::string& SceneName() const { return engine->ActiveSceneName(); }
};

// Two games on one hub. With a modelled link (a delay or a loss in the hub's options) the hub's
// clock moves with the games', a frame of 1/60 s at a time.
struct TwoGames {
  // Declared before the games because their clients hold a reference to it and unregister when
  // they are destroyed; members go in reverse order, so the hub goes last.
  ServicesHub hub;
  // These accounts and seeds serve the default constructor; the other constructor's initializers
  // replace them.
  OnlineGame a{hub, "Alice", 11};
  OnlineGame b{hub, "Boris", 22};

  TwoGames() = default;
  TwoGames(ServicesHubOptions options, uint64_t seedA, uint64_t seedB)
      : hub(std::move(options)), a(hub, "Alice", seedA), b(hub, "Boris", seedB) {}
  // The body runs before the members are destroyed, so both games are torn down over reset records
  // instead of those of the last one to run.
  ~TwoGames() { ResetAllGlobals(); }

  // Frames alternate, one each.
  void RunFrames(int n) {
    for (int i = 0; i < n; ++i) {
      a.RunFrames(1);
      // Since b runs second, anything it sends in response to a's frame can reach a no earlier
      // than the next pair.
      b.RunFrames(1);
      // One step for the pair, not one per game: a link delay of 0.1 s lasts about six pairs.
      // Without a modelled link the hub's clock stands still here, and grace periods and
      // invitation expiry wait for the test's own AdvanceTime.
      if (hub.LinkModelled()) hub.AdvanceTime(1.0 / 60);
    }
  }
  // Adding a half rounds to the nearest frame: 0.33 s gives 19.8, then 20.3, so 20 frames.
  void RunSeconds(float s) { RunFrames(static_cast<int>(s * 60.0f + 0.5f)); }
  // Runs frames until done() holds (checked after each pair) or the game time runs out.
  bool RunUntil(const std::function<bool()>& done, float maxSeconds) {
    // Cut down, not rounded: 0.33 s allows 19 pairs. Below one frame's time the loop is skipped
    // and the answer is false without done being asked.
    const int frames = static_cast<int>(maxSeconds * 60.0f);
    for (int i = 0; i < frames; ++i) {
      RunFrames(1);
      // done runs outside As, with b's records still in place from its frame, so a condition on
      // a's records must look through a.As. It is first asked after one pair, even if it already
      // held.
      if (done()) return true;
    }
    return false;
  }
};

}  // namespace twang::test
