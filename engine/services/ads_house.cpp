/*
 * Fetches advert pictures over HTTP and shows them as an overlay built from ordinary scene
 * objects. An advert goes from LoadAd through the HTTP callback to a decoded picture, then Show
 * builds the overlay, and the cross or the back key closes it. Its events are not called directly
 * but posted to a queue owned by the service, which DeliverPending runs. The service, the queue
 * and the overlay can each go away before an advert does, so the queue and the overlay are tracked
 * through weak pointers. The service itself is a plain pointer and has to outlive calls to LoadAd
 * and Show.
 */
#include "engine/services/ads_house.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cctype>
#include <cstdio>

#include "engine/resources/resource_data.h"
#include "engine/services/offline_services.h"
#include "platform/runtime.h"
#include "platform/ui.h"

namespace twang {

namespace {

// A picture from PNG bytes; empty when they are not a picture.
Sprite DecodePicture(const std::string& bytes, const std::string& url) {
  Sprite s;
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  // The 1 makes SDL_image close the stream, also when decoding fails. The stream only points into
  // the bytes, which must stay alive until the call returns.
  SDL_Surface* loaded = rw ? IMG_Load_RW(rw, 1) : nullptr;
  if (!loaded) return s;
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (!rgba) return s;
  // SpriteData takes ownership of the converted surface, so it is not freed here; the loaded one
  // was a separate surface and is already gone.
  auto data = std::make_shared<SpriteData>(rgba);
  s.width = data->Width();
  s.height = data->Height();
  s.data = std::move(data);
  s.path = url;
  return s;
}

// Lives on the overlay's root: an advert checks it before touching an overlay that a scene
// may already have removed (or a scene that is itself gone).
class OverlayLife : public Component {
 public:
  std::shared_ptr<int> token = std::make_shared<int>(0);
};

// Anchors at opposite corners with no extra size make the rectangle fill its parent.
void Stretch(RectTransform& r) {
  r.anchorMin = {0, 0};
  r.anchorMax = {1, 1};
  r.size = {0, 0};
}

}  // namespace

// One advert: loaded once, shown once. Its events are queued into the service and delivered
// between frames; an advert destroyed or dropped before then delivers nothing more.
class HouseInterstitial : public Interstitial,
                          public std::enable_shared_from_this<HouseInterstitial> {
 public:
  explicit HouseInterstitial(HouseAds& service) : service_(&service), pending_(service.pending_) {}
  ~HouseInterstitial() override { RemoveOverlay(); }

  void LoadAd(const AdRequest& request) override {
    // A successful load is final, since loaded_ is not cleared again. A failed one clears
    // loading_, so the same advert may try once more and gets the next picture in turn.
    if (destroyed_ || loading_ || loaded_) return;
    loading_ = true;
    // The counter belongs to the service, so adverts share the rotation. With next_ at 4 and 3
    // creatives, n is 4 % 3 = 1, or 1 + 3 = 4 for language 2, which asks for "4.png".
    uint32_t n = service_->next_++ % HouseAds::kCreatives;
    if (service_->language_ && service_->language_() == 2) n += HouseAds::kCreatives;
    std::string url = service_->folderUrl_() + std::to_string(n) + ".png";
    const std::string query = HouseAds::Query(request);
    if (!query.empty()) url += "?" + query;
    url_ = url;
    std::weak_ptr<HouseInterstitial> self = weak_from_this();
    HttpRequest req;
    req.url = url;
    // The callback holds the advert weakly, so a slow request does not keep a dropped advert
    // alive.
    service_->http_.Send(std::move(req), [self, url](HttpResult result) {
      auto ad = self.lock();
      if (!ad || ad->destroyed_) return;
      ad->loading_ = false;
      Sprite picture;
      if (result.ok()) picture = DecodePicture(result.body, url);
      if (!picture) {
        const std::string why =
            !result.ok()
                ? (result.error.message.empty() ? "status " + std::to_string(result.status)
                                                : result.error.message)
                : "not a picture";
        ad->Post([why](HouseInterstitial& a) {
          if (a.onAdFailedToLoad) a.onAdFailedToLoad(why);
        });
        return;
      }
      // Picture and flag are set before the event is posted, so a handler may call Show straight
      // away.
      ad->picture_ = std::move(picture);
      ad->loaded_ = true;
      ad->Post([](HouseInterstitial& a) {
        if (a.onAdLoaded) a.onAdLoaded();
      });
    });
  }

  bool IsLoaded() const override { return loaded_ && !shown_ && !destroyed_; }

  void Show() override {
    // Without a runtime shown_ stays false, so the advert can still be shown after Attach.
    if (!IsLoaded() || !service_->rt_) return;
    shown_ = true;
    BuildOverlay(*service_->rt_);
    Post([](HouseInterstitial& a) {
      if (a.onAdOpening) a.onAdOpening();
    });
  }

  void Destroy() override {
    // Set for good: events still queued are dropped at delivery, and onAdClosed is not sent.
    destroyed_ = true;
    RemoveOverlay();
  }

  const std::string& Url() const { return url_; }

 private:
  // Queues an event for this advert. The handler is read when the event runs, so one assigned
  // after posting is still called. If the service and its queue are gone, the event is discarded.
  void Post(std::function<void(HouseInterstitial&)> event) {
    auto pending = pending_.lock();
    if (!pending) return;
    std::weak_ptr<HouseInterstitial> self = weak_from_this();
    pending->Post([self, event = std::move(event)] {
      auto ad = self.lock();
      if (ad && !ad->destroyed_) event(*ad);
    });
  }

  void BuildOverlay(Runtime& rt) {
    Scene& scene = rt.CurrentScene();
    SceneObject& root = scene.Create(HouseAds::kOverlayName);
    Stretch(root.Add<RectTransform>());
    // The black backing takes every tap that misses the close control.
    root.Add<UiImage>(Sprite{}, Color{0, 0, 0, 255});
    SceneObject& creative = scene.Create("Creative", &root);
    Stretch(creative.Add<RectTransform>());
    auto& img = creative.Add<UiImage>(picture_);
    img.preserveAspect = true;
    // Taps on the picture pass through to the backing instead of stopping at the creative.
    img.raycastTarget = false;
    SceneObject& close = scene.Create("ButtonCloseAd", &root);
    close.Add<RectTransform>(Vec2{1, 1}, Vec2{-44, -44}, Vec2{64, 64});
    close.Add<UiImage>(Sprite{}, Color{20, 20, 24, 200});
    // A strong pointer here would let the overlay keep its advert alive, and dropping the advert
    // would no longer remove the overlay.
    std::weak_ptr<HouseInterstitial> self = weak_from_this();
    close.Add<UiButton>().onClick = [self] {
      if (auto ad = self.lock()) ad->Close();
    };
    SceneObject& cross = scene.Create("Text", &close);
    Stretch(cross.Add<RectTransform>());
    auto& t = cross.Add<UiText>("✕", 36.0f, Color{255, 255, 255, 255});
    t.bold = true;
    // The back key closes the advert as the cross does, and goes no further.
    root.Add<UiBackKey>().onBack = [self] {
      if (auto ad = self.lock()) ad->Close();
    };
    scene.KeepAcrossLoads(root);
    overlay_ = &root;
    overlayScene_ = &scene;
    // The token is owned by a component on the root, so it expires when the root is destroyed by
    // whatever means.
    overlayLife_ = root.Add<OverlayLife>().token;
  }

  void Close() {
    // The first close clears overlay_, so pressing both the cross and the back key gives one
    // onAdClosed.
    if (!overlay_) return;
    RemoveOverlay();
    Post([](HouseInterstitial& a) {
      if (a.onAdClosed) a.onAdClosed();
    });
  }

  void RemoveOverlay() {
    // The token is tested first because overlay_ and overlayScene_ may both dangle once the root
    // is gone. Clearing them afterwards makes repeated calls harmless.
    if (overlay_ && !overlayLife_.expired()) overlayScene_->Destroy(*overlay_);
    overlay_ = nullptr;
    overlayLife_.reset();
  }

  HouseAds* service_;
  std::weak_ptr<PendingCalls> pending_;
  std::string url_;
  Sprite picture_;
  SceneObject* overlay_ = nullptr;
  Scene* overlayScene_ = nullptr;
  std::weak_ptr<int> overlayLife_;
  bool loading_ = false;
  bool loaded_ = false;
  bool shown_ = false;
  bool destroyed_ = false;
};

HouseAds::HouseAds(HttpClient& http, std::function<std::string()> folderUrl)
    : http_(http), folderUrl_(std::move(folderUrl)), pending_(std::make_shared<PendingCalls>()) {}

HouseAds::~HouseAds() = default;

std::shared_ptr<Interstitial> HouseAds::CreateInterstitial(const std::string& /*adUnitId*/) {
  return std::make_shared<HouseInterstitial>(*this);
}

size_t HouseAds::DeliverPending() {
  // An advert on screen stays above whatever a scene load has put after it.
  if (rt_) {
    Scene& scene = rt_->CurrentScene();
    const auto& roots = scene.Roots();
    SceneObject* overlay = nullptr;
    for (SceneObject* r : roots)
      if (r->Name() == kOverlayName && !r->PendingRemoval()) overlay = r;
    if (overlay && roots.back() != overlay) {
      // Moving the overlay under a temporary object and back out makes it a root anew, placed
      // after the others.
      SceneObject& lift = scene.Create("HouseAdLift");
      overlay->SetParent(&lift, false);
      overlay->SetParent(nullptr, false);
      scene.Destroy(lift);
    }
  }
  return pending_->RunAll();
}

std::string HouseAds::Query(const AdRequest& request) {
  auto encode = [](const std::string& v) {
    std::string out;
    // The unsigned type matters: isalnum is undefined for negative values, and a byte such as 0xC3
    // has to print as "%C3". The buffer holds the percent sign, two digits and the terminator.
    for (unsigned char c : v) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  };
  std::string q;
  for (const auto& [k, v] : request.extras) {
    if (!q.empty()) q += '&';
    q += encode(k) + "=" + encode(v);
  }
  return q;
}

}  // namespace twang
