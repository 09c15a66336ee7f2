#include "state/save_record.h"

#include <limits>

#include "platform/json.h"

namespace twang {

std::string stockUnit::ToJson() const {
  Json j;
  j["avatar"] = avatar;
  j["bows"] = bows;
  j["gold"] = gold;
  j["ads"] = ads;
  j["idAvatar1"] = idAvatar1;
  j["idWeapon1"] = idWeapon1;
  j["CurrentBot"] = CurrentBot;
  return j.dump();
}

namespace {

bool ReadInt(const Json& j, const char* key, int& out, std::string& why) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_number_integer()) {
    why = std::string(key) + " is not an integer";
    return false;
  }
  auto v = it->get<long long>();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    why = std::string(key) + " is out of range";
    return false;
  }
  out = static_cast<int>(v);
  return true;
}

bool ReadFlags(const Json& j, const char* key, std::vector<bool>& out, std::string& why) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_array()) {
    why = std::string(key) + " is not an array";
    return false;
  }
  std::vector<bool> v;
  v.reserve(it->size());
  for (const auto& e : *it) {
    if (!e.is_boolean()) {
      why = std::string(key) + " holds a non-boolean";
      return false;
    }
    v.push_back(e.get<bool>());
  }
  out = std::move(v);
  return true;
}

}  // namespace

std::optional<stockUnit> stockUnit::FromJson(std::string_view text, std::string* error) {
  std::string why;
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  stockUnit r;
  bool ok = true;
  if (j.is_discarded()) {
    why = "not JSON";
    ok = false;
  } else if (!j.is_object()) {
    why = "not a JSON object";
    ok = false;
  } else {
    ok = ReadFlags(j, "avatar", r.avatar, why) && ReadFlags(j, "bows", r.bows, why) &&
         ReadInt(j, "gold", r.gold, why) && ReadInt(j, "idAvatar1", r.idAvatar1, why) &&
         ReadInt(j, "idWeapon1", r.idWeapon1, why) && ReadInt(j, "CurrentBot", r.CurrentBot, why);
    if (ok) {
      if (auto it = j.find("ads"); it != j.end()) {
        if (it->is_boolean()) {
          r.ads = it->get<bool>();
        } else {
          why = "ads is not a boolean";
          ok = false;
        }
      }
    }
  }
  if (!ok) {
    if (error) *error = why;
    return std::nullopt;
  }
  return r;
}

}  // namespace twang
