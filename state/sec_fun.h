// SecFun: the static holder of the local save (write, read, redraw the menus from the globals)
// and of the text scrambler used on the win report. It keeps the scrambling key's character
// codes, set from the settings at start, and a stored save text that did not read, from its
// load until the next save has kept it beside the save.
#pragma once

#include <array>
#include <functional>
#include <optional>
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

  // Writes the save record to "savegame"; unless first, also the cloud copy. A stored text
  // that did not read at the last load is first kept in a dated file in the data folder.
  // A save the store could not write (a full disk) is logged, kept as SaveError and told to
  // the save-failure listener.
  static void saveLocal(Runtime& rt, bool first);
  // Why the last save of the run could not be written; empty while none failed.
  static const std::string& SaveError() { return saveError_; }
  // Hears every save that could not be written, with the reason; set by the program for the
  // run (to tell the player), cleared with an empty function before its owner goes.
  static void SetSaveFailureListener(std::function<void(const std::string&)> listener) {
    saveFailed_ = std::move(listener);
  }
  // Reads "savegame" when present into the globals, field by field (a field that does not read
  // keeps the global's value; one log line), brings ids and the ladder into their sets and
  // redraws the active menu scene.
  static void loadLocal(Runtime& rt);
  // Drops a text kept from the last load without writing it (a fresh start of the records).
  static void ForgetUnreadText() { unreadText_.reset(); }
  // Whether the resources hold the avatar or bow set of this id.
  static bool AvatarExists(Runtime& rt, int id);
  static bool BowExists(Runtime& rt, int id);
  // Redraws the active menu scene ("menu" or "menu2") from the globals.
  static void UpdateData(Runtime& rt);
  // Writes the save's JSON text to the cloud saved game for a signed-in player.
  static void saveCloud(Runtime& rt);
  // Reads the cloud saved game and applies it (stored locally, not written back); the local
  // save when the cloud has nothing usable.
  static void loadCloud(Runtime& rt);
  // True while a cloud load asked for at a sign-in waits for its answer.
  static bool CloudLoadPending() { return cloudLoadsPending_ > 0; }
  // Scrambles a text: each 16-bit unit minus the key character in turn, modulo 65536.
  static std::u16string Coder(std::u16string_view Txt);
  // The avatar part sprite "pers/" + id + "/" + name.
  static Sprite GetAv(Runtime& rt, const std::string& id, const std::string& name);

 private:
  static std::u16string WPass();
  static inline protocol::KeyCodes keyCodes_ = protocol::kDefaultKeyCodes;
  static inline std::optional<std::string> unreadText_;
  static inline int cloudLoadsPending_ = 0;
  static inline std::string saveError_;
  static inline std::function<void(const std::string&)> saveFailed_;
};

}  // namespace twang
