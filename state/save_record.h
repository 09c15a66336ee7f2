// The save record: the seven fields of the inventory and choices that survive a restart,
// written as one compact JSON text (field order = key order) under the preference "savegame".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace twang {

struct SaveReading;

struct stockUnit {
  std::vector<bool> avatar = std::vector<bool>(100, false);
  std::vector<bool> bows = std::vector<bool>(100, false);
  int gold = 0;
  bool ads = true;
  int idAvatar1 = 1;
  int idWeapon1 = 0;
  int CurrentBot = 3;

  std::string ToJson() const;
  // Reads a stored text field by field. A missing key takes the default above, unknown keys
  // are ignored, and a field that is there but does not read (wrong type, out of range) keeps
  // its value from `current`, so one bad field never costs the other six. A text that is not
  // a JSON object keeps all of `current`.
  static SaveReading Read(std::string_view text, const stockUnit& current);
  // The strict form: the record when every field read, else BadData naming the first problem.
  static Result<stockUnit> FromJson(std::string_view text);
};

struct SaveReading {
  stockUnit record;
  std::vector<std::string> problems;  // one line per field that did not read, or the whole text
  bool clean() const { return problems.empty(); }
};

}  // namespace twang
