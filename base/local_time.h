// A moment from a server (seconds since 1970) as a player reads it: the machine's local time,
// "2027-01-02 21:40" in English and "02.01.2027 21:40" in Russian. For the notices that say
// until when something holds.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace twang {

inline std::string LocalTimeText(int64_t seconds, bool russian) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, russian ? "%d.%m.%Y %H:%M" : "%Y-%m-%d %H:%M", &tm);
  return buf;
}

}  // namespace twang
