// Conversions between UTF-8 and UTF-16 for texts that cross the wire. Two families: the strict
// one for ordinary text, and the WTF-8 one that carries any 16-bit sequence (lone surrogates
// included) through a byte channel and back unchanged.
#pragma once

#include <string>
#include <string_view>

namespace twang::protocol {

// Strict UTF-8 to UTF-16: each malformed sequence (bad lead or continuation byte, overlong form,
// encoded surrogate, code point above U+10FFFF, truncated tail) becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

// Strict UTF-16 to UTF-8: surrogate pairs become four-byte sequences, lone surrogates U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// WTF-8: as UTF-8, except that a lone surrogate is written as its own three-byte form
// (ED A0..BF xx). Identical to Utf16ToUtf8 for every well-formed text.
std::string Utf16ToWtf8(std::u16string_view utf16);

// Reverse of Utf16ToWtf8: also accepts three-byte surrogate forms and yields the 16-bit unit
// itself. Anything else malformed becomes U+FFFD as in Utf8ToUtf16.
std::u16string Wtf8ToUtf16(std::string_view wtf8);

// Strict UTF-8 to UTF-8: valid sequences as they stand, each malformed one (as Utf8ToUtf16
// reads them) one U+FFFD.
std::string ToValidUtf8(std::string_view bytes);

// True when the bytes are strict UTF-8 (no overlong form, surrogate or code point above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The code points of strict UTF-8 text, a malformed sequence as one U+FFFD.
std::u32string Utf8ToCodePoints(std::string_view utf8);

// Appends one code point (at most U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// True when the text holds no lone surrogate.
bool IsWellFormed(std::u16string_view utf16);

// Replaces every lone surrogate by U+FFFD.
std::u16string ReplaceLoneSurrogates(std::u16string_view utf16);

}  // namespace twang::protocol
