#include "protocol/secure_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace twang::protocol::link {
namespace {

using wire::kChannelReliable;
using wire::kChannelUnreliable;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

bool Contains(const Bytes& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// Both ends of one link, made by a real handshake.
struct Linked {
  KeyPair server = GenerateKeyPair();
  ClientHandshake client;
  Bytes clientHello = client.Hello();
  std::optional<ServerAnswer> answer = AnswerHello(clientHello, server);
  ClientHandshake::Outcome outcome = client.Finish(answer->hello, server.publicKey);
  Session& c() { return *outcome.session; }
  Session& s() { return answer->session; }
};

TEST(SecureLinkTest, BothDirectionsOpenWhatTheOtherSealedOnEveryChannel) {
  Linked link;
  ASSERT_TRUE(link.answer);
  ASSERT_TRUE(link.outcome.ok()) << HandshakeErrorName(link.outcome.error);
  EXPECT_EQ(link.outcome.serverKey, link.server.publicKey);
  for (uint8_t channel : {kChannelReliable, kChannelUnreliable}) {
    for (int i = 0; i < 3; ++i) {
      Bytes up = link.c().Seal(channel, Text("password hunter2 #" + std::to_string(i)));
      EXPECT_FALSE(Contains(up, "hunter2"));
      EXPECT_EQ(link.s().Open(channel, up), Text("password hunter2 #" + std::to_string(i)));
      Bytes down = link.s().Seal(channel, Text("token " + std::to_string(i)));
      EXPECT_EQ(link.c().Open(channel, down), Text("token " + std::to_string(i)));
    }
  }
  // An empty message is a message too.
  EXPECT_EQ(link.s().Open(kChannelReliable, link.c().Seal(kChannelReliable, {})), Bytes{});
}

// The forms into a reused buffer: each packet is exactly what Seal and Open would give, whatever
// the buffer held before (longer or shorter), and a refused packet leaves the stream going on.
TEST(SecureLinkTest, AReusedBufferHoldsExactlyEachPacket) {
  Linked link;
  Bytes sealed(500, 0xAA), opened(500, 0xBB);
  for (const std::string& text : {std::string(300, 'a'), std::string("2:4500:87"), std::string()}) {
    for (uint8_t channel : {kChannelReliable, kChannelUnreliable}) {
      ASSERT_TRUE(link.c().SealInto(channel, Text(text), sealed));
      EXPECT_EQ(sealed.size(), text.size() + kSealOverhead);
      ASSERT_TRUE(link.s().OpenInto(channel, sealed, opened));
      EXPECT_EQ(opened, Text(text));
      EXPECT_FALSE(link.s().OpenInto(channel, sealed, opened)) << "a replay";
    }
  }
  Bytes forged = link.c().Seal(kChannelUnreliable, Text("x"));
  forged.back() ^= 1;
  EXPECT_FALSE(link.s().OpenInto(kChannelUnreliable, forged, opened));
  ASSERT_TRUE(link.c().SealInto(kChannelUnreliable, Text("next"), sealed));
  ASSERT_TRUE(link.s().OpenInto(kChannelUnreliable, sealed, opened));
  EXPECT_EQ(opened, Text("next"));
}

TEST(SecureLinkTest, SameTextSealsDifferentlyEachTime) {
  Linked link;
  Bytes a = link.c().Seal(kChannelUnreliable, Text("3:1.5,2.5"));
  Bytes b = link.c().Seal(kChannelUnreliable, Text("3:1.5,2.5"));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 9 + kSealOverhead);
}

TEST(SecureLinkTest, AnyAlteredByteIsRefusedAndTheStreamGoesOn) {
  Linked link;
  Bytes sealed = link.c().Seal(kChannelReliable, Text("sign in"));
  for (size_t i = 0; i < sealed.size(); ++i) {
    Bytes bad = sealed;
    bad[i] ^= 0x01;
    EXPECT_FALSE(link.s().Open(kChannelReliable, bad)) << "byte " << i;
  }
  Bytes shortened(sealed.begin(), sealed.end() - 1);
  EXPECT_FALSE(link.s().Open(kChannelReliable, shortened));
  EXPECT_FALSE(link.s().Open(kChannelReliable, Bytes(kSealOverhead - 1)));
  // None of the refusals moved the counter: the genuine packet still opens.
  EXPECT_EQ(link.s().Open(kChannelReliable, sealed), Text("sign in"));
}

TEST(SecureLinkTest, PacketsDoNotCrossChannelsDirectionsOrLinks) {
  Linked link, other;
  Bytes sealed = link.c().Seal(kChannelReliable, Text("hello"));
  EXPECT_FALSE(link.s().Open(kChannelUnreliable, sealed));  // moved to the other channel
  EXPECT_FALSE(link.c().Open(kChannelReliable, sealed));    // reflected back to its sender
  EXPECT_FALSE(other.s().Open(kChannelReliable, sealed));   // another link's server
  EXPECT_FALSE(link.s().Open(7, sealed));                   // no such channel
  EXPECT_TRUE(link.c().Seal(7, Text("x")).empty());
  EXPECT_TRUE(link.s().Open(kChannelReliable, sealed));
}

TEST(SecureLinkTest, ReliableChannelTakesEachPacketOnceAndInOrder) {
  Linked link;
  Bytes first = link.c().Seal(kChannelReliable, Text("one"));
  Bytes second = link.c().Seal(kChannelReliable, Text("two"));
  Bytes third = link.c().Seal(kChannelReliable, Text("three"));
  EXPECT_FALSE(link.s().Open(kChannelReliable, second));  // skipping one
  EXPECT_TRUE(link.s().Open(kChannelReliable, first));
  EXPECT_FALSE(link.s().Open(kChannelReliable, first));   // replayed
  EXPECT_TRUE(link.s().Open(kChannelReliable, second));
  EXPECT_TRUE(link.s().Open(kChannelReliable, third));
  EXPECT_FALSE(link.s().Open(kChannelReliable, second));  // replayed late
}

TEST(SecureLinkTest, UnreliableChannelTakesLateAndLostPacketsButNoReplay) {
  Linked link;
  std::vector<Bytes> sent;
  for (int i = 0; i < 100; ++i) sent.push_back(link.c().Seal(kChannelUnreliable, Text("m")));
  struct Step {
    size_t index;
    bool taken;
  };
  const Step steps[] = {
      {5, true},    // the first five lost
      {2, true},    // late, within the window
      {2, false},   // replayed
      {5, false},   // the newest replayed
      {80, true},   // a gap
      {17, true},   // 63 behind the newest: the window's far edge
      {16, false},  // 64 behind: outside it
      {79, true},
      {79, false},
      {99, true},
      {80, false},  // still remembered after the window moved
      {30, false},  // fell out of the window
  };
  for (const Step& step : steps) {
    EXPECT_EQ(link.s().Open(kChannelUnreliable, sent[step.index]).has_value(), step.taken)
        << "packet " << step.index;
  }
}

TEST(SecureLinkTest, ClientRefusesAServerWithAnotherKey) {
  KeyPair real = GenerateKeyPair(), impostor = GenerateKeyPair();
  ClientHandshake client;
  auto answer = AnswerHello(client.Hello(), impostor);
  ASSERT_TRUE(answer);
  auto outcome = client.Finish(answer->hello, real.publicKey);
  EXPECT_EQ(outcome.error, HandshakeError::WrongKey);
  EXPECT_EQ(outcome.serverKey, impostor.publicKey);  // so the refusal can show what it saw
  EXPECT_FALSE(outcome.session);
}

TEST(SecureLinkTest, FirstContactTakesTheShownKeyOnlyWhenItsSignatureHolds) {
  KeyPair server = GenerateKeyPair();
  {
    ClientHandshake client;
    auto answer = AnswerHello(client.Hello(), server);
    auto outcome = client.Finish(answer->hello, std::nullopt);
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.serverKey, server.publicKey);
  }
  {
    // A man in the middle shows the real server's key over his own fresh key.
    ClientHandshake client;
    KeyPair attacker = GenerateKeyPair();
    auto answer = AnswerHello(client.Hello(), attacker);
    std::copy(server.publicKey.begin(), server.publicKey.end(), answer->hello.begin() + 7 + 32);
    EXPECT_EQ(client.Finish(answer->hello, std::nullopt).error, HandshakeError::BadSignature);
    EXPECT_EQ(client.Finish(answer->hello, server.publicKey).error, HandshakeError::BadSignature);
  }
}

