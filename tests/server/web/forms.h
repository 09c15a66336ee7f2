// Request bodies of the web exchanges as the game sends them, for the web server's tests.
#pragma once

#include <string>
#include <vector>

#include "protocol/list_format.h"
#include "protocol/scrambler.h"
#include "protocol/text_utf.h"

namespace twang::web {

// A form body of these fields.
inline std::string Body(const std::vector<std::string>& fields) {
  return protocol::MakeFormBody(protocol::JoinRequest(fields));
}
// A scrambled win report of winner over loser, with the default key.
inline std::string WinBody(const std::string& winner, const std::string& loser) {
  std::u16string value = protocol::Utf8ToUtf16(protocol::JoinRequest({winner, loser, "1", "2"}));
  return protocol::MakeFormBody(
      std::u16string_view(protocol::Scramble(value, protocol::kDefaultKeyCodes)));
}

}  // namespace twang::web
