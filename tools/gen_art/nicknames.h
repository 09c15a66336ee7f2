// The nickname list the random bot draws from: made-up gamer tags built from word and
// syllable lists, unique, ASCII, one a line with CR LF between lines and none after the last.
#pragma once

#include <string>
#include <vector>

namespace twang::art {

std::vector<std::string> MakeNicknames();
std::string JoinCrLf(const std::vector<std::string>& lines);

}  // namespace twang::art
