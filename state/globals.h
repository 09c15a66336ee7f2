// The process-wide records of the game: match and round state, identities, choices, the
// inventory and a few interface flags. They live for the whole run and are written directly
// by the scripts that own each field; ResetAll() restores the program-start defaults (tests).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace twang {

struct gl {
  // Match and round.
  static inline bool DeadPlayer1 = false;
  static inline bool DeadPlayer2 = false;
  static inline int CurrentRound = 1;
  static inline int MaxWin = 50;
  static inline int WinPlayer1 = 0;
  static inline int WinPlayer2 = 0;
  static inline std::string User1Name = "Player 1";
  static inline std::string User2Name = "Player 2";
  static inline bool OnlineMode = true;
  static inline bool RandomBot = false;
  static inline int CurrentBot = 3;
  static inline int MaxAvatar = 42;
  static inline int numberGradient = 0;
  static inline int spxPP2 = 0;
  static inline int spyPP2 = 0;

  // Player, opponent and identities.
  static inline int idAvatar1 = 1;
  static inline int idWeapon1 = 1;
  static inline int idAvatar2 = 1;
  static inline int idWeapon2 = 1;
  static inline std::string idGP;
  static inline std::string idGP1;
  static inline std::string DisplayNameGP;
  static inline int PosTL = 0;
  static inline int PosTL1 = 0;

  // Shop, settings and interface.
  static inline int iteration = 0;
  static inline int tbuyavatar = 0;
  static inline int tbuybow = 0;
  static inline int tprice = 0;
  static inline int lang = 1;
  static inline bool langSet = false;
  static inline bool ads = true;
  static inline bool session_ads = false;
  static inline bool EClicense = false;
  static inline bool ECView = false;
  static inline bool UIMode = true;
  static inline bool StartCheckConnect = false;
  static inline std::string GURL;  // from the settings at start
  static inline int version = 111;
};

struct GL {
  static inline bool Authenticate = false;
  static inline bool Activate = false;
  static inline float TimePing = 0.5f;
  static inline float ctime = 0.0f;
};

struct stock {
  static constexpr int kSlots = 100;
  static inline std::vector<bool> avatar = std::vector<bool>(kSlots, false);
  static inline std::vector<bool> bows = std::vector<bool>(kSlots, false);
  static inline int gold = 0;

  // Bounds-checked reads: a loaded array may be shorter than the ids the game asks about.
  static bool OwnsAvatar(int id) { return id >= 0 && id < static_cast<int>(avatar.size()) && avatar[id]; }
  static bool OwnsBow(int id) { return id >= 0 && id < static_cast<int>(bows.size()) && bows[id]; }
};

struct DataAnswer {
  static inline bool p5 = false;
};

struct GSLanguage {
  static inline int layer = 0;
};

struct GlobalChatSystem {
  static inline bool GlobalLang = false;
  static inline int channel = 1;
};

// Restores every field of every record to its program-start default.
void ResetAllGlobals();

// The text chooser: the Russian text when gl::lang is 2, the English one otherwise.
inline std::string_view ChooseText(std::string_view english, std::string_view russian) {
  return gl::lang == 2 ? russian : english;
}

// "#,###": digits grouped by three with commas, no leading zeros; 0 gives the empty text and
// a negative number keeps its sign.
std::string FormatGrouped(long long value);

}  // namespace twang
