/*
 * Builds two lookups, one that asks the process environment at each call and one that searches a
 * map it owns.
 */
#include "engine/device/env_lookup.h"

#include <cstdlib>

namespace twang {

EnvLookup ProcessEnv() {
  return [](std::string_view name) -> std::optional<std::string> {
    // A string_view need not end in a null character, which getenv requires, hence the copy.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

EnvLookup FixedEnv(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace twang
