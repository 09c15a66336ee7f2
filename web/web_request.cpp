/*
 * Builds the requests for the web server and turns its answers into values. Fields are joined into
 * one value, scrambled for the win report, and wrapped in a form body; Send adds the identity
 * header last. The readers report failure as an empty list or nullopt, so callers need no separate
 * error path. ReadSanction goes by status 403 instead of ok(), because it reads a refusal.
 */
#include "web/web_request.h"

#include <limits>

#include "platform/game_services.h"
#include "platform/runtime.h"
#include "protocol/signed_statement.h"
#include "protocol/text_utf.h"
#include "state/globals.h"
#include "state/sec_fun.h"

namespace twang::web {

namespace {

std::optional<int> AsInt(std::optional<long long> n) {
  // The range is checked before the cast: with a 32-bit int, 3000000000 gives nullopt instead of a
  // wrong position.
  if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*n);
}

HttpRequest PostOf(std::string_view script, std::string body) {
  HttpRequest r;
  r.method = HttpRequest::Method::Post;
  r.url = WebAddress(script);
  r.body = std::move(body);
  return r;
}

// A token goes out only as a well-formed header value of bounded size; anything else the
// services handed over is left out rather than sent broken.
void AddToken(HttpRequest& request, const char* header, const std::string& token) {
  // A token of exactly kMaxTokenLength still passes. The loop below admits only visible ASCII, so
  // a space or line break drops the whole token.
  if (token.empty() || token.size() > protocol::kMaxTokenLength) return;
  for (unsigned char c : token) {
    if (c < 0x21 || c > 0x7e) return;
  }
  request.headers.emplace_back(header, token);
}

}  // namespace

HttpRequest WithIdentity(HttpRequest request, const GameServices& services) {
  AddToken(request, protocol::kIdentityHeader, services.IdentityStatement());
  return request;
}

HttpRequest WithRoomReceipt(HttpRequest request, const GameServices& services) {
  AddToken(request, protocol::kRoomReceiptHeader, services.RoomReceipt());
  return request;
}

// The result is read at the moment of this call, so one signed later is not picked up; that is why
// UpdateTLWWW waits before building its request.
HttpRequest WithMatchResult(HttpRequest request, const GameServices& services) {
  AddToken(request, protocol::kMatchResultHeader, services.MatchResult().statement);
  return request;
}

// Headers are appended, not replaced: a request already passed through WithIdentity would carry
// the identity twice.
Exchange Send(Runtime& rt, HttpRequest request) {
  return Exchange(rt.Http(), WithIdentity(std::move(request), rt.Services()));
}

std::string WebAddress(std::string_view script) {
  return gl::GURL + std::string(script);
}

HttpRequest MakePost(std::string_view script, const std::vector<std::string>& fields) {
  return PostOf(script, protocol::MakeFormBody(protocol::JoinRequest(fields)));
}

HttpRequest MakeScrambledPost(std::string_view script, const std::vector<std::string>& fields) {
  // Joining comes before scrambling, so the separators are scrambled along with the fields. Coder
  // is given UTF-16 units, not UTF-8 bytes.
  const std::u16string value = protocol::Utf8ToUtf16(protocol::JoinRequest(fields));
  return PostOf(script, protocol::MakeFormBody(std::u16string_view(SecFun::Coder(value))));
}

HttpRequest MakeGet(std::string_view file) {
  HttpRequest r;
  r.method = HttpRequest::Method::Get;
  r.url = WebAddress(file);
  return r;
}

// The joined value carries no field names, so the order here is part of the request.
std::vector<std::string> PlayerFields() {
  return {gl::idGP, gl::DisplayNameGP, std::to_string(gl::idAvatar1)};
}

std::vector<std::string> WinReportFields() {
  return {gl::idGP, gl::idGP1, std::to_string(gl::idAvatar1), std::to_string(gl::idAvatar2)};
}

protocol::ListAnswer ReadList(const HttpResult& result) {
  if (!result.ok()) return {};
  return protocol::ReadListAnswer(result.body);
}

std::optional<int> ReadPositionAnswer(const HttpResult& result) {
  if (!result.ok()) return std::nullopt;
  // Emptiness is tested after decoding, and the first-character rule is applied before parsing,
  // since it can change the text the number is read from.
  const std::string text = protocol::DecodeAnswerBody(result.body);
  if (text.empty()) return std::nullopt;
  return AsInt(protocol::ParseInteger(protocol::ApplyFirstCharacterRule(text)));
}

std::optional<Sanction> ReadSanction(const HttpResult& result) {
  if (result.status != 403) return std::nullopt;
  for (auto [word, kind] : {std::pair{std::string_view("muted until "), Sanction::Muted},
                            {std::string_view("banned until "), Sanction::Banned}}) {
    if (!result.body.starts_with(word)) continue;
    const std::string_view rest = std::string_view(result.body).substr(word.size());
    // From "muted until 1700000000 x" the number is the text up to the next space; without a
    // space, find returns npos and substr takes the whole rest.
    auto until = protocol::ParseInteger(rest.substr(0, rest.find(' ')));
    // A missing, zero or negative time voids the sanction, even though the opening words matched.
    if (!until || *until <= 0) return std::nullopt;
    return Sanction{kind, *until};
  }
  return std::nullopt;
}

std::optional<int> ReadPositionRecord(const protocol::Record& record) {
  // A record with several fields, such as a player's, is refused rather than read as a position.
  if (record.size() != 1) return std::nullopt;
  return AsInt(protocol::ParseInteger(record[0]));
}

std::optional<long long> ReadNumberAnswer(const HttpResult& result) {
  if (!result.ok()) return std::nullopt;
  return protocol::ParseInteger(protocol::DecodeAnswerBody(result.body));
}

}  // namespace twang::web
