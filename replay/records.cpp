/*
 * Carries the global records to JSON and back through the field-list macros, so that both
 * directions cover the same fields. Reading goes in four steps: copy the current values, overwrite
 * the copies with what the text holds, check ranges across fields, and assign the globals only if
 * nothing was refused. A key missing from the text therefore leaves its record at its current
 * value.
 */
#include "replay/records.h"

#include <nlohmann/json.hpp>

#include "protocol/text_utf.h"
#include "state/globals.h"

namespace twang::replay {

namespace {

using nlohmann::json;

// Every value a record may take back: names are short valid UTF-8, numbers stay in the ranges
// the game itself keeps. One check per type; a few fields have narrower ranges below.
bool Fits(const json& j, bool&) { return j.is_boolean(); }
// The second parameter only picks the overload by the field's type. The range is tested on a wider
// type before the value is narrowed to int, so 3000000000 is refused instead of wrapping; 2.0 is
// refused too, being a JSON float.
bool Fits(const json& j, int&) {
  return j.is_number_integer() && j.get<long long>() >= -1'000'000 && j.get<long long>() <= 1'000'000;
}
bool Fits(const json& j, float&) {
  return j.is_number() && j.get<double>() >= -1e6 && j.get<double>() <= 1e6;
}
// The limit counts bytes, not characters: 100 three-byte characters make 300 bytes and do not fit.
bool Fits(const json& j, std::string&) {
  return j.is_string() && j.get_ref<const std::string&>().size() <= 256 &&
         protocol::IsValidUtf8(j.get_ref<const std::string&>());
}
bool Fits(const json& j, std::vector<bool>&) {
  if (!j.is_array() || j.size() > 1000) return false;
  for (const json& e : j)
    if (!e.is_boolean()) return false;
  return true;
}

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

std::string RecordsJson() {
  json j = json::object();
// Each list is expanded with a macro that turns a field into one assignment: MaxWin becomes
// j["MaxWin"] = gl::MaxWin. The prefixes of the later lists keep equal names in two lists apart.
#define TWANG_PUT(type, name, value) j[#name] = gl::name;
  TWANG_GL_FIELDS(TWANG_PUT)
#undef TWANG_PUT
#define TWANG_PUT(type, name, value) j["GL." #name] = GL::name;
  TWANG_GL2_FIELDS(TWANG_PUT)
#undef TWANG_PUT
#define TWANG_PUT(type, name, value) j["stock." #name] = stock::name;
  TWANG_STOCK_FIELDS(TWANG_PUT)
#undef TWANG_PUT
#define TWANG_PUT(type, name, value) j["DataAnswer." #name] = DataAnswer::name;
  TWANG_DATA_ANSWER_FIELDS(TWANG_PUT)
#undef TWANG_PUT
#define TWANG_PUT(type, name, value) j["GSLanguage." #name] = GSLanguage::name;
  TWANG_GS_LANGUAGE_FIELDS(TWANG_PUT)
#undef TWANG_PUT
#define TWANG_PUT(type, name, value) j["GlobalChatSystem." #name] = GlobalChatSystem::name;
  TWANG_GLOBAL_CHAT_FIELDS(TWANG_PUT)
#undef TWANG_PUT
  return j.dump();
}

Status RestoreRecords(const std::string& text) {
  // With exceptions off, text that does not parse gives a discarded value, which is not an object
  // and is refused below.
  const json j = json::parse(text, nullptr, false);
  if (!j.is_object()) return Error{ErrorKind::BadData, "the records are not a JSON object"};
  // Read everything into copies first, so a bad field leaves the records as they were.
  struct Gl {
// Starting from the live records makes c a full set even if the text names only a few fields.
#define TWANG_COPY(type, name, value) type name = gl::name;
    TWANG_GL_FIELDS(TWANG_COPY)
#undef TWANG_COPY
#define TWANG_COPY(type, name, value) type GL_##name = GL::name;
    TWANG_GL2_FIELDS(TWANG_COPY)
#undef TWANG_COPY
#define TWANG_COPY(type, name, value) type stock_##name = stock::name;
    TWANG_STOCK_FIELDS(TWANG_COPY)
#undef TWANG_COPY
#define TWANG_COPY(type, name, value) type DataAnswer_##name = DataAnswer::name;
    TWANG_DATA_ANSWER_FIELDS(TWANG_COPY)
#undef TWANG_COPY
#define TWANG_COPY(type, name, value) type GSLanguage_##name = GSLanguage::name;
    TWANG_GS_LANGUAGE_FIELDS(TWANG_COPY)
#undef TWANG_COPY
#define TWANG_COPY(type, name, value) type GlobalChatSystem_##name = GlobalChatSystem::name;
    TWANG_GLOBAL_CHAT_FIELDS(TWANG_COPY)
#undef TWANG_COPY
  } c;
  std::string bad;
  // Both the check and the conversion follow the type of into, so a field's declaration decides
  // what its key may hold. Only the first bad key is kept, for the message.
  auto take = [&](const char* key, auto& into) {
    auto it = j.find(key);
    if (it == j.end()) return;  // a record a later game added or an older one lacked: kept
    if (!Fits(*it, into)) {
      if (bad.empty()) bad = key;
      return;
    }
    into = it->template get<std::remove_reference_t<decltype(into)>>();
  };
#define TWANG_TAKE(type, name, value) take(#name, c.name);
  TWANG_GL_FIELDS(TWANG_TAKE)
#undef TWANG_TAKE
#define TWANG_TAKE(type, name, value) take("GL." #name, c.GL_##name);
  TWANG_GL2_FIELDS(TWANG_TAKE)
#undef TWANG_TAKE
#define TWANG_TAKE(type, name, value) take("stock." #name, c.stock_##name);
  TWANG_STOCK_FIELDS(TWANG_TAKE)
#undef TWANG_TAKE
#define TWANG_TAKE(type, name, value) take("DataAnswer." #name, c.DataAnswer_##name);
  TWANG_DATA_ANSWER_FIELDS(TWANG_TAKE)
#undef TWANG_TAKE
#define TWANG_TAKE(type, name, value) take("GSLanguage." #name, c.GSLanguage_##name);
  TWANG_GS_LANGUAGE_FIELDS(TWANG_TAKE)
#undef TWANG_TAKE
#define TWANG_TAKE(type, name, value) take("GlobalChatSystem." #name, c.GlobalChatSystem_##name);
  TWANG_GLOBAL_CHAT_FIELDS(TWANG_TAKE)
#undef TWANG_TAKE
  if (bad.empty()) {
    // These checks run on the merged copies: a text holding only MaxWin 3 is refused while the
    // live WinPlayer1 is 5. MaxAvatar is tested first because it bounds both avatar ids. Here bad
    // names a group, so a wrong WinPlayer1 is reported as MaxWin.
    if (!InRange(c.MaxAvatar, 1, 1000) || !InRange(c.idAvatar1, 0, c.MaxAvatar) ||
        !InRange(c.idAvatar2, 0, c.MaxAvatar))
      bad = "idAvatar";
    else if (!InRange(c.idWeapon1, 0, 1000) || !InRange(c.idWeapon2, 0, 1000))
      bad = "idWeapon";
    else if (!InRange(c.MaxWin, 1, 1000) || !InRange(c.CurrentRound, 1, 100000) ||
             !InRange(c.WinPlayer1, 0, c.MaxWin) || !InRange(c.WinPlayer2, 0, c.MaxWin))
      bad = "MaxWin";
    else if (!InRange(c.lang, 1, 2))
      bad = "lang";
    else if (!(c.GL_TimePing >= 0 && c.GL_TimePing <= 60))
      bad = "GL.TimePing";
  }
  if (!bad.empty()) return Error{ErrorKind::BadData, "the record " + bad + " does not read"};
// No check comes after this point, so the globals are never left half replaced by a refusal.
#define TWANG_SET(type, name, value) gl::name = std::move(c.name);
  TWANG_GL_FIELDS(TWANG_SET)
#undef TWANG_SET
#define TWANG_SET(type, name, value) GL::name = std::move(c.GL_##name);
  TWANG_GL2_FIELDS(TWANG_SET)
#undef TWANG_SET
#define TWANG_SET(type, name, value) stock::name = std::move(c.stock_##name);
  TWANG_STOCK_FIELDS(TWANG_SET)
#undef TWANG_SET
#define TWANG_SET(type, name, value) DataAnswer::name = std::move(c.DataAnswer_##name);
  TWANG_DATA_ANSWER_FIELDS(TWANG_SET)
#undef TWANG_SET
#define TWANG_SET(type, name, value) GSLanguage::name = std::move(c.GSLanguage_##name);
  TWANG_GS_LANGUAGE_FIELDS(TWANG_SET)
#undef TWANG_SET
#define TWANG_SET(type, name, value) GlobalChatSystem::name = std::move(c.GlobalChatSystem_##name);
  TWANG_GLOBAL_CHAT_FIELDS(TWANG_SET)
#undef TWANG_SET
  return Ok{};
}

}  // namespace twang::replay
