/*
 * Judges the signed proofs a request carries by comparing each verified claim with the ids the
 * caller passes in. The checks share one order: missing header, verification against the key, ids,
 * and for receipts and results the time window. The first step that fails returns a Denied error
 * with its reason. They read only the key and age limit set at construction, so no check depends
 * on another having run.
 */
#include "server/web/web_trust.h"

#include "protocol/list_format.h"

namespace twang::web {
namespace {

// Servers on different hosts may disagree a little about the time.
constexpr int64_t kClockSlackSeconds = 300;

// Why a proof does not hold.
Error Doubt(std::string why) {
  return Error{ErrorKind::Denied, std::move(why)};
}

// An id as it may appear in a log line.
std::string Shown(std::string_view id) {
  // The quotes keep the bounds of the id visible, so an empty one still shows as ''.
  std::string shown = "'";
  shown += protocol::CleanText(id, 64);
  shown += '\'';
  return shown;
}

}  // namespace

StatementCheck::StatementCheck(const protocol::PublicKey& key, int64_t receiptMaxAgeSeconds)
    : key_(key), receiptMaxAge_(receiptMaxAgeSeconds) {}

Status StatementCheck::Identity(const Proofs& proofs, std::string_view id, int64_t nowUnix) const {
  if (proofs.identity.empty()) return Doubt("no identity statement for " + Shown(id));
  // Expiry is judged inside this call, which is why it takes the time; the other two methods
  // compare issuedAt themselves.
  auto claim = protocol::VerifyIdentity(proofs.identity, key_, nowUnix);
  if (!claim) return Doubt("identity statement for " + Shown(id) + " is invalid or expired");
  if (claim->webId != id) {
    return Doubt("identity statement of " + Shown(claim->webId) + " used for " + Shown(id));
  }
  return Ok{};
}

Status StatementCheck::Receipt(const Proofs& proofs, std::string_view winner,
                               std::string_view loser, int64_t nowUnix, std::string& room) const {
  if (proofs.roomReceipt.empty()) return Doubt("no room receipt for the win of " + Shown(winner));
  auto claim = protocol::VerifyRoomReceipt(proofs.roomReceipt, key_);
  if (!claim) return Doubt("room receipt for the win of " + Shown(winner) + " is invalid");
  // A receipt names two players but no winner, so both orders must match.
  const bool samePair = (claim->webIdA == winner && claim->webIdB == loser) ||
                        (claim->webIdA == loser && claim->webIdB == winner);
  if (!samePair) {
    return Doubt("room receipt of " + Shown(claim->webIdA) + " and " + Shown(claim->webIdB) +
                 " used for " + Shown(winner) + " over " + Shown(loser));
  }
  if (claim->issuedAt > nowUnix + kClockSlackSeconds) {
    return Doubt("room receipt of room " + Shown(claim->roomId) + " is issued in the future");
  }
  // Both bounds are inclusive: with now at 10000 and a limit of 600, issue times from 9400 to
  // 10300 pass.
  if (claim->issuedAt < nowUnix - receiptMaxAge_) {
    return Doubt("room receipt of room " + Shown(claim->roomId) + " is too old");
  }
  // Written only after the last check, so a failure leaves the caller's string as it was.
  room = claim->roomId;
  return Ok{};
}

Status StatementCheck::Result(const Proofs& proofs, std::string_view winner,
                              std::string_view loser, int64_t nowUnix, std::string& room) const {
  if (proofs.matchResult.empty()) return Doubt("no match result for the win of " + Shown(winner));
  auto claim = protocol::VerifyMatchResult(proofs.matchResult, key_);
  if (!claim) return Doubt("match result for the win of " + Shown(winner) + " is invalid");
  // Unlike a receipt, a result has a direction: the same two ids swapped are refused.
  if (claim->winnerWebId != winner || claim->loserWebId != loser) {
    return Doubt("match result of " + Shown(claim->winnerWebId) + " over " +
                 Shown(claim->loserWebId) + " used for " + Shown(winner) + " over " +
                 Shown(loser));
  }
  if (claim->issuedAt > nowUnix + kClockSlackSeconds) {
    return Doubt("match result of room " + Shown(claim->roomId) + " is issued in the future");
  }
  if (claim->issuedAt < nowUnix - receiptMaxAge_) {
    return Doubt("match result of room " + Shown(claim->roomId) + " is too old");
  }
  room = claim->roomId;
  return Ok{};
}

}  // namespace twang::web
