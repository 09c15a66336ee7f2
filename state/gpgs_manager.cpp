/*
 * Runs the cloud saved game as chains of answers: open by name, then read, commit or delete.
 * Static fields carry state between calls: currentMetadata lets a later write skip the open, and
 * startDateTime marks where uncounted play time begins, so Initialize belongs before the first
 * write. The callbacks hold the Runtime by pointer, so it must outlive each pending answer.
 */
#include "state/gpgs_manager.h"

#include <chrono>

#include "platform/runtime.h"

namespace twang {

namespace {

// Days since 1970-01-01 times 86400 plus the time of day: 1970-01-02 00:01:00 gives 86460. No time
// zone is applied, so the result serves for differences, not as a UTC timestamp.
double SecondsOf(const LocalDateTime& t) {
  using namespace std::chrono;
  const sys_days day = year_month_day{year{t.year}, month{static_cast<unsigned>(t.month)},
                                      std::chrono::day{static_cast<unsigned>(t.day)}};
  return static_cast<double>(day.time_since_epoch().count()) * 86400.0 + t.hour * 3600.0 +
         t.minute * 60.0 + t.second;
}

}  // namespace

double GPGSManager::SecondsBetween(const LocalDateTime& a, const LocalDateTime& b) {
  return SecondsOf(b) - SecondsOf(a);
}

GameServices* GPGSManager::Client(Runtime& rt) {
  // Compared by address rather than with null, so a Runtime with other services also replaces the
  // kept pointer.
  if (savedGameClient != &rt.Services()) savedGameClient = &rt.Services();
  return savedGameClient;
}

bool GPGSManager::IsAuthenticated(Runtime& rt) {
  return rt.Services().IsAuthenticated();
}

void GPGSManager::Initialize(Runtime& rt) {
  startDateTime = rt.Dev().Now();
}

void GPGSManager::Auth(Runtime& rt) {
  savedGameClient = &rt.Services();
  // A new sign-in may be another account: its saved game is opened afresh.
  currentMetadata.reset();
}

void GPGSManager::Reset() {
  savedGameClient = nullptr;
  currentMetadata.reset();
  startDateTime = LocalDateTime{};
}

void GPGSManager::OpenSaveData(Runtime& rt, const std::string& name, OpenAnswer answer) {
  // Here the answer runs before this call returns, so callers must have their state ready
  // beforehand.
  if (!IsAuthenticated(rt)) {
    answer(SavedGameStatus::NotSignedIn, SavedGameMeta{});
    return;
  }
  // The services resolve conflicts by keeping the longer played time.
  Client(rt)->Open(name, std::move(answer));
}

void GPGSManager::ReadSaveData(Runtime& rt, const std::string& name, ReadAnswer answer) {
  if (!IsAuthenticated(rt)) {
    answer(SavedGameStatus::NotSignedIn, {});
    return;
  }
  Runtime* r = &rt;
  OpenSaveData(rt, name, [r, answer = std::move(answer)](SavedGameStatus status,
                                                          SavedGameMeta meta) mutable {
    if (status != SavedGameStatus::Success) {
      answer(status, {});
      return;
    }
    // Kept before the bytes arrive, so a write after a load can commit straight to this saved
    // game.
    currentMetadata = meta;
    Client(*r)->Read(meta, std::move(answer));
  });
}

// Needs currentMetadata to be set, which both paths of WriteSaveData ensure before calling.
void GPGSManager::CommitStep(Runtime& rt, const std::vector<uint8_t>& data) {
  const LocalDateTime now = rt.Dev().Now();
  double increment = SecondsBetween(startDateTime, now);
  if (increment < 0) increment = 0;  // a clock set back counts no time
  const SavedGameMeta meta = *currentMetadata;
  const double played = meta.playedSeconds + increment;
  const std::string description = "Saved game at " + rt.Dev().DateTimeText(now);
  Client(rt)->Commit(meta, data, description, played,
                     [](SavedGameStatus, SavedGameMeta stored) { currentMetadata = stored; });
  // Moved on so the same time is not counted twice: with 600 seconds stored and 90 since the last
  // mark, this write sends 690 and the next one counts from now.
  startDateTime = now;
}

void GPGSManager::WriteSaveData(Runtime& rt, const std::vector<uint8_t>& data) {
  if (!IsAuthenticated(rt) || data.empty()) return;
  if (currentMetadata && currentMetadata->valid) {
    CommitStep(rt, data);
    return;
  }
  Runtime* r = &rt;
  // The bytes are captured by copy because the caller's vector may be gone when the open answers.
  OpenSaveData(rt, DEFAULT_SAVE_NAME, [r, data](SavedGameStatus status, SavedGameMeta meta) {
    r->Write(std::string("Cloud data write status: ") + SavedGameStatusName(status));
    if (status != SavedGameStatus::Success) return;
    currentMetadata = meta;
    CommitStep(*r, data);
  });
}

void GPGSManager::DeleteSaveData(Runtime& rt, const std::string& name) {
  Runtime* r = &rt;
  OpenSaveData(rt, name, [r](SavedGameStatus status, SavedGameMeta meta) {
    if (status != SavedGameStatus::Success) return;
    Client(*r)->Delete(meta, [](SavedGameStatus) {});
  });
}

}  // namespace twang
