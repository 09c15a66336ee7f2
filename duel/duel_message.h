// Duel messages: the short texts the two sides of a duel exchange, and the one number form
// both write and read. Builders and readers live here so the match controller, the bot and the
// message handler compose and take apart every message the same way. Stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"

namespace twang::msg {

// The bare keywords.
inline constexpr std::string_view kPing = "ping";
inline constexpr std::string_view kAnswer = "answer";
inline constexpr std::string_view kGetPos = "getpos";
inline constexpr std::string_view kAck5 = "a5";

// Which branch of the handler a text takes. The tests run in a fixed order (ping, answer, "1:",
// "2:", "3:", "4:", getpos, "5:", a5, "7:"), and at most one matches.
enum class Kind {
  Ping, Answer, Shot, Aim, Kill, Position, GetPos, Identity, Ack5, Verdict, Other
};
Kind Classify(std::string_view text);

// Numbers: at most 7 significant digits, trailing zeros and a trailing point dropped, exponent
// form ("1E-05", "1.234568E+08") when the decimal exponent is below -4 or 7 or more. The
// protocol fixes "." as the decimal separator and "," as the group separator whatever the
// device's locale, so two devices always read each other.
std::string FormatNumber(float value);
std::string FormatInt(int value);

// Readers: white space around the value and a sign allowed; a number may also carry group
// separators in its integer part, a decimal point and an exponent. Anything else, an integer
// outside 32 bits, or a number that is not finite as a 32-bit float, does not read.
std::optional<float> ParseNumber(std::string_view field);
std::optional<int> ParseInt(std::string_view field);

// Splits at every ":"; the type code is field 0. Empty fields are kept ("5:7:1:0:" has five).
std::vector<std::string_view> SplitFields(std::string_view text);

// The wire form is the text's UTF-8 bytes and nothing else. Decoding replaces every malformed
// sequence with U+FFFD, so texts taken from a message are always valid UTF-8.
std::vector<uint8_t> EncodeUtf8(const std::string& text);
std::string DecodeUtf8(const std::vector<uint8_t>& bytes);

// Builders. Shots and kills end with the round they belong to, so a message that comes late
// cannot act in the next round; round 0 leaves the field out, as games before it did (their
// readers ignore a field they do not know, and ours take a message without it as untagged).
// "1:" shot: aim angle, force, launch x, launch y, round.
std::string Shot(float angle, float force, float x, float y, int round = 0);
// "2:" aim: aim angle.
std::string Aim(float angle);
// "3:" kill: force, point (sender's view), body part name, "1" when the kill camera plays,
// round.
std::string Kill(Vec2 force, Vec2 point, std::string_view part, bool killCamera, int round = 0);
// "4:" position: x (already mirrored for the receiver) and y in hundredths, round.
std::string Position(int x, int y, int round);
// "5:" identity: avatar id, bow id, leaderboard position, player id.
std::string Identity(int avatar, int bow, int position, std::string_view playerId);
// "7:" verdict on the receiver's kill claim of a round: round, "1" when it stands (this side's
// archer fell to it), "0" when it does not. The claimer counts the round only once it has this.
std::string Verdict(int round, bool stands);

// What a sane peer can send. A message holding a number outside these is dropped whole, so a
// hostile or broken peer cannot push the duel's physics, camera or clock out of the world.
inline constexpr float kMaxAngle = 360;        // aim angles, degrees either way
inline constexpr float kMaxStrength = 16;      // launch strength: 0 up to the full draw
inline constexpr float kWorldExtent = 100;     // scene units from the origin, on either axis
inline constexpr float kMaxKillForce = 5000;   // each component of the push at a death
inline constexpr int kMaxPositionHundredths = 10000;  // kWorldExtent in hundredths

// Readers of whole messages: the fields the type needs, in order; further fields are ignored.
// nullopt when a field is missing, does not read as its kind or lies outside the limits above
// (the message is dropped). The round of a shot or kill is 0 when the message has none, or
// when what stands there is not a round number (1 or more): such a message is untagged.
struct ShotFields {
  float angle = 0, force = 0, x = 0, y = 0;
  int round = 0;
};
struct AimFields {
  float angle = 0;
};
struct KillFields {
  Vec2 force, point;
  std::string part;
  bool killCamera = false;
  int round = 0;
};
struct PositionFields {
  int x = 0, y = 0, round = 0;
};
struct VerdictFields {
  int round = 0;
  bool stands = false;
};
struct IdentityFields {
  int avatar = 0, bow = 0, position = 0;
  std::string playerId;
};
std::optional<ShotFields> ReadShot(std::string_view text);
std::optional<AimFields> ReadAim(std::string_view text);
std::optional<KillFields> ReadKill(std::string_view text);
std::optional<PositionFields> ReadPosition(std::string_view text);
std::optional<IdentityFields> ReadIdentity(std::string_view text);
// A verdict needs a round of 1 or more and a verdict of "0" or "1".
std::optional<VerdictFields> ReadVerdict(std::string_view text);

}  // namespace twang::msg
