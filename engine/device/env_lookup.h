// Reading environment variables through a replaceable function, so the locale, the XDG folders
// and HOME can be fixed by tests without touching the process environment.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace twang {

// Returns the variable's value, or nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment (getenv).
EnvLookup ProcessEnv();

// A fixed set of variables; every other name is unset.
EnvLookup FixedEnv(std::map<std::string, std::string, std::less<>> vars);

}  // namespace twang
