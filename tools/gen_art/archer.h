// The archer avatars: a table of looks derived from a seed, and the six part pictures of each
// avatar drawn to the shared rig geometry (tools/gen_art/rig.h).
#pragma once

#include <string>

#include "tools/gen_art/raster.h"

namespace twang::art {

inline constexpr int kAvatarCount = 48;

enum class HeadKind {
  kHood,
  kHelmet,
  kCap,
  kCrown,
  kBandana,
  kFeatherHat,
  kViking,
  kWizard,
  kBeanie,
  kHeadband,
  kTopHat,
  kTurban,
  kShortHair,
  kSpikyHair,
  kLongHair,
  kPonytail,
  kMohawk,
  kBun,
  kAfro,
  kBald,
  kCount
};
enum class Beard { kNone, kStubble, kFull, kGoatee, kMoustache, kLong, kCount };
enum class Pattern {
  kPlain,
  kStripes,
  kBand,
  kSash,
  kChevron,
  kChecker,
  kDots,
  kPlate,
  kVest,
  kEmblem,
  kCount
};
enum class Mouth { kSmile, kGrin, kFlat, kSmirk, kOpen, kCount };

struct Look {
  HeadKind head = HeadKind::kHood;
  Beard beard = Beard::kNone;
  Pattern pattern = Pattern::kPlain;
  Mouth mouth = Mouth::kSmile;
  int brow = 0;  // -1 stern, 0 calm, 1 raised
  bool pointedEars = false;
  bool blush = false;
  bool eyePatch = false;
  Color skin, hair, iris;
  Color tunic, trim, accent;  // accent: the pattern's second colour
  Color pants, boots, belt, glove;
  Color hat, hatTrim;
};

// The look of avatar id (1..kAvatarCount); fixed for a given id.
Look AvatarLook(int id);
std::string Describe(const Look& look);  // short text for the manifest

struct AvatarImages {
  Image body, head, arm, arm1, leg1, leg2;
};
AvatarImages DrawAvatar(const Look& look);

// The transparent head of avatar 0: the chat's empty rows show it.
Image BlankHead();

}  // namespace twang::art
