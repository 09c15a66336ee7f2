// Pieces the menu screens share beyond the basic kit: flat rectangles, icon buttons, modal
// panels over a veil, and the sky-and-hills backdrop of the menus.
#pragma once

#include <functional>
#include <string>

#include "platform/render.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace twang::kit {

inline constexpr Color kNavy{36, 44, 78, 255};
inline constexpr Color kDeepNavy{27, 33, 60, 255};
inline constexpr Color kFrameGold{242, 194, 60, 255};
inline constexpr Color kVeil{10, 12, 24, 170};
inline constexpr Color kMuted{196, 204, 226, 255};  // secondary text on navy

// Developer-only controls (the shop's coin grant) exist only in builds configured with
// TWANG_DEV_CONTROLS, as the debug preset is; release builds never show them.
#ifdef TWANG_DEV_CONTROLS
inline constexpr bool kDevControls = true;
#else
inline constexpr bool kDevControls = false;
#endif

// A flat rectangle of one colour (an image without a picture); it blocks taps below it.
SceneObject& Flat(Scene& scene, SceneObject& parent, const std::string& name, Vec2 anchor, Vec2 pos,
                  Vec2 size, Color color);

// A rectangle stretched over the whole of its parent.
SceneObject& Stretch(Scene& scene, SceneObject& parent, const std::string& name);

// A square button showing an icon picture.
SceneObject& IconButton(Scene& scene, SceneObject& parent, const std::string& name,
                        const std::string& icon, Vec2 anchor, Vec2 pos, float side,
                        std::function<void()> onClick);

// A modal panel: a root named `name` stretched over the screen with a veil that takes every tap,
// and a framed face of `size` in its middle, returned through `face`. Starts hidden.
SceneObject& Modal(Scene& scene, SceneObject& parent, const std::string& name, Vec2 size,
                   SceneObject*& face);

// Sky gradient, clouds, hills and ground, with a camera of size 5.
void MenuBackdrop(Scene& scene, int gradient);

}  // namespace twang::kit
