/*
 * Builds a list of 360 invented player names from word and syllable tables. MakeNicknames seeds
 * one Rng and hands it to OneNickname, which picks words and a pattern through Pick and Digits;
 * names that are too long, contain an unwanted pair of digits or repeat an earlier one are dropped
 * and drawn again. JoinCrLf turns such a list into text. The order of the draws and of the table
 * entries decides the result, so a change to either can change the list.
 */
#include "tools/gen_art/nicknames.h"

#include <array>
#include <cctype>
#include <set>
#include <string_view>

#include "tools/gen_art/rng.h"

namespace twang::art {

namespace {

// The size is written by hand: a table with fewer than 64 words still compiles and leaves empty
// entries that Pick can draw.
constexpr std::array<std::string_view, 64> kAdjectives = {
    "Shadow",  "Swift",  "Silent", "Iron",    "Storm",  "Night", "Frost",  "Fire",
    "Dark",    "Wild",   "Lucky",  "Crazy",   "Sneaky", "Grim",  "Golden", "Silver",
    "Red",     "Blue",   "Neon",   "Pixel",   "Cyber",  "Turbo", "Mega",   "Ultra",
    "Hyper",   "Epic",   "Sly",    "Brave",   "Rogue",  "Lone",  "Ghost",  "Void",
    "Toxic",   "Savage", "Noble",  "Rapid",   "Chill",  "Salty", "Spicy",  "Fuzzy",
    "Cosmic",  "Lunar",  "Solar",  "Thunder", "Venom",  "Blaze", "Steel",  "Stone",
    "Crimson", "Jade",   "Amber",  "Wicked",  "Sharp",  "Quick", "Hidden", "Royal",
    "Mystic",  "Rusty",  "Dusty",  "Grumpy",  "Sleepy", "Tiny",  "Mighty", "Feral"};

constexpr std::array<std::string_view, 64> kNouns = {
    "Fox",    "Wolf",    "Hawk",   "Arrow",  "Archer",  "Bow",     "Raven",  "Viper",
    "Tiger",  "Bear",    "Eagle",  "Falcon", "Owl",     "Shot",    "Sniper", "Hunter",
    "Ranger", "Knight",  "Ninja",  "Dragon", "Phoenix", "Panda",   "Badger", "Otter",
    "Lynx",   "Cobra",   "Shark",  "Goose",  "Duck",    "Potato",  "Taco",   "Pickle",
    "Noodle", "Muffin",  "Bandit", "Pirate", "Wizard",  "Goblin",  "Troll",  "Yeti",
    "Kraken", "Comet",   "Rocket", "Blade",  "Quiver",  "Feather", "Target", "Bullseye",
    "Legend", "Moose",   "Beetle", "Hornet", "Gecko",   "Mantis",  "Walrus", "Pigeon",
    "Cactus", "Biscuit", "Waffle", "Llama",  "Bolt",    "Spark",   "Flint",  "Thorn"};

constexpr std::array<std::string_view, 16> kRoles = {
    "Slayer",  "Shot", "Master", "Lord", "King",   "Boss",  "Hunter", "Maker",
    "Breaker", "Eye",  "Storm",  "Fang", "Strike", "Rider", "Born",   "Heart"};

constexpr std::array<std::string_view, 8> kTitles = {"Sir",    "Captain", "Lady",  "Doctor",
                                                     "Mister", "Agent",   "Baron", "Count"};

// Syllables picked so that the tags they make read as invented words, not given names.
constexpr std::array<std::string_view, 16> kSyllableStart = {
    "Zor", "Vex",  "Krag", "Thrax", "Quil", "Byx", "Grom", "Drax",
    "Xul", "Pryx", "Skor", "Vorn",  "Glim", "Zek", "Trog", "Fyz"};
// With 16 starts and 12 ends there are 192 tags, such as Zorax, before digits are added.
constexpr std::array<std::string_view, 12> kSyllableEnd = {"ax", "ix", "ok",  "ulf", "yr", "oth",
                                                           "zz", "ek", "orn", "ash", "ux", "igg"};

constexpr std::array<std::string_view, 16> kOfWhat = {
    "Arrows",  "Bows",  "Doom",  "Night",   "Storms",  "Fire",  "Frost", "Shadows",
    "Thunder", "Chaos", "Glory", "Legends", "Quivers", "Woods", "Hills", "Targets"};

template <size_t N>
std::string_view Pick(Rng& rng, const std::array<std::string_view, N>& list) {
  return list[size_t(rng.Int(0, int(N) - 1))];
}

// Changes lower-case letters alone, so the capital at the start stays: Shadow becomes Sh4d0w and
// Iron becomes Ir0n. Lucky has none of the four letters and comes back as it was.
std::string Leet(std::string s) {
  for (char& c : s) {
    switch (c) {
      case 'a':
        c = '4';
        break;
      case 'e':
        c = '3';
        break;
      case 'i':
        c = '1';
        break;
      case 'o':
        c = '0';
        break;
      default:
        break;
    }
  }
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Digits(Rng& rng) {
  switch (rng.Int(0, 3)) {
    case 0:
      return std::to_string(rng.Int(1, 9));
    case 1:
      return std::to_string(rng.Int(10, 99));
    case 2:
      return std::to_string(rng.Int(100, 999));
    default:
      return std::to_string(rng.Int(1990, 2012));
  }
}

std::string OneNickname(Rng& rng) {
  // Both words are drawn before the pattern is chosen, even for patterns that use one or neither.
  // Moving a draw into a case would shift the random sequence for the names after it.
  std::string adj(Pick(rng, kAdjectives)), noun(Pick(rng, kNouns));
  switch (rng.Int(0, 11)) {
    // Two of the twelve values lead here, so the plain pair has twice the share of any other
    // pattern.
    case 0:
    case 1:
      return adj + noun;
    case 2:
      return adj + noun + Digits(rng);
    case 3:
      return "xX_" + noun + "_Xx";
    case 4:
      return adj + "_" + noun;
    case 5:
      return Lower(adj + noun);
    case 6:
      return "The" + adj + noun;
    case 7:
      return noun + std::string(Pick(rng, kRoles));
    case 8:
      return Leet(adj) + noun;
    case 9: {
      std::string tag =
          std::string(Pick(rng, kSyllableStart)) + std::string(Pick(rng, kSyllableEnd));
      return rng.Chance(0.5) ? tag : tag + Digits(rng);
    }
    case 10:
      return std::string(Pick(rng, kTitles)) + noun;
    default:
      return noun + "Of" + std::string(Pick(rng, kOfWhat));
  }
}

}  // namespace

std::vector<std::string> MakeNicknames() {
  constexpr size_t kCount = 360;
  constexpr size_t kMaxLength = 15;  // the bot appends up to five digits
  Rng rng(0x6e69636b6e616d65ull);
  std::set<std::string> seen;
  std::vector<std::string> out;
  // Runs until enough names pass, so the tables must allow at least 360 distinct names of at most
  // 15 characters; the loop has no other end.
  while (out.size() < kCount) {
    std::string n = OneNickname(rng);
    if (n.size() > kMaxLength || n.find("69") != std::string::npos) continue;
    // Compared in lower case, so SwiftFox and swiftfox count as one name, and the first one drawn
    // is kept in its own spelling.
    if (!seen.insert(Lower(n)).second) continue;
    out.push_back(n);
  }
  return out;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) s += "\r\n";
    s += lines[i];
  }
  return s;
}

}  // namespace twang::art
