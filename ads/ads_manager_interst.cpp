#include "ads/ads_manager_interst.h"

#include "platform/runtime.h"
#include "state/globals.h"

namespace twang {

namespace {
constexpr const char* kName = "ADS";

// The kept manager of this run, if a scene has brought one already.
AdsManagerInterst* KeptManager(Scene& scene, const AdsManagerInterst* except) {
  for (SceneObject* root : scene.Roots()) {
    if (root->Name() != kName || !scene.IsKept(*root)) continue;
    if (auto* m = root->Get<AdsManagerInterst>(); m && m != except) return m;
  }
  return nullptr;
}
}  // namespace

AdsManagerInterst::~AdsManagerInterst() {
  // The ads service may still hold the advert; its events must not reach a manager that is gone.
  if (interstitial) {
    interstitial->onAdLoaded = nullptr;
    interstitial->onAdOpening = nullptr;
    interstitial->onAdClosed = nullptr;
    interstitial->onAdFailedToLoad = nullptr;
    interstitial->Destroy();
  }
}

void AdsManagerInterst::OnLoad() {
  Scene& scene = Object().GetScene();
  // The decision is the scene's, not the static's, so that several engines in one process
  // (tests) each keep their own manager.
  if (KeptManager(scene, this)) {
    // A later copy: renamed at once so look-ups by name find the kept manager, removed at the
    // end of the frame.
    Object().SetName("ADS (copy)");
    SetEnabled(false);
    scene.Destroy(Object());
    return;
  }
  if (Object().Parent()) Object().SetParent(nullptr);
  scene.KeepAcrossLoads(Object());
  created = true;
}

AdsManagerInterst* AdsManagerInterst::Find(Scene& scene) {
  if (AdsManagerInterst* kept = KeptManager(scene, nullptr)) return kept;
  SceneObject* o = scene.Find(kName);
  return o ? o->Get<AdsManagerInterst>() : nullptr;
}

void AdsManagerInterst::RequestForRound(Scene& scene) {
  if (!gl::ads) return;
  if (AdsManagerInterst* m = Find(scene)) m->RequestInterstitial();
}

void AdsManagerInterst::RequestInterstitial() {
  if (gl::session_ads) return;
  // A round that starts while an advert is still loading makes a fresh request; the old one is
  // dropped together with its events.
  if (interstitial) interstitial->Destroy();
  interstitial = Rt().Ads().CreateInterstitial(Rt().Config().adUnitId);
  Interstitial* ad = interstitial.get();
  ad->onAdLoaded = [this, ad] {
    if (interstitial.get() == ad) HandleOnAdLoaded();
  };
  ad->onAdOpening = [this, ad] {
    if (interstitial.get() == ad) HandleOnAdOpened();
  };
  ad->onAdClosed = [this, ad] {
    if (interstitial.get() == ad) HandleOnAdClosed();
  };
  ad->onAdFailedToLoad = [this, ad](const std::string&) {
    if (interstitial.get() == ad) HandleOnAdFailedToLoad();
  };
  AdRequest request;
  if (!gl::EClicense) request.extras.emplace("npa", "1");
  ad->LoadAd(request);
}

void AdsManagerInterst::ShowADS() {
  if (interstitial && interstitial->IsLoaded()) {
    interstitial->Show();
    return;
  }
  FinishAds();
}

void AdsManagerInterst::HandleOnAdLoaded() {
  gl::session_ads = true;
}

void AdsManagerInterst::HandleOnAdOpened() {
  gl::UIMode = true;
}

void AdsManagerInterst::HandleOnAdClosed() {
  gl::session_ads = false;
  FinishAds();
}

void AdsManagerInterst::HandleOnAdFailedToLoad() {
  gl::session_ads = false;
  FinishAds();
}

void AdsManagerInterst::FinishAds() {
  if (interstitial) {
    interstitial->Destroy();
    interstitial.reset();
  }
  if (SceneObject* panel = Rt().Find("LoadPanelFirst")) panel->SetActive(false);
  gl::UIMode = false;
}

}  // namespace twang
