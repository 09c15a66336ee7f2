// House adverts: the game's own interstitial service. An advert's creative is a full-screen
// picture fetched over HTTP from the advert folder ("<folder><n>.png", the request's extras as
// query parameters); shown, it covers the screen as an overlay kept across scene loads, with a
// close control. Every advert event reaches its handler on the main thread between frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ads.h"
#include "platform/http.h"

namespace twang {

class Runtime;
class PendingCalls;

class HouseAds : public AdsService {
 public:
  // folderUrl gives the creatives' folder (ending in "/") at the moment of each request: the
  // embedded web server's address is known only once it runs.
  HouseAds(HttpClient& http, std::function<std::string()> folderUrl);
  ~HouseAds() override;

  // The runtime whose current scene gets the overlay; until attached, Show does nothing.
  void Attach(Runtime& rt) { rt_ = &rt; }
  // Where the player's language comes from at each load: 2 takes the Russian creatives
  // (kCreatives..2 * kCreatives - 1), anything else the English ones. Unset: English.
  void SetLanguage(std::function<int()> language) { language_ = std::move(language); }

  std::shared_ptr<Interstitial> CreateInterstitial(const std::string& adUnitId) override;

  // Main thread, between frames: delivers the advert events queued so far; returns how many.
  size_t DeliverPending();

  // How many creatives the folder holds in each language; requests take them in turn.
  static constexpr int kCreatives = 3;
  // Name of the overlay's root object while an advert is shown.
  static constexpr const char* kOverlayName = "HouseAdOverlay";

  // "a=1&b=x%20y": the extras as a query string, values percent-encoded.
  static std::string Query(const AdRequest& request);

 private:
  friend class HouseInterstitial;
  HttpClient& http_;
  std::function<std::string()> folderUrl_;
  std::function<int()> language_;
  Runtime* rt_ = nullptr;
  std::shared_ptr<PendingCalls> pending_;
  uint32_t next_ = 0;
};

}  // namespace twang
