// twang-services split by role over one PostgreSQL database (started by the test): front ends
// that share the quick-match queue, the players online and the invitations, and relays that
// hold the rooms, admit games by their tickets and are found again when one of them goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

#include "protocol/signed_statement.h"
#include "server/services/postgres_services_store.h"
#include "server/services/rooms/placement.h"
#include "server/services/services_server.h"
#include "server/services/services_settings.h"
#include "tests/server/services/services_fixture.h"
#include "tests/server/services/test_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_postgres.h"

namespace twang::services::test {
namespace {

// Front ends work out a room's relay separately, so the answer must depend on the set of relays
// and not on the order in which they are listed.
TEST(RoomPlacement, TheSameRelayWhateverTheOrderAndOnlyTheGoneRelaysRoomsMove) {
  const std::vector<std::string> relays{"10.0.0.1:7000", "10.0.0.2:7000", "10.0.0.3:7000",
                                        "relay-d:7001"};
  // 400 rooms over four relays make 100 each on average; the last check asks for more than 60 on
  // each, which leaves room for an uneven spread.
  std::map<std::string, size_t> load;
  for (int i = 0; i < 400; ++i) {
    const std::string room = "room" + std::to_string(i);
    const std::string placed = PlaceRoom(room, relays);
    ASSERT_NE(std::find(relays.begin(), relays.end(), placed), relays.end());
    ++load[placed];
    std::vector<std::string> shuffled(relays.rbegin(), relays.rend());
    // The list is reversed, then rotated by 0 to 3 places. For i = 1 the reversed list d, 3, 2, 1
    // becomes 3, 2, 1, d.
    std::rotate(shuffled.begin(), shuffled.begin() + i % 4, shuffled.end());
    EXPECT_EQ(PlaceRoom(room, shuffled), placed) << room;
    // Without the third relay, its rooms go elsewhere and every other room stays.
    std::vector<std::string> without = relays;
    without.erase(without.begin() + 2);
    const std::string after = PlaceRoom(room, without);
    // A room that moved without need would part from the relay where its players are, so only the
    // rooms of the removed relay may change.
    if (placed == relays[2]) EXPECT_NE(after, placed);
    else EXPECT_EQ(after, placed) << room;
  }
  // Spread over all of them.
  for (const auto& r : relays) EXPECT_GT(load[r], 60u) << r;
  // With no relay at all the answer is an empty string, not an error.
  EXPECT_EQ(PlaceRoom("room", {}), "");
}

// Runs several servers in the test's own process. They share one database and one key file, as
// separate machines of one service would, and nothing else but the log list.
class RelayRolesTest : public ::testing::Test {
 protected:
  // Skipping here keeps the test body from running. Each test gets a new database, so no queue,
  // room or relay is left over from another.
  void SetUp() override {
    if (!postgres.Available()) GTEST_SKIP() << "no PostgreSQL server installed";
    uri = postgres.NewDatabase();
  }

