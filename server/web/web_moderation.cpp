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

Result<std::unique_ptr<SanctionWatch>> SanctionWatch::Start(
    std::unique_ptr<moderation::ModerationStore> store, std::function<void(std::string_view)> log,
    std::chrono::milliseconds period) {
  std::unique_ptr<SanctionWatch> w(new SanctionWatch());
  w->store_ = std::move(store);
  w->log_ = std::move(log);
  w->period_ = period;
  if (Status read = w->Read(); !read) return read.error();
  w->thread_ = std::thread([raw = w.get()] { raw->Loop(); });
  return w;
}

SanctionWatch::~SanctionWatch() {
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopWake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Status SanctionWatch::Read() {
  auto measures = store_->InForce(NowUnix());
  if (!measures) return measures.error();
  std::unordered_map<std::string, std::unordered_map<std::string, int64_t>> ends;
  for (const moderation::Measure& m : *measures) ends[m.player][m.kind] = m.endsAt;
  std::unique_lock lock(mapMutex_);
  ends_.swap(ends);
  return Ok{};
}

void SanctionWatch::Loop() {
  std::unique_lock lock(stopMutex_);
  while (!stopWake_.wait_for(lock, period_, [this] { return stopping_; })) {
    lock.unlock();
    // Until the database answers again, the measures last read stand.
    Status read = Read();
    if (!read && !failing_ && log_) log_("mutes and bans could not be read: " + read.error().message);
    if (read && failing_ && log_) log_("mutes and bans are read again");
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
  if (k == p->second.end() || k->second <= now) return std::nullopt;
  return k->second;
}

Result<bool> SanctionWatch::Report(const std::string& reporter, int64_t message, int64_t now) {
  return store_->Report(reporter, message, now);
}

}  // namespace twang::web
