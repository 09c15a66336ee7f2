/*
 * Makes text fit to stand in a page or an address, and folds names for searching. The Append
 * functions add to a string the caller is already building, so a page grows in one buffer.
 * Escaping and address encoding work byte by byte, while FoldCase decodes to code points first,
 * since its letter ranges are Unicode ones.
 */
#include "server/web/pages/html.h"

#include "protocol/text_utf.h"

namespace twang::web::pages {

void AppendEscaped(std::string& out, std::string_view text) {
  std::string repaired;
  std::string_view in = text;
  // The repair comes first because the loop below relies on valid UTF-8: there a C2 byte can only
  // be the start of a two-byte character.
  if (!protocol::IsValidUtf8(text)) {
    repaired = protocol::ToValidUtf8(text);
    in = repaired;
  }
  out.reserve(out.size() + in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\'':
        out += "&#39;";
        continue;
      default:
        break;
    }
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) continue;
    // C1 controls, U+0080..U+009F: C2 80 .. C2 9F.
    if (c == 0xc2 && i + 1 < in.size()) {
      const auto next = static_cast<unsigned char>(in[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
}

std::string Escaped(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

void AppendUrlComponent(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      // Each byte is encoded on its own: é is C3 A9 in UTF-8 and becomes %C3%A9.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

std::string FoldCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char32_t c : protocol::Utf8ToCodePoints(utf8)) {
    if (c >= U'A' && c <= U'Z') {
      c += 0x20;
    } else if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
      c += 0x20;  // Latin-1 capitals
    } else if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) {
      c += 0x20;  // Greek capitals
    } else if (c >= 0x410 && c <= 0x42F) {
      c += 0x20;  // Cyrillic А..Я
    } else if (c >= 0x400 && c <= 0x40F) {
      // This block lies 0x50 below its small letters: Ё is U+0401 and becomes U+0451.
      c += 0x50;  // Cyrillic Ѐ..Џ
    }
    // This has to follow the lowering above, so that Ё, by now U+0451, ends as U+0435 too.
    if (c == 0x451) c = 0x435;  // ё searches as е
    protocol::AppendUtf8(out, c);
  }
  return out;
}

}  // namespace twang::web::pages
