// What operators decide about players, kept in a server's own database beside its other tables:
// the measures in force (a mute, a ban, a sign-in ban, each until a time), the audit log of who
// imposed or lifted what and when, and the chat lines players reported. The same tables on a
// SQLite file or a PostgreSQL database; one store per program, its calls safe from any thread
// (one connection, taken in turn). Values always go to the database as parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace twang::moderation {

// The measures, as stored.
inline constexpr const char* kMute = "mute";         // chat lines refused
inline constexpr const char* kBan = "ban";           // chat, wins and name changes refused
inline constexpr const char* kSignInBan = "signin";  // sign-in to the game services refused

// Where a server keeps what these tables refer to.
struct Schema {
  std::string prefix;       // of the moderation tables' names
  std::string players;      // the table of known players ...
  std::string playerId;     // ... and its id column
  std::string chat;         // the chat table (num, room, channel, writer, text, time); empty: none
};
// twang-web's and twang-services' own, on either kind of database.
Schema WebSchema(bool postgres);
Schema ServicesSchema();

struct Measure {
  std::string player;
  std::string kind;  // kMute, kBan or kSignInBan
  int64_t endsAt = 0;  // seconds since 1970, UTC
  int64_t since = 0;
  std::string actor;  // who imposed it
};

struct AuditEntry {
  int64_t seq = 0;
  int64_t at = 0;
  std::string osUser;  // the operator's account on the machine the command ran on
  std::string by;      // the name the operator gave (may be empty)
  std::string action;  // "mute", "unmute", "ban", "unban", "signin-ban", "signin-unban"
  std::string player;
  int64_t endsAt = 0;  // 0 for a lifting
};

struct ChatReport {
  int64_t seq = 0;
  int64_t at = 0;
  std::string reporter;
  int64_t message = 0;  // the chat line's number
  std::string writer, room, text;
  int32_t channel = 0;
  int64_t written = 0;
};

// Who runs an admin command.
struct Operator {
  std::string osUser;
  std::string by;
  std::string Describe() const { return by.empty() ? osUser : osUser + " as " + by; }
};

class ModerationStore {
 public:
  // Opens the database (a postgresql:// URI or a SQLite path) and makes the moderation tables
  // when they are missing. NotFound, with nothing made, when the database lacks the server's
  // players table (not the server's database). mayCreateFile: a SQLite file that does not
  // exist is made; otherwise it is an error (an admin command given a wrong path).
  static Result<std::unique_ptr<ModerationStore>> Open(const std::string& db, const Schema& schema,
                                                       bool mayCreateFile);
  virtual ~ModerationStore() = default;

  // Whether the server knows the player.
  virtual Result<bool> PlayerKnown(const std::string& player) = 0;
  // Imposes (or moves the end of) a measure, with its audit line, in one transaction.
  virtual Status Impose(const std::string& kind, const std::string& player, int64_t endsAt,
                        const Operator& op, int64_t now) = 0;
  // Lifts a measure, with its audit line; false when none was in force.
  virtual Result<bool> Lift(const std::string& kind, const std::string& player,
                            const Operator& op, int64_t now) = 0;
  // The measures whose end is after now, by player.
  virtual Result<std::vector<Measure>> InForce(int64_t now) = 0;
  // The one measure of this kind on the player in force at now; nullopt when none.
  virtual Result<std::optional<Measure>> InForceOn(const std::string& kind,
                                                   const std::string& player, int64_t now) = 0;
  // The newest audit lines first.
  virtual Result<std::vector<AuditEntry>> Audit(size_t limit) = 0;
  // Keeps a report of chat line `message` by `reporter`; false when no such line exists. A
  // reporter reports a line once; again is taken and changes nothing.
  virtual Result<bool> Report(const std::string& reporter, int64_t message, int64_t now) = 0;
  // The newest reports first.
  virtual Result<std::vector<ChatReport>> Reports(size_t limit) = 0;
};

// A time as operators read it: "2027-01-02 21:40:00 UTC".
std::string FormatUtc(int64_t seconds);
// "2027-01-02T21:40", "2027-01-02 21:40:05", with an optional "Z" or " UTC", a date alone
// (midnight), or seconds since 1970; nullopt for anything else. Always UTC.
std::optional<int64_t> ParseUtc(const std::string& text);

}  // namespace twang::moderation
