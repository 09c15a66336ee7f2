/*
 * Answers questions about the desktop the game runs on, with the locale settled once and the rest
 * worked out on each call. The constructor resolves separate locale names for times, messages and
 * numbers, so a later change in the environment has no effect. Dates and digit grouping go through
 * CultureOf, while LanguageName looks in a table of its own. Opened addresses leave process ids in
 * children_, which the next OpenUrl and the destructor go through. PNG encoding uses no member
 * state.
 */
#include "engine/device/device_desktop.h"

#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <ctime>
#include <map>

extern char** environ;

namespace twang {
namespace {

// The first of these variables that is set and not empty, as the C library picks a locale.
std::string FirstSet(const EnvLookup& env, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    // A variable set to an empty string counts as unset, so LC_ALL="" lets the next name decide.
    if (auto v = env(n); v && !v->empty()) return *v;
  }
  return {};
}

// Plain pointers to string literals, so copies are cheap and the text outlives every user.
struct Culture {
  const char* name;
  const char* pattern;
  const char* group;  // between groups of three digits
};

constexpr const char* kComma = ",";
constexpr const char* kDot = ".";
constexpr const char* kSpace = "\u00A0";  // a no-break space: a number never breaks over lines

// Short date and long time of each culture, by "language-TERRITORY"; a language alone maps to
// its main culture.
const std::map<std::string, Culture, std::less<>>& Cultures() {
  // Built on first use and kept for the whole run, which is why CultureOf can return references
  // into it.
  static const std::map<std::string, Culture, std::less<>> table = {
      {"en-US", {"en-US", "M/d/yyyy h:mm:ss tt", kComma}}, {"en", {"en-US", "M/d/yyyy h:mm:ss tt", kComma}},
      {"en-GB", {"en-GB", "dd/MM/yyyy HH:mm:ss", kComma}}, {"ru-RU", {"ru-RU", "dd.MM.yyyy H:mm:ss", kSpace}},
      {"ru", {"ru-RU", "dd.MM.yyyy H:mm:ss", kSpace}},     {"de-DE", {"de-DE", "dd.MM.yyyy HH:mm:ss", kDot}},
      {"de", {"de-DE", "dd.MM.yyyy HH:mm:ss", kDot}},    {"fr-FR", {"fr-FR", "dd/MM/yyyy HH:mm:ss", kSpace}},
      {"fr", {"fr-FR", "dd/MM/yyyy HH:mm:ss", kSpace}},    {"es-ES", {"es-ES", "dd/MM/yyyy H:mm:ss", kDot}},
      {"es", {"es-ES", "dd/MM/yyyy H:mm:ss", kDot}},     {"it-IT", {"it-IT", "dd/MM/yyyy HH:mm:ss", kDot}},
      {"it", {"it-IT", "dd/MM/yyyy HH:mm:ss", kDot}},    {"pt-BR", {"pt-BR", "dd/MM/yyyy HH:mm:ss", kDot}},
      {"pt", {"pt-BR", "dd/MM/yyyy HH:mm:ss", kDot}},    {"pt-PT", {"pt-PT", "dd/MM/yyyy HH:mm:ss", kSpace}},
      {"uk-UA", {"uk-UA", "dd.MM.yyyy H:mm:ss", kSpace}},  {"uk", {"uk-UA", "dd.MM.yyyy H:mm:ss", kSpace}},
      {"pl-PL", {"pl-PL", "dd.MM.yyyy HH:mm:ss", kSpace}}, {"pl", {"pl-PL", "dd.MM.yyyy HH:mm:ss", kSpace}},
      {"tr-TR", {"tr-TR", "dd.MM.yyyy HH:mm:ss", kDot}}, {"tr", {"tr-TR", "dd.MM.yyyy HH:mm:ss", kDot}},
      {"nl-NL", {"nl-NL", "d-M-yyyy HH:mm:ss", kDot}},   {"nl", {"nl-NL", "d-M-yyyy HH:mm:ss", kDot}},
      {"ja-JP", {"ja-JP", "yyyy/MM/dd H:mm:ss", kComma}},  {"ja", {"ja-JP", "yyyy/MM/dd H:mm:ss", kComma}},
      {"zh-CN", {"zh-CN", "yyyy/M/d H:mm:ss", kComma}},    {"zh", {"zh-CN", "yyyy/M/d H:mm:ss", kComma}},
  };
  return table;
}

// The empty name marks this fallback; GroupSeparator tests for it to tell "no culture found" from
// a real entry.
constexpr Culture kInvariant = {"", "MM/dd/yyyy HH:mm:ss", kComma};

// Tries language and territory, then the language alone. "de_AT" has no "de-AT" entry and ends at
// "de", which gives de-DE; "pt_PT" has its own entry and so does not fall to the Brazilian one.
const Culture& CultureOf(const LocaleName& l) {
  const auto& table = Cultures();
  if (l.language.empty()) return kInvariant;
  if (auto it = table.find(l.language + "-" + l.territory); it != table.end()) return it->second;
  if (auto it = table.find(l.language); it != table.end()) return it->second;
  return kInvariant;
}

// English names of languages by ISO 639 code, as the platform's language values are named.
const std::map<std::string, std::string, std::less<>>& LanguageNames() {
  // Several codes may share one name: "he" and "iw" both give Hebrew, and "sr", "hr" and "bs" give
  // one common value.
  static const std::map<std::string, std::string, std::less<>> table = {
      {"af", "Afrikaans"},     {"ar", "Arabic"},        {"eu", "Basque"},
      {"be", "Belarusian"},    {"bg", "Bulgarian"},     {"ca", "Catalan"},
      {"zh", "Chinese"},       {"cs", "Czech"},         {"da", "Danish"},
      {"nl", "Dutch"},         {"en", "English"},       {"et", "Estonian"},
      {"fo", "Faroese"},       {"fi", "Finnish"},       {"fr", "French"},
      {"de", "German"},        {"el", "Greek"},         {"he", "Hebrew"},
      {"iw", "Hebrew"},        {"hi", "Hindi"},         {"hu", "Hungarian"},
      {"is", "Icelandic"},     {"id", "Indonesian"},    {"in", "Indonesian"},
      {"it", "Italian"},       {"ja", "Japanese"},      {"ko", "Korean"},
      {"lv", "Latvian"},       {"lt", "Lithuanian"},    {"nb", "Norwegian"},
      {"nn", "Norwegian"},     {"no", "Norwegian"},     {"pl", "Polish"},
      {"pt", "Portuguese"},    {"ro", "Romanian"},      {"ru", "Russian"},
      {"sr", "SerboCroatian"}, {"hr", "SerboCroatian"}, {"bs", "SerboCroatian"},
      {"sk", "Slovak"},        {"sl", "Slovenian"},     {"es", "Spanish"},
      {"sv", "Swedish"},       {"th", "Thai"},          {"tr", "Turkish"},
      {"uk", "Ukrainian"},     {"vi", "Vietnamese"},
  };
  return table;
}

std::string Two(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// A web address we are willing to hand to another program: http(s), no blanks or controls.
bool IsWebAddress(const std::string& url) {
  std::string lower;
  for (char c : url.substr(0, 8))
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t prefix = lower.rfind("https://", 0) == 0 ? 8 : lower.rfind("http://", 0) == 0 ? 7 : 0;
  if (prefix == 0 || url.size() == prefix) return false;
  return std::none_of(url.begin(), url.end(), [](char c) {
    // Without the unsigned cast, bytes of 0x80 and up could be negative where char is signed and
    // be refused as controls.
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

// libpng hands over the file in pieces; each is appended to the vector registered with
// png_set_write_fn.
void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void OnPngFlush(png_structp) {}

}  // namespace

LocaleName ParseLocaleName(std::string_view text) {
  // language[_territory][.codeset][@modifier]; "en-US" is accepted too.
  size_t end = text.find_first_of(".@");
  // For "ru_RU.UTF-8@euro" end is 5 and base is "ru_RU". With neither mark present end is npos and
  // base is the whole text.
  std::string_view base = text.substr(0, end);
  size_t sep = base.find_first_of("_-");
  LocaleName l;
  for (char c : base.substr(0, sep))
    l.language += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (sep != std::string_view::npos) {
    for (char c : base.substr(sep + 1))
      l.territory += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Tested after the codeset is cut and the case lowered, so "C.UTF-8" also becomes the empty
  // locale and leads to the invariant culture.
  if (l.language == "c" || l.language == "posix") l = {};
  return l;
}

// Reads the pattern as runs of one repeated letter, the run length choosing the padding. "M/d/yyyy
// h:mm:ss tt" for 5 March 2024, 00:07:09, gives "3/5/2024 12:07:09 AM". There is no quoting: a
// field letter is replaced wherever it stands.
std::string FormatDateTime(std::string_view pattern, const LocalDateTime& t) {
  std::string out;
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    switch (c) {
      case 'y': {
        std::string y = std::to_string(t.year);
        // Pads but never cuts: year 987 under "yyyy" gives "0987", and 2024 under "yy" stays
        // "2024".
        if (y.size() < run) y.insert(0, run - y.size(), '0');
        out += y;
        break;
      }
      case 'M':
        out += run >= 2 ? Two(t.month) : std::to_string(t.month);
        break;
      case 'd':
        out += run >= 2 ? Two(t.day) : std::to_string(t.day);
        break;
      case 'H':
        out += run >= 2 ? Two(t.hour) : std::to_string(t.hour);
        break;
      case 'h':
        out += run >= 2 ? Two(hour12) : std::to_string(hour12);
        break;
      case 'm':
        out += run >= 2 ? Two(t.minute) : std::to_string(t.minute);
        break;
      case 's':
        out += run >= 2 ? Two(t.second) : std::to_string(t.second);
        break;
      case 't':
        out += t.hour < 12 ? "AM" : "PM";
        break;
      default:
        out.append(run, c);
        break;
    }
    i += run;
  }
  return out;
}

DesktopDevice::DesktopDevice(std::filesystem::path dataFolder, EnvLookup env)
    : dataFolder_(std::move(dataFolder)), env_(std::move(env)) {
  // LC_ALL overrides all three; otherwise each kind has its own variable before LANG. Dates can
  // thus be German while the language is English.
  timeLocale_ = ParseLocaleName(FirstSet(env_, {"LC_ALL", "LC_TIME", "LANG"}));
  messageLocale_ = ParseLocaleName(FirstSet(env_, {"LC_ALL", "LC_MESSAGES", "LANG"}));
  numberLocale_ = ParseLocaleName(FirstSet(env_, {"LC_ALL", "LC_NUMERIC", "LANG"}));
}

DesktopDevice::~DesktopDevice() {
  // Collects only openers that have already ended; one still running is left alone, so shutdown
  // does not hang on it.
  ReapChildren();
}

LocalDateTime DesktopDevice::Now() const {
  if (fixedNow_) return *fixedNow_;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // struct tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string DesktopDevice::CultureName() const {
  return CultureOf(timeLocale_).name;
}

std::string DesktopDevice::DateTimePattern() const {
  return CultureOf(timeLocale_).pattern;
}

std::string DesktopDevice::DateTimeText(const LocalDateTime& t) const {
  return FormatDateTime(CultureOf(timeLocale_).pattern, t);
}

std::string DesktopDevice::GroupSeparator() const {
  // Uses the number locale, not the one for dates, so the two may follow different cultures.
  // "nb_NO" finds no culture and gets its no-break space from the list below, while an empty
  // locale ends at the comma.
  if (const Culture& c = CultureOf(numberLocale_); c.name[0] != '\0') return c.group;
  // Languages without a culture of their own here that group digits with a space.
  static const char* const spaced[] = {"be", "bg", "cs", "et", "fi", "hu", "kk", "lt",
                                       "lv", "nb", "nn", "no", "sk", "sv"};
  for (const char* l : spaced)
    if (numberLocale_.language == l) return kSpace;
  return kComma;
}

std::string DesktopDevice::LanguageName() const {
  const auto& names = LanguageNames();
  auto it = names.find(messageLocale_.language);
  // An empty language, as left by "C", is not in the table and also gives "Unknown".
  return it == names.end() ? "Unknown" : it->second;
}

bool DesktopDevice::OpenUrl(const std::string& url) {
  // Each call first clears openers left by earlier ones, so finished processes do not pile up as
  // zombies during a long session.
  ReapChildren();
  if (!IsWebAddress(url)) return false;
  // argv needs writable char pointers, hence the local copies of both strings.
  std::string program = opener_;
  std::string arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // True means only that the process was started; its exit status is never looked at.
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  children_.push_back(pid);
  return true;
}

void DesktopDevice::ReapChildren() {
  // Opener processes end quickly; collect the finished ones without ever waiting.
  std::erase_if(children_, [](pid_t pid) {
    int status = 0;
    // 0 means still running and keeps the pid. A collected child returns its pid and an error
    // returns -1; both drop the entry, so no pid is waited for again after it is collected.
    return waitpid(pid, &status, WNOHANG) != 0;
  });
}

Image DesktopDevice::CaptureScreen() {
  return capture_ ? capture_() : Image{};
}

std::vector<uint8_t> DesktopDevice::EncodePng(const Image& img) {
  std::vector<uint8_t> out;
  // Every row pointer below relies on this check: the buffer must hold exactly width * height * 4
  // bytes. Multiplying as size_t keeps large dimensions from overflowing int. A mismatch returns
  // an empty vector, the same answer as a libpng failure.
  if (img.width <= 0 || img.height <= 0 ||
      img.rgba.size() != static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4)
    return out;
  std::vector<png_const_bytep> rows(static_cast<size_t>(img.height));
  // Rows point into img without copying, so img must stay unchanged until writing ends. In a
  // picture 4 pixels wide, row 1 starts at byte 16.
  for (int y = 0; y < img.height; ++y)
    rows[static_cast<size_t>(y)] = img.rgba.data() + static_cast<size_t>(y) * img.width * 4;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp; everything with a destructor lives above this point.
  if (!info || setjmp(png_jmpbuf(png))) {
    // Reached when info could not be made or when any later libpng call fails; clearing out drops
    // a half-written file.
    png_destroy_write_struct(&png, &info);
    out.clear();
    return out;
  }
  png_set_write_fn(png, &out, &OnPngWrite, &OnPngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height),
               8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The cast only satisfies libpng's non-const signature; writing does not alter the caller's
  // pixels.
  png_write_rows(png, const_cast<png_bytepp>(rows.data()), static_cast<png_uint_32>(img.height));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace twang