  // Owns one running server; it goes with the test's scope unless the test stops it sooner.
  // `address` is the form in which answers name a relay, so tests compare it with relayAddress.
  struct Served {
    std::unique_ptr<ServicesServer> server;
    uint16_t port = 0;
    std::string address;
  };
  Served Serve(ServicesRole role) {
    ServicesSettings s = OverSharedDatabase(uri, dir / "services-key", role);
    // Servers may log from their own threads, hence the lock. The callback uses the fixture, which
    // outlives the servers because tests hold them as locals.
    s.log = [this](std::string_view line) {
      std::lock_guard lock(logMutex);
      logged.emplace_back(line);
    };
    Served out;
    out.server = std::make_unique<ServicesServer>(s);
    auto started = out.server->Start();
    EXPECT_TRUE(started) << started.error().message;
    // A failed start leaves port 0, so later connections fail after the error reported above.
    out.port = started ? *started : 0;
    out.address = "127.0.0.1:" + std::to_string(out.port);
    return out;
  }
  std::string Logged() {
    std::lock_guard lock(logMutex);
    std::string all;
    for (const auto& l : logged) all += l + "\n";
    return all;
  }
  // Loads the key file the servers use, so a test can check their tickets and results and sign
  // tickets that they accept. value() throws when the file can't be read or made.
  protocol::KeyPair Keys() {
    std::string error;
    return protocol::LoadOrCreateKeyPair(dir / "services-key", &error).value();
  }
  // A missing answer is reported and replaced by an empty one, so callers need no check of their
  // own before they go on.
  static w::SignedIn SignIn(TestClient& c, const std::string& name) {
    c.Send(w::SignIn{name, "secret-of-" + name});
    auto in = c.Wait<w::SignedIn>();
    EXPECT_TRUE(in) << name;
    return in.value_or(w::SignedIn{});
  }
  // Both players of a quick match, signed in at the two front ends; their rooms as told.
  std::pair<w::RoomConnected, w::RoomConnected> QuickMatch(TestClient& a, TestClient& b) {
    SignIn(a, "Alder");
    SignIn(b, "Birch");
    a.Send(w::QuickMatch{0});
    // Waiting here puts Alder in the queue before Birch asks, so Birch's request is the one that
    // completes the pair.
    EXPECT_TRUE(a.Wait<w::RoomSetupProgress>());
    b.Send(w::QuickMatch{0});
    // The pair may be made at one front end and told at the other by way of the database, so each
    // side has up to five seconds.
    auto ra = a.Wait<w::RoomConnected>(5000ms);
    auto rb = b.Wait<w::RoomConnected>(5000ms);
    EXPECT_TRUE(ra && rb);
    return {ra.value_or(w::RoomConnected{}), rb.value_or(w::RoomConnected{})};
  }

