// The "admin" commands of the two server programs: an operator mutes, bans and lists players
// straight in the database the servers run on (running servers take the change from there), and
// reads the audit log and the reported chat lines. Each command opens the database, does one
// thing and ends: 0 done, 1 the database failed it, 2 the words or the database were wrong
// (with one line on the error stream saying which).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace twang::moderation {

enum class AdminOf { Web, Services };

// args: the words after "admin". now: seconds since 1970 (a parameter so tests may fix it).
int RunAdmin(AdminOf server, const std::vector<std::string>& args, int64_t now, std::ostream& out,
             std::ostream& err);

// The operator's account on this machine, for the audit log.
std::string OsUser();

// The most minutes a measure may last: ten years.
inline constexpr int64_t kMostMinutes = 10LL * 365 * 24 * 60;

}  // namespace twang::moderation
