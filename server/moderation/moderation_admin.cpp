/*
 * Turns the words of one operator command into a single call on a ModerationStore, a line or a
 * listing on the output, and an exit code. RunAdmin builds a table of commands for the chosen
 * server, and the option sets, the list of known names and the later dispatch are all driven by
 * it. The parsed options land in one Words object, which is checked in full before the database is
 * opened, so bad words never touch it. A command whose table entry names a measure goes on to
 * impose or lift it; the others read and print.
 */
#include "server/moderation/moderation_admin.h"

#include <pwd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <thread>

#include "protocol/player_id.h"
#include "protocol/text_utf.h"
#include "server/moderation/moderation_store.h"
#include "server/server_main.h"

namespace twang::moderation {
namespace {

constexpr size_t kMostIdBytes = 128;
constexpr size_t kMostByBytes = 64;

bool IsPostgresUri(const std::string& db) {
  return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

// The URI without its password, for messages.
std::string Describe(const std::string& db) {
  // A SQLite path has no password part and is shown as it is. In a URI only the text between the
  // first colon after the scheme and the '@' is replaced: u:p@h/db becomes u:***@h/db. In
  // u@h:5432/db the colon comes after the '@', so it belongs to the port and the URI is returned
  // unchanged.
  if (!IsPostgresUri(db)) return db;
  const size_t scheme = db.find("://") + 3, at = db.find('@', scheme);
  const size_t colon = db.find(':', scheme);
  if (at == std::string::npos || colon == std::string::npos || colon > at) return db;
  return db.substr(0, colon) + ":***" + db.substr(at);
}

// One object serves every subcommand, since exactly one of them runs. Options a command does not
// take keep these defaults, so an empty player passes the later checks for the reading commands.
struct Words {
  std::string db, player, until, by;
  int64_t minutes = 0;
  bool minutesGiven = false;
  size_t limit = 50;
};

std::string Noun(const std::string& kind) {
  return kind == kMute ? "muted" : kind == kBan ? "banned" : "banned from signing in";
}

}  // namespace

// Uses the effective user, so a command run under another account's rights is logged under that
// account. A user id without an account entry still gives a usable name, such as "uid 1000".
std::string OsUser() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
  return "uid " + std::to_string(::geteuid());
}

int RunAdmin(AdminOf server, const std::vector<std::string>& args, int64_t now, std::ostream& out,
             std::ostream& err, std::chrono::milliseconds settle) {
  const bool web = server == AdminOf::Web;
  const std::string program = web ? "twang-web admin" : "twang-services admin";
  CLI::App app(web ? "Mutes, bans and lists players of twang-web, in its database"
                   : "Bans players from signing in to twang-services, in its database",
               program);
  // Exactly one subcommand must be given. The search for the chosen command below relies on this:
  // once parsing has succeeded, one table entry matches and the pointer is not null.
  app.require_subcommand(1);
  Words w;
  // What each command takes: a player and a length (mute, ban), a player (lifting), a limit.
  auto withDb = [&](CLI::App* c) {
    c->add_option("--db", w.db, "The server's --db: a SQLite file or a postgresql:// URI")
        ->required();
    c->add_option("--by", w.by, "Your name for the audit log (beside your user name)");
  };
  auto withPlayer = [&](CLI::App* c) {
    withDb(c);
    c->add_option("--player", w.player, "The player's id")->required();
  };
  auto withLength = [&](CLI::App* c) {
    withPlayer(c);
    c->add_option("--minutes", w.minutes, "How long, in minutes (1 to ten years' worth)");
    c->add_option("--until", w.until, "Until when, UTC: 2027-01-02T21:40, or seconds since 1970");
  };
  auto withLimit = [&](CLI::App* c) {
    withDb(c);
    c->add_option("--limit", w.limit, "The most lines shown, newest first")
        ->capture_default_str()
        ->check(CLI::Range(size_t{1}, size_t{100000}));
  };
  // The measure each command imposes or lifts (empty: it only reads).
  struct Command {
    // The name is both what the operator types and the key by which the parsed subcommand is found
    // again, and for the reading commands it also selects the listing at the end.
    const char* name;
    const char* help;
    std::string kind;
    bool impose;
  };
  std::vector<Command> commands;
  if (web) {
    commands = {{"mute", "Refuse the player's chat lines for a time", kMute, true},
                {"unmute", "Let the player chat again", kMute, false},
                {"ban", "Refuse the player's chat lines, wins and name changes for a time", kBan,
                 true},
                {"unban", "Lift the player's ban", kBan, false},
                {"list", "The mutes and bans in force", "", false},
                {"audit", "Who muted, banned and lifted what, and when", "", false},
                {"reports", "The chat lines players reported", "", false}};
  } else {
    commands = {{"ban", "Refuse the player's sign-in until a time", kSignInBan, true},
                {"unban", "Let the player sign in again", kSignInBan, false},
                {"list", "The bans in force", "", false},
                {"audit", "Who banned and lifted what, and when", "", false}};
  }
  for (const Command& c : commands) {
    CLI::App* sub = app.add_subcommand(c.name, c.help);
    if (c.kind.empty())
      withLimit(sub);
    else if (c.impose)
      withLength(sub);
    else
      withPlayer(sub);
  }
  // A misspelt command is caught before the parser sees it, so the answer can name the commands
  // this server has. A first word that starts with '-' is left to the parser, as it may be an
  // option such as a request for help.
  if (!args.empty() && !args.front().starts_with("-")) {
    bool known = false;
    std::string names;
    for (const Command& c : commands) {
      known = known || args.front() == c.name;
      names += std::string(names.empty() ? "" : ", ") + c.name;
    }
    if (!known) {
      err << program << ": unknown command '" << args.front() << "'; the commands: " << names
          << '\n';
      return 2;
    }
  }
  const server::ParsedArgs parsed = server::ParseArgs(app, args, program);
  // An exit code of 0 or more means the parser has already settled the run, and its message goes
  // to the output for 0 and to the error stream otherwise. A negative code means the command
  // should go on.
  if (parsed.exitCode >= 0) {
    (parsed.exitCode == 0 ? out : err) << parsed.message << '\n';
    return parsed.exitCode;
  }
  const Command* chosen = nullptr;
  for (const Command& c : commands)
    if (app.got_subcommand(c.name)) chosen = &c;
  // Counting the option tells "--minutes 0" from no --minutes at all, which the value alone
  // cannot, as both leave 0. Only imposing commands register the option, so it must not be looked
  // up on the others.
  if (chosen->impose) w.minutesGiven = app.get_subcommand(chosen->name)->count("--minutes") > 0;

  auto fail = [&](int code, const std::string& why) {
    err << program << ": " << why << '\n';
    return code;
  };
  if (w.player.size() > kMostIdBytes || !protocol::IsValidUtf8(w.player))
    return fail(2, "a player id is at most " + std::to_string(kMostIdBytes) + " bytes of UTF-8");
  if (w.by.size() > kMostByBytes || !protocol::IsValidUtf8(w.by))
    return fail(2, "--by is at most " + std::to_string(kMostByBytes) + " bytes of UTF-8");

  // The end of a measure: exactly one of --minutes and --until, within ten years from now.
  int64_t endsAt = 0;
  if (chosen->impose) {
    const bool untilGiven = !w.until.empty();
    // The two flags are equal when both options or neither were given, and both cases are refused.
    if (w.minutesGiven == untilGiven) return fail(2, "give one of --minutes N and --until TIME");
    if (w.minutesGiven) {
      // The range is checked before the multiplication, so the product cannot overflow: the most
      // allowed is 5256000 minutes, or 315360000 seconds. With now = 1000, --minutes 5 ends at
      // 1300.
      if (w.minutes <= 0 || w.minutes > kMostMinutes)
        return fail(2, "--minutes must be 1 to " + std::to_string(kMostMinutes) +
                           " (ten years), not " + std::to_string(w.minutes));
      endsAt = now + w.minutes * 60;
    } else {
      std::optional<int64_t> until = ParseUtc(w.until);
      if (!until)
        return fail(2, "--until '" + w.until +
                           "' is no time: give 2027-01-02T21:40 (UTC) or seconds since 1970");
      // An end equal to now is refused too, because a measure is in force only while its end is
      // later than now.
      if (*until <= now) return fail(2, "--until " + FormatUtc(*until) + " has passed");
      if (*until > now + kMostMinutes * 60)
        return fail(2, "--until " + FormatUtc(*until) + " is more than ten years away");
      endsAt = *until;
    }
  }

  const bool postgres = IsPostgresUri(w.db);
  // The last argument forbids making a SQLite file, so a mistyped path is reported instead of
  // leaving a new, empty database behind.
  auto opened =
      ModerationStore::Open(w.db, web ? WebSchema(postgres) : ServicesSchema(), false);
  if (!opened && opened.error().kind == ErrorKind::NotFound)
    return fail(2, "database " + Describe(w.db) + " is not a " +
                       (web ? "twang-web" : "twang-services") +
                       " database: " + opened.error().message);
  if (!opened) return fail(2, "database " + Describe(w.db) + ": " + opened.error().message);
  ModerationStore& store = **opened;
  const Operator op{OsUser(), w.by};

  // A measure is imposed or lifted only for a player the database knows, so a mistyped id ends
  // with code 2 and writes no row.
  if (!chosen->kind.empty()) {
    auto known = store.PlayerKnown(w.player);
    // The web server knows a player by the end of the services' id: either is taken.
    if (known && !*known && web && protocol::IsPlayerId(w.player)) {
      const std::string webId = protocol::WebIdOf(w.player);
      auto again = store.PlayerKnown(webId);
      // From here on the web id is the one stored and printed, so the measure lies under the id
      // the players table holds. When neither id is found, the message still shows the id as
      // typed.
      if (again && *again) w.player = webId;
      known = again;
    }
    if (!known) return fail(1, "database " + Describe(w.db) + ": " + known.error().message);
    if (!*known) return fail(2, "no player '" + w.player + "' in " + Describe(w.db));
    if (chosen->impose) {
      if (Status done = store.Impose(chosen->kind, w.player, endsAt, op, now); !done)
        return fail(1, "database " + Describe(w.db) + ": " + done.error().message);
      out << w.player << " is " << Noun(chosen->kind) << " until " << FormatUtc(endsAt) << '\n';
      // Waits only after the change is committed, giving running servers time to read it before
      // the command reports success by ending. Lifting waits only if something was in force, since
      // otherwise no server has a change to pick up.
      std::this_thread::sleep_for(settle);
      return 0;
    }
    auto lifted = store.Lift(chosen->kind, w.player, op, now);
    if (!lifted) return fail(1, "database " + Describe(w.db) + ": " + lifted.error().message);
    out << w.player << (*lifted ? " is no longer " : " was not ") << Noun(chosen->kind) << '\n';
    if (*lifted) std::this_thread::sleep_for(settle);
    return 0;
  }

  const std::string name = chosen->name;
  if (name == "list") {
    auto measures = store.InForce(now);
    if (!measures) return fail(1, "database " + Describe(w.db) + ": " + measures.error().message);
    size_t shown = 0;
    for (const Measure& m : *measures) {
      // Keeps the kinds that belong to this program: the two sides are equal for a sign-in ban on
      // the web server and for a mute or ban on the services, and those rows are skipped. Skipping
      // comes before counting, so skipped rows do not use up the limit.
      if (web == (m.kind == kSignInBan)) continue;
      if (++shown > w.limit) break;
      out << m.player << '\t' << (m.kind == kSignInBan ? "sign-in ban" : m.kind) << " until "
          << FormatUtc(m.endsAt) << "\tby " << m.actor << " at " << FormatUtc(m.since) << '\n';
    }
    if (shown == 0) out << "no player is " << (web ? "muted or banned" : "banned") << '\n';
    return 0;
  }
  if (name == "audit") {
    auto lines = store.Audit(w.limit);
    if (!lines) return fail(1, "database " + Describe(w.db) + ": " + lines.error().message);
    for (const AuditEntry& a : *lines) {
      out << FormatUtc(a.at) << '\t' << a.osUser << (a.by.empty() ? "" : " as " + a.by) << '\t'
          << a.action << '\t' << a.player;
      // A lifting is logged with an end of 0, so its line shows no "until".
      if (a.endsAt) out << "\tuntil " << FormatUtc(a.endsAt);
      out << '\n';
    }
    if (lines->empty()) out << "nothing done yet\n";
    return 0;
  }
  // Only "reports" is left here, and only the web table offers it, so the services' schema without
  // a chat table never gets this far.
  auto reports = store.Reports(w.limit);
  if (!reports) return fail(1, "database " + Describe(w.db) + ": " + reports.error().message);
  for (const ChatReport& r : *reports)
    out << FormatUtc(r.at) << "\treported by " << r.reporter << "\tline " << r.message << " by "
        << r.writer << " in " << r.room << " channel " << r.channel << " at "
        << FormatUtc(r.written) << ": " << r.text << '\n';
  if (reports->empty()) out << "no chat line reported\n";
  return 0;
}

}  // namespace twang::moderation
