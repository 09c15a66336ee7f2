// Duel scenery and effects: sky gradients, clouds, ground, platform and hills (bg/), and
// blood, wound, trail, coin and spinner pictures (fx/).
#pragma once

#include <string>
#include <vector>

#include "tools/gen_art/output.h"

namespace twang::art {

inline constexpr int kSkyCount = 6;
inline constexpr int kCloudCount = 4;
inline constexpr int kBloodCount = 3;

// A picture with its resource path (no extension).
struct NamedPicture {
  std::string path;
  Image image;
};

std::vector<NamedPicture> SceneryPictures();
std::vector<NamedPicture> EffectPictures();
void WriteScenery(OutputTree& out);
void WriteEffects(OutputTree& out);

// The pictures themselves, for the contact sheet and the interface art.
Image SkyGradient(int index);
Image CloudPicture(int index);
Image CoinPicture(int size);

}  // namespace twang::art
