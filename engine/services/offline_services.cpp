/*
 * Stands in for online services when there are none: requests end in failure, reported through the
 * same callbacks a real service would use. Answers are posted to a PendingCalls queue and reach
 * the caller when RunAll runs, not inside the request itself. Callers can therefore finish their
 * own setup before the answer arrives.
 */
#include "engine/services/offline_services.h"

namespace twang {
namespace {

// Never loads: every request ends in "failed to load" at the next delivery. Events of an
// advert destroyed or dropped before then are not delivered.
class OfflineInterstitial : public Interstitial,
                            public std::enable_shared_from_this<OfflineInterstitial> {
 public:
  // The queue is held weakly, so an advert that outlives it does not keep it alive; LoadAd then
  // does nothing.
  explicit OfflineInterstitial(std::weak_ptr<PendingCalls> pending)
      : pending_(std::move(pending)) {}

  void LoadAd(const AdRequest&) override {
    auto pending = pending_.lock();
    if (!pending || destroyed_) return;
    std::weak_ptr<OfflineInterstitial> self = weak_from_this();
    pending->Post([self] {
      auto ad = self.lock();
      if (ad && !ad->destroyed_ && ad->onAdFailedToLoad) ad->onAdFailedToLoad("failed to load");
    });
  }
  bool IsLoaded() const override { return false; }
  void Show() override {}
  void Destroy() override { destroyed_ = true; }

 private:
  std::weak_ptr<PendingCalls> pending_;
  bool destroyed_ = false;
};

}  // namespace

// Takes the whole list out before running it, so a call that posts another does not disturb the
// loop; the new one waits for the next run. The clear gives the moved-from vector a known empty
// state. Returns how many calls ran.
size_t PendingCalls::RunAll() {
  auto calls = std::move(calls_);
  calls_.clear();
  for (auto& call : calls) call();
  return calls.size();
}

// An empty callback is accepted and simply skipped at delivery, as in the saved-game methods
// below.
void OfflineGameServices::Authenticate(std::function<void(bool)> done) {
  pending_.Post([done = std::move(done)] {
    if (done) done(false);
  });
}

void OfflineGameServices::FailRoom() {
  // The listener is looked up at delivery: the session manager may have changed it since.
  pending_.Post([this] {
    if (listener_) listener_->OnRoomConnected(false);
  });
}

void OfflineGameServices::Open(const std::string&,
                               std::function<void(SavedGameStatus, SavedGameMeta)> done) {
  pending_.Post([done = std::move(done)] {
    if (done) done(SavedGameStatus::NotSignedIn, {});
  });
}

void OfflineGameServices::Read(const SavedGameMeta&,
                               std::function<void(SavedGameStatus, std::vector<uint8_t>)> done) {
  pending_.Post([done = std::move(done)] {
    if (done) done(SavedGameStatus::NotSignedIn, {});
  });
}

// The data is not stored or copied; the caller learns from NotSignedIn that nothing was saved.
void OfflineGameServices::Commit(const SavedGameMeta&, const std::vector<uint8_t>&,
                                 const std::string&, double,
                                 std::function<void(SavedGameStatus, SavedGameMeta)> done) {
  pending_.Post([done = std::move(done)] {
    if (done) done(SavedGameStatus::NotSignedIn, {});
  });
}

void OfflineGameServices::Delete(const SavedGameMeta&, std::function<void(SavedGameStatus)> done) {
  pending_.Post([done = std::move(done)] {
    if (done) done(SavedGameStatus::NotSignedIn);
  });
}

std::shared_ptr<Interstitial> OfflineAds::CreateInterstitial(const std::string&) {
  return std::make_shared<OfflineInterstitial>(pending_);
}

}  // namespace twang
