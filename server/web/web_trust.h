// The checks twang-web makes, when it knows the game services' public key, before it lets a
// request speak for a player: the identity statement of the "X-Twang-Identity" header, the
// room receipt of "X-Twang-Room-Receipt" and the match result of "X-Twang-Match-Result". Stateless; the web service owns one for its life.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "protocol/signed_statement.h"

namespace twang::web {

using protocol::kIdentityHeader;
using protocol::kMatchResultHeader;
using protocol::kRoomReceiptHeader;

// The header values of one request; empty when a header is absent.
struct Proofs {
  std::string identity;
  std::string roomReceipt;
  std::string matchResult;
};

class StatementCheck {
 public:
  // A receipt older than receiptMaxAgeSeconds no longer proves a win.
  StatementCheck(const protocol::PublicKey& key, int64_t receiptMaxAgeSeconds);

  // Each check holds, or fails as Denied saying why the proof does not hold.
  // The identity header holds a valid statement, unexpired at nowUnix, for exactly this id.
  Status Identity(const Proofs& proofs, std::string_view id, int64_t nowUnix) const;

  // The receipt header holds a valid receipt of a room of exactly these two players (in either
  // order), issued no longer ago than the age limit and not in the future beyond a small clock
  // difference. On success `room` is the receipt's room id.
  Status Receipt(const Proofs& proofs, std::string_view winner, std::string_view loser,
                int64_t nowUnix, std::string& room) const;

  // The result header holds a valid match result in which exactly this winner beat exactly this
  // loser, issued within the same age limit. On success `room` is the result's room id.
  Status Result(const Proofs& proofs, std::string_view winner, std::string_view loser,
                int64_t nowUnix, std::string& room) const;

 private:
  protocol::PublicKey key_;
  int64_t receiptMaxAge_;
};

}  // namespace twang::web