  twang::test::TempPostgres postgres;
  twang::test::TempDir dir;
  std::string uri;
  std::mutex logMutex;
  std::vector<std::string> logged;
};

TEST_F(RelayRolesTest, AProcessListeningEverywhereIsToldToNameItsPublicAddress) {
  ServicesSettings s;
  s.role = ServicesRole::Relay;
  s.host = "0.0.0.0";
  s.dbUri = uri;
  s.keyFile = dir / "services-key";
  s.log = [](std::string_view) {};
  ServicesServer everywhere(s);
  auto started = everywhere.Start();
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message.find("--public-address"), std::string::npos);
  // With everything else unchanged, naming an address is enough to start.
  s.publicAddress = "relay.example.net:18713";
  ServicesServer named(s);
  ASSERT_TRUE(named.Start());
  Served front = Serve(ServicesRole::Front);
  // Gives the front end time to read the list of live relays that now holds this one.
  std::this_thread::sleep_for(600ms);
  TestClient a(front.port), b(front.port);
  auto [ra, rb] = QuickMatch(a, b);
  // Players are told the given public address word for word, not the address the relay listens on.
  EXPECT_EQ(ra.relayAddress, "relay.example.net:18713");
}

TEST_F(RelayRolesTest, PlayersAtTwoFrontEndsMeetAndPlayOnTheRelay) {
  Served relay = Serve(ServicesRole::Relay);
  Served f1 = Serve(ServicesRole::Front), f2 = Serve(ServicesRole::Front);
  // The two players never share a front end; the queue in the database is what brings them
  // together.
  TestClient a(f1.port), b(f2.port);
  auto [ra, rb] = QuickMatch(a, b);
  ASSERT_TRUE(ra.success && rb.success) << ra.reason << rb.reason;
  EXPECT_EQ(ra.roomId, rb.roomId);
  EXPECT_EQ(ra.relayAddress, relay.address);
  EXPECT_EQ(rb.relayAddress, relay.address);
  // Both hold the same receipt for the room, though they were told of it by different processes.
  EXPECT_EQ(ra.receipt, rb.receipt);
  // Each ticket admits its own player to its seat of this room.
  const auto keys = Keys();
  auto ta = protocol::VerifyRelayTicket(ra.ticket, keys.publicKey, std::time(nullptr));
  auto tb = protocol::VerifyRelayTicket(rb.ticket, keys.publicKey, std::time(nullptr));
  ASSERT_TRUE(ta && tb);
  // `seat` is an index into playerIds, so this ties the ticket to the player it was given to. The
  // seats must differ, or both games would claim the same place.
  EXPECT_EQ(ta->playerIds[static_cast<size_t>(ta->seat)], ra.selfId);
  EXPECT_EQ(tb->playerIds[static_cast<size_t>(tb->seat)], rb.selfId);
  EXPECT_NE(ta->seat, tb->seat);
  // A quick match is ranked, and the ticket is what tells the relay so.
  EXPECT_TRUE(ta->ranked);

  // These are new links on which nobody signs in: the ticket alone tells the relay who is joining
  // and which room it is.
  TestClient atRelayA(relay.port), atRelayB(relay.port);
  atRelayA.Send(w::JoinRoom{ra.roomId, ra.ticket, 0});
  atRelayB.Send(w::JoinRoom{rb.roomId, rb.ticket, 0});
  ASSERT_TRUE(atRelayA.Wait<w::RoomJoined>());
  ASSERT_TRUE(atRelayB.Wait<w::RoomJoined>());
  // The sender's own numbers go through, both ways.
  atRelayA.Send(w::SendToRoom{true, {'h', 'i'}, 1});
  atRelayB.Send(w::SendToRoom{true, {'y', 'o'}, 1});
  auto atB = atRelayB.Wait<w::MessageReceived>();
  auto atA = atRelayA.Wait<w::MessageReceived>();
  ASSERT_TRUE(atA && atB);
  EXPECT_EQ(atB->senderId, ra.selfId);
  EXPECT_EQ(atB->data, (w::Bytes{'h', 'i'}));
  // The relay passes on the number the sender chose instead of counting for itself, and a game
  // that rejoins relies on that number.
  EXPECT_EQ(atB->seq, 1u);
  EXPECT_EQ(atA->senderId, rb.selfId);
  // A relay speaks rooms only.
  atRelayA.Send(w::GetTopList{});
  auto refused = atRelayA.Wait<w::Error>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, w::ErrorKind::NotFound);
  // A game that comes back (a new link, the same ticket) gets what it missed once.
  atRelayA.Send(w::SendToRoom{true, {'2'}, 2});
  ASSERT_TRUE(atRelayB.Wait<w::MessageReceived>());
  // The earlier link for this seat is still open, so the same ticket on a new link must take the
  // seat over.
  TestClient again(relay.port);
  // The last value is the highest number this game already has from the other side. With 1 given,
  // message 1 is not sent again and message 2 is.
  again.Send(w::JoinRoom{rb.roomId, rb.ticket, 1});
  auto rejoined = again.Wait<w::RoomJoined>();
  ASSERT_TRUE(rejoined);
  // This answer is the counterpart: how far the returning game's own messages got, so it knows
  // what to send again.
  EXPECT_EQ(rejoined->roomRelayed, 1u) << "B's own message 1 was relayed";
  auto missed = again.Wait<w::MessageReceived>();
  ASSERT_TRUE(missed);
  EXPECT_EQ(missed->seq, 2u);
  // Message 2 arrives once, with no second copy and no message 1 behind it.
  EXPECT_TRUE(again.Quiet<w::MessageReceived>());
}

