/*
 * Turns a player's counter values into one achievement entry per row of a fixed table, in table
 * order. Nothing is stored: each call works out progress afresh from the map it is given.
 */
#include "server/services/records/achievements.h"

#include <algorithm>

namespace twang::services {
namespace {

struct Definition {
  const char* id;
  bool spent;  // counts coins spent, else coins won
  uint64_t target;
  const char* nameEn;
  const char* nameRu;
  const char* descriptionEn;
  const char* descriptionRu;
};

constexpr Definition kDefinitions[] = {
    {"first_coin", false, 1, "First coin", "Первая монета", "Win your first coin online.",
     "Выиграйте первую монету в сети."},
    {"ten_coins", false, 10, "Ten coins", "Десять монет", "Win 10 coins online.",
     "Выиграйте 10 монет в сети."},
    {"first_purchase", true, 1, "First purchase", "Первая покупка",
     "Buy an avatar or a bow in the shop.", "Купите аватар или лук в магазине."},
};

}  // namespace

std::vector<protocol::wire::AchievementInfo> AchievementsOver(
    const std::map<std::string, uint64_t>& counters, const std::string& coinsAddedEvent,
    const std::string& coinsSpentEvent) {
  // A counter the map lacks counts as 0, so a new player still gets the full list.
  auto value = [&](const std::string& id) {
    auto it = counters.find(id);
    return it == counters.end() ? uint64_t{0} : it->second;
  };
  std::vector<protocol::wire::AchievementInfo> out;
  for (const Definition& d : kDefinitions) {
    const uint64_t have = value(d.spent ? coinsSpentEvent : coinsAddedEvent);
    // Progress stops at the target. With 12 coins won, ten_coins shows 10 of 10 and unlocked; with
    // 7, it shows 7 of 10 and locked.
    out.push_back({d.id, d.nameEn, d.nameRu, d.descriptionEn, d.descriptionRu,
                   std::min(have, d.target), d.target, have >= d.target});
  }
  return out;
}

}  // namespace twang::services
