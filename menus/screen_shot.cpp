/*
 * Captures the screen on F12 and writes it as a PNG, in a sequence that first waits for the end of
 * the frame. A step that fails is reported through Rt().Write and ends the sequence.
 */
#include "menus/screen_shot.h"

#include <fstream>
#include <system_error>

#include "platform/runtime.h"

namespace twang {

void ScreenShot::Update() {
  if (Rt().Pointer().KeyPressed(Key::F12)) StartSequence(UploadPNG1());
}

// A slash would split the name into folders, and Windows allows no colon in a file name: "1/2
// 10:20" becomes "Screen shot 1-2 1020.png".
std::string ScreenShot::FileName(const std::string& dateTimeText) {
  std::string stamp;
  for (char c : dateTimeText) {
    if (c == ':') continue;
    stamp += c == '/' ? '-' : c;
  }
  return "Screen shot " + stamp + ".png";
}

Sequence ScreenShot::UploadPNG1() {
  co_await EndOfFrame();
  Device& dev = Rt().Dev();
  Image img = dev.CaptureScreen();
  if (img.width == 0 || img.height == 0) {
    Rt().Write("Screen shot failed: no screen");
    co_return;
  }
  std::vector<uint8_t> png = dev.EncodePng(img);
  img = {};
  if (png.empty()) {
    Rt().Write("Screen shot failed: PNG encoding");
    co_return;
  }
  std::filesystem::path folder = (dev.DataFolder() / ".." / "Screens").lexically_normal();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    Rt().Write("Screen shot failed: " + ec.message());
    co_return;
  }
  std::string name = FileName(dev.DateTimeText(dev.Now()));
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  out.close();
  // Tested after close(), the stream also shows a failed open or a failed last flush, because it
  // keeps its error state.
  if (!out) {
    Rt().Write("Screen shot failed: cannot write " + name);
    co_return;
  }
  Rt().Write(name + " in " + folder.string());
}

}  // namespace twang
