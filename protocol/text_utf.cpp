/*
 * Converts text between UTF-8 and UTF-16, with a strict and a surrogate-keeping form in each
 * direction, and checks or repairs either encoding. Everything that reads UTF-8 steps through its
 * input with DecodeOne, so the strict functions agree on what is malformed and where decoding
 * resumes. FromUtf16 and ToUtf16 hold the two conversion loops, and a flag picks the strict or the
 * WTF-8 behaviour. The functions keep no state between calls.
 */
#include "protocol/text_utf.h"

#include <cstdint>

namespace twang::protocol {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHigh(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Does no range or surrogate check: a surrogate value takes the three-byte branch, which is how
// FromUtf16 writes lone surrogates when keepLone is set.
void AppendUtf8Unit(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, uint32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // The subtraction leaves 20 bits, ten for each half, provided cp is at most 0x10FFFF, which
    // DecodeOne guarantees. 0x1F600 becomes 0xF600, giving D83D and DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (cp >> 10));
    out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
  }
}

std::string FromUtf16(std::u16string_view in, bool keepLone) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char16_t u = in[i];
    if (IsHigh(u) && i + 1 < in.size() && IsLow(in[i + 1])) {
      // The inverse of the split in AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      uint32_t cp = 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      AppendUtf8Unit(out, cp);
      ++i;
    } else if (IsHigh(u) || IsLow(u)) {
      // Only this unit is consumed, so in high, high, low the first is lone and the other two
      // still pair.
      AppendUtf8Unit(out, keepLone ? u : kReplacement);
    } else {
      AppendUtf8Unit(out, u);
    }
  }
  return out;
}

// Decodes one sequence at in[i]; returns the code point (or -1 for malformed) and advances i
// past the bytes consumed. Malformed input consumes the longest valid-looking prefix, at least
// one byte, so each broken sequence yields exactly one replacement.
int32_t DecodeOne(std::string_view in, size_t& i, bool allowSurrogates) {
  // The caller must ensure i < in.size(), as the lead byte is read unchecked.
  auto byte = [&](size_t k) { return static_cast<uint8_t>(in[k]); };
  uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  uint32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    // A smaller second byte would be an overlong form of a code point below 0x800.
    if (b0 == 0xE0) lo = 0xA0;
    // ED 9F BF is U+D7FF; from ED A0 on, the sequence encodes a surrogate.
    if (b0 == 0xED && !allowSurrogates) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    // F0 90 starts at U+10000, and F4 8F ends at U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return -1;
  }
  size_t k = i + 1;
  for (int n = 1; n < len; ++n, ++k) {
    if (k >= in.size()) {
      i = k;
      return -1;
    }
    uint8_t b = byte(k);
    uint8_t l = n == 1 ? lo : 0x80, h = n == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      // The offending byte is not consumed, since it may start the next sequence: E2 82 41 gives
      // one failure, then the letter A.
      i = k;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = k;
  return static_cast<int32_t>(cp);
}

std::u16string ToUtf16(std::string_view in, bool allowSurrogates) {
  std::u16string out;
  // Enough for any input, since no sequence yields more units than it has bytes: four bytes make
  // at most two units.
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    int32_t cp = DecodeOne(in, i, allowSurrogates);
    AppendUtf16(out, cp < 0 ? kReplacement : static_cast<uint32_t>(cp));
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  return ToUtf16(utf8, false);
}
std::string Utf16ToUtf8(std::u16string_view utf16) {
  return FromUtf16(utf16, false);
}
std::string Utf16ToWtf8(std::u16string_view utf16) {
  return FromUtf16(utf16, true);
}
std::u16string Wtf8ToUtf16(std::string_view wtf8) {
  return ToUtf16(wtf8, true);
}

std::string ToValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t start = i;
    const int32_t cp = DecodeOne(bytes, i, false);
    if (cp < 0)
      AppendUtf8Unit(out, kReplacement);
    else
      out.append(bytes.substr(start, i - start));
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  // Stops at the first malformed sequence; empty input is valid.
  while (i < bytes.size())
    if (DecodeOne(bytes, i, false) < 0) return false;
  return true;
}

std::u32string Utf8ToCodePoints(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const int32_t cp = DecodeOne(utf8, i, false);
    out += cp < 0 ? char32_t{kReplacement} : static_cast<char32_t>(cp);
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  AppendUtf8Unit(out, static_cast<uint32_t>(cp));
}

bool IsWellFormed(std::u16string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsHigh(s[i]) && i + 1 < s.size() && IsLow(s[i + 1])) {
      ++i;
    } else if (IsHigh(s[i]) || IsLow(s[i])) {
      return false;
    }
  }
  return true;
}

std::u16string ReplaceLoneSurrogates(std::u16string_view s) {
  std::u16string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    if (IsHigh(out[i]) && i + 1 < out.size() && IsLow(out[i + 1])) {
      ++i;
    } else if (IsHigh(out[i]) || IsLow(out[i])) {
      // One unit replaces one unit, so length and positions stay the same.
      out[i] = kReplacement;
    }
  }
  return out;
}

}  // namespace twang::protocol
