// SecFun: the static holder of the local save (write, read, redraw the menus from the globals)
// and of the text scrambler used on the win report. It keeps no state of its own beyond the
// scrambling key's character codes, which come from the settings at start.
#pragma once

#include <array>
#include <string>

#include "platform/resources.h"
#include "protocol/scrambler.h"

namespace twang {

class Runtime;

class SecFun {
 public:
  SecFun() = delete;

  // Sets the three character codes the scrambling key is built from.
  static void SetKeyCodes(std::array<char16_t, 3> codes) { keyCodes_ = codes; }

  // Writes the save record to "savegame"; unless first, also the cloud copy.
  static void saveLocal(Runtime& rt, bool first);
  // Reads "savegame" when present into the globals and redraws the active menu scene. A text
  // that cannot be read leaves the globals and the stored text as they are (one log line).
  static void loadLocal(Runtime& rt);
  // Redraws the active menu scene ("menu" or "menu2") from the globals.
  static void UpdateData(Runtime& rt);
  // Writes the save's JSON text to the cloud saved game for a signed-in player.
  static void saveCloud(Runtime& rt);
  // Reads the cloud saved game and applies it (stored locally, not written back); the local
  // save when the cloud has nothing usable.
  static void loadCloud(Runtime& rt);
  // Scrambles a text: each 16-bit unit minus the key character in turn, modulo 65536.
  static std::u16string Coder(std::u16string_view Txt);
  // The avatar part sprite "pers/" + id + "/" + name.
  static Sprite GetAv(Runtime& rt, const std::string& id, const std::string& name);

 private:
  static std::u16string WPass();
  static inline protocol::KeyCodes keyCodes_ = protocol::kDefaultKeyCodes;
};

}  // namespace twang
