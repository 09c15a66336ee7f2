/*
 * Drives a server through its room features with real clients: pairing, relaying, leaving, stalls,
 * invitations and the refereeing of ranked matches. A test changes `settings` first, then calls
 * Start(), then signs players in or takes a ready pair, since the server is set up from those
 * settings. Most checks wait for a message of one type, or for its absence during a short time.
 * The refereed tests play scripted duel lines through the relay and compare the result told to the
 * players with its signature, the stored record and the log they can fetch.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "protocol/player_id.h"
#include "protocol/signed_statement.h"
#include "server/services/services_store.h"
#include "tests/server/services/duel_lines.h"
#include "tests/server/services/services_fixture.h"

namespace twang::services::test {
namespace {

// Four players ask for two variants. The first two to ask for variant 3 must meet, while the one
// for variant 4 and the late third for variant 3 go on waiting.
TEST_F(ServicesTest, QuickMatchPairsByVariantFirstComeFirstServed) {
  Start();
  auto a = SignIn("Alpha"), b = SignIn("Bravo"), c = SignIn("Charlie"), d = SignIn("Delta");
  a->Send(w::QuickMatch{3});
  // Each answer is awaited before the next player asks, so the order in the queue is known:
  // without it, D could come before C.
  ASSERT_TRUE(a->Wait<w::RoomSetupProgress>());
  b->Send(w::QuickMatch{4});
  ASSERT_TRUE(b->Wait<w::RoomSetupProgress>());
  c->Send(w::QuickMatch{3});
  ASSERT_TRUE(c->Wait<w::RoomSetupProgress>());
  d->Send(w::QuickMatch{3});  // a third of variant 3 waits for a fourth

  auto roomA = a->Wait<w::RoomConnected>(), roomC = c->Wait<w::RoomConnected>();
  ASSERT_TRUE(roomA && roomC);
  EXPECT_TRUE(roomA->success);
  EXPECT_EQ(roomA->roomId, roomC->roomId);
  EXPECT_EQ(roomA->selfId, a.who.player.id);
  EXPECT_EQ(roomC->selfId, c.who.player.id);
  ASSERT_EQ(roomA->participants.size(), 2u);
  EXPECT_EQ(roomA->participants[0].id, a.who.player.id);  // the same order on both sides
  EXPECT_EQ(roomC->participants[0].id, a.who.player.id);
  EXPECT_EQ(roomC->participants[1].displayName, "Charlie");
  // Beside the room itself, each side is told which peers are connected; for A that is C alone.
  EXPECT_EQ(a->Wait<w::PeersConnected>()->ids, std::vector<std::string>{c.who.player.id});

  auto receipt = protocol::VerifyRoomReceipt(roomA->receipt, server->PublicKey());
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->roomId, roomA->roomId);
  // The receipt names players by web id, which is the player id without its first character.
  EXPECT_EQ(receipt->webIdA, a.who.player.id.substr(1));
  EXPECT_EQ(receipt->webIdB, c.who.player.id.substr(1));

  EXPECT_TRUE(b->Quiet<w::RoomConnected>());
  // A shorter wait will do, as the wait on B has already given the server time.
  EXPECT_TRUE(d->Quiet<w::RoomConnected>(50ms));
}

TEST_F(ServicesTest, RelayReachesOnlyTheOtherParticipantOnBothChannelsStampedWithTheSender) {
  Start();
  // A second pair plays at the same time, so a message that strayed into another room would be
  // noticed.
  auto [a, b] = Pair("Archer One", "Archer Two");
  auto [c, d] = Pair("Archer Three", "Archer Four");

  a->Send(w::SendToRoom{true, {'1', ':', '5'}});
  a->Send(w::SendToRoom{false, {'2', ':', '9'}}, false);
  auto reliable = b->Wait<w::MessageReceived>();
  auto unreliable = b->Wait<w::MessageReceived>();
  ASSERT_TRUE(reliable && unreliable);
  if (!reliable->reliable) std::swap(reliable, unreliable);  // the channels keep no common order
  EXPECT_TRUE(reliable->reliable);
  EXPECT_EQ(reliable->data, (w::Bytes{'1', ':', '5'}));
  EXPECT_EQ(reliable->senderId, a.who.player.id);
  EXPECT_FALSE(unreliable->reliable);
  EXPECT_EQ(unreliable->senderId, a.who.player.id);

  // Nothing goes back to the sender or into the other room.
  EXPECT_TRUE(a->Quiet<w::MessageReceived>(100ms));
  EXPECT_TRUE(c->Quiet<w::MessageReceived>(50ms));
  EXPECT_TRUE(d->Quiet<w::MessageReceived>(50ms));

  // Over the size bound: refused, not relayed.
  a->Send(w::SendToRoom{true, w::Bytes(settings.limits.maxRoomMessageBytes + 1, 'x')});
  // One byte over the limit is enough to be refused, and the sender is told why.
  EXPECT_EQ(a->Wait<w::Error>()->kind, w::ErrorKind::TooLarge);
  EXPECT_TRUE(b->Quiet<w::MessageReceived>(100ms));
}

// A burst of more packets than the network thread takes in one pass: every one is relayed, in
// order, and the sender keeps its link (a packet lost between two passes broke its seal order).
TEST_F(ServicesTest, ABurstLongerThanOnePassIsRelayedWholeAndInOrder) {
  // At 3 events a pass the 200 messages need at least 67 passes, so the burst is sure to be split
  // many times.
  settings.eventsPerPass = 3;
  Start();
  auto [a, b] = Pair("Burst One", "Burst Two");
  constexpr int kBurst = 200;
  // Everything is sent before anything is read, so the messages pile up at the server.
  for (int i = 0; i < kBurst; ++i) {
    const std::string text = "1:" + std::to_string(i);
    a->Send(w::SendToRoom{true, w::Bytes(text.begin(), text.end())});
  }
  for (int i = 0; i < kBurst; ++i) {
    auto m = b->Wait<w::MessageReceived>();
    ASSERT_TRUE(m) << "message " << i << " of " << kBurst << " did not arrive";
    const std::string text = "1:" + std::to_string(i);
    // The text carries the index, "1:0" to "1:199", so a lost, doubled or swapped message shows at
    // the first place where it differs.
    EXPECT_EQ(m->data, w::Bytes(text.begin(), text.end()));
  }
  EXPECT_TRUE(a->connected());
  EXPECT_TRUE(a->Quiet<w::Error>(50ms));
}

TEST_F(ServicesTest, LeavingTellsThePeer) {
  Start();
  auto [a, b] = Pair("Leaver", "Stayer");
  a->Send(w::LeaveRoom{});
  EXPECT_TRUE(a->Wait<w::LeftRoom>());
  // The one who stays gets two messages for one leaving: who left the room, then which peers are
  // no longer connected.
  auto left = b->Wait<w::ParticipantLeft>();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->participant.id, a.who.player.id);
  EXPECT_EQ(b->Wait<w::PeersDisconnected>()->ids, std::vector<std::string>{a.who.player.id});

  a->Send(w::SendToRoom{true, {1}});
  // The link and the session outlive the room, so the answer is about the room and not about
  // signing in.
  EXPECT_EQ(a->Wait<w::Error>()->kind, w::ErrorKind::NotInRoom);
  EXPECT_TRUE(b->Quiet<w::MessageReceived>(100ms));
}

TEST_F(ServicesTest, AStallShorterThanTheGraceKeepsTheRoomAndALongerOneEndsIt) {
  // Silence is noticed after 300 ms, and only then does the grace of 2 s begin to run.
  settings.graceSeconds = 2;
  settings.peerTimeoutMs = 300;
  Start();
  auto [a, b] = Pair("Staller", "Patient");
  const std::string token = a.who.sessionToken;

  // Goes silent without leaving, unlike LeaveRoom, which ends the player's part at once.
  a->Vanish();
  // The peer hears that the other is away and how long the room waits.
  auto away = b->Wait<w::PeerAway>(2000ms);
  ASSERT_TRUE(away);
  EXPECT_EQ(away->id, a.who.player.id);
  EXPECT_EQ(away->graceSeconds, 2u);
  b->Send(w::SendToRoom{true, {'3', ':'}});  // reliable: held for the player who is away
  b->Send(w::SendToRoom{false, {'2', ':'}}, false);
  // Lets both messages reach the server while the player is still away; otherwise they might be
  // relayed directly and prove nothing about holding.
  std::this_thread::sleep_for(50ms);
  auto back = Connect();
  // The token from the first sign-in brings back the player and the room together, with no new
  // match.
  back->Send(w::Resume{token});
  ASSERT_TRUE(back->Wait<w::SignedIn>());
  auto held = back->Wait<w::MessageReceived>();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->data, (w::Bytes{'3', ':'}));
  EXPECT_EQ(held->senderId, b.who.player.id);
  EXPECT_TRUE(back->Quiet<w::MessageReceived>(50ms)) << "the unreliable one is not kept";
  back->Send(w::SendToRoom{true, {7}});
  auto got = b->Wait<w::MessageReceived>();
  ASSERT_TRUE(got);
  // The sender is the same player as before, though the message came over a new link.
  EXPECT_EQ(got->senderId, a.who.player.id);
  auto returned = b->Wait<w::PeerBack>();
  ASSERT_TRUE(returned);
  EXPECT_EQ(returned->id, a.who.player.id);
  EXPECT_TRUE(b->Quiet<w::PeersDisconnected>(1500ms)) << "the stall did not end the room";

  back->Vanish();
  // Nobody resumes this time. The wait of 5 s covers the 300 ms timeout and the 2 s grace.
  auto gone = b->Wait<w::PeersDisconnected>(5000ms);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->ids, std::vector<std::string>{a.who.player.id});
}

TEST_F(ServicesTest, InvitationDeliveredThenAcceptedDeclinedOrExpired) {
  // One second keeps the expiry case short. It also means that the accepting and declining below
  // must come within a second of the invitation.
  settings.invitationExpirySeconds = 1;
  Start();
  auto host = SignIn("Host"), guest = SignIn("Guest");

  host->Send(w::ListOnline{});
  auto online = host->Wait<w::OnlinePlayers>();
  ASSERT_TRUE(online);
  ASSERT_EQ(online->players.size(), 1u);
  EXPECT_EQ(online->players[0].displayName, "Guest");

  // Accepted.
  host->Send(w::Invite{"guest", 0});
  // The inviter is told that the invitation is on its way and then waits for a RoomConnected,
  // which carries every outcome tested here: success, declined, expired or not online.
  EXPECT_TRUE(host->Wait<w::RoomSetupProgress>());
  auto arrived = guest->Wait<w::InvitationArrived>();
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->invitation.inviterName, "Host");
  guest->Send(w::ListInbox{});
  auto inbox = guest->Wait<w::InboxList>();
  ASSERT_EQ(inbox->invitations.size(), 1u);
  EXPECT_EQ(inbox->invitations[0].id, arrived->invitation.id);
  guest->Send(w::AcceptInvitation{arrived->invitation.id});
  auto hostRoom = host->Wait<w::RoomConnected>(), guestRoom = guest->Wait<w::RoomConnected>();
  ASSERT_TRUE(hostRoom && guestRoom);
  EXPECT_TRUE(hostRoom->success);
  EXPECT_EQ(hostRoom->roomId, guestRoom->roomId);
  // Used once.
  guest->Send(w::AcceptInvitation{arrived->invitation.id});
  auto again = guest->Wait<w::RoomConnected>();
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->success);
  EXPECT_EQ(again->failure, w::RoomFailure::InvitationGone);

  // Declined.
  host->Send(w::Invite{"Guest", 0});
  arrived = guest->Wait<w::InvitationArrived>();
  // The one who declines gets a plain Done; the inviter gets the failure.
  guest->Send(w::DeclineInvitation{arrived->invitation.id});
  EXPECT_TRUE(guest->Wait<w::Done>());
  auto declined = host->Wait<w::RoomConnected>();
  ASSERT_TRUE(declined);
  EXPECT_FALSE(declined->success);
  EXPECT_EQ(declined->failure, w::RoomFailure::Declined);

  // Left to expire.
  host->Send(w::Invite{"Guest", 0});
  arrived = guest->Wait<w::InvitationArrived>();
  // Waits for three seconds, well over the one-second expiry, while the guest does nothing.
  auto expired = host->Wait<w::RoomConnected>(3000ms);
  ASSERT_TRUE(expired);
  EXPECT_FALSE(expired->success);
  EXPECT_EQ(expired->failure, w::RoomFailure::Expired);
  guest->Send(w::AcceptInvitation{arrived->invitation.id});
  auto late = guest->Wait<w::RoomConnected>();
  ASSERT_TRUE(late);
  EXPECT_FALSE(late->success);
  // To the guest an expired invitation looks the same as a used one.
  EXPECT_EQ(late->failure, w::RoomFailure::InvitationGone);

  // Nobody of that name online.
  host->Send(w::Invite{"Nobody", 0});
  auto nobody = host->Wait<w::RoomConnected>();
  ASSERT_TRUE(nobody);
  EXPECT_FALSE(nobody->success);
  EXPECT_EQ(nobody->failure, w::RoomFailure::NotOnline);
}

}  // namespace
}  // namespace twang::services::test

namespace twang::services::test {
namespace {

// Two players of a ranked room play it through the relay; the first kills `kills` times.
class RefereedRoomTest : public ServicesTest {
 protected:
  RefereedRoomTest() {
    // Set before a test calls Start(), so the server's first lines are caught as well. The lock is
    // there because lines may come from the server's threads.
    settings.log = [this](std::string_view line) {
      std::lock_guard lock(logMutex);
      logLines.emplace_back(line);
    };
  }
  bool Logged(const std::string& part) {
    std::lock_guard lock(logMutex);
    for (const auto& l : logLines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  // Uses the reliable channel, which keeps the lines in order: the referee must see the shot
  // before the kill it explains.
  static void Say(Signed& who, const std::string& text) {
    who->Send(w::SendToRoom{true, Bytes(text)});
  }
  // Rounds in which `a` kills `b`: with its shots when `shoots`, with claims only otherwise.
  void Play(Signed& a, Signed& b, bool shoots) {
    // Coordinates are as each player sees them, with itself on the left, so the same numbers do
    // for both sides. The head comes to (4.55, 1.0).
    const Vec2 self{-4.5f, 0.4f}, head = Vec2{4.5f, 0.4f} + Vec2{0.05f, 0.6f};
    // Five won rounds end a match, hence the score of 5 to 0 that the tests expect.
    for (int round = 1; round <= 5; ++round) {
      Say(a, StandsAt(self, round));
      Say(b, StandsAt(self, round));
      // Without this line the kill below it is a bare claim, which the referee does not accept.
      if (shoots) Say(a, ShotThrough(self, head));
      Say(a, KillAt(head));
    }
    // Both go on to a sixth round only when the match goes on; this one is over.
    Say(a, StandsAt(self, 6));
    Say(b, StandsAt(self, 6));
  }
  std::optional<MatchRecord> StoredRecord(const std::string& room) {
    // Stopped first so that the record is complete in the file before it is read. The server is
    // gone afterwards, so a test calls this last.
    server->Stop();
    auto store = SqliteServicesStore::Open(dir / "services.db");
    if (!store) return std::nullopt;
    auto record = (*store)->FindMatchRecord(room);
    if (!record) return std::nullopt;
    // The lookup's answer holds an optional of its own, so a room without a record also comes back
    // as nullopt.
    return *record;
  }

  std::mutex logMutex;
  std::vector<std::string> logLines;
};

TEST_F(RefereedRoomTest, AnHonestRankedMatchEndsWithOneSignedResultForBoth) {
  Start();
  auto [a, b] = Pair("Archer One", "Archer Two");
  Play(a, b, true);
  auto ra = a->Wait<w::MatchResult>(), rb = b->Wait<w::MatchResult>();
  ASSERT_TRUE(ra && rb);
  // Both players get the same signed text, not two results that merely agree.
  EXPECT_EQ(ra->statement, rb->statement);
  EXPECT_EQ(ra->winnerId, a.who.player.id);
  EXPECT_EQ(ra->winnerScore, 5u);
  EXPECT_EQ(ra->loserScore, 0u);
  auto claim = protocol::VerifyMatchResult(ra->statement, server->PublicKey());
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->roomId, ra->roomId);
  EXPECT_EQ(claim->winnerWebId, protocol::WebIdOf(a.who.player.id));
  EXPECT_EQ(claim->loserWebId, protocol::WebIdOf(b.who.player.id));
  EXPECT_EQ(claim->winnerScore, 5);
  // One result: more messages and the leaving change nothing.
  Play(a, b, true);
  // Leaving a ranked match would normally give the other the win; once a result exists it must not
  // make a second one.
  a->Send(w::LeaveRoom{});
  EXPECT_TRUE(b->Quiet<w::MatchResult>());
  // The finished room is kept: its result and the log it was judged from.
  auto record = StoredRecord(ra->roomId);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->statement, ra->statement);
  EXPECT_EQ(record->winnerId, a.who.player.id);
  // An empty refusal means that the referee found nothing to object to.
  EXPECT_EQ(record->refusal, "");
  EXPECT_EQ(record->log.empty(), false);
  // 64 hex digits are the 32 bytes of a SHA-256 hash.
  EXPECT_EQ(claim->logHash.size(), 64u);
}

// The whole log of a ranked match as a player fetches it, part by part; nullopt on a refusal.
std::optional<std::vector<uint8_t>> FetchLog(TestClient& who, const std::string& room,
                                             w::RankedLogPart* last = nullptr) {
  std::vector<uint8_t> log;
  // The bound ends the loop even if the server kept sending empty parts.
  for (int parts = 0; parts < 64; ++parts) {
    // The bytes gathered so far are the next offset. For a log of 100 bytes in parts of 60, the
    // requests are for 0 and 60.
    who.Send(w::FetchRankedLog{room, static_cast<uint32_t>(log.size())});
    auto part = who.Wait<w::RankedLogPart>(1000ms);
    if (!part) return std::nullopt;
    EXPECT_EQ(part->offset, log.size());
    log.insert(log.end(), part->data.begin(), part->data.end());
    // Callers that want the result sent along with the log get the latest part.
    if (last) *last = *part;
    if (log.size() >= part->total) return log;
  }
  return std::nullopt;
}

TEST_F(RefereedRoomTest, EachPlayerFetchesItsRankedMatchsLogAndNobodyElseDoes) {
  Start();
  auto [a, b] = Pair("Archer One", "Archer Two");
  Play(a, b, true);
  auto result = a->Wait<w::MatchResult>();
  ASSERT_TRUE(result);
  auto claim = protocol::VerifyMatchResult(result->statement, server->PublicKey());
  ASSERT_TRUE(claim);
  // The loser may fetch the log as well as the winner, and both get the same names and score.
  for (Signed* player : {&a, &b}) {
    w::RankedLogPart part;
    auto log = FetchLog(*player->client, result->roomId, &part);
    ASSERT_TRUE(log) << player->who.player.displayName;
    // The log the result was judged from: its hash is the one the statement signs.
    EXPECT_EQ(protocol::Sha256Hex(*log), claim->logHash);
    EXPECT_EQ(part.statement, result->statement);
    EXPECT_EQ(part.winnerId, a.who.player.id);
    EXPECT_EQ(part.loserId, b.who.player.id);
    EXPECT_EQ(part.winnerScore, 5u);
  }
  // Someone else's match, a room that never was, and a read past the end: nothing.
  auto c = SignIn("Onlooker");
  c->Send(w::FetchRankedLog{result->roomId, 0});
  auto refused = c->Wait<w::Error>();
  ASSERT_TRUE(refused);
  // The same answer as for a room that never was, so an onlooker doesn't learn that the match
  // exists.
  EXPECT_EQ(refused->kind, w::ErrorKind::NotFound);
  EXPECT_FALSE(c->Wait<w::RankedLogPart>(200ms));
  a->Send(w::FetchRankedLog{"no-such-room", 0});
  EXPECT_EQ(a->Wait<w::Error>()->kind, w::ErrorKind::NotFound);
  // An offset of 2^30 lies far beyond so short a log; it is refused instead of answered with an
  // empty part.
  a->Send(w::FetchRankedLog{result->roomId, 1u << 30});
  EXPECT_EQ(a->Wait<w::Error>()->kind, w::ErrorKind::NotFound);
  // Not signed in: told so.
  auto anonymous = Connect();
  anonymous->Send(w::FetchRankedLog{result->roomId, 0});
  EXPECT_EQ(anonymous->Wait<w::Error>()->kind, w::ErrorKind::NotSignedIn);
}

// The referee withholds the result but not the messages, and the reason is written to the log.
TEST_F(RefereedRoomTest, AClientThatOnlyClaimsKillsGetsNoResultAndTheLogSaysWhy) {
  Start();
  auto [cheat, victim] = Pair("Claimer", "Victim");
  Play(cheat, victim, false);
  EXPECT_TRUE(cheat->Quiet<w::MatchResult>(500ms));
  EXPECT_TRUE(victim->Quiet<w::MatchResult>(50ms));
  // The victim gets no win from the leaving either: a match that the referee has refused stays
  // without a result.
  cheat->Send(w::LeaveRoom{});
  EXPECT_TRUE(victim->Quiet<w::MatchResult>());
  // Side 0 is the claimer, and the first round's claim is already the one objected to.
  EXPECT_TRUE(Logged("gets no result: the claim of side 0 in round 1"));
  EXPECT_TRUE(Logged("has no shot of its own"));
  // Relayed all the same: the victim's game judges for itself.
  EXPECT_TRUE(victim->Wait<w::MessageReceived>());
}

// Covers the two kinds of room side by side: the same leaving decides a ranked match and means
// nothing in a friendly one.
TEST_F(RefereedRoomTest, LeavingARankedMatchMidwayGivesTheOtherTheResultAFriendlyOneNone) {
  Start();
  auto [a, b] = Pair("Stayer", "Leaver");
  const Vec2 self{-4.5f, 0.4f}, head = Vec2{4.5f, 0.4f} + Vec2{0.05f, 0.6f};
  Say(a, StandsAt(self, 1));
  Say(b, StandsAt(self, 1));
  // The leaver wins a round with a proper shot first, so the result can show that its point is
  // kept.
  Say(b, ShotThrough(self, head));
  Say(b, KillAt(head));
  ASSERT_TRUE(a->Wait<w::MessageReceived>());
  b->Send(w::LeaveRoom{});
  auto result = a->Wait<w::MatchResult>();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->winnerId, a.who.player.id);
  // The one who stays gets the full 5 points without a kill, and the leaver keeps the 1 it earned.
  EXPECT_EQ(result->winnerScore, 5u);
  EXPECT_EQ(result->loserScore, 1u);

  // An invitation's room (a friendly match) is not refereed.
  auto c = SignIn("Friend One"), d = SignIn("Friend Two");
  c->Send(w::Invite{"Friend Two", 7});
  auto invitation = d->Wait<w::InvitationArrived>();
  ASSERT_TRUE(invitation);
  d->Send(w::AcceptInvitation{invitation->invitation.id});
  ASSERT_TRUE(c->Wait<w::RoomConnected>() && d->Wait<w::RoomConnected>());
  Say(c, StandsAt(self, 1));
  Say(d, StandsAt(self, 1));
  // A claim without a shot, which would be refused in a ranked room, is simply passed on here.
  Say(c, KillAt(head));
  ASSERT_TRUE(d->Wait<w::MessageReceived>());
  c->Send(w::LeaveRoom{});
  EXPECT_TRUE(d->Quiet<w::MatchResult>());
}

}  // namespace
}  // namespace twang::services::test
