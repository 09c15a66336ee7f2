// The window side with SDL2: one resizable window and its renderer, pointer, keys and typed
// text turned into input events, and a copy of the last frame for screen capture. Each frame
// is drawn into an offscreen texture first so it can still be read after it was presented.
#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/device/input_state.h"
#include "engine/render/backend.h"
#include "engine/render/renderer.h"

namespace twang {

class SdlBackend : public Backend {
 public:
  SdlBackend(SDL_Window* window, SDL_Renderer* sdl, const std::string& resourceDir)
      : window_(window), sdl_(sdl), renderer_(std::make_unique<Renderer>(sdl, resourceDir)) {
    targets_ = SDL_RenderTargetSupported(sdl_) == SDL_TRUE;
    // Typed text arrives only while a text input has the focus (on a phone: the keyboard shows).
    SDL_StopTextInput();
  }

  ~SdlBackend() override {
    renderer_.reset();
    if (frame_) SDL_DestroyTexture(frame_);
    SDL_DestroyRenderer(sdl_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  void PollEvents(InputState& input) override;
  Vec2 ScreenSize() const override { return renderer_->OutputSize(); }
  void Render(Scene& scene, const Camera* camera, double gameTime) override;
  Image Capture() override;
  bool QuitRequested() const override { return quit_; }
  bool IsHeadless() const override { return false; }

 private:
  // Window coordinates (top-left origin) to pointer pixels (lower-left origin, y up).
  Vec2 ToPointer(float wx, float wy) const {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    const Vec2 out = ScreenSize();
    return {wx * out.x / std::max(ww, 1), out.y - wy * out.y / std::max(wh, 1)};
  }
  Vec2 FingerToPointer(float nx, float ny) const {
    const Vec2 out = ScreenSize();
    return {nx * out.x, out.y - ny * out.y};
  }
  void EnsureFrameTexture(int w, int h);
  void SyncTextInput();

  SDL_Window* window_;
  SDL_Renderer* sdl_;
  std::unique_ptr<Renderer> renderer_;
  bool targets_ = false;
  SDL_Texture* frame_ = nullptr;
  int frameW_ = 0, frameH_ = 0;
  bool drawn_ = false;
  Image fallbackFrame_;  // without render targets: read back before every present
  bool quit_ = false;
  bool textInput_ = false;
  bool fingerDown_ = false;
  SDL_FingerID finger_ = 0;
  uint64_t lastPresent_ = 0;
};

void SdlBackend::PollEvents(InputState& input) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        quit_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) input.SetScreenSize(ScreenSize());
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        if (frame_) SDL_DestroyTexture(frame_);
        frame_ = nullptr;
        drawn_ = false;
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID)
          input.QueuePointerDown(
              ToPointer(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID)
          input.QueuePointerUp(
              ToPointer(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID)
          input.QueuePointerMove(
              ToPointer(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
        break;
      // The first finger down is the pointer until it lifts; other fingers are ignored.
      case SDL_FINGERDOWN:
        if (!fingerDown_) {
          fingerDown_ = true;
          finger_ = e.tfinger.fingerId;
          input.QueuePointerDown(FingerToPointer(e.tfinger.x, e.tfinger.y));
        }
        break;
      case SDL_FINGERMOTION:
        if (fingerDown_ && e.tfinger.fingerId == finger_)
          input.QueuePointerMove(FingerToPointer(e.tfinger.x, e.tfinger.y));
        break;
      case SDL_FINGERUP:
        if (fingerDown_ && e.tfinger.fingerId == finger_) {
          fingerDown_ = false;
          input.QueuePointerUp(FingerToPointer(e.tfinger.x, e.tfinger.y));
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode k = e.key.keysym.sym;
        if (k == SDLK_BACKSPACE) {
          input.QueueKey(Key::Backspace);  // repeats while held, as typing expects
        } else if (e.key.repeat) {
          break;
        } else if (k == SDLK_ESCAPE || k == SDLK_AC_BACK) {
          input.QueueKey(Key::Back);
        } else if (k == SDLK_F12) {
          input.QueueKey(Key::F12);
        } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
          input.QueueKey(Key::Enter);
        } else if (k == SDLK_TAB) {
          input.QueueKey(Key::Tab);
        } else if (k == SDLK_SPACE) {
          input.QueueKey(Key::Space);
        } else if (k == SDLK_RIGHT) {
          input.QueueKey(Key::Right);
        } else if (k == SDLK_PAGEUP) {
          input.QueueKey(Key::PageUp);
        } else if (k == SDLK_PAGEDOWN) {
          input.QueueKey(Key::PageDown);
        } else if (k == SDLK_1 || k == SDLK_KP_1) {
          input.QueueKey(Key::Digit1);
        } else if (k == SDLK_2 || k == SDLK_KP_2) {
          input.QueueKey(Key::Digit2);
        } else if (k == SDLK_4 || k == SDLK_KP_4) {
          input.QueueKey(Key::Digit4);
        }
        break;
      }
      case SDL_TEXTINPUT:
        input.QueueText(e.text.text);
        break;
      default:
        break;
    }
  }
}

void SdlBackend::EnsureFrameTexture(int w, int h) {
  if (frame_ && frameW_ == w && frameH_ == h) return;
  if (frame_) SDL_DestroyTexture(frame_);
  frame_ = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, w, h);
  frameW_ = w;
  frameH_ = h;
  drawn_ = false;
  if (!frame_) targets_ = false;
}

