/*
 * Drives a running server with packets that are malformed, forged, replayed or simply too many,
 * and checks that only their sender suffers. Each test starts the server, lets misbehaving clients
 * send, and waits for the error or the cut that should follow. It then has a well-behaved client
 * do something ordinary, which shows that the server still serves the others. Limits have to be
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
  w::Bytes trailing = w::WriteClientPacket(1, w::SendToRoom{true, {1}});
  // The packet is whole and valid up to here; the extra bytes alone must get it refused.
  trailing.insert(trailing.end(), a.who.player.id.begin(), a.who.player.id.end());
  w::Bytes hugeLength = w::WriteClientPacket(1, w::SendToRoom{true, {1}});
  // Raises the first and last byte of the length that follows the one-byte flag. It reads as huge
  // in either byte order, while the packet still carries a single byte of data.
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
  // Each case needs a client of its own, since the server cuts the link. The loop must take the
  // case by reference: its address gives the index, and so the names "Hostile 0" to "Hostile 7".
  for (const Case& c : cases) {
    auto hostile = SignIn(std::string("Hostile ") + std::to_string(&c - cases));
    hostile->SendRaw(c.packet);
    auto error = hostile->Wait<w::Error>();
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(error->kind, c.kind) << c.what;
    if (c.kind == w::ErrorKind::VersionMismatch) {
      EXPECT_NE(error->text.find("99"), std::string::npos);
    }
    EXPECT_TRUE(hostile->WaitDisconnected()) << c.what;
  }

  // A signed-in stranger sending into a room it is not in reaches nobody.
  auto stranger = SignIn("Stranger");
  stranger->Send(w::SendToRoom{true, {'3', ':'}});
  EXPECT_EQ(stranger->Wait<w::Error>()->kind, w::ErrorKind::NotInRoom);
  // Sent on the same link: being in no room is answered with an error but does not cut the sender
  // off.
  stranger->Send(w::SendToRoom{false, {'2', ':'}}, false);
  // Someone not signed in at all.
  auto anonymous = Connect();
  anonymous->Send(w::SendToRoom{true, {'3', ':'}});
  EXPECT_EQ(anonymous->Wait<w::Error>()->kind, w::ErrorKind::NotInRoom);

  a->Send(w::SendToRoom{true, {'o', 'k'}});
  auto got = b->Wait<w::MessageReceived>();
  ASSERT_TRUE(got);
  // Anything leaked from the strangers would carry other bytes or another sender.
  EXPECT_EQ(got->data, (w::Bytes{'o', 'k'}));
  EXPECT_EQ(got->senderId, a.who.player.id);
  EXPECT_TRUE(b->Quiet<w::MessageReceived>(100ms));
  EXPECT_TRUE(b->Quiet<w::PeersDisconnected>(10ms));
  EXPECT_TRUE(a->Quiet<w::PeersDisconnected>(10ms));
}

// Nothing is read before the sealed link, and nothing that fails its seal is read after it.
TEST_F(ServicesTest, TheLinkRefusesClearTamperedAndReplayedPackets) {
  Start();
  auto [a, b] = Pair("Honest One", "Honest Two");
  EXPECT_EQ(a->serverKey(), server->PublicKey());

  // The version is the byte after the four letters that open a handshake, as the short one below
  // spells out.
  auto handshakeOfVersion = [](uint8_t version) {
    w::Bytes hello = protocol::link::ClientHandshake().Hello();
    hello[4] = version;
    return hello;
  };
  struct Clear {
    const char* what;
    w::Bytes packet;
    w::ErrorKind kind;
    const char* says;
  };
  const Clear clear[] = {
      {"a sign-in in clear", w::WriteClientPacket(1, w::SignIn{"Name", "pw"}),
       w::ErrorKind::BadPacket, "handshake"},
      {"a client of the clear protocol", w::WriteClientPacketForVersion(1, 1, w::SignOut{}),
       w::ErrorKind::VersionMismatch, "version 1"},
      {"another link version", handshakeOfVersion(7), w::ErrorKind::VersionMismatch, "7"},
      {"a short handshake", w::Bytes{'T', 'W', 'S', 'H', 1, 0, 1}, w::ErrorKind::BadPacket,
       "handshake"},
  };
  for (const Clear& c : clear) {
    // With no handshake made there are no keys, so the refusal has to come back readable in clear.
    TestClient client(server->Port(), "127.0.0.1", /*handshake=*/false);
    client.SendUnsealed(c.packet);
    auto error = client.Wait<w::Error>();
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(error->kind, c.kind) << c.what;
    EXPECT_NE(error->text.find(c.says), std::string::npos) << error->text;
    EXPECT_TRUE(client.WaitDisconnected()) << c.what;
  }

  // Recorded from a link that worked: a sign-in and its sealed bytes.
  auto recorded = Connect();
  recorded->Send(w::SignIn{"Recorded", "secret"});
  ASSERT_TRUE(recorded->Wait<w::SignedIn>());
  // The sign-in is the only packet this client has sent, so it is the first one kept.
  const w::Bytes signIn = recorded->sealedSent().at(0);
  w::Bytes altered = signIn;
  altered[altered.size() / 2] ^= 0x20;
  struct Sealed {
    const char* what;
    TestClient* on;
    w::Bytes packet;
  };
  // One link for each case, because each ends with its link cut. The replayed bytes are genuine
  // and unchanged; only where and when they arrive is wrong.
  auto replayer = Connect(), alterer = Connect();
  const Sealed sealed[] = {
      {"replayed on its own link", recorded.get(), signIn},
      {"replayed on another link", replayer.get(), signIn},
      {"altered", alterer.get(), altered},
  };
  for (const Sealed& c : sealed) {
    c.on->SendUnsealed(c.packet);
    EXPECT_TRUE(c.on->WaitDisconnected()) << c.what;
    // The recorded client has already taken its one SignedIn above, so another here would mean
    // that the replay was accepted.
    EXPECT_TRUE(c.on->Quiet<w::SignedIn>(50ms)) << c.what;
  }

  a->Send(w::SendToRoom{true, {'o', 'k'}});
  auto got = b->Wait<w::MessageReceived>();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data, (w::Bytes{'o', 'k'}));
}

TEST_F(ServicesTest, ConnectionAndPacketFloodsAreCut) {
  settings.limits.maxConnectionsPerAddress = 2;
  settings.limits.packetsPerSecond = 20;
  settings.limits.packetBurst = 20;
  Start();
  // These two fill the allowance of two for the address, so the third is told Busy and closed.
  auto first = Connect(), second = Connect();
  TestClient third(server->Port());
  EXPECT_EQ(third.Wait<w::Error>()->kind, w::ErrorKind::Busy);
  EXPECT_TRUE(third.WaitDisconnected());

  // A flood far over the rate: dropped, then the connection is closed; others are served.
  for (int i = 0; i < 200; ++i) first->Send(w::ListOnline{});
  // With a burst of 20 and 20 packets a second, 200 packets would need about nine seconds to stay
  // within the rate; the loop sends them at once.
  EXPECT_TRUE(first->WaitDisconnected());
  // Comes from the same address as the flood, so the packet limit must be kept for each connection
  // by itself.
  second->Send(w::SignIn{"Calm Player", "pw"});
  EXPECT_TRUE(second->Wait<w::SignedIn>());
}

}  // namespace
}  // namespace twang::services::test
