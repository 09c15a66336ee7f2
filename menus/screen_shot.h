// ScreenShot saves the whole screen as a PNG in "Screens" beside the data folder when F12 goes
// down. A developer aid: it talks to nothing else and shows nothing to the player.
#pragma once

#include <string>

#include "platform/device.h"
#include "platform/scene.h"

namespace twang {

class ScreenShot : public Script {
 public:
  void Update() override;
  Sequence UploadPNG1();

  // "Screen shot " + stamp + ".png", the stamp being the date text with "/" turned into "-"
  // and every ":" removed.
  static std::string FileName(const std::string& dateTimeText);
};

}  // namespace twang
