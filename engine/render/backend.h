// The window side of the engine: raw input events, drawing a scene, and reading back the last
// frame. The SDL backend opens a real window; the headless backend draws nothing and reports a
// fixed 1280x720 screen, so layout and hit testing behave the same.
#pragma once

#include <memory>
#include <string>

#include "platform/device.h"
#include "platform/math.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace twang {

class InputState;

class Backend {
 public:
  virtual ~Backend() = default;
  // Feeds this frame's window events (pointer, keys, text, close) into the input state.
  virtual void PollEvents(InputState& input) = 0;
  virtual Vec2 ScreenSize() const = 0;
  // Draws the world through the camera (null: nothing of the world), then the interface.
  virtual void Render(Scene& scene, const Camera* camera, double gameTime) = 0;
  // The last drawn frame as RGBA, top row first; empty when nothing is drawn.
  virtual Image Capture() = 0;
  virtual bool QuitRequested() const = 0;
  virtual bool IsHeadless() const = 0;
};

// Opens the SDL window; null with a reason in error when there is no display.
std::unique_ptr<Backend> MakeSdlBackend(int width, int height, const std::string& title,
                                        const std::string& resourceDir, std::string& error);
std::unique_ptr<Backend> MakeHeadlessBackend(int width = 1280, int height = 720);

}  // namespace twang
