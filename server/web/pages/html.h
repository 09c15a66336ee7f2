// Text on its way into the public pages: escaping for HTML content and attribute values, the
// parts of an address (a path segment, a query value), and the folding a name search compares
// by. Every text a player chose passes through these before it reaches a page.
#pragma once

#include <string>
#include <string_view>

namespace twang::web::pages {

// Appends the text with & < > " ' written as character references, so it is inert both as
// element content and inside a quoted attribute. Malformed UTF-8 becomes U+FFFD and control
// characters other than tab and line feed are dropped: a page is always well-formed text.
void AppendEscaped(std::string& out, std::string_view text);
std::string Escaped(std::string_view text);

// Appends the text percent-encoded, every byte but the unreserved ones (letters, digits,
// - . _ ~): a path segment or a query value that cannot break out of its place in an address.
void AppendUrlComponent(std::string& out, std::string_view text);

// Lower case for a case-blind name search: ASCII, Latin-1 letters, Greek and Cyrillic (Ё and ё
// are one letter with Е and е here, as players often type them). Malformed UTF-8 becomes U+FFFD.
std::string FoldCase(std::string_view utf8);

}  // namespace twang::web::pages
