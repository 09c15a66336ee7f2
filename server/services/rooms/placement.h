// Where a room lives: rendezvous hashing of its id over the live relays. Every front end
// computes the same relay from the same list without asking anyone, and when a relay goes only
// its rooms move, each to the relay that scored next for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace twang::services {

// How long an admission ticket admits to its room: far longer than any match.
inline constexpr int64_t kRelayTicketSeconds = 6 * 3600;

// The relay (an address from `relays`) with the highest score for the room; empty when there
// is none. The order of `relays` does not matter.
std::string PlaceRoom(const std::string& roomId, const std::vector<std::string>& relays);

}  // namespace twang::services