// Spoils a good claim in one way at a time and tries each ticket at a relay and at a front end,
// which must both refuse it.
TEST_F(RelayRolesTest, TicketsForgedExpiredOrForAnotherRoomAreRefusedAndLogged) {
  Served relay = Serve(ServicesRole::Relay);
  Served front = Serve(ServicesRole::Front);
  const auto keys = Keys();
  const auto other = protocol::GenerateKeyPair();
  const int64_t now = std::time(nullptr);
  // The time of forming is in milliseconds and the expiry in seconds, so `now` is multiplied by
  // 1000 for one and not for the other.
  protocol::RelayTicketClaim claim{"room1", 0, {"Aaaaaaaaaaaaaaaaaaaa1", "Bbbbbbbbbbbbbbbbbbbb2"},
                                   {"Alder", "Birch"}, true, now * 1000, now + 600};
  protocol::RelayTicketClaim expired = claim;
  // Past by one second, with everything else as in the good claim.
  expired.expiresAt = now - 1;
  struct Case {
    const char* what;
    std::string roomId;
    std::string ticket;
  };
  // The forged ticket has a right claim and a wrong key; the expired one and the one for another
  // room carry the right key, so the signature alone would let them in.
  const std::vector<Case> cases{
      {"forged", "room1", protocol::SignRelayTicket(claim, other.secretKey)},
      {"expired", "room1", protocol::SignRelayTicket(expired, keys.secretKey)},
      {"for another room", "room2", protocol::SignRelayTicket(claim, keys.secretKey)},
      {"not a ticket", "room1", "garbage"},
  };
  for (const Case& c : cases) {
    TestClient game(relay.port);
    game.Send(w::JoinRoom{c.roomId, c.ticket, 0});
    auto refused = game.Wait<w::Error>();
    ASSERT_TRUE(refused) << c.what;
    // The four cases get the same answer, so a player can't tell from it what was wrong; the
    // reason goes to the log.
    EXPECT_EQ(refused->kind, w::ErrorKind::NotInRoom) << c.what;
    EXPECT_TRUE(game.Quiet<w::RoomJoined>()) << c.what;
    // Nor does a front end say where such a room lives.
    TestClient asking(front.port);
    // Locating a room needs the ticket as joining does.
    asking.Send(w::LocateRoom{c.roomId, c.ticket});
    auto notPlaced = asking.Wait<w::Error>();
    ASSERT_TRUE(notPlaced) << c.what;
    EXPECT_EQ(notPlaced->kind, w::ErrorKind::NotInRoom) << c.what;
  }
  const std::string log = Logged();
  EXPECT_NE(log.find("forged or expired"), std::string::npos) << log;
  EXPECT_NE(log.find("for another room"), std::string::npos) << log;
  // The good ticket is taken.
  TestClient game(relay.port);
  game.Send(w::JoinRoom{"room1", protocol::SignRelayTicket(claim, keys.secretKey), 0});
  EXPECT_TRUE(game.Wait<w::RoomJoined>());
}

// Follows one room through three states: on its first relay, moved to the second, and with no
// relay left.
TEST_F(RelayRolesTest, ARoomIsFoundAgainOnTheNextRelayWhenItsRelayGoes) {
  Served r1 = Serve(ServicesRole::Relay), r2 = Serve(ServicesRole::Relay);
  Served f1 = Serve(ServicesRole::Front), f2 = Serve(ServicesRole::Front);
  // The front ends' copies of the live relays are read a few times a second.
  std::this_thread::sleep_for(600ms);
  TestClient a(f1.port), b(f2.port);
  auto [ra, rb] = QuickMatch(a, b);
  ASSERT_TRUE(ra.success && rb.success) << ra.reason << rb.reason;
  // The test works out the relay with the same function. The order in which it lists the two does
  // not matter to the result.
  EXPECT_EQ(ra.relayAddress, PlaceRoom(ra.roomId, {r1.address, r2.address}));
  // Which relay gets the room depends on its id, so the test learns here which one to stop and
  // which must take over.
  Served& placed = ra.relayAddress == r1.address ? r1 : r2;
  Served& next = ra.relayAddress == r1.address ? r2 : r1;
  a.Send(w::LocateRoom{ra.roomId, ra.ticket});
  auto here = a.Wait<w::RoomPlaced>();
  ASSERT_TRUE(here);
  EXPECT_EQ(here->relayAddress, placed.address);

  placed.server->Stop();
  std::optional<w::RoomPlaced> moved;
  // A front end may go on naming the stopped relay until it reads the list again, so the question
  // is repeated up to 20 times until the answer changes.
  for (int i = 0; i < 20 && !(moved && moved->relayAddress == next.address); ++i) {
    std::this_thread::sleep_for(100ms);
    b.Send(w::LocateRoom{rb.roomId, rb.ticket});
    moved = b.Wait<w::RoomPlaced>();
  }
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->relayAddress, next.address);
  // The relay has not held this room before; the ticket from the first relay's time is enough to
  // join it here.
  TestClient atNext(next.port);
  atNext.Send(w::JoinRoom{rb.roomId, rb.ticket, 0});
  EXPECT_TRUE(atNext.Wait<w::RoomJoined>());

  next.server->Stop();
  std::optional<w::Error> none;
  for (int i = 0; i < 20 && !none; ++i) {
    std::this_thread::sleep_for(100ms);
    b.Send(w::LocateRoom{rb.roomId, rb.ticket});
    // Until the stopped relay drops off the list the answer is still a place and not an error, so
    // each try waits only briefly.
    none = b.Wait<w::Error>(500ms);
  }
  ASSERT_TRUE(none) << "no relay is live";
  // NotFound, not NotInRoom: the ticket is good, but there is no relay to send the player to.
  EXPECT_EQ(none->kind, w::ErrorKind::NotFound);
}

