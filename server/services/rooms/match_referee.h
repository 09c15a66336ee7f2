// The referee of one ranked match. The relay hands it every message of the room as it passes
// them on; it keeps the room's log (bounded) and checks each kill claim against the facts in it:
// a kill message needs an earlier shot message of the claimer whose closed-form flight, the one
// both games compute, passes the claimed point, near where the victim reported it stands. It
// counts the rounds the claims win and says when one side has the match, or why the log cannot
// stand. The room owns its referee for its life; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"

namespace twang::services {

class MatchReferee {
 public:
  // How many round wins take the match.
  explicit MatchReferee(int winsNeeded);

  // One message of participant `side` (0 or 1, the room's order) as the relay passed it on, at
  // `ms` milliseconds since the room formed.
  void Add(int side, bool reliable, const std::vector<uint8_t>& data, int64_t ms);
  // Time passes without messages: a round whose kill is old enough is counted.
  void Settle(int64_t ms);
  // A participant has gone: no claim is on its way any more, every round is counted.
  void SettleAll();

  // A side has the wins: the match is over and its result may be signed (unless Impossible()).
  bool Decided() const { return winner_ >= 0; }
  // Both sides have sent something: the duel began.
  bool Began() const { return heard_[0] && heard_[1]; }
  int Winner() const { return winner_; }
  const std::array<int, 2>& Wins() const { return wins_; }
  // Why the log cannot stand (the first impossible claim, a log past its bound); empty when it
  // can. Once set, nothing more is judged.
  const std::string& Impossible() const { return impossible_; }
  // Kill claims of a round already counted, or one both sides have left, that came late and
  // were ignored.
  int LateClaims() const { return lateClaims_; }

  // The log in its stored form: per message its side, channel, time and bytes, in order.
  const std::vector<uint8_t>& Log() const { return log_; }
  // SHA-256 of Log(), 64 lower-case hex digits.
  std::string LogHash() const;

  // What a round's kill may be judged by, in scene units and milliseconds.
  static constexpr float kPathTolerance = 0.3f;  // the claimed point from the shot's path
  static constexpr float kNearArcher = 1.5f;     // the claimed point from the victim's place
  static constexpr int64_t kShotWindowMs = 10000;  // a shot backs claims this long after it
  static constexpr int64_t kDrawWindowMs = 1500;   // the other side's kill still makes a draw
  static constexpr size_t kMaxLogBytes = 1 << 20;
  static constexpr size_t kMaxUnreliableLogBytes = 1 << 19;

 private:
  struct Shot {
    Vec2 start;  // in the claimer's own view
    float force = 0;
    float alfa = 0;
    int64_t ms = 0;
    int round = 0;  // as the message says, or the shooter's round as it came
  };
  struct RoundKills {
    std::array<bool, 2> killed{};  // side s's claim killed the other side's archer
    int64_t firstMs = 0;
    bool counted = false;
  };
  void Record(int side, bool reliable, const std::vector<uint8_t>& data, int64_t ms);
  void OnKill(int side, std::string_view text, int64_t ms);
  void Refuse(std::string why);
  void Count(int64_t ms, bool all);

  int winsNeeded_;
  std::array<int, 2> round_{1, 1};                // each side's round, from its own reports
  std::array<std::map<int, Vec2>, 2> placeOf_;    // side -> round -> where it stands (other's view)
  std::array<std::vector<Shot>, 2> shots_;
  std::map<int, RoundKills> kills_;
  std::array<int, 2> wins_{};
  int winner_ = -1;
  int lateClaims_ = 0;
  std::array<bool, 2> heard_{};
  std::string impossible_;
  std::vector<uint8_t> log_;
  size_t unreliableBytes_ = 0;
};

}  // namespace twang::services
