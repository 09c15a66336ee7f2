// AdsManagerInterst: the advert manager on "ADS". The first manager to load is kept across
// scene loads for the whole run; copies that later scenes bring step aside at once. It owns
// the current interstitial from its request until it closes or fails to load.
#pragma once

#include <memory>

#include "platform/ads.h"
#include "platform/scene.h"

namespace twang {

class AdsManagerInterst : public Script {
 public:
  // Set once a manager has been kept for the run.
  static inline bool created = false;
  std::shared_ptr<Interstitial> interstitial;

  ~AdsManagerInterst() override;
  void OnLoad() override;

  // Requests an interstitial unless one already waits (gl::session_ads).
  void RequestInterstitial();
  // Shows the waiting interstitial if the ads service reports it loaded; one that is no longer
  // loaded finishes at once, as after a close, so the menu does not stay covered.
  void ShowADS();

  void HandleOnAdLoaded();
  void HandleOnAdOpened();
  void HandleOnAdClosed();
  void HandleOnAdFailedToLoad();
  // Destroys the interstitial, hides "LoadPanelFirst" and clears gl::UIMode.
  void FinishAds();

  // The manager the game uses: the one on the object named "ADS", if any.
  static AdsManagerInterst* Find(Scene& scene);
  // What the duel does as each round starts: a request when adverts are on and the scene has
  // a manager (a duel started without the menu has none).
  static void RequestForRound(Scene& scene);
};

}  // namespace twang