TEST(SecureLinkTest, ServerAnswerIsBoundToTheClientsHello) {
  KeyPair server = GenerateKeyPair();
  ClientHandshake earlier, now;
  // A recorded answer to another hello does not finish this handshake.
  auto recorded = AnswerHello(earlier.Hello(), server);
  EXPECT_EQ(now.Finish(recorded->hello, server.publicKey).error, HandshakeError::BadSignature);
  // A server answering the same hello twice makes two unrelated links: what was sealed on one
  // (a recorded session replayed) does not open on the other.
  Bytes hello = now.Hello();
  auto first = AnswerHello(hello, server);
  auto second = AnswerHello(hello, server);
  auto outcome = now.Finish(first->hello, server.publicKey);
  ASSERT_TRUE(outcome.ok());
  Bytes sealed = outcome.session->Seal(kChannelReliable, Text("sign in"));
  EXPECT_TRUE(first->session.Open(kChannelReliable, sealed));
  EXPECT_FALSE(second->session.Open(kChannelReliable, sealed));
}

TEST(SecureLinkTest, MalformedHandshakesAreRefused) {
  KeyPair server = GenerateKeyPair();
  ClientHandshake client;
  Bytes hello = client.Hello();
  EXPECT_TRUE(IsHandshakePacket(hello));
  EXPECT_FALSE(IsHandshakePacket(Text("TWSV\x01")));

  Bytes otherVersion = hello;
  otherVersion[4] = 9;
  Bytes wrongKind = hello;
  wrongKind[6] = 2;
  Bytes truncated(hello.begin(), hello.end() - 1);
  Bytes longer = hello;
  longer.push_back(0);
  Bytes lowOrder = hello;
  std::fill(lowOrder.begin() + 7, lowOrder.end(), 0);  // the all-zero point: no shared key
  for (const Bytes& bad : {otherVersion, wrongKind, truncated, longer, lowOrder, Bytes{}}) {
    EXPECT_FALSE(AnswerHello(bad, server));
  }

  auto answer = AnswerHello(hello, server);
  ASSERT_TRUE(answer);
  Bytes answerOtherVersion = answer->hello;
  answerOtherVersion[4] = 9;
  Bytes answerTruncated(answer->hello.begin(), answer->hello.end() - 1);
  EXPECT_EQ(client.Finish(answerOtherVersion, server.publicKey).error,
            HandshakeError::VersionMismatch);
  EXPECT_EQ(client.Finish(answerTruncated, server.publicKey).error, HandshakeError::Malformed);
  EXPECT_EQ(client.Finish(hello, server.publicKey).error, HandshakeError::Malformed);
  EXPECT_EQ(client.Finish(Text("TWSV"), server.publicKey).error, HandshakeError::Malformed);
}

}  // namespace
}  // namespace twang::protocol::link