// Host and guest stay at different front ends throughout, so whatever one sees of the other has
// come through the database.
TEST_F(RelayRolesTest, InvitationsAndPlayersOnlineReachAcrossFrontEnds) {
  Served relay = Serve(ServicesRole::Relay);
  Served f1 = Serve(ServicesRole::Front), f2 = Serve(ServicesRole::Front);
  std::this_thread::sleep_for(600ms);
  TestClient a(f1.port), b(f2.port);
  const auto sa = SignIn(a, "Alder");
  const auto sb = SignIn(b, "Birch");

  // A front end tells the database of a sign-in in the background, just after its answer.
  std::optional<w::OnlinePlayers> online;
  // Asks again until the list has someone in it, pausing only after an answer that was still
  // empty.
  for (int i = 0; i < 50 && !(online && !online->players.empty()); ++i) {
    if (online) std::this_thread::sleep_for(100ms);
    a.Send(w::ListOnline{});
    online = a.Wait<w::OnlinePlayers>();
  }
  ASSERT_TRUE(online);
  // One entry: the player who asks is not listed.
  ASSERT_EQ(online->players.size(), 1u);
  EXPECT_EQ(online->players[0].displayName, "Birch");

  // The name matches "Birch" whatever its case, and the variant 3 must come through with the
  // invitation.
  a.Send(w::Invite{"BIRCH", 3});
  auto arrived = b.Wait<w::InvitationArrived>(5000ms);
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->invitation.inviterId, sa.player.id);
  EXPECT_EQ(arrived->invitation.variant, 3u);
  // The inbox shows the same invitation as the message did, under the same id.
  b.Send(w::ListInbox{});
  auto inbox = b.Wait<w::InboxList>();
  ASSERT_TRUE(inbox);
  ASSERT_EQ(inbox->invitations.size(), 1u);
  EXPECT_EQ(inbox->invitations[0].id, arrived->invitation.id);

  b.Send(w::AcceptInvitation{arrived->invitation.id});
  auto ra = a.Wait<w::RoomConnected>(5000ms);
  auto rb = b.Wait<w::RoomConnected>(5000ms);
  ASSERT_TRUE(ra && rb);
  ASSERT_TRUE(ra->success && rb->success) << ra->reason << rb->reason;
  EXPECT_EQ(ra->roomId, rb->roomId);
  EXPECT_EQ(ra->relayAddress, relay.address);
  // A friendly room: its ticket says it has no referee.
  auto ticket = protocol::VerifyRelayTicket(rb->ticket, Keys().publicKey, std::time(nullptr));
  ASSERT_TRUE(ticket);
  EXPECT_FALSE(ticket->ranked);
  // Taken once: accepting again finds it gone.
  b.Send(w::AcceptInvitation{arrived->invitation.id});
  // The refusal comes as a RoomConnected with a failure in it, not as an Error.
  auto gone = b.Wait<w::RoomConnected>();
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->failure, w::RoomFailure::InvitationGone);

  // An invitation declined at one front end reaches its inviter at the other.
  a.Send(w::Invite{"Birch", 0});
  auto second = b.Wait<w::InvitationArrived>(5000ms);
  ASSERT_TRUE(second);
  b.Send(w::DeclineInvitation{second->invitation.id});
  ASSERT_TRUE(b.Wait<w::Done>());
  // The inviter hears of the refusal in the message type it was waiting for a room in.
  auto declined = a.Wait<w::RoomConnected>(5000ms);
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->failure, w::RoomFailure::Declined);
  (void)sb;
}

