// The one flat palette every generated picture draws from, so sprites, scenery and interface
// look like one game. Colours are named by role where a role exists.
#pragma once

#include "tools/gen_art/raster.h"

namespace twang::art::pal {

// Lines and shadows.
inline constexpr Color kInk = Hex(0x2a1d2e);
// The colour of kInk at a quarter of its opacity, written out again, so a change to kInk has to be
// repeated here.
inline constexpr Color kShadow = Hex(0x2a1d2e, 0.25f);

// Cloth and paint.
inline constexpr Color kRed = Hex(0xd9463f);
inline constexpr Color kCrimson = Hex(0xa8324a);
inline constexpr Color kOrange = Hex(0xee8a3c);
// Nearly the same as kGold, so yellow on gold needs an outline or a shaded ground, like the one
// under the star of the medal icon.
inline constexpr Color kYellow = Hex(0xf2c14e);
inline constexpr Color kLime = Hex(0x9ccc4a);
// The track of a switched-on toggle; kGrey is the switched-off one, so the two have to stay easy
// to tell apart.
inline constexpr Color kGreen = Hex(0x4fa157);
inline constexpr Color kForest = Hex(0x2f6e45);
inline constexpr Color kTeal = Hex(0x2f9c94);
inline constexpr Color kSky = Hex(0x54a8e0);
inline constexpr Color kBlue = Hex(0x3d68c4);
inline constexpr Color kNavy = Hex(0x2c3f78);
inline constexpr Color kPurple = Hex(0x7f52b8);
inline constexpr Color kMagenta = Hex(0xc0509e);
inline constexpr Color kPink = Hex(0xf08cb0);
inline constexpr Color kBrown = Hex(0x8a5636);
inline constexpr Color kTan = Hex(0xc99b68);
inline constexpr Color kGrey = Hex(0x858b96);
inline constexpr Color kCharcoal = Hex(0x3c3a44);
// Not pure white: blue is the lowest channel, which makes it warm. kCloud is the full white.
inline constexpr Color kWhite = Hex(0xf3f0e8);
inline constexpr Color kCream = Hex(0xf4e3bf);

// Materials.
inline constexpr Color kLeather = Hex(0x7a4a2c);
// Lower than kLeather in all three channels. kDarkWood, kDarkSteel and the scenery colours ending
// in Dark relate to their base colours in the same way.
inline constexpr Color kDarkLeather = Hex(0x4e3022);
inline constexpr Color kWood = Hex(0xb07a45);
inline constexpr Color kDarkWood = Hex(0x6e4327);
inline constexpr Color kPaleWood = Hex(0xd8b27a);
inline constexpr Color kSteel = Hex(0xb9c3cf);
inline constexpr Color kDarkSteel = Hex(0x6f7b8a);
inline constexpr Color kGold = Hex(0xf2c23c);
inline constexpr Color kBronze = Hex(0xc27c3a);
inline constexpr Color kBone = Hex(0xe9dfc6);
inline constexpr Color kCrystal = Hex(0x8fe3f0);
inline constexpr Color kRuby = Hex(0xe0304e);
inline constexpr Color kEmerald = Hex(0x2fce8a);
inline constexpr Color kSapphire = Hex(0x3a7ef0);
inline constexpr Color kAmethyst = Hex(0xb15cf0);

// Skin.
inline constexpr Color kSkin0 = Hex(0xfbe0c8);
// kSkin0 to kSkin6 run from light to dark, each step lower in all three channels; new values
// should keep that order.
inline constexpr Color kSkin1 = Hex(0xf3c7a2);
inline constexpr Color kSkin2 = Hex(0xe2a87c);
inline constexpr Color kSkin3 = Hex(0xc98a5e);
inline constexpr Color kSkin4 = Hex(0xa76b43);
inline constexpr Color kSkin5 = Hex(0x7d4d31);
inline constexpr Color kSkin6 = Hex(0x5e3a27);
inline constexpr Color kSkinGreen = Hex(0x93bf6a);
inline constexpr Color kSkinBlue = Hex(0x8fb2de);

// Hair.
inline constexpr Color kHairBlack = Hex(0x2b2328);
inline constexpr Color kHairDark = Hex(0x4b3022);
inline constexpr Color kHairBrown = Hex(0x7c4b2a);
inline constexpr Color kHairAuburn = Hex(0xa8452c);
inline constexpr Color kHairGinger = Hex(0xdb7a34);
inline constexpr Color kHairBlond = Hex(0xecc862);
inline constexpr Color kHairGrey = Hex(0xbab6b0);
// Within 2 of kWhite in each channel, but a separate entry, so hair can change without touching
// cloth or lettering.
inline constexpr Color kHairWhite = Hex(0xf2f0ea);
inline constexpr Color kHairBlue = Hex(0x4a6fe0);
inline constexpr Color kHairPink = Hex(0xea70aa);

// Sky and scenery.
inline constexpr Color kCloud = Hex(0xffffff);
// Blue is the highest channel, so the shaded side of a cloud turns bluish instead of grey.
inline constexpr Color kCloudShade = Hex(0xd9e6f2);
inline constexpr Color kGrass = Hex(0x6fbf4e);
inline constexpr Color kGrassDark = Hex(0x4a9a3c);
inline constexpr Color kDirt = Hex(0x9b6a43);
inline constexpr Color kDirtDark = Hex(0x6e4a31);
inline constexpr Color kStone = Hex(0x9aa0a8);
inline constexpr Color kStoneDark = Hex(0x6d7380);
inline constexpr Color kBlood = Hex(0xc4162a);
inline constexpr Color kBloodDark = Hex(0x7e0c1c);

}  // namespace twang::art::pal
