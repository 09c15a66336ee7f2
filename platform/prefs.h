// The preferences store: integers and texts by key, kept across runs. A set is seen by every
// read at once and reaches the disk soon after, in the order given; Flush waits until every
// earlier set is durable. A store that could not be opened keeps working in memory and says so.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace twang {

using PrefValue = std::variant<long long, std::string>;

// The preferences key of the game services' session token: a secret, never printed.
inline constexpr const char* kServicesTokenKey = "gs_token";

class Prefs {
 public:
  virtual ~Prefs() = default;
  virtual bool HasKey(std::string_view key) const = 0;
  virtual int GetInt(std::string_view key, int fallback = 0) const = 0;
  virtual std::string GetString(std::string_view key, std::string_view fallback = {}) const = 0;
  virtual void SetInt(std::string_view key, int value) = 0;
  virtual void SetString(std::string_view key, std::string_view value) = 0;
  virtual void DeleteKey(std::string_view key) = 0;
  // Every stored key and value, sorted by key.
  virtual std::vector<std::pair<std::string, PrefValue>> All() const = 0;
  // Returns once every earlier set and delete is written or refused: None when all of them are
  // on disk (or the store is meant to live in memory or to be read only), otherwise the first
  // reason one was not kept since the last Flush. A crash before then keeps the state after
  // some earlier set, never part of one.
  virtual Error Flush() = 0;
};

}  // namespace twang
