/*
 * Tests the binary packets that client and services exchange: what the writers encode, the readers
 * must return field by field, and damaged input must come back as a specific ReadError. Most
 * refusal cases start from a valid packet and alter a few bytes at a known offset, so they depend
 * on the header layout and on the field order of the messages. The last test runs the readers over
 * the fuzzer's seed files on disk.
 */
#include "protocol/services_wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace twang::protocol::wire {
namespace {

Bytes Client(const ClientMessage& m, uint32_t id = 7) { return WriteClientPacket(id, m); }

// Overwrites the little-endian u32 at `at`.
void PutU32(Bytes& b, size_t at, uint32_t v) {
  // Lowest byte first: 1000 is 0x3E8, so the bytes become E8 03 00 00.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(ServicesWire, EveryFieldSurvivesTheRoundTrip) {
  // The data holds 0 and 255 to show that bytes pass through unchanged, with no terminator or text
  // check applied.
  CommitSavedGame commit{"Save1", 42, "Saved game at 12:00", 3600.5, Bytes{0, 1, 2, 255}};
  auto read = ReadClientPacket(Client(commit, 0xDEADBEEF));
  ASSERT_TRUE(read.ok()) << ReadErrorName(read.error);
  EXPECT_EQ(read.packet.requestId, 0xDEADBEEF);
  const auto& got = std::get<CommitSavedGame>(read.packet.message);
  EXPECT_EQ(got.name, "Save1");
  EXPECT_EQ(got.baseVersion, 42u);
  EXPECT_EQ(got.description, "Saved game at 12:00");
  EXPECT_EQ(got.playedSeconds, 3600.5);
  EXPECT_EQ(got.data, (Bytes{0, 1, 2, 255}));

  RoomConnected room{true, "r1", {{"Aaaaaaaaaaaaaaaaaaaa1", "Лучник"}, {"Bbbbbbbbbbbbbbbbbbbb2", ""}},
                     "Bbbbbbbbbbbbbbbbbbbb2", "receipt.sig", "", RoomFailure::None, 512,
                     "relay.example:7000", "ticket.sig"};
  auto answer = ReadServerPacket(WriteServerPacket(0, room));
  ASSERT_TRUE(answer.ok());
  const auto& r = std::get<RoomConnected>(answer.packet.message);
  EXPECT_TRUE(r.success);
  ASSERT_EQ(r.participants.size(), 2u);
  EXPECT_EQ(r.participants[0].displayName, "Лучник");
  EXPECT_EQ(r.participants[1].id, "Bbbbbbbbbbbbbbbbbbbb2");
  EXPECT_EQ(r.receipt, "receipt.sig");
  EXPECT_EQ(r.relayAddress, "relay.example:7000");
  EXPECT_EQ(r.ticket, "ticket.sig");

  auto join = ReadClientPacket(Client(JoinRoom{"r1", "ticket.sig", 77}, 3));
  ASSERT_TRUE(join.ok());
  EXPECT_EQ(std::get<JoinRoom>(join.packet.message).roomReceived, 77u);

  TopList top{{{1, {"Aaaaaaaaaaaaaaaaaaaa1", "x"}, 12}}, 3};
  auto t = ReadServerPacket(WriteServerPacket(5, top));
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(std::get<TopList>(t.packet.message).entries[0].coinsWon, 12u);
  EXPECT_EQ(std::get<TopList>(t.packet.message).selfRank, 3u);

  // Client and server type codes never overlap: a server packet is no client packet.
  EXPECT_EQ(ReadClientPacket(WriteServerPacket(0, Done{})).error, ReadError::UnknownType);
}

// The relay writes its messages straight from their parts, into a buffer it reuses: the same
// bytes as the message encoded whole, whatever the buffer held.
TEST(ServicesWire, ARelayedMessageWrittenFromItsPartsIsTheEncodedMessage) {
  // The sizes go short, long, empty, so the shared buffer has to shrink, grow and shrink again
  // between cases. Leftover 0xEE bytes or a stale size would break the comparison.
  const MessageReceived cases[] = {
      {"Aaaaaaaaaaaaaaaaaaaa1", false, Bytes{'2', ':', '9'}, 0},
      {"Bbbbbbbbbbbbbbbbbbbb2", true, Bytes(900, 'x'), 0xFFFFFFFF},
      {"", true, Bytes{}, 1},
  };
  Bytes out(2000, 0xEE);
  for (const auto& m : cases) {
    WriteMessageReceived(out, m.senderId, m.reliable, m.data, m.seq);
    EXPECT_EQ(out, WriteServerPacket(0, m)) << m.senderId;
    // Three bytes is shorter than any packet, so here the buffer must grow and its old content
    // must not stay in front.
    Bytes whole(3, 0xEE);
    WriteServerPacket(whole, 0, m);
    EXPECT_EQ(whole, WriteServerPacket(0, m));
  }
}

// The pick ignores letter case, so one player reaches the same front end however the name is
// typed. A count of 0 must give index 0 rather than divide by zero. An even spread of 400 names
// over 4 would be 100 each; more than 60 leaves room for chance.
TEST(ServicesWire, AGameStartsAtTheFrontEndItsNamePicks) {
  EXPECT_EQ(PickFrontEnd("Archer", 5), PickFrontEnd("ARCHER", 5));
  EXPECT_EQ(PickFrontEnd("Archer", 0), 0u);
  EXPECT_EQ(PickFrontEnd("Archer", 1), 0u);
  std::vector<int> count(4);
  for (int i = 0; i < 400; ++i) ++count[PickFrontEnd("Archer_" + std::to_string(i), 4)];
  for (int c : count) EXPECT_GT(c, 60);
}

TEST(ServicesWire, VersionMismatchIsReportedWithThePeersVersion) {
  auto read = ReadClientPacket(WriteClientPacketForVersion(9, 1, SignOut{}));
  EXPECT_EQ(read.error, ReadError::VersionMismatch);
  EXPECT_EQ(read.peerVersion, 9);
}

TEST(ServicesWire, EveryTruncationIsRefused) {
  const Bytes whole = Client(SignIn{"Archer", "secret"});
  ASSERT_TRUE(ReadClientPacket(whole).ok());
  // Each proper prefix counts, from nothing at all through cuts inside the header to one byte
  // short, and all must report Truncated rather than some other error.
  for (size_t n = 0; n < whole.size(); ++n) {
    auto read = ReadClientPacket(std::span(whole.data(), n));
    EXPECT_EQ(read.error, ReadError::Truncated) << "length " << n;
  }
  Bytes longer = whole;
  longer.push_back(0);
  EXPECT_EQ(ReadClientPacket(longer).error, ReadError::TrailingBytes);
}

// Each case breaks one thing in a packet and names the error expected for it. Cases for client
// packets are gathered and read in the loop at the end; those built on server packets are checked
// on the spot, because that loop only calls ReadClientPacket.
TEST(ServicesWire, LengthsAndValuesAreNeverTrusted) {
  const size_t nameLength = kHeaderBytes;  // SignIn's first field
  struct Case {
    const char* what;
    Bytes packet;
    ReadError expected;
  };
  std::vector<Case> cases;
  {
    Bytes b = Client(SignIn{"Archer", "pw"});
    // The bound has to be checked before the remaining size, otherwise this would come out as
    // Truncated like the next case.
    PutU32(b, nameLength, 0xFFFFFFFF);
    cases.push_back({"huge text length", b, ReadError::Oversize});
  }
  {
    Bytes b = Client(SignIn{"Archer", "pw"});
    PutU32(b, nameLength, 1000);  // under the bound, beyond the packet
    cases.push_back({"text past the end", b, ReadError::Truncated});
  }
  {
    Bytes b = Client(SendToRoom{true, Bytes(10, 1)});
    // The one-byte reliable flag comes first, so the data length sits one byte after the header.
    PutU32(b, kHeaderBytes + 1, kMaxDataBytes + 1);
    cases.push_back({"huge byte length", b, ReadError::Oversize});
  }
  {
    Bytes b = Client(SendToRoom{true, {}});
    b[kHeaderBytes] = 2;
    cases.push_back({"flag other than 0/1", b, ReadError::BadValue});
  }
  {
    // C3 opens a two-byte sequence, but the text ends there.
    Bytes b = Client(SignIn{"Arch\xC3", "pw"});
    cases.push_back({"broken UTF-8", b, ReadError::BadText});
  }
  {
    // These three bytes would decode to U+D800, which UTF-8 does not allow.
    Bytes b = Client(SignIn{std::string("\xED\xA0\x80", 3), "pw"});
    cases.push_back({"encoded surrogate", b, ReadError::BadText});
  }
  {
    Bytes b = Client(CommitSavedGame{"s", 0, "", 1.0, {}});
    double nan = std::nan("");
    // Counted from the end: the empty data leaves only its 4-byte length, and the 8-byte played
    // time lies just before it.
    std::memcpy(b.data() + b.size() - 4 - 8, &nan, 8);
    cases.push_back({"played time not finite", b, ReadError::BadValue});
  }
  {
    Bytes b = WriteServerPacket(0, SignInRefused{RefusalKind::RateLimited, ""});
    b[kHeaderBytes] = 99;
    auto read = ReadServerPacket(b);
    EXPECT_EQ(read.error, ReadError::BadValue) << "enum out of range";
  }
  {
    Bytes b = WriteServerPacket(0, PeersConnected{{"a"}});
    // Raises the count to at least 65535 while the list still holds one id, so the bound must be
    // applied before any entry is read.
    b[kHeaderBytes] = 0xFF;
    b[kHeaderBytes + 1] = 0xFF;
    auto read = ReadServerPacket(b);
    EXPECT_EQ(read.error, ReadError::Oversize) << "list count over its bound";
  }
  {
    Bytes b = Client(SignOut{});
    b[0] = 'X';
    cases.push_back({"bad magic", b, ReadError::BadMagic});
  }
  {
    Bytes b = Client(SignOut{});
    // Byte 6 of the header is the message type.
    b[6] = 0;
    cases.push_back({"type 0", b, ReadError::UnknownType});
    b[6] = 0x3F;
    cases.push_back({"type past the list", b, ReadError::UnknownType});
  }
  // The bytes are all zero, so the magic is wrong too; Oversize shows that the total size is
  // checked first.
  cases.push_back({"oversize packet", Bytes(kMaxPacketBytes + 1, 0), ReadError::Oversize});
  cases.push_back({"empty", Bytes{}, ReadError::Truncated});
  for (const auto& c : cases) {
    EXPECT_EQ(ReadClientPacket(c.packet).error, c.expected) << c.what;
  }
}

TEST(ServicesWire, Utf8Validation) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("Лучник \xF0\x9F\x8F\xB9"));
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));          // overlong NUL
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(IsValidUtf8("\x80"));
  // The first two bytes of a three-byte sequence, cut off before the last.
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));
}

}  // namespace
}  // namespace twang::protocol::wire

namespace twang::protocol::wire {
namespace {

// The fuzzer's seeds start from packets the reader takes (all but the two broken on purpose),
// so a change of the header or of a message does not leave the fuzzer stuck at the first check.
TEST(ServicesWireSeeds, EverySeedButTheBrokenOnesReads) {
  const std::filesystem::path dir = TWANG_SERVICES_SEEDS;
  size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = entry.path().filename().string();
    // A seed may be a packet of either direction, so one reader accepting it is enough.
    const bool reads = ReadClientPacket(bytes).ok() || ReadServerPacket(bytes).ok();
    EXPECT_EQ(reads, name != "truncated" && name != "version_2") << name;
    ++seen;
  }
  // Without this, an empty seed folder would pass with nothing checked.
  EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace twang::protocol::wire
