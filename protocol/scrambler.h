// The win-report scrambler shared by the game (which scrambles) and the web server (which
// restores). The key is three 16-bit character codes written twice; they are a setting on both
// sides, with kDefaultKeyCodes as the common default.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace twang::protocol {

using KeyCodes = std::array<char16_t, 3>;

inline constexpr KeyCodes kDefaultKeyCodes{77, 105, 51};

// Each 16-bit unit minus key character k modulo 65536, k cycling through the six-character key
// (the three codes twice). The result has the input's length and may hold lone surrogates.
std::u16string Scramble(std::u16string_view text, const KeyCodes& key);

// Adds the same key characters back, restoring what Scramble was given.
std::u16string Unscramble(std::u16string_view text, const KeyCodes& key);

// Reads "A,B,C": three decimal codes 1..65535, white space around each allowed.
std::optional<KeyCodes> ParseKeyCodes(std::string_view text);

// The "A,B,C" form of the codes.
std::string FormatKeyCodes(const KeyCodes& key);

}  // namespace twang::protocol
