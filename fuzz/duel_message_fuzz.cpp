// The duel message reader on arbitrary bytes: decoding never yields invalid UTF-8, and every
// message that reads carries only finite numbers inside the limits a sane peer keeps.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "duel/duel_message.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace twang;

bool Sane(float v, float limit) {
  return std::isfinite(v) && v >= -limit && v <= limit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = msg::DecodeUtf8(std::vector<uint8_t>(data, data + size));
  // Decoding is total and its output re-decodes to itself.
  FUZZ_CHECK(msg::DecodeUtf8(msg::EncodeUtf8(text)) == text);

  (void)msg::Classify(text);
  if (auto s = msg::ReadShot(text)) {
    FUZZ_CHECK(Sane(s->angle, msg::kMaxAngle));
    FUZZ_CHECK(std::isfinite(s->force) && s->force >= 0 && s->force <= msg::kMaxStrength);
    FUZZ_CHECK(Sane(s->x, msg::kWorldExtent) && Sane(s->y, msg::kWorldExtent));
    // What a side writes (seven digits), the other side reads.
    FUZZ_CHECK(msg::ReadShot(msg::Shot(s->angle, s->force, s->x, s->y)).has_value());
  }
  if (auto a = msg::ReadAim(text)) FUZZ_CHECK(Sane(a->angle, msg::kMaxAngle));
  if (auto k = msg::ReadKill(text)) {
    FUZZ_CHECK(Sane(k->force.x, msg::kMaxKillForce) && Sane(k->force.y, msg::kMaxKillForce));
    FUZZ_CHECK(Sane(k->point.x, msg::kWorldExtent) && Sane(k->point.y, msg::kWorldExtent));
    FUZZ_CHECK(k->part.find(':') == std::string::npos);
  }
  if (auto p = msg::ReadPosition(text)) {
    FUZZ_CHECK(p->x >= -msg::kMaxPositionHundredths && p->x <= msg::kMaxPositionHundredths);
    FUZZ_CHECK(p->y >= -msg::kMaxPositionHundredths && p->y <= msg::kMaxPositionHundredths);
  }
  if (auto id = msg::ReadIdentity(text)) {
    auto again = msg::ReadIdentity(msg::Identity(id->avatar, id->bow, id->position, id->playerId));
    FUZZ_CHECK(again && again->avatar == id->avatar && again->bow == id->bow);
  }
  // Any field on its own: a number that reads is finite and its written form reads again.
  for (std::string_view field : msg::SplitFields(text)) {
    if (auto n = msg::ParseNumber(field)) {
      FUZZ_CHECK(std::isfinite(*n));
      FUZZ_CHECK(msg::ParseNumber(msg::FormatNumber(*n)).has_value());
    }
    if (auto i = msg::ParseInt(field)) FUZZ_CHECK(msg::ParseInt(msg::FormatInt(*i)) == *i);
  }
  return 0;
}
