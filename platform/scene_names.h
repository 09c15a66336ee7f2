// The names of the game's scenes, for every place that loads one or asks which is active.
// The table that pairs each name with its builder is RegisterScenes' (scenes/scenes.h).
#pragma once

namespace twang {

inline constexpr const char* kSceneStart = "start";                 // the age notice
inline constexpr const char* kSceneCheckVersion = "CheckVersion";   // the version check
inline constexpr const char* kSceneEC = "EC";                       // the consent dialog
inline constexpr const char* kSceneMenu = "menu";                   // the main menu
inline constexpr const char* kSceneMenu2 = "menu2";                 // the shop
inline constexpr const char* kSceneGame = "game";                   // the duel
inline constexpr const char* kSceneChat = "chat";                   // the global chat
inline constexpr const char* kSceneTestCloud = "test_cloud";        // test screen: cloud save
inline constexpr const char* kSceneTest2 = "test2";                 // test screen
inline constexpr const char* kSceneTest3 = "test3";                 // test screen

}  // namespace twang
