/*
 * Shifts each 16-bit unit of a text by one of three key codes, down to scramble and up to restore,
 * through one shared helper where only the sign differs. The same codes are also read from and
 * written as three comma-separated decimals, with strict parsing.
 */
#include "protocol/scrambler.h"

#include <charconv>

namespace twang::protocol {
namespace {

// The six-character key: codes 0, 1, 2, 0, 1, 2; so position k uses code k mod 3.
std::u16string Apply(std::u16string_view text, const KeyCodes& key, int sign) {
  std::u16string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned k = key[(i % 6) % 3];
    // The mask wraps the sum into 16 bits, so the two directions undo each other: 65 minus code 77
    // is -12, kept as 65524, and 65524 plus 77 is 65601, kept as 65.
    out[i] = static_cast<char16_t>((out[i] + sign * static_cast<int>(k)) & 0xFFFF);
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::u16string Scramble(std::u16string_view text, const KeyCodes& key) {
  return Apply(text, key, -1);
}

std::u16string Unscramble(std::u16string_view text, const KeyCodes& key) {
  return Apply(text, key, +1);
}

std::optional<KeyCodes> ParseKeyCodes(std::string_view text) {
  KeyCodes codes{};
  size_t n = 0;
  while (true) {
    size_t comma = text.find(',');
    std::string_view part = Trim(text.substr(0, comma));
    unsigned value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The count is tested before the store below, so a fourth item is refused instead of written
    // past the array; an empty item, as in "1,,3", fails too.
    if (n >= 3 || part.empty() || ec != std::errc() || end != part.data() + part.size() ||
        value < 1 || value > 0xFFFF)
      return std::nullopt;
    codes[n++] = static_cast<char16_t>(value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (n != 3) return std::nullopt;
  return codes;
}

std::string FormatKeyCodes(const KeyCodes& key) {
  return std::to_string(static_cast<unsigned>(key[0])) + "," +
         std::to_string(static_cast<unsigned>(key[1])) + "," +
         std::to_string(static_cast<unsigned>(key[2]));
}

}  // namespace twang::protocol
