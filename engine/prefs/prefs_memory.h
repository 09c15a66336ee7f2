// Preferences kept in memory only: the store of tests, and what the game falls back to when the
// preferences file cannot be read. Lives as long as its owner; nothing reaches the disk.
#pragma once

#include <map>
#include <string>

#include "platform/prefs.h"

namespace twang {

class MemoryPrefs : public Prefs {
 public:
  MemoryPrefs() = default;
  bool HasKey(std::string_view key) const override;
  int GetInt(std::string_view key, int fallback = 0) const override;
  std::string GetString(std::string_view key, std::string_view fallback = {}) const override;
  void SetInt(std::string_view key, int value) override;
  void SetString(std::string_view key, std::string_view value) override;
  void DeleteKey(std::string_view key) override;
  std::vector<std::pair<std::string, PrefValue>> All() const override;
  Error Flush() override { return {}; }

  // The value a key holds, or null.
  const PrefValue* Find(std::string_view key) const;
  // Stores a value of either type as it is (used to copy a snapshot of a file).
  void Put(std::string key, PrefValue value);

 private:
  std::map<std::string, PrefValue, std::less<>> values_;
};

// A stored integer read through GetInt, clamped to int (the file may hold any 64-bit value).
int ClampToInt(long long v);

}  // namespace twang
