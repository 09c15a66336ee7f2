// The game's web client against a real twang-web on a free loopback port: players met through
// their own-position requests, a scrambled win report, and the positions and top list after it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/audio/audio_mixer.h"
#include "engine/core/engine.h"
#include "engine/core/file_log.h"
#include "engine/device/device_desktop.h"
#include "engine/http/http_curl.h"
#include "engine/prefs/prefs_memory.h"
#include "engine/resources/resource_store.h"
#include "engine/services/offline_services.h"
#include "opponents/multiplayer_job1.h"
#include "platform/runtime.h"
#include "protocol/signed_statement.h"
#include "scenes/leaderboard_panel.h"
#include "scenes/ui_kit.h"
#include "server/web/web_server.h"
#include "state/globals.h"
#include "tests/support/self_signed.h"
#include "tests/support/temp_dir.h"
#include "web/get_tl_www.h"
#include "web/update_tl.h"

namespace twang::test {
namespace {

// Signed in, as far as the web exchanges care: the services hand out these tokens.
class StatementServices : public OfflineGameServices {
 public:
  std::string IdentityStatement() const override { return identity; }
  std::string RoomReceipt() const override { return receipt; }
  MatchOutcome MatchResult() const override { return {"", 5, 0, result}; }
  std::string identity, receipt, result;
};

class WebEndToEnd : public ::testing::Test {
 protected:
  // Set: the server checks statements of this key.
  virtual std::optional<protocol::KeyPair> ServicesKeys() { return std::nullopt; }
  // True: the server speaks HTTPS with a certificate made here, which the client trusts.
  virtual bool Https() { return false; }

