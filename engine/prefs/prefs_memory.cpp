/*
 * Serves typed reads and writes from one sorted map; a getter that finds the other type under a
 * key returns its fallback and converts nothing.
 */
#include "engine/prefs/prefs_memory.h"

#include <limits>

namespace twang {

// Compares as long long before the cast, so 3000000000 gives 2147483647 instead of wrapping.
int ClampToInt(long long v) {
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

bool MemoryPrefs::HasKey(std::string_view key) const {
  return values_.find(key) != values_.end();
}

int MemoryPrefs::GetInt(std::string_view key, int fallback) const {
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  if (auto* v = std::get_if<long long>(&it->second)) return ClampToInt(*v);
  return fallback;
}

std::string MemoryPrefs::GetString(std::string_view key, std::string_view fallback) const {
  auto it = values_.find(key);
  if (it != values_.end()) {
    if (auto* v = std::get_if<std::string>(&it->second)) return *v;
  }
  return std::string(fallback);
}

void MemoryPrefs::SetInt(std::string_view key, int value) {
  Put(std::string(key), static_cast<long long>(value));
}

void MemoryPrefs::SetString(std::string_view key, std::string_view value) {
  Put(std::string(key), std::string(value));
}

void MemoryPrefs::DeleteKey(std::string_view key) {
  auto it = values_.find(key);
  // Erases by iterator because std::map takes a string_view key in erase only from C++23; an
  // absent key changes nothing.
  if (it != values_.end()) values_.erase(it);
}

std::vector<std::pair<std::string, PrefValue>> MemoryPrefs::All() const {
  return {values_.begin(), values_.end()};
}

// The pointer leads into the map: changes to other keys leave it valid, deleting this key makes it
// dangle.
const PrefValue* MemoryPrefs::Find(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

void MemoryPrefs::Put(std::string key, PrefValue value) {
  // Overwrites an existing entry whole, so a key may switch between integer and text.
  values_.insert_or_assign(std::move(key), std::move(value));
}

}  // namespace twang