void SdlBackend::SyncTextInput() {
  const bool want = renderer_->FocusedInputDrawn();
  if (want) {
    const Rect r = renderer_->FocusedInputRect();
    SDL_Rect area{static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                  static_cast<int>(r.h)};
    SDL_SetTextInputRect(&area);
  }
  if (want == textInput_) return;
  textInput_ = want;
  if (want) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}

void SdlBackend::Render(Scene& scene, const Camera* camera, double gameTime) {
  const Vec2 size = ScreenSize();
  const int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
  if (w <= 0 || h <= 0) {  // minimised: nothing to draw, and no vsync to wait on
    SDL_Delay(16);
    return;
  }
  if (targets_) EnsureFrameTexture(w, h);
  if (targets_) {
    SDL_SetRenderTarget(sdl_, frame_);
    renderer_->Draw(scene, camera, gameTime);
    SDL_SetRenderTarget(sdl_, nullptr);
    SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
    SDL_SetTextureBlendMode(frame_, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(sdl_, frame_, nullptr, nullptr);
  } else {
    renderer_->Draw(scene, camera, gameTime);
    fallbackFrame_.width = w;
    fallbackFrame_.height = h;
    fallbackFrame_.rgba.resize(static_cast<size_t>(w) * h * 4);
    if (SDL_RenderReadPixels(sdl_, nullptr, SDL_PIXELFORMAT_RGBA32, fallbackFrame_.rgba.data(),
                             w * 4) != 0)
      fallbackFrame_ = {};
  }
  drawn_ = true;
  SyncTextInput();
  SDL_RenderPresent(sdl_);
  // Where vsync is not honoured (some virtual displays), do not spin faster than ~120 frames.
  const uint64_t now = SDL_GetTicks64();
  if (lastPresent_ != 0 && now - lastPresent_ < 8)
    SDL_Delay(static_cast<Uint32>(8 - (now - lastPresent_)));
  lastPresent_ = SDL_GetTicks64();
}

Image SdlBackend::Capture() {
  if (!drawn_) return {};
  Image img;
  if (targets_ && frame_) {
    img.width = frameW_;
    img.height = frameH_;
    img.rgba.resize(static_cast<size_t>(img.width) * img.height * 4);
    SDL_SetRenderTarget(sdl_, frame_);
    const int rc =
        SDL_RenderReadPixels(sdl_, nullptr, SDL_PIXELFORMAT_RGBA32, img.rgba.data(), img.width * 4);
    SDL_SetRenderTarget(sdl_, nullptr);
    if (rc != 0) return {};
  } else {
    img = fallbackFrame_;
  }
  // The frame is opaque; whatever a driver leaves in alpha is not part of the picture.
  for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  return img;
}

namespace {

// A graphics device the kernel knows: a DRM node, or the NVIDIA driver's own device.
bool HasGraphicsDevice() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("render", 0) == 0 || name.rfind("card", 0) == 0) return true;
  }
  return std::filesystem::exists("/dev/nvidia0", ec);
}

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend(int width, int height, const std::string& title,
                                        const std::string& resourceDir, std::string& error) {
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = std::string("no display (") + SDL_GetError() +
            "); run with --headless to play without a window";
    return nullptr;
  }
  // Without a display SDL falls back to drivers that show nothing; only take them on request.
  const char* current = SDL_GetCurrentVideoDriver();
  const std::string driver = current ? current : "";
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(requested && driver == requested)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    error = "no display; run with --headless to play without a window";
    return nullptr;
  }
  SDL_Window* window =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       width > 0 ? width : 1280, height > 0 ? height : 720, SDL_WINDOW_RESIZABLE);
  if (!window) {
    error = std::string("cannot open a window (") + SDL_GetError() +
            "); run with --headless to play without a window";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window, 320, 180);
  // Without a graphics device OpenGL would be a software rasteriser that takes a quarter of a
  // second and tens of megabytes to load, only to draw what SDL's own software renderer draws
  // as fast. SDL_RENDER_DRIVER still chooses by hand.
  SDL_Renderer* sdl = nullptr;
  if (SDL_getenv("SDL_RENDER_DRIVER") || HasGraphicsDevice()) {
    sdl = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  } else {
    // The window's own pixels then go straight to the display, not through OpenGL again.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  }
  if (!sdl) sdl = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (!sdl) {
    error = std::string("cannot draw in the window (") + SDL_GetError() +
            "); run with --headless to play without a window";
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  return std::make_unique<SdlBackend>(window, sdl, resourceDir);
}

}  // namespace twang
