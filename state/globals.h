// The process-wide records of the game: match and round state, identities, choices, the
// inventory and a few interface flags. They live for the whole run and are written directly
// by the scripts that own each field; ResetAllGlobals() restores the program-start defaults
// (tests).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace twang {

// Each record's fields with their program-start defaults, listed once: the records below and
// ResetAllGlobals() are both made from these lists. FIELD(type, name, default).
#define TWANG_GL_FIELDS(FIELD)                                                 \
  /* Match and round. */                                                      \
  FIELD(bool, DeadPlayer1, false)                                             \
  FIELD(bool, DeadPlayer2, false)                                             \
  FIELD(int, CurrentRound, 1)                                                 \
  FIELD(int, MaxWin, 50)                                                      \
  FIELD(int, WinPlayer1, 0)                                                   \
  FIELD(int, WinPlayer2, 0)                                                   \
  FIELD(std::string, User1Name, "Player 1")                                   \
  FIELD(std::string, User2Name, "Player 2")                                   \
  FIELD(bool, OnlineMode, true)                                               \
  FIELD(bool, RandomBot, false)                                               \
  FIELD(int, CurrentBot, 3)                                                   \
  FIELD(int, MaxAvatar, 42)                                                   \
  FIELD(int, numberGradient, 0)                                               \
  FIELD(int, spxPP2, 0)                                                       \
  FIELD(int, spyPP2, 0)                                                       \
  /* Player, opponent and identities. */                                      \
  FIELD(int, idAvatar1, 1)                                                    \
  FIELD(int, idWeapon1, 1)                                                    \
  FIELD(int, idAvatar2, 1)                                                    \
  FIELD(int, idWeapon2, 1)                                                    \
  FIELD(std::string, idGP, {})                                                \
  FIELD(std::string, idGP1, {})                                               \
  FIELD(std::string, DisplayNameGP, {})                                       \
  FIELD(int, PosTL, 0)                                                        \
  FIELD(int, PosTL1, 0)                                                       \
  /* Shop, settings and interface. */                                         \
  FIELD(int, iteration, 0)                                                    \
  FIELD(int, tbuyavatar, 0)                                                   \
  FIELD(int, tbuybow, 0)                                                      \
  FIELD(int, tprice, 0)                                                       \
  FIELD(int, lang, 1)                                                         \
  FIELD(bool, langSet, false)                                                 \
  FIELD(bool, ads, true)                                                      \
  FIELD(bool, session_ads, false)                                             \
  FIELD(bool, EClicense, false)                                               \
  FIELD(bool, ECView, false)                                                  \
  FIELD(bool, UIMode, true)                                                   \
  FIELD(bool, StartCheckConnect, false)                                       \
  FIELD(int, version, 111)

#define TWANG_GL2_FIELDS(FIELD)                                                \
  FIELD(bool, Authenticate, false)                                            \
  FIELD(bool, Activate, false)                                                \
  FIELD(float, TimePing, 0.5f)                                                \
  FIELD(float, ctime, 0.0f)

#define TWANG_STOCK_FIELDS(FIELD)                                              \
  FIELD(std::vector<bool>, avatar, std::vector<bool>(stock::kSlots, false))   \
  FIELD(std::vector<bool>, bows, std::vector<bool>(stock::kSlots, false))            \
  FIELD(int, gold, 0)

#define TWANG_DATA_ANSWER_FIELDS(FIELD) FIELD(bool, p5, false)
#define TWANG_GS_LANGUAGE_FIELDS(FIELD) FIELD(int, layer, 0)
#define TWANG_GLOBAL_CHAT_FIELDS(FIELD) \
  FIELD(bool, GlobalLang, false)        \
  FIELD(int, channel, 1)

#define TWANG_STATIC_FIELD(type, name, value) static inline type name = value;

struct gl {
  TWANG_GL_FIELDS(TWANG_STATIC_FIELD)
  static inline std::string GURL;  // from the settings at start; a reset keeps it
};

struct GL {
  TWANG_GL2_FIELDS(TWANG_STATIC_FIELD)
};

struct stock {
  static constexpr int kSlots = 100;
  TWANG_STOCK_FIELDS(TWANG_STATIC_FIELD)

  // Bounds-checked reads: a loaded array may be shorter than the ids the game asks about.
  static bool OwnsAvatar(int id) { return id >= 0 && id < static_cast<int>(avatar.size()) && avatar[id]; }
  static bool OwnsBow(int id) { return id >= 0 && id < static_cast<int>(bows.size()) && bows[id]; }
};

struct DataAnswer {
  TWANG_DATA_ANSWER_FIELDS(TWANG_STATIC_FIELD)
};

struct GSLanguage {
  TWANG_GS_LANGUAGE_FIELDS(TWANG_STATIC_FIELD)
};

struct GlobalChatSystem {
  TWANG_GLOBAL_CHAT_FIELDS(TWANG_STATIC_FIELD)
};

#undef TWANG_STATIC_FIELD

// Restores every field of every record to its program-start default.
void ResetAllGlobals();

// The text chooser: the Russian text when gl::lang is 2, the English one otherwise.
inline std::string_view ChooseText(std::string_view english, std::string_view russian) {
  return gl::lang == 2 ? russian : english;
}

// "#,###": digits grouped by three, no leading zeros; 0 gives the empty text and a negative
// number keeps its sign. The separator is the device's (Device::GroupSeparator): "," in
// English, a no-break space in Russian.
std::string FormatGrouped(long long value, std::string_view separator = ",");

}  // namespace twang
