/*
 * Picks the language of a page from the Accept-Language header and supplies the fixed texts and
 * number forms for it. ChooseLanguage splits the header at its commas, and Weight reads what
 * follows each semicolon. The Language it returns is then what TextsFor, Grouped and PlayerCount
 * are called with. The two text tables are compile-time constants, so they can be read from
 * several threads without a lock.
 */
#include "server/web/pages/page_language.h"

#include <cctype>
#include <cstdlib>

namespace twang::web::pages {
namespace {

// The entries must keep the order of the fields in PageTexts, as designated initializers require,
// and a field left out would be a null pointer. The page builders put these texts into the markup
// unescaped, so a new one must not contain characters such as < or &.
constexpr PageTexts kEnglish{
    .code = "en",
    .siteName = "Twang",
    .ladderTitle = "Ladder",
    .searchLabel = "Find a player",
    .searchPlaceholder = "Player name",
    .searchButton = "Search",
    .searchTitle = "Search: ",
    .noMatch = "No player has a name like that.",
    .emptyLadder = "Nobody is on the ladder yet.",
    .emptyPage = "There are no players on this page.",
    .pageWord = "Page",
    .ofWord = "of",
    .previous = "\u2190 Previous",
    .next = "Next \u2192",
    .firstPage = "To the top",
    .rankHeader = "#",
    .playerHeader = "Player",
    .positionLabel = "Position",
    .resultsTitle = "Recent ranked results",
    .noResults = "No ranked results yet.",
    .resultsNotKept = "This server keeps no record of ranked matches.",
    .resultsUnreadable = "The results cannot be read just now. Try again in a moment.",
    .dateHeader = "Date (UTC)",
    .resultHeader = "Result",
    .opponentHeader = "Opponent",
    .win = "Win",
    .loss = "Loss",
    .backToLadder = "\u2190 Back to the ladder",
    .unknownPlayer = "There is no such player.",
    .unknownOpponent = "unknown player",
    .tooManySearches = "Too many searches from your address. Try again in a minute.",
    .footer = "The ladder of ranked online matches.",
};

constexpr PageTexts kRussian{
    .code = "ru",
    .siteName = "Twang",
    .ladderTitle = "Рейтинг",
    .searchLabel = "Найти игрока",
    .searchPlaceholder = "Имя игрока",
    .searchButton = "Найти",
    .searchTitle = "Поиск: ",
    .noMatch = "Игроков с таким именем нет.",
    .emptyLadder = "В рейтинге пока никого нет.",
    .emptyPage = "На этой странице нет игроков.",
    .pageWord = "Страница",
    .ofWord = "из",
    .previous = "\u2190 Назад",
    .next = "Вперёд \u2192",
    .firstPage = "В начало",
    .rankHeader = "№",
    .playerHeader = "Игрок",
    .positionLabel = "Место",
    .resultsTitle = "Последние рейтинговые матчи",
    .noResults = "Рейтинговых матчей пока нет.",
    .resultsNotKept = "Этот сервер не ведёт записи рейтинговых матчей.",
    .resultsUnreadable = "Результаты сейчас не удаётся прочитать. Попробуйте чуть позже.",
    .dateHeader = "Дата (UTC)",
    .resultHeader = "Итог",
    .opponentHeader = "Соперник",
    .win = "Победа",
    .loss = "Поражение",
    .backToLadder = "\u2190 К рейтингу",
    .unknownPlayer = "Такого игрока нет.",
    .unknownOpponent = "неизвестный игрок",
    .tooManySearches = "Слишком много поисков с вашего адреса. Попробуйте через минуту.",
    .footer = "Рейтинг онлайн-матчей.",
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The prefix must be given in lower case, because only the characters of s are lowered before
// comparing.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// The weight of a range: "q=0.8" after its semicolon, 1 without one, -1 when malformed.
double Weight(std::string_view params) {
  params = Trim(params);
  if (params.empty()) return 1;
  if (!StartsWithNoCase(params, "q=")) return -1;
  std::string value(Trim(params.substr(2)));
  // Five characters are enough for a weight with three decimals, such as "0.800"; a longer value
  // counts as malformed.
  if (value.empty() || value.size() > 5) return -1;
  char* end = nullptr;
  const double q = std::strtod(value.c_str(), &end);
  // The number has to fill the whole value: "0.8x" stops strtod early and gives -1.
  if (end != value.c_str() + value.size() || q < 0 || q > 1) return -1;
  return q;
}

}  // namespace

// For "de, ru;q=0.8, en;q=0.5" the first range is passed over, Russian is taken with 0.8, and
// English at 0.5 cannot displace it.
Language ChooseLanguage(std::string_view header) {
  Language best = Language::kEnglish;
  double bestWeight = 0;
  while (!header.empty()) {
    const size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const size_t semi = item.find(';');
    const std::string_view tag = Trim(item.substr(0, semi));
    const double weight = semi == std::string_view::npos ? 1 : Weight(item.substr(semi + 1));
    // "ru", "ru-RU", "RU": the primary subtag is what counts.
    const bool russian =
        StartsWithNoCase(tag, "ru") && (tag.size() == 2 || tag[2] == '-' || tag[2] == '_');
    // The prefix test has already ensured two characters, so tag[2] is read only when a third
    // exists. The separator check keeps out longer codes that merely begin with the same letters.
    const bool english =
        StartsWithNoCase(tag, "en") && (tag.size() == 2 || tag[2] == '-' || tag[2] == '_');
    // The comparison is strict and bestWeight starts at 0. So a weight of 0 or a malformed -1
    // never wins, and of two equal weights the earlier range stays.
    if (!(russian || english) || weight <= bestWeight) continue;
    best = russian ? Language::kRussian : Language::kEnglish;
    bestWeight = weight;
  }
  return best;
}

const PageTexts& TextsFor(Language language) {
  return language == Language::kRussian ? kRussian : kEnglish;
}

std::string Grouped(uint64_t n, Language language) {
  const std::string digits = std::to_string(n);
  const char* separator = language == Language::kRussian ? "\u00A0" : ",";
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in wherever the number of digits still to come is a multiple of three:
    // 1234567 gets one before the 2 and one before the 5. The test on i keeps 123456 from starting
    // with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

}  // namespace twang::web::pages

namespace twang::web::pages {

std::string PlayerCount(uint64_t n, Language language) {
  const char* word;
  if (language == Language::kRussian) {
    // The word follows the last digit, except that 11 to 14 take the third form: 21 is "игрок", 22
    // is "игрока", but 11, 12 and 111 are "игроков", as is 0. The last two digits are what tell
    // these apart.
    const uint64_t last = n % 10, lastTwo = n % 100;
    if (last == 1 && lastTwo != 11)
      word = " игрок";
    else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
      word = " игрока";
    else
      word = " игроков";
  } else {
    word = n == 1 ? " player" : " players";
  }
  return Grouped(n, language) + word;
}

}  // namespace twang::web::pages
