// Building blocks the scene set-ups use: a full-screen canvas, panels, labels, buttons and
// toggles in the game's look, and world sprites by resource path.
#pragma once

#include <functional>
#include <string>

#include "platform/render.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace twang::kit {

inline constexpr Color kInk{34, 28, 40, 255};
inline constexpr Color kCream{255, 248, 232, 255};
inline constexpr Color kGold{255, 206, 84, 255};
inline constexpr Color kPanel{30, 36, 58, 215};

// A rectangle covering the whole screen, the root of a scene's interface.
SceneObject& Canvas(Scene& scene, const std::string& name = "Canvas");

// A rectangle anchored at `anchor` (0..1 of the parent), offset by pos, of the given size.
SceneObject& Rect(Scene& scene, SceneObject& parent, const std::string& name, Vec2 anchor,
                  Vec2 pos, Vec2 size);

SceneObject& Panel(Scene& scene, SceneObject& parent, const std::string& name, Vec2 anchor,
                   Vec2 pos, Vec2 size, Color color = kPanel, const std::string& sprite = "ui/panel");

UiText& Label(Scene& scene, SceneObject& parent, const std::string& name, const std::string& text,
              Vec2 anchor, Vec2 pos, Vec2 size, float fontSize = 28, Color color = kCream,
              TextAlign align = TextAlign::Center);

// A button with its caption on the child "Text"; returns the button object.
SceneObject& Button(Scene& scene, SceneObject& parent, const std::string& name,
                    const std::string& caption, Vec2 anchor, Vec2 pos, Vec2 size,
                    std::function<void()> onClick, float fontSize = 30);

// A toggle box with a caption to its right; returns the toggle object.
SceneObject& Toggle(Scene& scene, SceneObject& parent, const std::string& name,
                    const std::string& caption, Vec2 anchor, Vec2 pos, bool on,
                    std::function<void(bool)> onChange);

// A world sprite by resource path at a local position under parent (null: scene root).
SceneObject& WorldSprite(Scene& scene, SceneObject* parent, const std::string& name,
                         const std::string& path, Vec3 pos, int order, Vec2 scale = {1, 1});

// A camera object named "Main Camera" with size 5 at (0, 0, -10).
Camera& MainCamera(Scene& scene);

// The caption label of a button made by Button().
UiText* Caption(SceneObject& button);

}  // namespace twang::kit
