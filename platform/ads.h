// Interstitial adverts: create one for an ad unit, load it with a request that may carry extra
// key-value pairs, ask whether it is loaded, show it, destroy it. Its events arrive on the main
// thread between frames.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace twang {

struct AdRequest {
  std::map<std::string, std::string> extras;
};

class Interstitial {
 public:
  virtual ~Interstitial() = default;
  virtual void LoadAd(const AdRequest& request) = 0;
  virtual bool IsLoaded() const = 0;
  virtual void Show() = 0;
  virtual void Destroy() = 0;

  std::function<void()> onAdLoaded;
  std::function<void()> onAdOpening;
  std::function<void()> onAdClosed;
  std::function<void(const std::string&)> onAdFailedToLoad;
};

class AdsService {
 public:
  virtual ~AdsService() = default;
  virtual std::shared_ptr<Interstitial> CreateInterstitial(const std::string& adUnitId) = 0;
};

}  // namespace twang
