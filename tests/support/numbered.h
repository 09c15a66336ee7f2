// A prefix followed by a number ("p3"), the way tests name many alike things. Built by
// appending: g++ 12 warns wrongly (-Wrestrict) about "p" + std::to_string(n) once inlined.
#pragma once

#include <string>
#include <string_view>

namespace twang::test {

inline std::string Numbered(std::string_view prefix, long long n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

}  // namespace twang::test
