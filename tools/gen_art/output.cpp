/*
 * Encodes pictures as PNG in memory and writes files below a root folder, keeping a list of those
 * written and the first error. WritePng bleeds and encodes a copy, WriteText converts its string,
 * and both end in WriteBytes. Threads share the list and the error under mu_, while the file work
 * itself runs outside the lock.
 */
#include "tools/gen_art/output.h"

#include <png.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "platform/edge_bleed.h"

namespace twang::art {

namespace {
void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Needed although it does nothing: given no flush function, libpng would use its own, which takes
// the io pointer for a FILE.
void NoFlush(png_structp) {}
}  // namespace

void BleedEdgeColours(Image& img) {
  BleedEdgeColoursRgba(img.rgba.data(), img.width, img.height, static_cast<size_t>(img.width) * 4);
}

std::vector<uint8_t> EncodePng(const Image& img) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // libpng errors jump back here. The jump skips destructors, so no object that has one may be
  // created between this point and the end of the writing.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  for (int y = 0; y < img.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(img.At(0, y)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

bool OutputTree::Ok() const {
  std::lock_guard lock(mu_);
  return error_.empty();
}

std::string OutputTree::Error() const {
  std::lock_guard lock(mu_);
  return error_;
}

std::vector<std::string> OutputTree::Files() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> sorted = files_;
  // Threads finish in varying order; sorting keeps the result independent of that.
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

void OutputTree::Fail(std::string why) {
  std::lock_guard lock(mu_);
  if (error_.empty()) error_ = std::move(why);
}

void OutputTree::WriteBytes(const std::string& rel, const std::vector<uint8_t>& bytes) {
  if (!Ok()) return;
  std::filesystem::path full = root_ / std::filesystem::path(rel);
  std::error_code ec;
  std::filesystem::create_directories(full.parent_path(), ec);
  if (ec) {
    Fail("cannot create folder for " + rel + ": " + ec.message());
    return;
  }
  std::ofstream f(full, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Closing first brings out errors from the last buffered data, which the test below then sees.
  f.close();
  if (!f) {
    Fail("cannot write " + full.string());
    return;
  }
  // Taken only now because Ok and Fail lock the same non-recursive mutex.
  std::lock_guard lock(mu_);
  files_.push_back(rel);
}

void OutputTree::WriteText(const std::string& rel, const std::string& text) {
  WriteBytes(rel, std::vector<uint8_t>(text.begin(), text.end()));
}

void OutputTree::WritePng(const std::string& rel, const Image& img) {
  Image bled = img;
  BleedEdgeColours(bled);
  std::vector<uint8_t> bytes = EncodePng(bled);
  if (bytes.empty()) {
    Fail("PNG encoding failed for " + rel);
    return;
  }
  WriteBytes(rel, bytes);
}

}  // namespace twang::art
