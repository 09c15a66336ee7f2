// A replay: everything that plays one match back exactly, and its file. For a bot match that is
// where the match began (the random stream, the clock, the game's records) and the player's
// input by frame; for an online match the room's messages sent and received by frame as well.
// Files live in the data folder's replays/; a file is outside input, so reading one checks it
// whole and answers a refusal with a one-line reason, never a half-read replay.
// The format is described in docs/replay-format.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/core/clock.h"
#include "engine/device/input_state.h"
#include "platform/math.h"

namespace twang::replay {

// The newest format this game writes and the newest it reads.
inline constexpr uint16_t kFormatVersion = 1;
inline constexpr std::string_view kExtension = ".twreplay";
// Replays kept besides the starred ones; older ones go when a new one is written.
inline constexpr size_t kKeepNewest = 50;
// Bounds on what a file may hold, far above any real match.
inline constexpr size_t kMaxFileBytes = 64u << 20;
inline constexpr size_t kMaxTextBytes = 64u << 10;

enum class Kind : uint8_t { Bot = 1, Online = 2 };

// What the room brought in one frame: a message received (delivered before the frame ran) or
// sent (during it), or a room event delivered before the frame (the opponent away, with the
// grace seconds as text; back; gone; the room left).
struct RoomMessage {
  enum class What : uint8_t { Received, Sent, PeerAway, PeerBack, PeersDisconnected, LeftRoom };
  What what = What::Received;
  bool reliable = true;
  std::string text;
  bool operator==(const RoomMessage&) const = default;
};

// The room's state as a frame saw it.
inline constexpr uint8_t kRoomConnected = 1;
inline constexpr uint8_t kRoomReconnecting = 2;

struct Frame {
  float dt = 0;             // the frame's real time
  InputState::Frame input;  // what the game read of the pointer and keys
  Vec2 screen{1280, 720};   // the screen size the input was measured in
  uint8_t room = 0;         // kRoomConnected, kRoomReconnecting
  std::vector<RoomMessage> messages;
  bool operator==(const Frame&) const = default;
};

// One player of an online match's room.
struct Seat {
  std::string id;
  std::string name;
  bool self = false;
  bool operator==(const Seat&) const = default;
};

// Where the match began, taken as its first round's scene was about to load.
struct Start {
  std::string randomState;  // the engine generator's state
  GameClock::Reading clock;
  double stepCarry = 0;
  float physicsStep = 0.02f;
  int width = 1280, height = 720;
  std::string records;  // the game's records, as JSON (see replay/records.h)
  std::vector<Seat> seats;   // an online room's players; none in a bot match
  bool pingPending = false;  // our "ping" was out, its "answer" still to come
  std::string roomId;        // an online match's room, as the game services name it
  bool operator==(const Start&) const = default;
};

// What the match came to, as its one-line summary tells it.
struct Summary {
  std::string result;  // "win", "loss", "unfinished"
  int rounds = 0;
  int wins1 = 0, wins2 = 0;
  int currentBot = 0;
  double gameSeconds = 0;
  std::string mode;  // "bot", "random-bot", "online"
  std::string opponent;
  double timePing = 0;
  int refusedKills = 0;
  bool operator==(const Summary&) const = default;
};

// One round as the match saw it end: who won it (1, 2, or 0 for none) and its last frame.
struct Round {
  int winner = 0;
  uint64_t endFrame = 0;
  bool operator==(const Round&) const = default;
};

// Where things stood on the match's last frame: the two archers' bodies and a digest of every
// object's position and rotation, so a replay shows it arrived at the very same place.
struct Ending {
  Vec2 body1{}, body2{};
  uint64_t worldDigest = 0;
  bool operator==(const Ending&) const = default;
};

struct Replay {
  Kind kind = Kind::Bot;
  int64_t unixTime = 0;  // when the match ended
  Start start;
  Summary summary;
  std::vector<Round> rounds;
  Ending ending;
  std::vector<Frame> frames;
  bool operator==(const Replay&) const = default;
};

// Frames written one at a time as a recorder takes them, each as it differs from the one before:
// a long match is kept in a few bytes a frame rather than as whole frames.
class FrameStream {
 public:
  FrameStream();
  void Add(const Frame& frame);
  size_t Count() const { return count_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  Frame prev_;
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

// The file's bytes, and back. Decode checks the header, length and checksum before it reads a
// field; its error's message is the reason ("truncated", "damaged (checksum)", "not a replay
// file", "made by a newer game (format 3; this one reads up to 1)", ...), kind BadData.
// frames: the frames to write in place of replay.frames (a recorder's), or null.
std::vector<uint8_t> Encode(const Replay& replay, const FrameStream* frames = nullptr);
Result<Replay> Decode(std::span<const uint8_t> bytes);

// Reads and checks a file (NotFound / Io when it cannot be read, BadData when it does not read).
Result<Replay> ReadFile(const std::filesystem::path& file);
// Writes beside the file and renames it into place, synced, so a crash leaves the old file or
// the new one, never a part.
Status WriteFile(const std::filesystem::path& file, const Replay& replay,
                 const FrameStream* frames = nullptr);

// The one-line summary of a match, the same the autopilot prints:
// {"result":"win","rounds":7,"wins":[5,2],"CurrentBot":4,"game_seconds":63.2,"mode":"bot",
//  "opponent":"Bot3","time_ping":0.000,"refused_kills":0,"save_error":null}
// saveError: empty for null.
std::string SummaryJson(const Summary& summary, const std::string& saveError = {});

}  // namespace twang::replay
