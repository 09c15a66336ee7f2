// The window side of a run without a display: no events of its own (the autopilot and tests
// queue them), nothing drawn, a fixed screen size so layout and hit tests match a window.
#include "engine/device/input_state.h"
#include "engine/render/backend.h"

namespace twang {

namespace {

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend(int width, int height)
      : size_{static_cast<float>(width), static_cast<float>(height)} {}
  void PollEvents(InputState& input) override { input.SetScreenSize(size_); }
  Vec2 ScreenSize() const override { return size_; }
  void Render(Scene&, const Camera*, double) override {}
  Image Capture() override { return {}; }
  bool QuitRequested() const override { return false; }
  bool IsHeadless() const override { return true; }

 private:
  Vec2 size_;
};

}  // namespace

std::unique_ptr<Backend> MakeHeadlessBackend(int width, int height) {
  return std::make_unique<HeadlessBackend>(width > 0 ? width : 1280, height > 0 ? height : 720);
}

}  // namespace twang
