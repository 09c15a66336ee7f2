// The replay file: what is written reads back the same, and a file that is cut, damaged,
// foreign or from a newer game is refused with its reason, never half read. The folder keeps
// the newest replays and the starred ones.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "replay/replay_file.h"
#include "replay/replay_folder.h"
#include "tests/support/temp_dir.h"

namespace twang::replay {
namespace {

namespace fs = std::filesystem;

// Builds the same replay for the same frame count, with non-ASCII text, a change of screen and a
// break in the room for the round trip to cover. The rounds end at frames 100, 200 and 299
// whatever the count, so a short sample has rounds ending past its frames, and Decode is still
// expected to take it.
Replay Sample(size_t frames = 300) {
  Replay r;
  r.kind = Kind::Online;
  r.unixTime = 1'800'000'000;
  r.start.randomState = "12345 67890";
  r.start.clock = {12.5, 750, 1.0f, false};
  r.start.stepCarry = 0.0133;
  r.start.physicsStep = 0.02f;
  r.start.width = 1280;
  r.start.height = 720;
  r.start.records = R"({"CurrentBot":3,"User2Name":"Анна"})";
  r.start.seats = {{"p1alice", "Alice", true}, {"p2anna", "Анна", false}};
  r.start.pingPending = true;
  r.summary = {"win", 7, 5, 2, 4, 63.25, "online", "Анна", 0.121, 1};
  r.rounds = {{1, 100}, {2, 200}, {0, 299}};
  r.ending = {{-4.9f, -0.4f}, {4.9f, -0.41f}, 0xfeedfacecafebeefull};
  for (size_t i = 0; i < frames; ++i) {
    Frame f;
    f.dt = i % 50 == 7 ? 0.021f : 1.0f / 60;
    // The pointer is up for 20 frames and down for the next 20: held is false at 0 to 19 and true
    // at 20 to 39, with pressed at 20 and released at 40. Frame 0 is kept out of released because
    // nothing was held before it.
    f.input.held = (i / 20) % 2 == 1;
    f.input.pressed = i % 40 == 20;
    f.input.released = i % 40 == 0 && i > 0;
    f.input.pos = f.input.held ? Vec2{900.0f - static_cast<float>(i % 20), 300} : Vec2{};
    if (i == 33) f.input.keys = 1u << static_cast<int>(Key::Back);
    if (i == 34) f.input.text = "я";
    f.screen = i < 150 ? Vec2{1280, 720} : Vec2{800, 480};
    using W = RoomMessage::What;
    if (i % 25 == 3) f.messages.push_back({W::Received, true, "1:12.5:14:-4.9:0.2"});
    if (i % 25 == 4) f.messages.push_back({W::Sent, false, "2:31.25"});
    if (i == 90) f.messages.push_back({W::PeerAway, true, "9.5"});
    if (i == 91) f.messages.push_back({W::PeerBack, true, ""});
    if (i == 298) f.messages.push_back({W::PeersDisconnected, true, ""});
    if (i == 299) f.messages.push_back({W::LeftRoom, true, ""});
    f.room = i < 90 ? kRoomConnected : (i < 95 ? kRoomReconnecting : kRoomConnected);
    r.frames.push_back(f);
  }
  return r;
}

std::vector<uint8_t> Bytes(const fs::path& file) {
  // istreambuf_iterator hands over raw bytes, where istream_iterator would skip whitespace. A file
  // that cannot be opened gives an empty vector.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const fs::path& file, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, closed at the end of this statement, so the caller can read the
  // file straight away. The folder must exist already.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The header's version field, with the checksum made right again: a well-formed newer file.
std::vector<uint8_t> WithVersion(std::vector<uint8_t> bytes, uint16_t version);

TEST(ReplayFile, WhatIsWrittenReadsBackTheSame) {
  for (size_t frames : {size_t{0}, size_t{1}, size_t{300}}) {
    SCOPED_TRACE(frames);
    const Replay r = Sample(frames);
    auto back = Decode(Encode(r));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, r);
  }
}

TEST(ReplayFile, AMinuteOfInputIsFarUnderTheBudget) {
  // A minute at 60 frames a second, a drag every other second.
  const auto bytes = Encode(Sample(3600));
  // 200 KiB over 3600 frames allows about 56 bytes a frame, messages included.
  EXPECT_LT(bytes.size(), 200u * 1024);
}

TEST(ReplayFile, CutDamagedForeignAndNewerFilesAreRefusedWithTheirReason) {
  const std::vector<uint8_t> good = Encode(Sample());
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  auto flip = [&](size_t at, uint8_t mask) {
    std::vector<uint8_t> b = good;
    b[at] ^= mask;
    return b;
  };
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";
  // The offsets follow the layout: magic in bytes 0 to 7, version in 8 and 9, a reserved byte at
  // 10, a length reaching to byte 15, then the payload and a four-byte checksum. A flipped magic
  // upsets the checksum too, yet the reason must name the magic, so that has to be judged first.
  // The flip in byte 15 makes the length promise more than the file holds, hence truncated.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"empty", {}, "not a replay file"},
      {"a picture", std::vector<uint8_t>(png.begin(), png.end()), "not a replay file"},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a replay file"},
      {"the magic only", cut(8), "truncated"},
      {"cut in the header", cut(12), "truncated"},
      {"cut after the header", cut(16), "truncated"},
      {"cut in half", cut(good.size() / 2), "truncated"},
      {"the checksum's last byte gone", cut(good.size() - 1), "truncated"},
      {"a byte too many", longer, "bytes after the end"},
      {"a flipped bit in the magic", flip(3, 0x10), "not a replay file"},
      {"a flipped reserved byte", flip(10, 0x01), "damaged"},
      {"a flipped length", flip(15, 0x01), "truncated"},
      {"a flipped byte in the records", flip(good.size() / 10, 0xFF), "checksum"},
      {"a flipped byte in the frames", flip(good.size() / 2, 0x5A), "checksum"},
      {"a flipped checksum", flip(good.size() - 2, 0x80), "checksum"},
      {"a newer format", WithVersion(good, kFormatVersion + 1), "newer game"},
      {"the newest format there could be", WithVersion(good, 0xFFFF), "newer game"},
      {"format 0", WithVersion(good, 0), "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Decode(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::BadData);
    EXPECT_NE(r.error().message.find(c.reason), std::string::npos) << r.error().message;
    EXPECT_EQ(r.error().message.find('\n'), std::string::npos);
  }
}

TEST(ReplayFile, EveryCutAndEveryFlippedByteIsRefused) {
  const std::vector<uint8_t> good = Encode(Sample(40));
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(Decode(std::span(good).first(n))) << "cut to " << n;
  // Each pass decodes the file again, so the work grows with the square of its size; 40 frames
  // keep it short. CRC-32 catches every single-bit change, in the covered bytes or in the stored
  // sum.
  for (size_t at = 0; at < good.size(); ++at) {
    std::vector<uint8_t> b = good;
    b[at] ^= 0x01;
    EXPECT_FALSE(Decode(b)) << "bit flipped at " << at;
  }
}

TEST(ReplayFile, AWellSealedPayloadThatDoesNotReadIsRefused) {
  // Right header and checksum around fields that break their rules.
  Replay bad = Sample(10);
  // Encode is expected to write these values and seal them with a fitting checksum, so only
  // Decode's checks on the fields can refuse them. NaN needs care there: it compares false with
  // both limits, so a test for too small or too large lets it through. The sample needs at least
  // six frames, as frames[5] is spoiled.
  struct Case {
    const char* what;
    std::function<void(Replay&)> spoil;
  } cases[] = {
      {"a frame time of an hour", [](Replay& r) { r.frames[3].dt = 3600; }},
      {"a frame time that is no number", [](Replay& r) { r.frames[3].dt = std::nanf(""); }},
      {"a screen too large", [](Replay& r) { r.frames[5].screen = {1e6f, 10}; }},
      {"a negative clock", [](Replay& r) { r.start.clock.now = -1; }},
      {"no physics step", [](Replay& r) { r.start.physicsStep = 0; }},
      {"a winner 3", [](Replay& r) { r.rounds[0].winner = 3; }},
      {"an unknown kind", [](Replay& r) { r.kind = static_cast<Kind>(9); }},
      {"a text over the bound", [](Replay& r) { r.start.records.assign(kMaxTextBytes + 1, 'x'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Replay r = bad;
    c.spoil(r);
    auto back = Decode(Encode(r));
    ASSERT_FALSE(back);
    EXPECT_NE(back.error().message.find("damaged"), std::string::npos) << back.error().message;
  }
}

TEST(ReplayFile, AFileIsReplacedWholeAndLeavesNoTemporaryBehind) {
  test::TempDir dir;
  // Not even the folder is there for the first write; the second finds a file and must leave 20
  // frames, not the earlier 10.
  const fs::path file = dir / "replays" / "a.twreplay";
  ASSERT_TRUE(WriteFile(file, Sample(10)));
  ASSERT_TRUE(WriteFile(file, Sample(20)));
  auto back = ReadFile(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->frames.size(), 20u);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir / "replays")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(ReadFile(dir / "missing.twreplay").error().kind, ErrorKind::NotFound);
  EXPECT_EQ(ReadFile(dir.Path()).error().kind, ErrorKind::Io);
}

TEST(ReplayFolder, KeepsTheNewestFiftyAndEveryStarredOne) {
  test::TempDir dir;
  const fs::path folder = FolderIn(dir.Path());
  std::vector<fs::path> written;
  for (int i = 0; i < 60; ++i) {
    Replay r = Sample(2);
    r.unixTime = 1'800'000'000 + i;
    auto f = SaveNew(folder, r);
    ASSERT_TRUE(f) << f.error().message;
    written.push_back(*f);
    // The two oldest are starred while they still stand.
    if (i < 2) {
      ASSERT_TRUE(SetStarred(*f, true));
    }
  }
  const auto listed = List(folder);
  // Of the 60 files, 0 and 1 are starred and stay outside the count, which leaves 58; the newest
  // 50 of those are 10 to 59, so 2 to 9 go and 52 remain.
  ASSERT_EQ(listed.size(), kKeepNewest + 2);
  EXPECT_EQ(listed.front().file, written.back());  // newest first
  EXPECT_TRUE(listed[listed.size() - 1].starred);
  EXPECT_TRUE(listed[listed.size() - 2].starred);
  EXPECT_FALSE(fs::exists(written[2]));   // the oldest unstarred went
  EXPECT_TRUE(fs::exists(written[10]));   // the fiftieth newest stays
  for (const Listed& l : listed) EXPECT_TRUE(l.replay.has_value()) << l.error;

  // Unstarred, deleted, exported.
  ASSERT_TRUE(SetStarred(written[0], false));
  EXPECT_FALSE(IsStarred(written[0]));
  ASSERT_TRUE(Remove(written[1]));
  EXPECT_FALSE(fs::exists(written[1]));
  // The star is a file of its own beside the replay, and Remove has to take both.
  EXPECT_FALSE(fs::exists(written[1].string() + ".star"));
  auto copy = Export(written.back(), dir / "shared");
  ASSERT_TRUE(copy) << copy.error().message;
  EXPECT_EQ(Bytes(*copy), Bytes(written.back()));
  // The first copy is in the way now, and Export must refuse rather than overwrite it.
  EXPECT_EQ(Export(written.back(), dir / "shared").error().kind, ErrorKind::Conflict);
}

TEST(ReplayFolder, ASavedMatchWithinTheSameSecondGetsItsOwnName) {
  test::TempDir dir;
  auto a = SaveNew(FolderIn(dir.Path()), Sample(2));
  auto b = SaveNew(FolderIn(dir.Path()), Sample(2));
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_LT(*a, *b);
}

TEST(ReplayFolder, AnUnreadableFileIsListedWithItsReason) {
  test::TempDir dir;
  const fs::path folder = FolderIn(dir.Path());
  auto good = SaveNew(folder, Sample(5));
  ASSERT_TRUE(good);
  auto bytes = Bytes(*good);
  bytes.resize(bytes.size() / 2);
  Put(folder / "29990101-000000-00-bot.twreplay", bytes);
  const auto listed = List(folder);
  ASSERT_EQ(listed.size(), 2u);
  // The cut file comes first although its contents do not read, so its place cannot come from the
  // time stored inside.
  EXPECT_FALSE(listed[0].replay.has_value());
  EXPECT_NE(listed[0].error.find("truncated"), std::string::npos);
}

std::vector<uint8_t> WithVersion(std::vector<uint8_t> bytes, uint16_t version) {
  // Low byte first: version 0x0102 is stored as 02 01. The vector is passed by value, so the
  // caller's bytes stay as they were.
  bytes[8] = static_cast<uint8_t>(version);
  bytes[9] = static_cast<uint8_t>(version >> 8);
  // Re-seal: a CRC-32 of everything before the last four bytes.
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i + 4 < bytes.size(); ++i) {
    c ^= bytes[i];
    // One step for each bit, lowest first, with the polynomial in bit-reversed form: when the bit
    // shifted out is set, the polynomial is mixed in.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  c ^= 0xFFFFFFFFu;
  // The sum is also stored low byte first: 0x11223344 becomes 44 33 22 11. It has to be computed
  // after the version is changed, or the file would be damaged as well as newer.
  for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(c >> (8 * i));
  return bytes;
}

}  // namespace
}  // namespace twang::replay
