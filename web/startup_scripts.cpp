#include "web/startup_scripts.h"

#include "platform/runtime.h"
#include "platform/scene_names.h"
#include "state/globals.h"
#include "web/web_request.h"

namespace twang {

void ReadStoredConsent(Runtime& rt) {
  if (rt.Store().HasKey("EClicense")) gl::EClicense = rt.Store().GetInt("EClicense") == 1;
}

void RARSControl::Start() {
  // Only the key's presence counts: a stored 0 skips the notice as well.
  if (Rt().Store().HasKey("RARSView")) {
    Rt().Scenes().LoadScene(kSceneCheckVersion);
    return;
  }
  if (canvasobject) canvasobject->SetActive(true);
}

void RARSControl::SetRARS() {
  Rt().Store().SetInt("RARSView", 1);
  Rt().Scenes().LoadScene(kSceneCheckVersion);
}

void RARSControl::ExitUI() {
  Rt().Dev().Quit();
}

void CheckVersion::Start() {
  StartSequence(GetCheckVersion());
}

Sequence CheckVersion::GetCheckVersion() {
  HttpResult result = co_await web::Send(Rt(), web::MakeGet(web::kVersionFile));
  // No connection, an error status or a garbled answer: counted as up to date.
  if (std::optional<long long> latest = web::ReadNumberAnswer(result);
      latest && *latest > gl::version) {
    if (UpdateCheck) UpdateCheck->SetActive(true);
    SetUpdate = true;
  }
  if (!SetUpdate) Rt().Scenes().LoadScene(kSceneEC);
  co_await NextFrame();
}

void CheckVersion::GetUpdate() {
  Runtime& rt = Rt();
  if (!rt.Dev().OpenUrl(rt.Config().storeUrl)) rt.Write("cannot open " + rt.Config().storeUrl);
  rt.Dev().Quit();
}

void NextSceneScInit::Start() {
  Runtime& rt = Rt();
  ReadStoredConsent(rt);
  if (rt.Store().HasKey("ECView")) gl::ECView = rt.Store().GetInt("ECView") == 1;
  if (gl::ECView) {
    rt.Scenes().LoadScene(kSceneMenu);
    return;
  }
  if (canvasobject) canvasobject->SetActive(true);
  // Counted as shown from this moment, whatever the player answers.
  rt.Store().SetInt("ECView", 1);
}

void LoadScenePush::Push(const std::string& name) {
  ReadStoredConsent(Rt());
  Rt().Scenes().LoadScene(name);
}

}  // namespace twang