// The first relay sees the duel begin and is stopped; a second one, started later, must know
// enough from the database to decide the match.
TEST_F(RelayRolesTest, ARelayThatTakesARoomOverJudgesItFromTheStoredLog) {
  Served r1 = Serve(ServicesRole::Relay);
  Served front = Serve(ServicesRole::Front);
  TestClient a(front.port), b(front.port);
  auto [ra, rb] = QuickMatch(a, b);
  ASSERT_TRUE(ra.success && rb.success) << ra.reason << rb.reason;
  // With one relay running, the room can be nowhere else.
  ASSERT_EQ(ra.relayAddress, r1.address);
  {
    TestClient atA(r1.port), atB(r1.port);
    atA.Send(w::JoinRoom{ra.roomId, ra.ticket, 0});
    atB.Send(w::JoinRoom{rb.roomId, rb.ticket, 0});
    ASSERT_TRUE(atA.Wait<w::RoomJoined>() && atB.Wait<w::RoomJoined>());
    atA.Send(w::SendToRoom{true, {'a'}, 1});
    atB.Send(w::SendToRoom{true, {'b'}, 1});
    ASSERT_TRUE(atA.Wait<w::MessageReceived>() && atB.Wait<w::MessageReceived>());
    auto store = PostgresServicesStore::Open(uri, 1);
    ASSERT_TRUE(store);
    std::vector<RoomLogEntry> log;
    // The log is written behind the relaying, so the test waits for both entries. Stopping sooner
    // could lose what the second relay has to learn from.
    for (int i = 0; i < 50 && log.size() < 2; ++i) {
      std::this_thread::sleep_for(50ms);
      log = (*store)->RoomLog(ra.roomId).value_or(std::vector<RoomLogEntry>{});
    }
    ASSERT_EQ(log.size(), 2u);
    // Stopped while both players are still connected, so this relay never sees one of them leave
    // first.
    r1.server->Stop();
  }
  Served r2 = Serve(ServicesRole::Relay);
  TestClient atA(r2.port), atB(r2.port);
  // Each game says that it already has message 1 from the other, so nothing old is due to it.
  atA.Send(w::JoinRoom{ra.roomId, ra.ticket, 1});
  auto joined = atA.Wait<w::RoomJoined>();
  ASSERT_TRUE(joined);
  // The count covers what this relay has passed on, not what the stored log holds, so the game
  // knows to send its message again.
  EXPECT_EQ(joined->roomRelayed, 0u) << "a relay new to the room has relayed nothing of A's";
  atB.Send(w::JoinRoom{rb.roomId, rb.ticket, 1});
  ASSERT_TRUE(atB.Wait<w::RoomJoined>());
  // A's window goes again: relayed to B (who applies it once), not judged twice.
  atA.Send(w::SendToRoom{true, {'a'}, 1});
  auto again = atB.Wait<w::MessageReceived>();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->seq, 1u);
  // The duel began on the first relay: a player who leaves now gives the other the match.
  atA.Send(w::LeaveRoom{});
  auto result = atB.Wait<w::MatchResult>();
  ASSERT_TRUE(result) << "the new relay's referee knew the duel had begun";
  EXPECT_EQ(result->winnerId, rb.selfId);
  // Leaving gives the other player the full five points although no round was won.
  EXPECT_EQ(result->winnerScore, 5u);
  // The second relay signs with the shared key, so players check its result just as they would one
  // from the first.
  auto verified = protocol::VerifyMatchResult(result->statement, Keys().publicKey);
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->roomId, ra.roomId);
  auto store = PostgresServicesStore::Open(uri, 1);
  ASSERT_TRUE(store);
  std::optional<MatchRecord> record;
  for (int i = 0; i < 50 && !record; ++i) {
    std::this_thread::sleep_for(50ms);
    // The lookup can fail or find nothing yet; in both cases `record` stays empty and the loop
    // tries again.
    if (auto found = (*store)->FindMatchRecord(ra.roomId)) record = *found;
  }
  ASSERT_TRUE(record);
  EXPECT_EQ(record->winnerId, rb.selfId);
  EXPECT_EQ(record->statement, result->statement);
}

