/*
 * Turns lists of strings into the exchange format and back, and applies the rules for bodies,
 * numbers and texts that travel in it. On the way out, fields are joined by separator characters,
 * and a request value is then percent-encoded into a form body. On the way in, a form field is
 * percent-decoded before it becomes 16-bit text, while a list answer is decoded as text, loses an
 * unwanted first character and is then split. Joining and splitting for both string widths share
 * two templates. The functions keep no state between calls, and bad escapes or numbers come back
 * as nullopt.
 */
#include "protocol/list_format.h"

#include <charconv>

#include "protocol/text_utf.h"

namespace twang::protocol {
namespace {

// An empty list and a list of one empty string both join to "", so splitting that result gives one
// empty entry in either case.
template <typename Str, typename Ch>
Str JoinWith(const std::vector<Str>& parts, Ch sep) {
  Str out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// With Str as std::string_view the pieces point into text, so its characters must outlive the
// result; with an owning Str they are copies.
template <typename Str, typename View, typename Ch>
std::vector<Str> SplitAt(View text, Ch sep) {
  std::vector<Str> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    if (at == View::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    // A separator at the very end leaves start equal to the size, which find and substr both
    // accept, so "a&" yields "a" and "".
    start = at + 1;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsControl(char32_t cp) {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
size_t SequenceLength(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string JoinRequest(const std::vector<std::string>& fields) {
  return JoinWith(fields, kRecordSeparator);
}
std::u16string JoinRequest16(const std::vector<std::u16string>& fields) {
  return JoinWith(fields, kRecordSeparator16);
}

std::vector<std::string> SplitRequest(std::string_view value) {
  return SplitAt<std::string>(value, kRecordSeparator);
}
std::vector<std::u16string> SplitRequest(std::u16string_view value) {
  return SplitAt<std::u16string>(value, kRecordSeparator16);
}

std::string PercentEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    // Where char is signed, a byte such as 0xE9 would be negative and index outside kHex; as
    // unsigned it gives 14 and 9, so "%E9".
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::optional<std::string> PercentDecode(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must exist: "%4" has size 2 and fails at i = 0, while "%41" has size 3 and
      // passes.
      if (i + 2 >= encoded.size()) return std::nullopt;
      int hi = HexValue(encoded[i + 1]), lo = HexValue(encoded[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string MakeFormBody(std::string_view utf8Value) {
  // Malformed input goes out as U+FFFD, like any UTF-8 text encoder would send it.
  return "str=" + PercentEncode(Utf16ToUtf8(Utf8ToUtf16(utf8Value)));
}

std::string MakeFormBody(std::u16string_view value) {
  return "str=" + PercentEncode(Utf16ToWtf8(value));
}

// A broken escape in a key rejects the whole body, but the value of a differently named field is
// skipped undecoded. A matching key without '=' counts as present with an empty value.
std::optional<std::u16string> ReadFormField(std::string_view body, std::string_view name) {
  std::optional<std::u16string> found;
  // Splitting comes before decoding, so an escaped "%26" or "%3D" inside a value is not taken for
  // a delimiter.
  for (std::string_view pair : SplitAt<std::string_view>(body, '&')) {
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    auto key = PercentDecode(pair.substr(0, eq));
    if (!key) return std::nullopt;
    if (*key != name) continue;
    if (found) return std::nullopt;
    auto value =
        PercentDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!value) return std::nullopt;
    found = Wtf8ToUtf16(*value);
  }
  return found;
}

std::string JoinAnswer(const ListAnswer& records) {
  std::string out;
  for (size_t r = 0; r < records.size(); ++r) {
    if (r) out += kRecordSeparator;
    out += JoinWith(records[r], kFieldSeparator);
  }
  return out;
}

std::string DecodeAnswerBody(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  return Utf16ToUtf8(Utf8ToUtf16(body));
}

std::string ApplyFirstCharacterRule(std::string_view answer) {
  if (answer.empty()) return std::string(answer);
  unsigned char first = static_cast<unsigned char>(answer[0]);
  // 'd' is 100 and stays, 'e' is 101 and goes. The unsigned cast matters here, since a signed
  // non-ASCII byte would compare as negative and be kept.
  if (first <= 100) return std::string(answer);
  // Drops the whole character, not just its lead byte: "é" starts with 0xC3, so two bytes go. The
  // minimum keeps substr within the text.
  size_t drop = std::min(SequenceLength(first), answer.size());
  return std::string(answer.substr(drop));
}

ListAnswer SplitList(std::string_view answer) {
  ListAnswer out;
  for (std::string_view record : SplitAt<std::string_view>(answer, kRecordSeparator))
    out.push_back(SplitAt<std::string>(record, kFieldSeparator));
  return out;
}

ListAnswer ReadListAnswer(std::string_view body) {
  std::string text = DecodeAnswerBody(body);
  // Checked before the first-character rule, so a body of just "e" gets past it and gives one
  // record with one empty field.
  if (text.empty()) return {};
  return SplitList(ApplyFirstCharacterRule(text));
}

std::optional<long long> ParseInteger(std::string_view text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  // from_chars takes '-' but not '+', so a plus is removed by hand; the next check then stops
  // "+-5" from being read as -5.
  bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters, as in "12x", where from_chars itself succeeds with
  // 12.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string CleanText(std::u16string_view text, size_t maxCodePoints) {
  std::u16string kept;
  kept.reserve(text.size());
  size_t count = 0;
  for (size_t i = 0; i < text.size() && count < maxCodePoints; ++i) {
    char16_t u = text[i];
    // A surrogate pair is kept whole and counts as one code point, so the limit can't cut it in
    // half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      kept += u;
      kept += text[++i];
      ++count;
      continue;
    }
    // Removed units don't use up the limit: a tab followed by "abc" with a limit of 2 gives "ab".
    if ((u >= 0xD800 && u <= 0xDFFF) || IsControl(u)) continue;
    kept += u;
    ++count;
  }
  return Utf16ToUtf8(kept);
}

std::string CleanText(std::string_view utf8, size_t maxCodePoints) {
  return CleanText(std::u16string_view(Utf8ToUtf16(utf8)), maxCodePoints);
}

// Counts the bytes that are not continuation bytes (10xxxxxx): "é" is C3 A9, and C3 alone is
// counted.
size_t CodePointCount(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace twang::protocol
