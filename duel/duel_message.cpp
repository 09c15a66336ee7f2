/*
 * Writes and reads the colon-separated text messages of a duel, such as shots, aim, kill claims,
 * positions and verdicts. Each typed message begins with a numeric code. Classify tells the kind
 * from that start alone, and the matching Read function then splits the text, parses its fields
 * and checks their ranges, giving nullopt when a required field is missing or bad. Floats pass
 * through FormatNumber on the way out and ParseNumber on the way in. The functions share no
 * mutable state, so they can be called in any order.
 */
#include "duel/duel_message.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "protocol/text_utf.h"

namespace twang::msg {

namespace {

bool IsWhite(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsWhite(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsWhite(s.back())) s.remove_suffix(1);
  return s;
}

// Drops trailing zeros of a fraction, and the point when nothing follows it.
void StripFraction(std::string& digits) {
  // A whole number must keep its zeros: FormatNumber passes 1000000 with no decimals, and
  // stripping it would leave "1".
  if (digits.find('.') == std::string::npos) return;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (!digits.empty() && digits.back() == '.') digits.pop_back();
}

}  // namespace

// A typed kind is judged by its prefix only, so "1:abc" is a Shot here and is refused later by
// ReadShot. Callers still have to check the reader's result.
Kind Classify(std::string_view text) {
  if (text == kPing) return Kind::Ping;
  if (text == kAnswer) return Kind::Answer;
  if (text.starts_with("1:")) return Kind::Shot;
  if (text.starts_with("2:")) return Kind::Aim;
  if (text.starts_with("3:")) return Kind::Kill;
  if (text.starts_with("4:")) return Kind::Position;
  if (text == kGetPos) return Kind::GetPos;
  if (text.starts_with("5:")) return Kind::Identity;
  if (text == kAck5) return Kind::Ack5;
  if (text.starts_with("7:")) return Kind::Verdict;
  return Kind::Other;
}

// Gives at most 7 significant digits, in plain notation for exponents -4 to 6 and in E notation
// outside them.
std::string FormatNumber(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0.0f) return "0";  // also -0: the sign of a zero carries nothing here

  // Rounding to 7 significant digits first fixes the exponent (9999999.6 becomes 1E+07).
  // to_chars ignores the C locale, so the point is always ".".
  const double v = value;
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 6);
  std::string text(buf, sci.ptr);
  const size_t e = text.find('e');
  // Skips the 'e' itself; atoi reads the signed rest, so "e+07" gives 7 and "e-05" gives -5.
  const int exponent = std::atoi(text.c_str() + e + 1);

  if (exponent < -4 || exponent >= 7) {
    std::string mantissa = text.substr(0, e);
    StripFraction(mantissa);
    const int magnitude = std::abs(exponent);
    std::string out = mantissa + (exponent < 0 ? "E-" : "E+");
    // The exponent has at least two digits: 1E+07, but also 1.5E+10.
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
  }
  // 6 - exponent decimals make 7 significant digits in all: 123.456 has exponent 2, so 4 decimals
  // give "123.4560", stripped to "123.456".
  auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6 - exponent);
  std::string out(buf, fixed.ptr);
  StripFraction(out);
  return out;
}

std::string FormatInt(int value) {
  return std::to_string(value);
}

// Takes white space around the number and one sign, then digits only. Empty input, a lone sign or
// a value outside 32 bits gives nullopt.
std::optional<int> ParseInt(std::string_view field) {
  std::string_view s = Trim(field);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t magnitude = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Checked at every digit, so a long run of digits can't overflow the 64-bit magnitude. 2^31
    // itself passes because -2147483648 is valid; the test after the loop refuses it when
    // positive.
    if (magnitude > int64_t{1} << 31) return std::nullopt;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int>(value);
}

