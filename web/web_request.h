// How the game talks to its web server: the address of each server script, the "str" form
// body of a request value, the scrambled win report, and reading an answer (BOM, the
// first-character rule, records and fields). The wire format itself is protocol/'s; this is
// the game's use of it with the globals the exchanges carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"
#include "protocol/list_format.h"

namespace twang {
class GameServices;
class Runtime;
}  // namespace twang

namespace twang::web {

inline constexpr std::string_view kTopListScript = "/get_TL.php";
inline constexpr std::string_view kOwnPositionScript = "/get_TL1.php";
inline constexpr std::string_view kWinScript = "/set_win.php";
inline constexpr std::string_view kGetChatScript = "/get_chat.php";
inline constexpr std::string_view kSetChatScript = "/set_chat.php";
inline constexpr std::string_view kReportChatScript = "/report_chat.php";
inline constexpr std::string_view kVersionFile = "/version.txt";

// gl::GURL followed by the script's path.
std::string WebAddress(std::string_view script);

// The POST of a request value: the fields joined by U+0014 in a "str" form body.
HttpRequest MakePost(std::string_view script, const std::vector<std::string>& fields);
// The same with the joined value scrambled by SecFun::Coder (the win report).
HttpRequest MakeScrambledPost(std::string_view script, const std::vector<std::string>& fields);
// The plain GET of a file on the server.
HttpRequest MakeGet(std::string_view file);

// The request with the services' statement of who the player is, when there is one: the web
// server lets only the player's own requests change what it keeps about them.
HttpRequest WithIdentity(HttpRequest request, const GameServices& services);
// The request with the services' receipt of the last room, when there is one: the proof that
// the two players of a win report met.
HttpRequest WithRoomReceipt(HttpRequest request, const GameServices& services);
// The request with the services' signed result of the last ranked match, when there is one: the
// proof that the win was judged from the room's log.
HttpRequest WithMatchResult(HttpRequest request, const GameServices& services);
// `co_await web::Send(rt, request)`: the exchange with the player's identity attached.
Exchange Send(Runtime& rt, HttpRequest request);

// The fields of the top list and the own position: gl::idGP, gl::DisplayNameGP, gl::idAvatar1.
std::vector<std::string> PlayerFields();
// The fields of the win report: gl::idGP, gl::idGP1, gl::idAvatar1, gl::idAvatar2.
std::vector<std::string> WinReportFields();

// A list answer as the game reads it; empty when the exchange failed or the answer is empty.
protocol::ListAnswer ReadList(const HttpResult& result);

// A whole answer that is one position (the own position): nullopt when the exchange failed,
// the answer is empty or is no decimal integer after the first-character rule.
std::optional<int> ReadPositionAnswer(const HttpResult& result);

// Record 0 of a list answer as a position (the first-character rule is already applied by
// ReadList): nullopt unless it is a single field holding a decimal integer that fits an int.
std::optional<int> ReadPositionRecord(const protocol::Record& record);

// An operator's measure that made the server refuse a request: the player is muted (no chat)
// or banned (no chat, wins or name changes) until a time, seconds since 1970.
struct Sanction {
  enum Kind { Muted, Banned } kind = Muted;
  int64_t until = 0;
};
// The sanction a refusal names ("muted until T ..." or "banned until T ..." with status 403);
// nullopt for any other answer.
std::optional<Sanction> ReadSanction(const HttpResult& result);

// A whole answer that is a decimal integer, BOM skipped, no first-character rule (the version
// file): nullopt on failure.
std::optional<long long> ReadNumberAnswer(const HttpResult& result);

}  // namespace twang::web
