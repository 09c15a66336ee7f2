// Developer scenes "test_screens_<screen>" and "test_screens_<screen>_ru": the main menu with one
// of the services' screens open on sample data, for looking at the screens.
#pragma once

#include "platform/scene_loader.h"

namespace twang {

void RegisterScreensPreviews(SceneLoader& loader);

}  // namespace twang
