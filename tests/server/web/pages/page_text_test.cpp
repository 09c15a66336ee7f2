// The public pages' text helpers: escaping, address parts, the case folding of the name search,
// the language a browser asks for, and numbers as each language writes them.
#include <gtest/gtest.h>

#include "server/web/pages/gzip.h"
#include "server/web/pages/html.h"
#include "server/web/pages/page_language.h"

namespace twang::web::pages {
namespace {

using namespace std::string_literals;

TEST(PageTextTest, EscapingLeavesNothingAPageCouldReadAsMarkup) {
  struct Case {
    std::string in, out;
  };
  // The s suffix makes the joined literal a std::string that keeps its embedded NUL. It is split
  // after \x1b and \x7f because a hex escape takes in the hex digits that follow, so c and d would
  // join the number. Input that already looks escaped is escaped again.
  const Case cases[] = {
      {"Ann", "Ann"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"' onmouseover='x", "&#39; onmouseover=&#39;x"},
      {"&amp;", "&amp;amp;"},
      // Right-to-left marks stay: the page isolates them rather than losing the name's letters.
      {"\u202Eevil\u200F", "\u202Eevil\u200F"},
      {"Борис", "Борис"},
      // Control characters go; tab and line feed are harmless text.
      {"a\0b\x1b" "c\x7f" "d\u0085e\tf\ng"s, "abcde\tf\ng"},
      // Malformed UTF-8 becomes U+FFFD, so the page stays valid text.
      {"x\xff<y", "x\uFFFD&lt;y"},
  };
  for (const Case& c : cases) EXPECT_EQ(Escaped(c.in), c.out) << c.in;
}

TEST(PageTextTest, AddressPartsArePercentEncodedButForUnreservedCharacters) {
  struct Case {
    std::string in, out;
  };
  // Encoding goes by UTF-8 byte, so the two-byte Ё gives two escapes. Separators such as / ? & and
  // = are encoded too, so a value cannot end its own part of the address.
  const Case cases[] = {
      {"p-1_x.y~z", "p-1_x.y~z"},
      {"a b/c?d#e&f=g", "a%20b%2Fc%3Fd%23e%26f%3Dg"},
      {"\"'<>", "%22%27%3C%3E"},
      {"Ё", "%D0%81"},
  };
  for (const Case& c : cases) {
    std::string out;
    // The helper appends, so each case starts from an empty string.
    AppendUrlComponent(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(PageTextTest, TheSearchFoldsCaseInTheScriptsPlayersWriteIn) {
  struct Case {
    std::string in, out;
  };
  // Ё loses its dots as well as its case, so a search typed with a plain е still matches, while Є,
  // Ї and І stay letters of their own.
  const Case cases[] = {
      {"ANN Smith", "ann smith"}, {"БОРИС", "борис"},   {"ЁЛКА ёлка", "елка елка"},
      {"ÄRGER", "ärger"},         {"ΩΜΕΓΑ", "ωμεγα"},   {"12 ×", "12 ×"},
      {"ЄЇІ", "єїі"},             {"x\xffy", "x\uFFFDy"},
  };
  for (const Case& c : cases) EXPECT_EQ(FoldCase(c.in), c.out) << c.in;
}

TEST(PageTextTest, TheLanguageIsTheBrowsersFavouriteOfEnglishAndRussian) {
  struct Case {
    const char* header;
    Language language;
  };
  // Weight outranks order: ru at 0.6 beats an earlier en at 0.5. Other languages are passed over,
  // so ru at 0.5 wins behind de, and q=0 rules a language out. Tags match as whole parts, hence
  // rus is not ru. English is the answer when nothing usable is left.
  const Case cases[] = {
      {"", Language::kEnglish},
      {"ru", Language::kRussian},
      {"ru-RU,ru;q=0.9,en-US;q=0.8,en;q=0.7", Language::kRussian},
      {"en-US,en;q=0.9,ru;q=0.8", Language::kEnglish},
      {"de-DE,de;q=0.9,ru;q=0.5", Language::kRussian},
      {"en;q=0.5, ru;q=0.6", Language::kRussian},
      {"RU_ru", Language::kRussian},
      {"ru;q=0", Language::kEnglish},
      {"fr-FR,fr", Language::kEnglish},
      {"rus,run", Language::kEnglish},
      {"ru;q=2,en;q=abc", Language::kEnglish},
      {";;,,=*", Language::kEnglish},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseLanguage(c.header), c.language) << c.header;
}

TEST(PageTextTest, NumbersAndPlayerCountsAreWrittenAsEachLanguageDoes) {
  struct Case {
    uint64_t n;
    Language language;
    std::string grouped, players;
  };
  // The last two digits count before the last one: 112 ends in 12 and takes the same form as 11
  // and 14, though a final 2 would otherwise go with 3, while 21 goes with 1. Russian groups are
  // parted by a no-break space.
  const Case cases[] = {
      {0, Language::kEnglish, "0", "0 players"},
      {1, Language::kEnglish, "1", "1 player"},
      {1234567, Language::kEnglish, "1,234,567", "1,234,567 players"},
      {1, Language::kRussian, "1", "1 игрок"},
      {3, Language::kRussian, "3", "3 игрока"},
      {11, Language::kRussian, "11", "11 игроков"},
      {14, Language::kRussian, "14", "14 игроков"},
      {21, Language::kRussian, "21", "21 игрок"},
      {1234, Language::kRussian, "1\u00A0234", "1\u00A0234 игрока"},
      {112, Language::kRussian, "112", "112 игроков"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Grouped(c.n, c.language), c.grouped) << c.n;
    EXPECT_EQ(PlayerCount(c.n, c.language), c.players) << c.n;
  }
}

TEST(PageTextTest, GzipIsTakenWhereverTheBrowserAcceptsIt) {
  struct Case {
    const char* header;
    bool gzip;
  };
  // A weight above zero is enough, even where br is preferred, and a bare * takes in gzip.
  const Case cases[] = {
      {"", false},
      {"gzip, deflate, br", true},
      {"br;q=1.0, gzip;q=0.8, *;q=0.1", true},
      {"GZIP", true},
      {"x-gzip", true},
      {"*", true},
      {"gzip;q=0", false},
      {"gzip;q=0.0, br", false},
      {"identity", false},
      {"br, deflate", false},
      {"gzipped", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AcceptsGzip(c.header), c.gzip) << c.header;
  const std::string packed = Gzip(std::string(5000, 'a'));
  // A gzip header and trailer alone make 18 bytes, so a longer result carries compressed data.
  ASSERT_GT(packed.size(), 18u);
  EXPECT_LT(packed.size(), 200u);
  EXPECT_EQ(packed.substr(0, 2), "\x1f\x8b");  // the gzip magic
}

}  // namespace
}  // namespace twang::web::pages
