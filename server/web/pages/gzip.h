// Pages compressed once, when rendered: a browser that accepts gzip gets the stored bytes, and
// no answer is compressed per request.
#pragma once

#include <string>
#include <string_view>

namespace twang::web::pages {

// The text as a gzip stream (RFC 1952); empty if zlib failed.
std::string Gzip(std::string_view text);

// Whether an Accept-Encoding header takes gzip (named, or "*", with a weight above 0).
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace twang::web::pages
