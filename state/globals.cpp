/*
 * Puts the process-wide records back to their start values and formats numbers with grouped
 * digits. The reset expands the same field lists that declare the records, so a field added to a
 * list is covered here too. State kept outside the records is reset by calls to its owners.
 */
#include "state/globals.h"

#include "state/sec_fun.h"

#include <cstdlib>

#include "state/gpgs_manager.h"

namespace twang {

void ResetAllGlobals() {
// The wrappers below drop the type and supply the record, so FIELD(int, MaxWin, 50) becomes
// gl::MaxWin = 50;.
#define TWANG_RESET_FIELD(record, name, value) record::name = value;
#define TWANG_RESET_GL(type, name, value) TWANG_RESET_FIELD(gl, name, value)
#define TWANG_RESET_GL2(type, name, value) TWANG_RESET_FIELD(GL, name, value)
#define TWANG_RESET_STOCK(type, name, value) TWANG_RESET_FIELD(stock, name, value)
#define TWANG_RESET_DATA_ANSWER(type, name, value) TWANG_RESET_FIELD(DataAnswer, name, value)
#define TWANG_RESET_GS_LANGUAGE(type, name, value) TWANG_RESET_FIELD(GSLanguage, name, value)
#define TWANG_RESET_GLOBAL_CHAT(type, name, value) TWANG_RESET_FIELD(GlobalChatSystem, name, value)
  TWANG_GL_FIELDS(TWANG_RESET_GL)
  TWANG_GL2_FIELDS(TWANG_RESET_GL2)
  TWANG_STOCK_FIELDS(TWANG_RESET_STOCK)
  TWANG_DATA_ANSWER_FIELDS(TWANG_RESET_DATA_ANSWER)
  TWANG_GS_LANGUAGE_FIELDS(TWANG_RESET_GS_LANGUAGE)
  TWANG_GLOBAL_CHAT_FIELDS(TWANG_RESET_GLOBAL_CHAT)
#undef TWANG_RESET_GLOBAL_CHAT
#undef TWANG_RESET_GS_LANGUAGE
#undef TWANG_RESET_DATA_ANSWER
#undef TWANG_RESET_STOCK
#undef TWANG_RESET_GL2
#undef TWANG_RESET_GL
#undef TWANG_RESET_FIELD
  SecFun::ForgetUnreadText();
  GPGSManager::Reset();
}

std::string FormatGrouped(long long value, std::string_view separator) {
  if (value == 0) return {};
  bool negative = value < 0;
  // Work in unsigned so the most negative value does not overflow.
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  // Size of the short first group: 1234567 has seven digits, so lead is 1 and separators go before
  // indexes 1 and 4, giving 1,234,567. When lead is 0, the i != 0 test prevents a leading
  // separator.
  int lead = static_cast<int>(digits.size() % 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (static_cast<int>(i) - lead) % 3 == 0) out += separator;
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

}  // namespace twang