  void SetUp() override {
    ResetAllGlobals();
    web::WebServerOptions options;
    options.port = 0;
    options.dbPath = dir / "web.db";
    options.threads = 4;
    options.log = [](std::string_view) {};
    keys = ServicesKeys();
    if (keys) options.servicesPublicKey = keys->publicKey;
    std::optional<TlsFiles> tls;
    if (Https()) {
      std::filesystem::create_directories(dir / "tls");
      tls = MakeSelfSignedCertificate(dir / "tls");
      options.tlsCert = tls->cert;
      options.tlsKey = tls->key;
    }
    server = std::make_unique<web::WebServer>(options);
    auto started = server->Start();
    ASSERT_TRUE(started) << started.error().message;

    Settings settings;
    settings.seed = 1;
    settings.headless = true;
    settings.dataDir = dir.Path();
    EngineParts parts;
    parts.backend = MakeHeadlessBackend(settings.windowWidth, settings.windowHeight);
    auto log = std::make_unique<MemoryLog>();
    parts.resources = std::make_unique<ResourceStore>(DefaultResourceDir(), *log);
    parts.log = std::move(log);
    parts.prefs = std::make_unique<MemoryPrefs>();
    auto http = std::make_unique<CurlHttpClient>(tls ? tls->cert : std::filesystem::path());
    curl = http.get();
    parts.pumps.push_back([this] { curl->DeliverCompleted(); });
    parts.http = std::move(http);
    parts.device = std::make_unique<DesktopDevice>(dir.Path(), FixedEnv({}));
    auto ownedServices = std::make_unique<StatementServices>();
    services = ownedServices.get();
    parts.services = std::move(ownedServices);
    parts.ads = std::make_unique<OfflineAds>();
    parts.audio = std::make_unique<SilentAudio>();
    engine = std::make_unique<Engine>(std::move(settings), std::move(parts));
    gl::GURL = (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(*started);

    engine->Register("m", [this](Scene& scene) {
      SceneObject& canvas = kit::Canvas(scene);
      loader = &BuildLeaderboardPanel(scene, canvas);
      control = &scene.Create("Control").Add<Script>();
    });
    engine->LoadSceneNow("m");
    main = &MultiplayerJob1::EnsureMain(engine->CurrentScene());
  }

  void TearDown() override {
    engine.reset();  // the client first: it may still hold connections to the server
    server.reset();
    ResetAllGlobals();
  }

  // A win report: it waits for the match result first (as long as it may when there is none).
  void Report() {
    UpdateTL(*control);
    engine->RunFrames(static_cast<int>(kResultWaitSteps * kResultWaitStep * 60) + 10);
    Settle();
  }

  // Runs frames until every exchange has been answered and its sequence has gone on.
  void Settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      engine->RunFrames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (curl->Pending() > 0 && std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(curl->Pending(), 0u) << "no answer from the server";
    engine->RunFrames(2);
  }

  int OwnPosition(const std::string& id, const std::string& name, int avatar) {
    if (keys) {
      services->identity = protocol::SignIdentity({id, name, 4'000'000'000}, keys->secretKey);
    }
    gl::idGP = id;
    gl::DisplayNameGP = name;
    gl::idAvatar1 = avatar;
    gl::PosTL = -1;
    main->GetPosTL();
    Settle();
    return gl::PosTL;
  }

  TempDir dir;
  std::optional<protocol::KeyPair> keys;
  StatementServices* services = nullptr;
  std::unique_ptr<web::WebServer> server;
  std::unique_ptr<Engine> engine;
  CurlHttpClient* curl = nullptr;
  SceneObject* loader = nullptr;
  Script* control = nullptr;
  MultiplayerJob1* main = nullptr;
};

TEST_F(WebEndToEnd, OwnPositionAndTopListAfterAReportedWin) {
  // New players start at the bottom.
  EXPECT_EQ(OwnPosition("ann", "Ann", 5), 1);
  EXPECT_EQ(OwnPosition("bob", "Bob & Co", 7), 2);
  EXPECT_EQ(OwnPosition("cy", "Сай", 9), 3);

  // Bob beats Ann: the scrambled report moves him to Ann's place.
  gl::idGP = "bob";
  gl::idGP1 = "ann";
  gl::idAvatar1 = 7;
  gl::idAvatar2 = 5;
  Report();

  EXPECT_EQ(OwnPosition("bob", "Bob & Co", 7), 1);
  EXPECT_EQ(engine->Find("TextWinner")->Get<UiText>()->text, "1");
  EXPECT_EQ(OwnPosition("ann", "Ann", 5), 2);

  // Cy opens the leaderboard.
  gl::idGP = "cy";
  gl::DisplayNameGP = "Сай";
  gl::idAvatar1 = 9;
  OpenLeaderboard(*loader);
  Settle();
  GetTLwww* tl = loader->Get<GetTLwww>();
  ASSERT_TRUE(tl->PanelTL->ActiveSelf());
  EXPECT_EQ(tl->NickNames[0]->text, "Bob & Co");
  EXPECT_EQ(tl->NickNames[1]->text, "Ann");
  EXPECT_EQ(tl->NickNames[2]->text, "Сай");
  EXPECT_EQ(tl->NickNames[3]->text, "");
  EXPECT_EQ(tl->Avatars[0]->Child(4)->Get<UiImage>()->sprite.path, "pers/7/head");
  EXPECT_EQ(gl::PosTL, 3);
  EXPECT_FALSE(tl->Rows[10]->ActiveSelf());
}

const std::string kLogHash(64, 'a');

class SignedWebEndToEnd : public WebEndToEnd {
 protected:
  std::optional<protocol::KeyPair> ServicesKeys() override { return protocol::GenerateKeyPair(); }
  void AWinCountsOnlyWithTheMatchsSignedResult();
};

// The identity and result headers crossing a network: the same exchanges over HTTPS.
class SignedHttpsWebEndToEnd : public SignedWebEndToEnd {
 protected:
  bool Https() override { return true; }
};

TEST_F(SignedWebEndToEnd, AWinCountsOnlyWithTheMatchsSignedResult) {
  AWinCountsOnlyWithTheMatchsSignedResult();
}
TEST_F(SignedHttpsWebEndToEnd, AWinCountsOnlyWithTheMatchsSignedResult) {
  AWinCountsOnlyWithTheMatchsSignedResult();
}

TEST_F(SignedHttpsWebEndToEnd, AServerWhoseCertificateIsNotTrustedGetsNothing) {
  // The client checks with another authority: the server's certificate does not verify.
  TempDir other;
  TlsFiles foreign = MakeSelfSignedCertificate(other.Path());
  CurlHttpClient wary(foreign.cert);
  std::optional<HttpResult> result;
  HttpRequest request;
  request.url = gl::GURL + "/health";
  wary.Send(request, [&](HttpResult r) { result = std::move(r); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!result && std::chrono::steady_clock::now() < deadline) {
    wary.DeliverCompleted();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->ok());
  EXPECT_EQ(result->status, 0);
}

void SignedWebEndToEnd::AWinCountsOnlyWithTheMatchsSignedResult() {
  EXPECT_EQ(OwnPosition("ann", "Ann", 5), 1);
  EXPECT_EQ(OwnPosition("bob", "Bob", 7), 2);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // `winner` reports beating `loser`, signed in, with the services' room proofs as given.
  auto report = [&](const std::string& winner, const std::string& loser, const std::string& room,
                    const std::string& result) {
    services->identity = protocol::SignIdentity({winner, winner, now + 600}, keys->secretKey);
    services->receipt = protocol::SignRoomReceipt({room, "ann", "bob", now}, keys->secretKey);
    services->result = result;
    gl::idGP = winner;
    gl::idGP1 = loser;
    Report();
  };
  auto result = [&](const std::string& room, const std::string& winner, const std::string& loser) {
    return protocol::SignMatchResult({room, winner, loser, 5, 2, kLogHash, now}, keys->secretKey);
  };
  // Without a result the room's receipt is no longer enough; nor is a result the other way round.
  report("bob", "ann", "room-1", "");
  EXPECT_EQ(OwnPosition("ann", "Ann", 5), 1);
  report("bob", "ann", "room-1", result("room-1", "ann", "bob"));
  EXPECT_EQ(OwnPosition("ann", "Ann", 5), 1);
  report("bob", "ann", "room-1", result("room-1", "bob", "ann"));
  EXPECT_EQ(OwnPosition("bob", "Bob", 7), 1);

  // Ann wins a rematch in a new room.
  report("ann", "bob", "room-2", result("room-2", "ann", "bob"));
  EXPECT_EQ(OwnPosition("ann", "Ann", 5), 1);
  EXPECT_EQ(OwnPosition("bob", "Bob", 7), 2);
}

}  // namespace
}  // namespace twang::test
