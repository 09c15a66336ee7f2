/*
 * Keeps the mutes and bans in force in memory, so request threads look them up without asking the
 * database. Start reads once on the caller's thread, then a background thread repeats the read
 * each period until the destructor stops it. A read that works builds a new map and swaps it in
 * whole; one that fails leaves the old map in place. Separate mutexes guard the store pointer, the
 * map and the stop flag.
 */
#include "server/web/web_moderation.h"

#include <chrono>

namespace twang::web {
namespace {

int64_t NowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::unique_ptr<SanctionWatch> SanctionWatch::Start(Opener open,
                                                    std::function<void(std::string_view)> log,
                                                    std::chrono::milliseconds period) {
  std::unique_ptr<SanctionWatch> w(new SanctionWatch());
  w->open_ = std::move(open);
  w->log_ = std::move(log);
  w->period_ = period;
  if (Status read = w->Read(); !read) {
    w->failing_ = true;
    if (w->log_) w->log_("mutes and bans could not be read: " + read.error().message);
  }
  // Started last, once the first read is over, so Read does not run on two threads at once. The
  // raw pointer holds because the destructor joins the thread.
  w->thread_ = std::thread([raw = w.get()] { raw->Loop(); });
  return w;
}

std::unique_ptr<SanctionWatch> SanctionWatch::Start(
    std::unique_ptr<moderation::ModerationStore> store, std::chrono::milliseconds period) {
  // std::function needs a copyable callable and a unique_ptr is not, hence the shared holder.
  // Handing the store over empties it.
  auto held = std::make_shared<std::unique_ptr<moderation::ModerationStore>>(std::move(store));
  return Start([held]() -> Result<std::unique_ptr<moderation::ModerationStore>> {
    if (!*held) return Error{ErrorKind::Internal, "the store was handed over already"};
    return std::move(*held);
  }, {}, period);
}

SanctionWatch::~SanctionWatch() {
  {
    // Set under the mutex, or the loop could check the flag, miss the wake-up and sleep another
    // period.
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopWake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// The pointer stays good after the lock is gone, since Read sets store_ once and does not replace
// it.
moderation::ModerationStore* SanctionWatch::Store() const {
  std::lock_guard lock(storeMutex_);
  return store_.get();
}

Status SanctionWatch::Read() {
  moderation::ModerationStore* store = Store();
  if (!store) {
    // Opened outside storeMutex_, so a slow connection does not hold up Report.
    auto opened = open_();
    if (!opened) return opened.error();
    std::lock_guard lock(storeMutex_);
    store_ = std::move(*opened);
    store = store_.get();
  }
  auto measures = store->InForce(NowUnix());
  if (!measures) return measures.error();
  std::unordered_map<std::string, std::unordered_map<std::string, int64_t>> ends;
  for (const moderation::Measure& m : *measures) ends[m.player][m.kind] = m.endsAt;
  std::unique_lock lock(mapMutex_);
  // The old map is freed after the lock is released, as ends was declared before it.
  ends_.swap(ends);
  reads_.fetch_add(1);
  return Ok{};
}

void SanctionWatch::Loop() {
  std::unique_lock lock(stopMutex_);
  while (!stopWake_.wait_for(lock, period_, [this] { return stopping_; })) {
    // Released so that the destructor can set the flag during a read; the next wait checks it
    // before sleeping.
    lock.unlock();
    // Until the database answers again, the measures last read stand.
    Status read = Read();
    if (!read && !failing_ && log_) log_("mutes and bans could not be read: " + read.error().message);
    if (read && failing_ && log_) log_("mutes and bans are read");
    failing_ = !read;
    lock.lock();
  }
}

std::optional<int64_t> SanctionWatch::Until(const char* kind, const std::string& player,
                                            int64_t now) const {
  std::shared_lock lock(mapMutex_);
  auto p = ends_.find(player);
  if (p == ends_.end()) return std::nullopt;
  auto k = p->second.find(kind);
  // The end itself is outside the measure: with an end of 100, now = 99 gives 100 and now = 100
  // gives nothing. This also drops measures that ran out since the last read.
  if (k == p->second.end() || k->second <= now) return std::nullopt;
  return k->second;
}

Result<bool> SanctionWatch::Report(const std::string& reporter, int64_t message, int64_t now) {
  moderation::ModerationStore* store = Store();
  if (!store) return Error{ErrorKind::Unavailable, "the database is not open yet"};
  return store->Report(reporter, message, now);
}

}  // namespace twang::web
