// The advert consent dialog: two pages (the question, then the note for a refusal), each with
// an English and a Russian text and its own language switch. Built by the start-up scene that
// shows it; the dialog's objects live with that scene.
#pragma once

#include <functional>

#include "platform/scene.h"

namespace twang {

// Builds the dialog under parent, page 1 shown. onDone runs once the player has answered
// (consent given, or refusal confirmed on page 2); the answer is already stored by then.
SceneObject& BuildConsentDialog(Scene& scene, SceneObject& parent, std::function<void()> onDone);

}  // namespace twang
