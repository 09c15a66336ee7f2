/*
 * Compresses text into gzip streams with zlib, and reads an Accept-Encoding header to tell whether
 * such a stream may be sent. Gzip hands its text to a compressor owned by the calling thread, so
 * no lock is needed and its state is reset, not rebuilt, between texts. AcceptsGzip shares nothing
 * with it: it goes through the header item by item and stops at the first one that takes gzip.
 */
#include "server/web/pages/gzip.h"

#include <zlib.h>

#include <cctype>
#include <cstdlib>

namespace twang::web::pages {

namespace {

// One compressor per thread, set up once: setting one up takes a quarter of a megabyte, far more
// than compressing a page.
class Deflater {
 public:
  Deflater() {
    // 15 window bits, plus 16: a gzip header and trailer rather than zlib's.
    ready_ = deflateInit2(&z_, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  std::string Pack(std::string_view text) {
    if (!ready_ || deflateReset(&z_) != Z_OK) return {};
    // deflateBound gives the largest size the result can have, so the single Z_FINISH call below
    // has room to end the stream.
    std::string out(deflateBound(&z_, static_cast<uLong>(text.size())), '\0');
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z_.avail_in = static_cast<uInt>(text.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z_, Z_FINISH);
    out.resize(z_.total_out);
    // Any other code means the stream was not finished, and half a stream is never handed out.
    return rc == Z_STREAM_END ? out : std::string();
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

}  // namespace

std::string Gzip(std::string_view text) {
  thread_local Deflater deflater;
  return deflater.Pack(text);
}

bool AcceptsGzip(std::string_view header) {
  while (!header.empty()) {
    const size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const size_t semi = item.find(';');
    std::string_view coding = item.substr(0, semi);
    while (!coding.empty() && coding.front() == ' ') coding.remove_prefix(1);
    while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
    std::string lower;
    for (char c : coding) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "gzip" && lower != "x-gzip" && lower != "*") continue;
    if (semi == std::string_view::npos) return true;
    std::string_view params = item.substr(semi + 1);
    while (!params.empty() && params.front() == ' ') params.remove_prefix(1);
    if (!params.starts_with("q=") && !params.starts_with("Q=")) return true;
    const std::string q(params.substr(2));
    char* end = nullptr;
    const double weight = std::strtod(q.c_str(), &end);
    // "gzip;q=0.5" returns here; "gzip;q=0" does not, and the loop goes on to the next item.
    if (end != q.c_str() && weight > 0) return true;
  }
  return false;
}

}  // namespace twang::web::pages