// Copies the accepted characters into a normalized string and lets from_chars convert that, so the
// result doesn't depend on the C locale.
std::optional<float> ParseNumber(std::string_view field) {
  std::string_view s = Trim(field);
  std::string clean;  // sign, digits, point and exponent, without group separators
  size_t i = 0;
  // from_chars takes no leading plus, so a plus is dropped and only a minus is copied.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') clean += '-';
    ++i;
  }
  int mantissaDigits = 0;
  // Commas count as group separators once a digit has been seen, wherever they stand: "1,234.5"
  // reads as 1234.5 and "1,5" as 15. After the point a comma ends the number and the field is
  // refused.
  while (i < s.size() && (IsDigit(s[i]) || (s[i] == ',' && mantissaDigits > 0))) {
    if (s[i] != ',') {
      clean += s[i];
      ++mantissaDigits;
    }
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    clean += '.';
    ++i;
    while (i < s.size() && IsDigit(s[i])) {
      clean += s[i++];
      ++mantissaDigits;
    }
  }
  // Also turns away the "NaN" and "Infinity" that FormatNumber can write, since they hold no
  // digits. ".5" passes.
  if (mantissaDigits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    clean += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      if (s[i] == '-') clean += '-';
      ++i;
    }
    int exponentDigits = 0;
    while (i < s.size() && IsDigit(s[i])) {
      clean += s[i++];
      ++exponentDigits;
    }
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;

  double value = 0;
  auto [end, err] = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  // A huge exponent is out of range for double too; a tiny one reads as zero.
  if (err == std::errc::result_out_of_range) {
    // The exponent mark was copied as a lower-case 'e', so this finds a negative exponent however
    // it was written.
    if (clean.find("e-") == std::string::npos) return std::nullopt;
    value = 0;
  } else if (err != std::errc() || end != clean.data() + clean.size()) {
    return std::nullopt;
  }
  const float f = static_cast<float>(value);
  // A value such as 1e39 fits a double but not a float, so finiteness is tested after narrowing.
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

// The fields are views into text, which must outlive them. Empty fields are kept and the result
// has at least one entry: "4:1:" gives "4", "1" and an empty one.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
}

