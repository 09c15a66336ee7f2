// The two languages of the public pages: which one a browser asks for (its Accept-Language
// header), every fixed text of the pages in both, and numbers as each language groups them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace twang::web::pages {

enum class Language { kEnglish, kRussian };

// The language of the header's ranges with the highest weight; English when it names neither
// (or is missing, or is malformed).
Language ChooseLanguage(std::string_view acceptLanguage);

struct PageTexts {
  const char* code;  // the lang attribute and Content-Language
  const char* siteName;
  const char* ladderTitle;
  const char* searchLabel;
  const char* searchPlaceholder;
  const char* searchButton;
  const char* searchTitle;      // "Search: " before the query
  const char* noMatch;          // a search that found nobody
  const char* emptyLadder;      // no player yet
  const char* emptyPage;        // a page past the bottom
  const char* pageWord;         // "Page 2 of 13": "Page"
  const char* ofWord;           // "of"
  const char* previous;
  const char* next;
  const char* firstPage;
  const char* rankHeader;
  const char* playerHeader;
  const char* positionLabel;
  const char* resultsTitle;
  const char* noResults;         // none counted for this player yet
  const char* resultsNotKept;    // this server counts no ranked room at all
  const char* resultsUnreadable; // the storage could not be read just now
  const char* dateHeader;
  const char* resultHeader;
  const char* opponentHeader;
  const char* win;
  const char* loss;
  const char* backToLadder;
  const char* unknownPlayer;    // a page for an id nobody has
  const char* unknownOpponent;  // an opponent the ladder does not know
  const char* tooManySearches;
  const char* footer;
};

const PageTexts& TextsFor(Language language);

// Digits grouped by three: 1,234 in English, 1 234 (a no-break space) in Russian.
std::string Grouped(uint64_t n, Language language);
// "1 player", "1,234 players"; "1 игрок", "3 игрока", "1 234 игрока", "11 игроков".
std::string PlayerCount(uint64_t n, Language language);

}  // namespace twang::web::pages
