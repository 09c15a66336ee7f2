/*
 * Attacks a running server with malformed, forged and excessive packets and checks that the sender
 * gets the expected error or is cut off while honest clients are still served. Limits have to be
 * set before Start.
 */
#include <gtest/gtest.h>

#include "tests/server/services/services_fixture.h"

namespace twang::services::test {
namespace {

// Every hostile packet is refused, its sender is cut off, and a room next to it goes on.
TEST_F(ServicesTest, HostilePacketsChangeNothingForAnyoneElse) {
  Start();
  auto [a, b] = Pair("Honest One", "Honest Two");

  w::Bytes truncated = w::WriteClientPacket(1, w::SignIn{"Name", "pw"});
  truncated.resize(truncated.size() - 3);
  // The packet is valid up to its end; the extra bytes must cause a refusal instead of being
  // ignored.
  w::Bytes trailing = w::WriteClientPacket(1, w::SendToRoom{true, {1}});
  trailing.insert(trailing.end(), a.who.player.id.begin(), a.who.player.id.end());
  w::Bytes hugeLength = w::WriteClientPacket(1, w::SendToRoom{true, {1}});
  // Overwrites bytes just past the header, so that the message claims far more data than follows.
  hugeLength[w::kHeaderBytes + 1] = 0xFF;
  hugeLength[w::kHeaderBytes + 4] = 0x7F;
  struct Case {
    const char* what;
    w::Bytes packet;
    w::ErrorKind kind;
  };
  const Case cases[] = {
      {"garbage", w::Bytes(64, 0xA5), w::ErrorKind::BadPacket},
      {"empty", w::Bytes{}, w::ErrorKind::BadPacket},
      {"truncated", truncated, w::ErrorKind::BadPacket},
      {"a sender id appended", trailing, w::ErrorKind::BadPacket},
      {"a length past any bound", hugeLength, w::ErrorKind::BadPacket},
      {"oversize", w::Bytes(w::kMaxPacketBytes + 10, 0), w::ErrorKind::BadPacket},
      {"a forged relay with a sender field",
       w::WriteServerPacket(1, w::MessageReceived{b.who.player.id, true, {'3', ':'}}),
       w::ErrorKind::BadPacket},
      {"another protocol version", w::WriteClientPacketForVersion(99, 1, w::SignOut{}),
       w::ErrorKind::VersionMismatch},
  };
  for (const Case& c : cases) {
    // A refused packet costs its sender the connection, so each case signs in anew. The distance
    // from the start of the array gives distinct names, "Hostile 0" to "Hostile 7".
    auto hostile = SignIn(std::string("Hostile ") + std::to_string(&c - cases));
    hostile->SendRaw(c.packet);
    auto error = hostile->Wait<w::Error>();
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(error->kind, c.kind) << c.what;
    if (c.kind == w::ErrorKind::VersionMismatch) {
      // The error text must name the version the client sent.
      EXPECT_NE(error->text.find("99"), std::string::npos);
    }
    EXPECT_TRUE(hostile->WaitDisconnected()) << c.what;
  }

  // A signed-in stranger sending into a room it is not in reaches nobody.
  auto stranger = SignIn("Stranger");
  stranger->Send(w::SendToRoom{true, {'3', ':'}});
  EXPECT_EQ(stranger->Wait<w::Error>()->kind, w::ErrorKind::NotInRoom);
  // No answer is awaited for this one; if it were relayed, the checks on b below would catch it.
  stranger->Send(w::SendToRoom{false, {'2', ':'}}, false);
  // Someone not signed in at all.
  auto anonymous = Connect();
  anonymous->Send(w::SendToRoom{true, {'3', ':'}});
  EXPECT_EQ(anonymous->Wait<w::Error>()->kind, w::ErrorKind::NotInRoom);

  // Sent last on purpose: a hostile message that had slipped into the room earlier would reach b
  // first and fail the data check, or turn up in the quiet period after it.
  a->Send(w::SendToRoom{true, {'o', 'k'}});
  auto got = b->Wait<w::MessageReceived>();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, (w::Bytes{'o', 'k'}));
  EXPECT_EQ(got->senderId, a.who.player.id);
  EXPECT_TRUE(b->Quiet<w::MessageReceived>(100ms));
  EXPECT_TRUE(b->Quiet<w::PeersDisconnected>(10ms));
  EXPECT_TRUE(a->Quiet<w::PeersDisconnected>(10ms));
}

TEST_F(ServicesTest, ConnectionAndPacketFloodsAreCut) {
  settings.limits.maxConnectionsPerAddress = 2;
  settings.limits.packetsPerSecond = 20;
  settings.limits.packetBurst = 20;
  Start();
  // These two use up the limit of 2 per address, so the third connection is told Busy and closed.
  auto first = Connect(), second = Connect();
  TestClient third(server->Port());
  EXPECT_EQ(third.Wait<w::Error>()->kind, w::ErrorKind::Busy);
  EXPECT_TRUE(third.WaitDisconnected());

  // A flood far over the rate: dropped, then the connection is closed; others are served.
  for (int i = 0; i < 200; ++i) first->Send(w::ListOnline{});
  EXPECT_TRUE(first->WaitDisconnected());
  // This client shares the flooder's address, so the cut must hit the connection and not the
  // address.
  second->Send(w::SignIn{"Calm Player", "pw"});
  EXPECT_TRUE(second->Wait<w::SignedIn>());
}

}  // namespace
}  // namespace twang::services::test