std::vector<uint8_t> EncodeUtf8(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string DecodeUtf8(const std::vector<uint8_t>& bytes) {
  return protocol::ToValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {

// Round 0 or below adds no field, which RoundAt reads back as 0.
std::string RoundField(int round) {
  return round > 0 ? ":" + FormatInt(round) : std::string();
}

}  // namespace

std::string Shot(float angle, float force, float x, float y, int round) {
  return "1:" + FormatNumber(angle) + ":" + FormatNumber(force) + ":" + FormatNumber(x) + ":" +
         FormatNumber(y) + RoundField(round);
}

std::string Aim(float angle) {
  return "2:" + FormatNumber(angle);
}

// part is written as it stands, so it must hold no colon, or the fields after it would shift when
// read.
std::string Kill(Vec2 force, Vec2 point, std::string_view part, bool killCamera, int round) {
  return "3:" + FormatNumber(force.x) + ":" + FormatNumber(force.y) + ":" + FormatNumber(point.x) +
         ":" + FormatNumber(point.y) + ":" + std::string(part) + ":" + (killCamera ? "1" : "0") +
         RoundField(round);
}

std::string Position(int x, int y, int round) {
  return "4:" + FormatInt(x) + ":" + FormatInt(y) + ":" + FormatInt(round);
}

std::string Identity(int avatar, int bow, int position, std::string_view playerId) {
  return "5:" + FormatInt(avatar) + ":" + FormatInt(bow) + ":" + FormatInt(position) + ":" +
         std::string(playerId);
}

std::string Verdict(int round, bool stands) {
  return "7:" + FormatInt(round) + ":" + (stands ? "1" : "0");
}

namespace {

// The fields of a typed message when it has its type code and at least `needed` fields after it.
std::optional<std::vector<std::string_view>> FieldsOf(std::string_view text, std::string_view code,
                                                      size_t needed) {
  // The extra one is the type code. Surplus fields are accepted, which lets the optional round
  // follow the required ones.
  auto fields = SplitFields(text);
  if (fields.size() < needed + 1 || fields[0] != code) return std::nullopt;
  return fields;
}

// ParseNumber already refuses what is not finite; these keep a finite value sane.
bool Within(float v, float limit) {
  return v >= -limit && v <= limit;
}
bool InWorld(float x, float y) {
  return Within(x, kWorldExtent) && Within(y, kWorldExtent);
}

// The round field at `index`, or 0 (untagged) when there is none or it is no round number.
int RoundAt(const std::vector<std::string_view>& fields, size_t index) {
  // A missing or unreadable round doesn't refuse the message: "1:45:10:0:0:abc" still reads as a
  // shot, with round 0.
  if (index >= fields.size()) return 0;
  const std::optional<int> round = ParseInt(fields[index]);
  return round && *round > 0 ? *round : 0;
}

}  // namespace

std::optional<ShotFields> ReadShot(std::string_view text) {
  auto f = FieldsOf(text, "1", 4);
  if (!f) return std::nullopt;
  auto angle = ParseNumber((*f)[1]), force = ParseNumber((*f)[2]), x = ParseNumber((*f)[3]),
       y = ParseNumber((*f)[4]);
  if (!angle || !force || !x || !y) return std::nullopt;
  // The angle may have either sign within its limit, while force may not be negative.
  if (!Within(*angle, kMaxAngle) || *force < 0 || *force > kMaxStrength || !InWorld(*x, *y))
    return std::nullopt;
  return ShotFields{*angle, *force, *x, *y, RoundAt(*f, 5)};
}

std::optional<AimFields> ReadAim(std::string_view text) {
  auto f = FieldsOf(text, "2", 1);
  if (!f) return std::nullopt;
  auto angle = ParseNumber((*f)[1]);
  if (!angle || !Within(*angle, kMaxAngle)) return std::nullopt;
  return AimFields{*angle};
}

std::optional<KillFields> ReadKill(std::string_view text) {
  auto f = FieldsOf(text, "3", 6);
  if (!f) return std::nullopt;
  auto fx = ParseNumber((*f)[1]), fy = ParseNumber((*f)[2]), px = ParseNumber((*f)[3]),
       py = ParseNumber((*f)[4]);
  if (!fx || !fy || !px || !py) return std::nullopt;
  if (!Within(*fx, kMaxKillForce) || !Within(*fy, kMaxKillForce) || !InWorld(*px, *py))
    return std::nullopt;
  // Any flag other than "1" reads as false here, whereas ReadVerdict refuses what is neither "0"
  // nor "1".
  return KillFields{{*fx, *fy}, {*px, *py}, std::string((*f)[5]), (*f)[6] == "1", RoundAt(*f, 7)};
}

std::optional<PositionFields> ReadPosition(std::string_view text) {
  auto f = FieldsOf(text, "4", 3);
  if (!f) return std::nullopt;
  auto x = ParseInt((*f)[1]), y = ParseInt((*f)[2]), round = ParseInt((*f)[3]);
  if (!x || !y || !round) return std::nullopt;
  // Only the coordinates are limited. The round is required here, unlike in a shot or kill, but
  // any int passes.
  const auto inside = [](int v) {
    return v >= -kMaxPositionHundredths && v <= kMaxPositionHundredths;
  };
  if (!inside(*x) || !inside(*y)) return std::nullopt;
  return PositionFields{*x, *y, *round};
}

std::optional<IdentityFields> ReadIdentity(std::string_view text) {
  auto f = FieldsOf(text, "5", 4);
  if (!f) return std::nullopt;
  auto avatar = ParseInt((*f)[1]), bow = ParseInt((*f)[2]), position = ParseInt((*f)[3]);
  if (!avatar || !bow || !position) return std::nullopt;
  return IdentityFields{*avatar, *bow, *position, std::string((*f)[4])};
}

std::optional<VerdictFields> ReadVerdict(std::string_view text) {
  auto f = FieldsOf(text, "7", 2);
  if (!f) return std::nullopt;
  auto round = ParseInt((*f)[1]);
  // A verdict must name a round from 1 up; there is no untagged form.
  if (!round || *round < 1 || ((*f)[2] != "0" && (*f)[2] != "1")) return std::nullopt;
  return VerdictFields{*round, (*f)[2] == "1"};
}

}  // namespace twang::msg
