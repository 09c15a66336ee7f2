/*
 * Turns a Replay into the bytes of a replay file and back, and moves those bytes to and from disk.
 * Encode writes the fixed fields through Writer, then the frames as a FrameStream, where a frame
 * tells only what changed since the one before, and wraps it all in a header and a checksum.
 * Decode checks that wrapping first, then reads the fields through Reader in the order Encode
 * wrote them. Nothing in the payload names a field, so a change on one side needs the same change
 * on the other.
 */
#include "replay/replay_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "scenes/menu_pilot.h"

namespace twang::replay {

namespace {

namespace fs = std::filesystem;

// Header: magic, format version, reserved, payload length; then the payload; then a CRC-32 of
// everything before it.
constexpr std::array<uint8_t, 8> kMagic = {'T', 'W', 'A', 'N', 'G', 'R', 'P', 'L'};
constexpr size_t kHeaderBytes = 16;
constexpr size_t kChecksumBytes = 4;

// The common reflected CRC-32, one table lookup per byte; the ASCII text 123456789 gives
// 0xCBF43926. The table is built on the first call, and C++ runs that initialisation once even if
// two threads arrive together.
uint32_t Crc32(std::span<const uint8_t> bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Frame flags: which fields differ from the frame before.
enum : uint8_t {
  // Bits of the one byte that opens a frame; all eight are taken. Files hold them, so renumbering
  // one changes how existing files read.
  kDt = 1,
  kPointer = 2,
  kPosition = 4,
  kKeys = 8,
  kText = 16,
  kScreen = 32,
  kMessages = 64,
  kRoom = 128,
};

// Received and Sent take 0 to 3, so a reliable sent message is 1 + 2 = 3. PeerAway is 4 and the
// kinds numbered after it follow on, which makes the order of What part of the format. For those
// kinds reliable is not stored, and FromHow gives it back as true.
uint8_t HowByte(const RoomMessage& m) {
  using W = RoomMessage::What;
  switch (m.what) {
    case W::Received:
    case W::Sent:
      return static_cast<uint8_t>((m.what == W::Sent ? 1 : 0) | (m.reliable ? 2 : 0));
    default:
      return static_cast<uint8_t>(4 + static_cast<int>(m.what) - static_cast<int>(W::PeerAway));
  }
}

RoomMessage FromHow(uint8_t how) {
  using W = RoomMessage::What;
  if (how < 4) return {(how & 1) ? W::Sent : W::Received, (how & 2) != 0, {}};
  return {static_cast<W>(static_cast<int>(W::PeerAway) + how - 4), true, {}};
}

// Appends fields to its own vector or to a caller's, which must then outlive it. As out_ is a
// reference, a copied Writer would go on writing to the first one's buffer.
class Writer {
 public:
  Writer() : out_(own_) {}
  // Appends to another's bytes.
  explicit Writer(std::vector<uint8_t>& into) : out_(into) {}
  void U8(uint8_t v) { out_.push_back(v); }
  // Least significant byte first, whatever the machine: Fixed(0x1234, 2) gives 34 12.
  void Fixed(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Seven bits a byte, lowest first, with the top bit set on all but the last: 300 becomes AC 02.
  // Zero still takes one byte.
  void Var(uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<uint8_t>(v));
  }
  // Moves the sign to the lowest bit so that small negatives stay short: 0, -1, 1, -2 become 0, 1,
  // 2, 3. Reader::Signed undoes it.
  void Signed(int64_t v) { Var((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
  void F32(float v) { Fixed(std::bit_cast<uint32_t>(v), 4); }
  void F64(double v) { Fixed(std::bit_cast<uint64_t>(v), 8); }
  void Text(const std::string& s) {
    Var(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }
  void V2(Vec2 v) {
    F32(v.x);
    F32(v.y);
  }
  std::vector<uint8_t>& Bytes() { return out_; }

 private:
  std::vector<uint8_t> own_;
  std::vector<uint8_t>& out_;
};

// Reads the payload; the first failure sticks, and every later read gives zeros.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  bool Ok() const { return ok_; }
  bool AtEnd() const { return at_ == in_.size(); }
  size_t Left() const { return in_.size() - at_; }
  void Fail() { ok_ = false; }

  uint8_t U8() { return static_cast<uint8_t>(Fixed(1)); }
  // With too few bytes left at_ does not move, so a caller may go on reading and test Ok() once at
  // the end.
  uint64_t Fixed(int bytes) {
    if (!ok_ || Left() < static_cast<size_t>(bytes)) return Fail(), 0;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(in_[at_++]) << (8 * i);
    return v;
  }
  uint64_t Var() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const uint8_t b = U8();
      if (!ok_) return 0;
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    // Ten bytes already cover 64 bits, so a tenth that asks for another is refused.
    return Fail(), 0;
  }
  int64_t Signed() {
    const uint64_t v = Var();
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
  }
  // A count of things each at least `each` bytes long: never more than the bytes left hold.
  size_t Count(size_t each) {
    const uint64_t n = Var();
    // Dividing avoids the overflow that n * each could have: with 10 bytes left and each 3, a
    // count up to 3 passes. What callers reserve and loop over is thus bounded by the size of the
    // input.
    if (!ok_ || n > Left() / each) return Fail(), 0;
    return static_cast<size_t>(n);
  }
  int Int(int64_t lo, int64_t hi) {
    const int64_t v = Signed();
    if (v < lo || v > hi) return Fail(), 0;
    return static_cast<int>(v);
  }
  float F32() { return Finite(std::bit_cast<float>(static_cast<uint32_t>(Fixed(4)))); }
  double F64() { return Finite(std::bit_cast<double>(Fixed(8))); }
  std::string Text() {
    const uint64_t n = Var();
    if (!ok_ || n > kMaxTextBytes || n > Left()) return Fail(), std::string();
    std::string s(reinterpret_cast<const char*>(in_.data() + at_), static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
    return s;
  }
  Vec2 V2() {
    const float x = F32();
    const float y = F32();
    return {x, y};
  }

 private:
  template <typename F>
  F Finite(F v) {
    // Refusing NaN here lets later checks be plain comparisons such as now < 0, which a NaN would
    // slip past.
    if (!std::isfinite(v)) return Fail(), F{0};
    return v;
  }
  std::span<const uint8_t> in_;
  size_t at_ = 0;
  bool ok_ = true;
};

uint8_t PointerBits(const InputState::Frame& f) {
  return static_cast<uint8_t>((f.pressed ? 1 : 0) | (f.held ? 2 : 0) | (f.released ? 4 : 0));
}

bool ReadFrames(Reader& r, std::vector<Frame>& frames) {
  const size_t n = r.Count(1);
  frames.reserve(n);
  Frame prev;
  // Must match the state FrameStream starts from. As -1 is outside the range checked below, a
  // first frame without kDt is refused.
  prev.dt = -1;
  for (size_t i = 0; i < n && r.Ok(); ++i) {
    Frame f;
    const uint8_t flags = r.U8();
    f.dt = (flags & kDt) ? r.F32() : prev.dt;
    uint8_t bits = PointerBits(prev.input);
    if (flags & kPointer) bits = r.U8();
    if (bits > 7) r.Fail();
    f.input.pressed = bits & 1;
    f.input.held = bits & 2;
    f.input.released = bits & 4;
    f.input.pos = (flags & kPosition) ? r.V2() : prev.input.pos;
    // No kKeys means no keys, not those of the frame before; f starts empty, and text and messages
    // work the same way.
    if (flags & kKeys) {
      const uint64_t keys = r.Var();
      if (keys > 0xFFFFFFFFu) r.Fail();
      f.input.keys = static_cast<unsigned>(keys);
    }
    if (flags & kText) f.input.text = r.Text();
    f.screen = (flags & kScreen) ? r.V2() : prev.screen;
    if (flags & kMessages) {
      const size_t m = r.Count(2);
      for (size_t k = 0; k < m && r.Ok(); ++k) {
        const uint8_t how = r.U8();
        if (how > 7) r.Fail();
        RoomMessage msg = FromHow(how);
        msg.text = r.Text();
        f.messages.push_back(std::move(msg));
      }
    }
    f.room = prev.room;
    if (flags & kRoom) f.room = r.U8();
    if (f.room > (kRoomConnected | kRoomReconnecting)) r.Fail();
    // A frame's time is a real frame's: under a second (a window caps it lower).
    if (!(f.dt >= 0 && f.dt <= 1) || f.screen.x < 0 || f.screen.y < 0 || f.screen.x > 16384 ||
        f.screen.y > 16384)
      r.Fail();
    frames.push_back(f);
    prev = std::move(f);
  }
  return r.Ok();
}

Error Refusal(std::string reason) { return Error{ErrorKind::BadData, std::move(reason)}; }

}  // namespace

// What a reader assumes before the first frame.
FrameStream::FrameStream() { prev_.dt = -1; }

// Writes the flag byte, then the flagged fields in the order ReadFrames takes them. A frame like
// the one before, with no keys, text or messages, is the single byte 0; one that only has a new
// time takes 5 bytes.
void FrameStream::Add(const Frame& f) {
  Writer w(bytes_);
  const Frame& prev = prev_;
  uint8_t flags = 0;
  // Compared by bits, so that the time read back is exactly the one given; == would take -0.0 for
  // 0.0.
  if (std::bit_cast<uint32_t>(f.dt) != std::bit_cast<uint32_t>(prev.dt)) flags |= kDt;
  if (PointerBits(f.input) != PointerBits(prev.input)) flags |= kPointer;
  if (!(f.input.pos == prev.input.pos)) flags |= kPosition;
  if (f.input.keys != 0) flags |= kKeys;
  if (!f.input.text.empty()) flags |= kText;
  if (!(f.screen == prev.screen)) flags |= kScreen;
  if (!f.messages.empty()) flags |= kMessages;
  if (f.room != prev.room) flags |= kRoom;
  w.U8(flags);
  if (flags & kDt) w.F32(f.dt);
  if (flags & kPointer) w.U8(PointerBits(f.input));
  if (flags & kPosition) w.V2(f.input.pos);
  if (flags & kKeys) w.Var(f.input.keys);
  if (flags & kText) w.Text(f.input.text);
  if (flags & kScreen) w.V2(f.screen);
  if (flags & kMessages) {
    w.Var(f.messages.size());
    for (const RoomMessage& m : f.messages) {
      w.U8(HowByte(m));
      w.Text(m.text);
    }
  }
  if (flags & kRoom) w.U8(f.room);
  // What the next frame is told against (keys, text and messages are never carried).
  prev_.dt = f.dt;
  prev_.input.pressed = f.input.pressed;
  prev_.input.held = f.input.held;
  prev_.input.released = f.input.released;
  prev_.input.pos = f.input.pos;
  prev_.screen = f.screen;
  prev_.room = f.room;
  ++count_;
}

// With frames given, rp.frames is left out and the stream's bytes go in as they are; with null,
// rp.frames are encoded here. Both give the same layout: the count, then the frames.
std::vector<uint8_t> Encode(const Replay& rp, const FrameStream* frames) {
  Writer w;
  w.Bytes().reserve(1024 + rp.start.randomState.size() + rp.start.records.size() +
                    (frames ? frames->Bytes().size() : rp.frames.size() * 4));
  w.U8(static_cast<uint8_t>(rp.kind));
  w.Signed(rp.unixTime);
  const Start& s = rp.start;
  w.Text(s.randomState);
  w.F64(s.clock.now);
  w.Signed(s.clock.frame);
  w.F32(s.clock.scale);
  w.U8(s.clock.held ? 1 : 0);
  w.F64(s.stepCarry);
  w.F32(s.physicsStep);
  w.Signed(s.width);
  w.Signed(s.height);
  w.Text(s.records);
  w.Var(s.seats.size());
  for (const Seat& seat : s.seats) {
    w.Text(seat.id);
    w.Text(seat.name);
    w.U8(seat.self ? 1 : 0);
  }
  w.U8(s.pingPending ? 1 : 0);
  w.Text(s.roomId);
  const Summary& m = rp.summary;
  w.Text(m.result);
  w.Signed(m.rounds);
  w.Signed(m.wins1);
  w.Signed(m.wins2);
  w.Signed(m.currentBot);
  w.F64(m.gameSeconds);
  w.Text(m.mode);
  w.Text(m.opponent);
  w.F64(m.timePing);
  w.Signed(m.refusedKills);
  w.Var(rp.rounds.size());
  for (const Round& r : rp.rounds) {
    w.U8(static_cast<uint8_t>(r.winner));
    w.Var(r.endFrame);
  }
  w.V2(rp.ending.body1);
  w.V2(rp.ending.body2);
  w.Fixed(rp.ending.worldDigest, 8);
  if (frames) {
    w.Var(frames->Count());
    w.Bytes().insert(w.Bytes().end(), frames->Bytes().begin(), frames->Bytes().end());
  } else {
    FrameStream stream;
    for (const Frame& f : rp.frames) stream.Add(f);
    w.Var(stream.Count());
    w.Bytes().insert(w.Bytes().end(), stream.Bytes().begin(), stream.Bytes().end());
  }

  std::vector<uint8_t> payload = std::move(w.Bytes());
  Writer file;
  for (uint8_t b : kMagic) file.U8(b);
  file.Fixed(kFormatVersion, 2);
  file.Fixed(0, 2);
  file.Fixed(payload.size(), 4);
  std::vector<uint8_t>& out = file.Bytes();
  out.insert(out.end(), payload.begin(), payload.end());
  // Taken while out holds just the header and payload; the checksum is appended afterwards and
  // does not cover itself.
  const uint32_t crc = Crc32(out);
  file.Fixed(crc, 4);
  return std::move(out);
}

Result<Replay> Decode(std::span<const uint8_t> bytes) {
  // Comparing only the bytes present tells a cut file from a foreign one: the five bytes TWANG
  // match and are reported as truncated, while an empty input is not a replay file.
  const size_t magicSeen = std::min(bytes.size(), kMagic.size());
  if (magicSeen == 0 || std::memcmp(bytes.data(), kMagic.data(), magicSeen) != 0)
    return Refusal("not a replay file");
  if (bytes.size() < kHeaderBytes) return Refusal("truncated (no whole header)");
  const uint32_t version = bytes[8] | (bytes[9] << 8);
  // Tested ahead of length and checksum, so that a newer file gets this message even if the rest
  // of its layout differs.
  if (version > kFormatVersion) {
    return Refusal("made by a newer game (format " + std::to_string(version) +
                   "; this one reads up to " + std::to_string(kFormatVersion) + ")");
  }
  if (version == 0 || bytes[10] != 0 || bytes[11] != 0) return Refusal("damaged (bad header)");
  const uint64_t length = static_cast<uint64_t>(bytes[12]) | (static_cast<uint64_t>(bytes[13]) << 8) |
                          (static_cast<uint64_t>(bytes[14]) << 16) |
                          (static_cast<uint64_t>(bytes[15]) << 24);
  // The sum is 64-bit and cannot wrap, as length comes from four bytes. A length of 100 needs 16 +
  // 100 + 4 = 120 bytes, so a 90-byte file is reported as 90 of 120.
  if (kHeaderBytes + length + kChecksumBytes > bytes.size()) {
    return Refusal("truncated (" + std::to_string(bytes.size()) + " of " +
                   std::to_string(kHeaderBytes + length + kChecksumBytes) + " bytes)");
  }
  if (kHeaderBytes + length + kChecksumBytes < bytes.size())
    return Refusal("damaged (bytes after the end)");
  const size_t body = kHeaderBytes + static_cast<size_t>(length);
  const uint32_t stored = bytes[body] | (bytes[body + 1] << 8) | (bytes[body + 2] << 16) |
                          (static_cast<uint32_t>(bytes[body + 3]) << 24);
  if (Crc32(bytes.first(body)) != stored) return Refusal("damaged (checksum does not match)");

  // A matching checksum says nothing about the ranges of the values, so fields are still checked
  // as they are read. Failures stick in r, and one test after the frames covers them all.
  Reader r(bytes.subspan(kHeaderBytes, static_cast<size_t>(length)));
  Replay rp;
  const uint8_t kind = r.U8();
  if (kind != static_cast<uint8_t>(Kind::Bot) && kind != static_cast<uint8_t>(Kind::Online)) r.Fail();
  rp.kind = static_cast<Kind>(kind);
  rp.unixTime = r.Signed();
  Start& s = rp.start;
  s.randomState = r.Text();
  s.clock.now = r.F64();
  s.clock.frame = static_cast<long>(r.Signed());
  s.clock.scale = r.F32();
  const uint8_t held = r.U8();
  if (held > 1) r.Fail();
  s.clock.held = held == 1;
  s.stepCarry = r.F64();
  s.physicsStep = r.F32();
  s.width = r.Int(1, 16384);
  s.height = r.Int(1, 16384);
  s.records = r.Text();
  // At least 3 bytes each: a length byte for each of two empty texts, and the self byte.
  const size_t seats = r.Count(3);
  for (size_t i = 0; i < seats && r.Ok(); ++i) {
    Seat seat;
    seat.id = r.Text();
    seat.name = r.Text();
    const uint8_t self = r.U8();
    if (self > 1) r.Fail();
    seat.self = self == 1;
    s.seats.push_back(std::move(seat));
  }
  const uint8_t ping = r.U8();
  if (ping > 1 || s.seats.size() > 16) r.Fail();
  s.pingPending = ping == 1;
  s.roomId = r.Text();
  if (s.clock.now < 0 || s.clock.frame < 0 || s.clock.scale < 0 || s.clock.scale > 100 ||
      !(s.physicsStep >= 0.001f && s.physicsStep <= 0.1f) || s.stepCarry < 0 ||
      s.stepCarry > 1)
    r.Fail();
  Summary& m = rp.summary;
  m.result = r.Text();
  m.rounds = r.Int(0, 1'000'000);
  m.wins1 = r.Int(0, 1'000'000);
  m.wins2 = r.Int(0, 1'000'000);
  m.currentBot = r.Int(-1'000'000, 1'000'000);
  m.gameSeconds = r.F64();
  m.mode = r.Text();
  m.opponent = r.Text();
  m.timePing = r.F64();
  m.refusedKills = r.Int(0, 1'000'000);
  const size_t rounds = r.Count(2);
  for (size_t i = 0; i < rounds && r.Ok(); ++i) {
    Round round;
    round.winner = r.U8();
    if (round.winner > 2) r.Fail();
    round.endFrame = r.Var();
    rp.rounds.push_back(round);
  }
  rp.ending.body1 = r.V2();
  rp.ending.body2 = r.V2();
  rp.ending.worldDigest = r.Fixed(8);
  ReadFrames(r, rp.frames);
  if (!r.Ok()) return Refusal("damaged (a field does not read)");
  if (!r.AtEnd()) return Refusal("damaged (bytes after the frames)");
  return rp;
}

Result<Replay> ReadFile(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (ec || !fs::exists(status)) return Error{ErrorKind::NotFound, "no such file"};
  if (!fs::is_regular_file(status)) return Error{ErrorKind::Io, "not a regular file"};
  const auto size = fs::file_size(file, ec);
  if (ec) return Error{ErrorKind::Io, "cannot read: " + ec.message()};
  // Checked before the buffer is allocated, so the limit also bounds the memory taken.
  if (size > kMaxFileBytes) return Refusal("too large to be a replay");
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error{ErrorKind::Io, std::string("cannot open: ") + std::strerror(errno)};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<size_t>(in.gcount()) != bytes.size()) return Error{ErrorKind::Io, "cannot read it whole"};
  return Decode(bytes);
}

// Writes a temporary file in the target's own folder, syncs it and renames it over the target. A
// rename within one file system is atomic, so a reader finds the old file or the whole new one,
// and a failed write leaves the old one in place.
Status WriteFile(const fs::path& file, const Replay& replay, const FrameStream* frames) {
  const std::vector<uint8_t> bytes = Encode(replay, frames);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::string temp = file.string() + ".new-XXXXXX";
  // mkstemp writes a unique name over the Xs, hence the writable data(). A folder that could not
  // be created shows up here as a failure.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Error{ErrorKind::Io, "cannot create " + temp + ": " + std::strerror(errno)};
  ::fchmod(fd, 0600);
  size_t done = 0;
  // write may take fewer bytes than asked, or be interrupted before taking any (EINTR), so it is
  // called again from where it stopped.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool written = done == bytes.size() && ::fsync(fd) == 0;
  // Kept now because close may change errno.
  const int writeErrno = errno;
  ::close(fd);
  if (!written || ::rename(temp.c_str(), file.c_str()) != 0) {
    // Read before unlink, which may set errno itself; if the data was written, the failure is
    // rename's.
    const int why = written ? errno : writeErrno;
    ::unlink(temp.c_str());
    return Error{ErrorKind::Io, "cannot write " + file.string() + ": " + std::strerror(why)};
  }
  // The rename itself is durable once the folder is synced.
  if (const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Ok{};
}

// Hands the stored figures to MatchSummaryLine, with saveError passed on as given.
std::string SummaryJson(const Summary& s, const std::string& saveError) {
  MatchSummary m;
  m.rounds = s.rounds;
  m.wins1 = s.wins1;
  m.wins2 = s.wins2;
  m.currentBot = s.currentBot;
  m.gameSeconds = s.gameSeconds;
  m.refusedKills = s.refusedKills;
  return MatchSummaryLine(s.result, m, s.mode, s.opponent, s.timePing, saveError);
}

}  // namespace twang::replay
