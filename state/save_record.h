// The save record: the seven fields of the inventory and choices that survive a restart,
// written as one compact JSON text (field order = key order) under the preference "savegame".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twang {

struct stockUnit {
  std::vector<bool> avatar = std::vector<bool>(100, false);
  std::vector<bool> bows = std::vector<bool>(100, false);
  int gold = 0;
  bool ads = true;
  int idAvatar1 = 1;
  int idWeapon1 = 0;
  int CurrentBot = 3;

  std::string ToJson() const;
  // Parses a stored text. Missing keys keep the defaults above, unknown keys are ignored;
  // a text that is not a JSON object of these fields gives nothing, with the reason in error.
  static std::optional<stockUnit> FromJson(std::string_view text, std::string* error = nullptr);
};

}  // namespace twang
