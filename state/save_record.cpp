/*
 * Turns the save record into JSON text and back. Reading has two passes: each field is first given
 * the value it falls back on, then the readers overwrite it where the JSON holds a usable value
 * and note a problem where it does not. FromJson is a strict layer over the same reading, where
 * one problem rejects the whole record.
 */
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

// Each reader leaves `out` alone unless the key is there and reads; a key that is there and
// does not read adds a problem.
void ReadInt(const Json& j, const char* key, int& out, std::vector<std::string>& problems) {
  auto it = j.find(key);
  if (it == j.end()) return;
  // A number written with a fraction, such as 5.0, is not an integer here and is refused.
  if (!it->is_number_integer()) {
    problems.push_back(std::string(key) + " is not an integer");
    return;
  }
  // The range is tested in the type the number is stored in. Read as signed, 18446744073709551615
  // would become -1 and pass; compared as unsigned it is refused.
  const bool fits = it->is_number_unsigned()
                        ? it->get<unsigned long long>() <=
                              static_cast<unsigned long long>(std::numeric_limits<int>::max())
                        : it->get<long long>() >= std::numeric_limits<int>::min() &&
                              it->get<long long>() <= std::numeric_limits<int>::max();
  if (!fits) {
    problems.push_back(std::string(key) + " is out of range");
    return;
  }
  out = static_cast<int>(it->get<long long>());
}

void ReadFlags(const Json& j, const char* key, std::vector<bool>& out,
               std::vector<std::string>& problems) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (!it->is_array()) {
    problems.push_back(std::string(key) + " is not an array");
    return;
  }
  // Gathered aside so that a bad element changes nothing: [true, 1] leaves out as it was, without
  // the first flag. The length is not checked here.
  std::vector<bool> v;
  v.reserve(it->size());
  for (const auto& e : *it) {
    if (!e.is_boolean()) {
      problems.push_back(std::string(key) + " holds a non-boolean");
      return;
    }
    v.push_back(e.get<bool>());
  }
  out = std::move(v);
}

void ReadBool(const Json& j, const char* key, bool& out, std::vector<std::string>& problems) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (!it->is_boolean()) {
    problems.push_back(std::string(key) + " is not a boolean");
    return;
  }
  out = it->get<bool>();
}

}  // namespace

SaveReading stockUnit::Read(std::string_view text, const stockUnit& current) {
  SaveReading r;
  // With exceptions off, a syntax error comes back as a discarded value, which the next test
  // catches.
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) {
    r.record = current;
    r.problems.push_back(j.is_discarded() ? "not JSON" : "not a JSON object");
    return r;
  }
  // A missing key takes the record's default; a key that does not read keeps the current value.
  const stockUnit defaults;
  // With a current gold of 40, a text holding "gold": "x" starts at 40 and stays there when
  // ReadInt refuses it, while a text without the key gets 0.
  auto pick = [&](const char* key, auto member) {
    r.record.*member = j.contains(key) ? current.*member : defaults.*member;
  };
  pick("avatar", &stockUnit::avatar);
  pick("bows", &stockUnit::bows);
  pick("gold", &stockUnit::gold);
  pick("ads", &stockUnit::ads);
  pick("idAvatar1", &stockUnit::idAvatar1);
  pick("idWeapon1", &stockUnit::idWeapon1);
  pick("CurrentBot", &stockUnit::CurrentBot);
  // The readers must follow the picks, which would otherwise overwrite what was read. Their order
  // also decides which problem FromJson reports.
  ReadFlags(j, "avatar", r.record.avatar, r.problems);
  ReadFlags(j, "bows", r.record.bows, r.problems);
  ReadInt(j, "gold", r.record.gold, r.problems);
  ReadBool(j, "ads", r.record.ads, r.problems);
  ReadInt(j, "idAvatar1", r.record.idAvatar1, r.problems);
  ReadInt(j, "idWeapon1", r.record.idWeapon1, r.problems);
  ReadInt(j, "CurrentBot", r.record.CurrentBot, r.problems);
  return r;
}

Result<stockUnit> stockUnit::FromJson(std::string_view text) {
  // A missing key is no problem even here, so the text {} gives a record of defaults.
  SaveReading r = Read(text, stockUnit{});
  if (!r.clean()) return Error{ErrorKind::BadData, r.problems.front()};
  return std::move(r.record);
}

}  // namespace twang
