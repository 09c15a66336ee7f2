/*
 * Tests an id by its length and by plain range checks on each character, and derives the web id by
 * dropping the first one.
 */
#include "protocol/player_id.h"

#include <algorithm>

namespace twang::protocol {
namespace {

bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool LetterOrDigit(char c) { return Letter(c) || (c >= '0' && c <= '9'); }

}  // namespace

bool IsPlayerId(std::string_view id) {
  return id.size() == kPlayerIdLength && Letter(id.front()) &&
         std::all_of(id.begin(), id.end(), LetterOrDigit);
}

std::string WebIdOf(std::string_view playerId) {
  // The start is clamped because substr throws past the end; an empty id gives an empty result.
  return std::string(playerId.substr(std::min<size_t>(1, playerId.size()), kWebIdMaxLength));
}

bool IsWebId(std::string_view id) {
  return !id.empty() && id.size() <= kWebIdMaxLength &&
         std::all_of(id.begin(), id.end(), LetterOrDigit);
}

}  // namespace twang::protocol
