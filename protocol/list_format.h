// The web exchange format shared by the game and twang-web: request values joined by U+0014,
// list answers of records (U+0014) and fields (U+0013), the "str" form body, how an answer is
// read (BOM skip, first-character rule, splitting that keeps empty entries), and the cleaning
// of stored names and texts. Texts are UTF-8 std::string unless they are 16-bit by nature.
//
// Wire form of a 16-bit value: the win report is scrambled 16-bit text, which may hold lone
// surrogates that UTF-8 cannot carry. Every form body is therefore written as WTF-8 and then
// percent-encoded: for well-formed text that is byte for byte UTF-8, and a lone surrogate
// travels as its three-byte form (ED A0..BF xx), so the server restores the report exactly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twang::protocol {

inline constexpr char kRecordSeparator = '\x14';  // U+0014, also between request fields
inline constexpr char kFieldSeparator = '\x13';   // U+0013
inline constexpr char16_t kRecordSeparator16 = u'\x14';
inline constexpr char16_t kFieldSeparator16 = u'\x13';

using Record = std::vector<std::string>;
using ListAnswer = std::vector<Record>;

// --- Request values ------------------------------------------------------------------------

// Fields joined by U+0014, no separator at either end.
std::string JoinRequest(const std::vector<std::string>& fields);
std::u16string JoinRequest16(const std::vector<std::u16string>& fields);

// Split at every U+0014; empty entries kept ("" gives one empty field).
std::vector<std::string> SplitRequest(std::string_view value);
std::vector<std::u16string> SplitRequest(std::u16string_view value);

// --- Form body ("str=" + value) ------------------------------------------------------------

// application/x-www-form-urlencoded byte encoding: A-Z a-z 0-9 * - . _ stay, space becomes
// '+', every other byte %XX (capital hex).
std::string PercentEncode(std::string_view bytes);

// Reverse of PercentEncode ('+' is a space); nullopt for a broken %XX escape.
std::optional<std::string> PercentDecode(std::string_view encoded);

// "str=" + the percent-encoded UTF-8 of the value.
std::string MakeFormBody(std::string_view utf8Value);
// "str=" + the percent-encoded WTF-8 of a 16-bit value (the scrambled win report).
std::string MakeFormBody(std::u16string_view value);

// The value of field `name` in a form body, as 16 bits (WTF-8 decoded, so a scrambled value
// comes back exactly). nullopt when the field is missing, given twice, or badly escaped.
std::optional<std::u16string> ReadFormField(std::string_view body, std::string_view name = "str");

// --- Answers -------------------------------------------------------------------------------

// Records joined by U+0014, each record's fields by U+0013; no separator at the ends.
std::string JoinAnswer(const ListAnswer& records);

// The body as text: UTF-8 decoded (malformed bytes become U+FFFD) with one byte-order mark
// at the very start skipped, as the HTTP client's text decoding does.
std::string DecodeAnswerBody(std::string_view body);

// If the first character's code is above 100 it is dropped (small letters from "e" up, a
// second byte-order mark, any non-ASCII character). Digits, signs, white space, separators
// and capital letters stay.
std::string ApplyFirstCharacterRule(std::string_view answer);

// Splits at every U+0014 into records and each record at every U+0013 into fields; empty
// entries count ("" gives one record of one empty field).
ListAnswer SplitList(std::string_view answer);

// DecodeAnswerBody, then ApplyFirstCharacterRule, then SplitList: how the game reads a list
// answer. An empty body gives an empty list (the game does nothing with it).
ListAnswer ReadListAnswer(std::string_view body);

// A decimal integer with an optional sign and white space around it ("  -12\n"); nullopt for
// anything else, including an empty text or a value outside 64 bits.
std::optional<long long> ParseInteger(std::string_view text);

// --- Stored texts --------------------------------------------------------------------------

// What the server keeps of a name, id or chat line: control characters (U+0000..U+001F, so
// both separators, U+007F..U+009F, U+2028, U+2029) and lone surrogates removed, then cut to at
// most maxCodePoints code points. The result is well-formed UTF-8.
std::string CleanText(std::u16string_view text, size_t maxCodePoints);
std::string CleanText(std::string_view utf8, size_t maxCodePoints);

// Number of code points in a well-formed UTF-8 text.
size_t CodePointCount(std::string_view utf8);

}  // namespace twang::protocol
