// The start-up gate: the age notice, the version check and its update panel, the consent gate
// and the scene change that rereads the consent.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "engine/device/device_desktop.h"
#include "platform/runtime.h"
#include "scenes/web_scenes.h"
#include "tests/support/temp_dir.h"
#include "tests/web/web_fixture.h"
#include "web/startup_scripts.h"

namespace twang::test {
namespace {

class Startup : public WebTest {
 protected:
  // The real scene under test; the scenes it leads to are empty stand-ins.
  void Open(const std::string& name, SceneBuilder builder) {
    // A scene change needs a registered target, and the empty ones start no scripts of their own
    // that could send requests or move on again. The scene under test is left out because it gets
    // its real builder below.
    for (const char* next : {"start", "CheckVersion", "EC", "menu"})
      if (name != next) engine->Register(next, [](Scene&) {});
    engine->Register(name, std::move(builder));
    engine->LoadSceneNow(name);
    engine->RunFrames(1);
  }
  // A missing object counts as not shown, so this also gives false once the scene holding the
  // panel has been left. Hidden parents count too.
  bool Shown(const char* object) const {
    SceneObject* o = engine->Find(object);
    return o && o->ActiveInHierarchy();
  }
};

TEST_F(Startup, VersionCheck) {
  struct Case {
    const char* what;
    HttpResult answer;
    bool panel;
  };
  // Only a number above 111 opens the panel. Anything unreadable or failed lets the player go on
  // to "EC", and the 404 carries "112" to show that the status is checked before the body.
  const Case cases[] = {
      {"newer", {200, "112", {}}, true},
      {"newer with a line break", {200, "112\n", {}}, true},
      {"same", {200, "111", {}}, false},
      {"older", {200, "100", {}}, false},
      {"garbage", {200, "<html>", {}}, false},
      {"error status", {404, "112", {ErrorKind::Status, ""}}, false},
      {"unreachable", {0, "", {ErrorKind::Connection, "connection refused"}}, false},
  };
  for (const Case& c : cases) {
    SetUp();
    Open("CheckVersion", BuildCheckVersionScene);
    ASSERT_EQ(http->Requests().size(), 1u) << c.what;
    EXPECT_EQ(http->Requests()[0].method, HttpRequest::Method::Get);
    EXPECT_EQ(http->Requests()[0].url, "http://web.test/version.txt");
    EXPECT_FALSE(Shown("PanelUpdate"));
    // Answer also runs two frames, which is enough for the change to "EC" to have happened when
    // the scene name is checked.
    Answer(0, c.answer);
    EXPECT_EQ(Shown("PanelUpdate"), c.panel) << c.what;
    EXPECT_EQ(engine->ActiveSceneName(), c.panel ? "CheckVersion" : "EC") << c.what;
    TearDown();
  }
}

TEST_F(Startup, UpdateOpensTheStorePageAndQuits) {
  TempDir dir;
  const auto opener = dir / "opener.sh";
  const auto opened = dir / "opened.txt";
  {
    // The inner block closes the script before it is started, so its text is fully written and the
    // file is no longer open for writing when it runs.
    std::ofstream script(opener);
    script << "#!/bin/sh\necho \"$1\" > '" << opened.string() << "'\n";
  }
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  dynamic_cast<DesktopDevice&>(engine->Dev()).SetOpener(opener.string());
  Open("CheckVersion", BuildCheckVersionScene);
  AnswerOk(0, "200");
  ASSERT_TRUE(Shown("PanelUpdate"));
  engine->Find("CheckVersion")->Get<CheckVersion>()->GetUpdate();
  EXPECT_TRUE(engine->Dev().QuitRequested());
  // The opener runs as a separate process, so the test waits for its file, at most 200 times 10
  // ms, about two seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(opened); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The shell creates the file before echo writes to it, so its existence alone does not mean the
  // address is there yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream in(opened);
  std::string url;
  std::getline(in, url);
  EXPECT_EQ(url, engine->Config().storeUrl);
}

TEST_F(Startup, AgeNoticeShowsUntilAccepted) {
  // Only the key's presence counts: a stored 0 skips the notice too.
  engine->Store().SetInt("RARSView", 0);
  Open("start", BuildStartScene);
  engine->RunFrames(1);
  EXPECT_EQ(engine->ActiveSceneName(), "CheckVersion");

  // A new engine starts with a store that lacks the key, so the notice shows again.
  SetUp();
  Open("start", BuildStartScene);
  EXPECT_TRUE(Shown("PanelRARS"));
  EXPECT_EQ(engine->ActiveSceneName(), "start");
  // Accepting stores the key and asks for the next scene, which is in place after the following
  // frame.
  engine->Find("RARS")->Get<RARSControl>()->SetRARS();
  engine->RunFrames(1);
  EXPECT_TRUE(engine->Store().HasKey("RARSView"));
  EXPECT_EQ(engine->ActiveSceneName(), "CheckVersion");

  SetUp();
  Open("start", BuildStartScene);
  engine->Find("RARS")->Get<RARSControl>()->ExitUI();
  EXPECT_TRUE(engine->Dev().QuitRequested());
}

TEST_F(Startup, ConsentGate) {
  struct Case {
    const char* what;
    std::optional<int> ecView, license;
    bool dialog;
    bool consent;
  };
  // Unlike the age notice, the stored value of ECView counts here, not its presence: 0 shows the
  // dialog again. A refusal is remembered, so the last case goes to the menu without asking and
  // without consent.
  const Case cases[] = {
      {"first start", std::nullopt, std::nullopt, true, false},
      {"shown before", 1, 1, false, true},
      {"stored 0 shows it again", 0, 0, true, false},
      {"refused before", 1, 0, false, false},
  };
  for (const Case& c : cases) {
    SetUp();
    // An empty optional leaves the key out of the store altogether, which is different from
    // storing 0.
    if (c.ecView) engine->Store().SetInt("ECView", *c.ecView);
    if (c.license) engine->Store().SetInt("EClicense", *c.license);
    Open("EC", BuildECScene);
    engine->RunFrames(1);
    EXPECT_EQ(Shown("PanelEC"), c.dialog) << c.what;
    EXPECT_EQ(engine->ActiveSceneName(), c.dialog ? "EC" : "menu") << c.what;
    EXPECT_EQ(gl::EClicense, c.consent) << c.what;
    // Shown counts from the moment it is shown: leaving now skips it next time.
    EXPECT_EQ(engine->Store().GetInt("ECView"), 1) << c.what;
    TearDown();
  }
}

TEST_F(Startup, PushRereadsTheConsent) {
  Open("EC", BuildECScene);
  auto* push = engine->Find("LoadScenePush")->Get<LoadScenePush>();
  // No frame runs between the two pushes, so the scene has not changed yet and the push pointer
  // still refers to a live object. It also shows that Push rereads the consent at once, while the
  // scene change waits for the next frame.
  push->Push("menu");
  EXPECT_FALSE(gl::EClicense);  // no stored answer: the start value stays
  engine->Store().SetInt("EClicense", 1);
  push->Push("menu");
  EXPECT_TRUE(gl::EClicense);
  engine->RunFrames(1);
  EXPECT_EQ(engine->ActiveSceneName(), "menu");
}

}  // namespace
}  // namespace twang::test
