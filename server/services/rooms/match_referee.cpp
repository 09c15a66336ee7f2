#include "server/services/rooms/match_referee.h"

#include "protocol/signed_statement.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "duel/ballistics.h"
#include "duel/duel_message.h"

namespace twang::services {

namespace {

// The longest flight a claim is looked for along, in flight-clock seconds: an arrow is far out
// of the world by then.
constexpr float kLongestFlight = 8;

std::string Shown(Vec2 p) {
  return "(" + msg::FormatNumber(p.x) + ", " + msg::FormatNumber(p.y) + ")";
}

uint8_t* PutInt(uint8_t* out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) *out++ = static_cast<uint8_t>(value >> (8 * i));
  return out;
}

}  // namespace

MatchReferee::MatchReferee(int winsNeeded) : winsNeeded_(winsNeeded) {}

void MatchReferee::Record(int side, bool reliable, const std::vector<uint8_t>& data, int64_t ms) {
  const size_t entry = 1 + 8 + 2 + data.size();
  if (!reliable) {
    // Aim messages come every physics step: once their share is full they are left out.
    if (unreliableBytes_ + entry > kMaxUnreliableLogBytes) return;
    unreliableBytes_ += entry;
  }
  if (log_.size() + entry > kMaxLogBytes) {
    Refuse("the room's log outgrew its bound of " + std::to_string(kMaxLogBytes) + " bytes");
    return;
  }
  // One entry: side and kind, the time (8 bytes) and length (2), big-endian, then the bytes.
  const size_t at = log_.size();
  log_.resize(at + entry);
  uint8_t* out = log_.data() + at;
  *out++ = static_cast<uint8_t>(side << 1 | (reliable ? 1 : 0));
  out = PutInt(out, static_cast<uint64_t>(std::max<int64_t>(0, ms)), 8);
  out = PutInt(out, data.size(), 2);
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
}

void MatchReferee::Add(int side, bool reliable, const std::vector<uint8_t>& data, int64_t ms) {
  if (side < 0 || side > 1) return;
  heard_[side] = true;
  Record(side, reliable, data, ms);
  if (!impossible_.empty() || Decided()) return;
  // Nearly every message is a line of plain ASCII, read where it lies; anything else is decoded
  // first, as the games decode it.
  std::string decoded;
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  if (std::any_of(data.begin(), data.end(), [](uint8_t b) { return b >= 0x80; }))
    text = decoded = msg::DecodeUtf8(data);
  switch (msg::Classify(text)) {
    case msg::Kind::Shot:
      if (auto shot = msg::ReadShot(text)) {
        // The claimer's own arrow starts from the point it sent negated, at its aim angle.
        shots_[side].push_back({{-shot->x, shot->y}, shot->force, shot->angle, ms,
                                shot->round > 0 ? shot->round : round_[side]});
      }
      break;
    case msg::Kind::Position:
      if (auto pos = msg::ReadPosition(text)) {
        round_[side] = std::max(round_[side], pos->round);
        // x is negated already: this is where the other side sees this side stand.
        if (pos->x != 0 && pos->y != 0)
          placeOf_[side][pos->round] = {pos->x / 100.0f, pos->y / 100.0f};
      }
      break;
    case msg::Kind::Kill:
      OnKill(side, text, ms);
      break;
    default:
      break;
  }
  Count(ms, false);
}

void MatchReferee::OnKill(int side, std::string_view text, int64_t ms) {
  auto kill = msg::ReadKill(text);
  if (!kill) return;  // the games drop it whole too
  // A claim says its round; one from a game that does not is of the claimer's current round.
  const int round = kill->round > 0 ? kill->round : round_[side];
  const std::string who = "the claim of side " + std::to_string(side) + " in round " +
                          std::to_string(round) + " at " + Shown(kill->point);
  // A game reports each round's place reliably as the round begins, before any claim of it.
  if (round > round_[side]) return Refuse(who + " is of a round its side has not begun");
  auto counted = kills_.find(round);
  if ((counted != kills_.end() && counted->second.counted) ||
      (round_[0] > round && round_[1] > round)) {
    // Late: the games ignore it too, in the round they have moved on to.
    ++lateClaims_;
    return;
  }
  if (kill->part != "head" && kill->part != "body")
    return Refuse(who + " names a part that does not kill");
  const int victim = 1 - side;
  auto place = placeOf_[victim].find(round);
  if (place != placeOf_[victim].end() &&
      Distance(place->second, kill->point) > kNearArcher) {
    return Refuse(who + " is not near the victim, who stands at " + Shown(place->second));
  }
  const bool backed = std::any_of(shots_[side].begin(), shots_[side].end(), [&](const Shot& s) {
    return s.round == round && s.ms <= ms && ms - s.ms <= kShotWindowMs &&
           duel::FirstPassNear(s.start, s.force, s.alfa, kill->point, kPathTolerance,
                               kLongestFlight);
  });
  if (!backed) return Refuse(who + " has no shot of its own whose path passes there");
  RoundKills& r = kills_[round];
  if (!r.killed[0] && !r.killed[1]) r.firstMs = ms;
  r.killed[side] = true;
}

void MatchReferee::Settle(int64_t ms) {
  if (impossible_.empty() && !Decided()) Count(ms, false);
}

void MatchReferee::SettleAll() {
  if (impossible_.empty() && !Decided()) Count(0, true);
}

void MatchReferee::Count(int64_t ms, bool all) {
  for (auto& [round, r] : kills_) {
    if (r.counted) continue;
    // Both sides past the round, or its first kill old enough: no claim of it is on the way.
    const bool over = all || (round_[0] > round && round_[1] > round) ||
                      ms - r.firstMs >= kDrawWindowMs;
    if (!over) continue;
    r.counted = true;
    if (r.killed[0] != r.killed[1]) ++wins_[r.killed[0] ? 0 : 1];
    for (int s : {0, 1})
      if (wins_[s] >= winsNeeded_ && winner_ < 0) winner_ = s;
  }
}

void MatchReferee::Refuse(std::string why) {
  if (impossible_.empty()) impossible_ = std::move(why);
}

std::string MatchReferee::LogHash() const { return protocol::Sha256Hex(log_); }

}  // namespace twang::services