// After a move the games arrive one by one. The first must be told to wait, not that the other has
// left.
TEST_F(RelayRolesTest, AGameThatFindsTheMovedRoomFirstWaitsForTheOther) {
  Served relay = Serve(ServicesRole::Relay);
  const auto keys = Keys();
  const int64_t now = std::time(nullptr);
  // A room that formed a while ago on another relay.
  protocol::RelayTicketClaim claim{"moved", 0, {"Aaaaaaaaaaaaaaaaaaaa1", "Bbbbbbbbbbbbbbbbbbbb2"},
                                   {"Alder", "Birch"}, false, (now - 30) * 1000, now + 600};
  const std::string ticketA = protocol::SignRelayTicket(claim, keys.secretKey);
  // The claim is signed twice with only the seat changed, so both tickets are for the same room
  // and the same players.
  claim.seat = 1;
  const std::string ticketB = protocol::SignRelayTicket(claim, keys.secretKey);
  TestClient atA(relay.port);
  atA.Send(w::JoinRoom{"moved", ticketA, 0});
  ASSERT_TRUE(atA.Wait<w::RoomJoined>());
  // The other player counts as away without having been connected to this relay; the ticket is
  // what names them.
  auto away = atA.Wait<w::PeerAway>();
  ASSERT_TRUE(away);
  EXPECT_EQ(away->id, "Bbbbbbbbbbbbbbbbbbbb2");
  // Some of the waiting time is left although the room formed 30 seconds ago.
  EXPECT_GT(away->graceSeconds, 0u);
  TestClient atB(relay.port);
  atB.Send(w::JoinRoom{"moved", ticketB, 0});
  ASSERT_TRUE(atB.Wait<w::RoomJoined>());
  auto back = atA.Wait<w::PeerBack>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, "Bbbbbbbbbbbbbbbbbbbb2");
  // The second to arrive finds the first one present, so it is not told that anyone is away.
  EXPECT_TRUE(atB.Quiet<w::PeerAway>());
}

// Leaves the same kinds of rows for two front ends, makes one of them look silent and sweeps.
TEST_F(RelayRolesTest, WhatAFrontEndThatStoppedBeatingLeftBehindIsSwept) {
  auto opened = PostgresServicesStore::Open(uri, 1);
  ASSERT_TRUE(opened);
  // A reference into the opened store, so `opened` must live as long as it is used.
  SharedState& shared = *(*opened)->Shared();
  const SharedPlayer gone{"Aaaaaaaaaaaaaaaaaaaa1", "Alder", "alder", "gone.example:1"};
  const SharedPlayer live{"Bbbbbbbbbbbbbbbbbbbb2", "Birch", "birch", "live.example:1"};
  for (const SharedPlayer* p : {&gone, &live}) {
    ASSERT_TRUE(shared.Heartbeat("front", p->front));
    ASSERT_TRUE(shared.PostMail(p->front, {p->playerId, {1, 2}}));
    ASSERT_TRUE(shared.PutOnline(*p));
    // The expiry of 2^50 is far in the future, so a swept invitation went because of its front end
    // and not because of its age.
    ASSERT_TRUE(shared.PutInvitation({"inv-" + p->nameKey, *p, "Cccccccccccccccccccc3", 0,
                                      int64_t{1} << 50}));
  }
  // The two queue for different variants, 0 and 1; in the same one they would be matched with each
  // other and neither would be left waiting.
  ASSERT_TRUE(shared.MatchOrQueue(0, gone, kFrontTtlMs));
  ASSERT_TRUE(shared.MatchOrQueue(1, live, kFrontTtlMs));
  const std::string db = twang::test::TempPostgres::NameOf(uri);
  // Sets the heartbeat back two minutes, which saves the test from waiting until it grows old.
  postgres.Query(db, "UPDATE members SET heartbeat_at = now() - interval '2 minutes' WHERE "
                     "address = 'gone.example:1'");
  // string_agg joins what remains in a table into one text, so the exact match below also fails
  // when a second row is left or the live one is gone.
  ASSERT_TRUE(shared.SweepGone());
  // What is left in each table is the live front end's.
  for (const char* query : {"SELECT string_agg(address, ',') FROM members",
                            "SELECT string_agg(front, ',') FROM mail",
                            "SELECT string_agg(front, ',') FROM match_queue",
                            "SELECT string_agg(front, ',') FROM online",
                            "SELECT string_agg(inviter_front, ',') FROM invitations"})
    EXPECT_EQ(postgres.Query(db, query), "live.example:1") << query;
}

}  // namespace
}  // namespace twang::services::test
