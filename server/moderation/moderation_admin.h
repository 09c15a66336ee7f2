// The "admin" commands of the two server programs: an operator mutes, bans and lists players
// straight in the database the servers run on (running servers take the change from there), and
// reads the audit log and the reported chat lines. Each command opens the database, does one
// thing and ends: 0 done, 1 the database failed it, 2 the words or the database were wrong
// (with one line on the error stream saying which).
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace twang::moderation {

enum class AdminOf { Web, Services };

// Running servers read the measures this often.
inline constexpr std::chrono::milliseconds kReadEvery{1000};
// How long a command that imposes or lifts a measure waits before it ends, so that every running
// server has read the change by then.
inline constexpr std::chrono::milliseconds kSettle = 2 * kReadEvery + std::chrono::milliseconds(500);

// args: the words after "admin". now: seconds since 1970 (a parameter so tests may fix it).
// settle: the wait after a change (tests that read the database themselves need none).
int RunAdmin(AdminOf server, const std::vector<std::string>& args, int64_t now, std::ostream& out,
             std::ostream& err, std::chrono::milliseconds settle = {});

// The operator's account on this machine, for the audit log.
std::string OsUser();

// The most minutes a measure may last: ten years.
inline constexpr int64_t kMostMinutes = 10LL * 365 * 24 * 60;

}  // namespace twang::moderation
