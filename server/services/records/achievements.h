// The services' achievements: a fixed few defined over the coin counters, with their English
// and Russian names and descriptions. Pure: the list for one player's counter values.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "protocol/services_wire.h"

namespace twang::services {

std::vector<protocol::wire::AchievementInfo> AchievementsOver(
    const std::map<std::string, uint64_t>& counters, const std::string& coinsAddedEvent,
    const std::string& coinsSpentEvent);

}  // namespace twang::services
