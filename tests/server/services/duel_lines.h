// Duel messages as the two games of a ranked match send them, for tests of the services'
// referee: where an archer stands, a shot whose flight passes a point, the kill claimed there.
// Points are in the sender's own view (its archer on the left).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "duel/ballistics.h"
#include "duel/duel_message.h"

namespace twang::services::test {

inline std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Where the sender stands at `at`, as the other side is told it: x negated, in hundredths.
inline std::string StandsAt(Vec2 at, int round) {
  return msg::Position(static_cast<int>(-at.x * 100), static_cast<int>(at.y * 100), round);
}

// A shot from `from` whose path passes `target` (the low solution at a strength of 14); round 0
// sends it untagged, as older games do.
inline std::string ShotThrough(Vec2 from, Vec2 target, int round = 0) {
  auto s = duel::SolveLaunch(from, target, 14);
  return msg::Shot(s ? s->low : 0, 14, -from.x, from.y, round);
}

inline std::string KillAt(Vec2 point, const char* part = "head", int round = 0) {
  return msg::Kill({300, -90}, point, part, false, round);
}

}  // namespace twang::services::test
