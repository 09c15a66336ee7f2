// A player's ids: the one the game services hand out at sign-up, and the shorter one the web
// server knows the player by. The services store accounts under these ids, so every reader
// checks them by the same rule. ASCII only, whatever the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace twang::protocol {

inline constexpr size_t kPlayerIdLength = 21;
inline constexpr size_t kWebIdMaxLength = 20;

// 21 ASCII letters and digits, the first a letter.
bool IsPlayerId(std::string_view id);

// Characters 2 to 21 of a player id: the id as the web server knows the player; empty for an
// id of one character or none.
std::string WebIdOf(std::string_view playerId);

// What WebIdOf makes of a player id: 1 to 20 ASCII letters and digits.
bool IsWebId(std::string_view id);

}  // namespace twang::protocol
