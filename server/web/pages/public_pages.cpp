/*
 * Builds the public ladder, search and player pages and answers requests for them, the style sheet
 * and the head pictures. Handle picks by path: style and pictures come from memory filled by the
 * constructor, while a page goes through Cached, which returns a stored copy or calls a page
 * builder, and then through Reply, which settles on a 304, the gzip bytes or the plain text. The
 * builders return a status with their HTML and read their data from the WebService. The cache is
 * split into parts with a lock each, and the service's generation number marks a stored page as
 * current.
 */
#include "server/web/pages/public_pages.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

#include "protocol/list_format.h"
#include "server/web/pages/gzip.h"
#include "server/web/pages/html.h"
#include "server/web/pages/site_css.h"
#include "server/web/web_service.h"

namespace twang::web::pages {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHtml = "text/html; charset=utf-8";
// Pages are checked again on every view (a 304 when unchanged); pictures and style for a day.
constexpr const char* kRevalidate = "no-cache";
constexpr const char* kKeepADay = "public, max-age=86400";
// A search longer than a name can be finds nothing more.
constexpr size_t kMostSearchLength = 40;
// Pages shorter than this are sent as they are.
constexpr size_t kLeastPacked = 2048;
// The longest id in bytes: 128 characters of up to four bytes each.
constexpr size_t kMostIdBytes = 4 * 128;

// Equal for equal bodies, on every server of the same build.
std::string EtagOf(std::string_view body) {
  const uint64_t h = std::hash<std::string_view>()(body);
  // Two quotes, sixteen hex digits and the closing zero take 19 bytes. The quotes are part of the
  // tag, and Reply relies on the last character being one.
  char buf[24];
  std::snprintf(buf, sizeof buf, "\"%016llx\"", static_cast<unsigned long long>(h));
  return buf;
}

std::shared_ptr<const std::string> Share(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

// The first parameter of that name wins. A missing one and an empty one both give an empty view,
// which callers treat alike.
std::string_view Param(const PageRequest& r, std::string_view name) {
  for (const auto& [k, v] : r.params)
    if (k == name) return v;
  return {};
}

// A page number from the query: 1 for anything that is not a positive number.
size_t PageNumber(std::string_view text) {
  size_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole text must be a number: "2x", "-1", "0" and a value too large for size_t all give
  // page 1.
  if (ec != std::errc() || end != text.data() + text.size() || n == 0) return 1;
  return n;
}

// A time in UTC as strftime writes it.
std::string UtcTime(int64_t seconds, const char* format) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// Encoding the id keeps a slash, question mark or quote in it from ending the path segment or the
// href attribute around it.
void AppendPlayerLink(std::string& out, const std::string& id) {
  out += "/player/";
  AppendUrlComponent(out, id);
}

// A name as a page shows it: escaped, and isolated so that right-to-left marks inside it
// cannot reorder the text around it.
void AppendName(std::string& out, std::string_view name) {
  out += "<bdi>";
  AppendEscaped(out, name);
  out += "</bdi>";
}

// The search box, showing the query searched for (if any).
void AppendSearchForm(std::string& out, const PageTexts& t, std::string_view query) {
  out += "<form class=\"search\" action=\"/search\" method=\"get\" role=\"search\">"
         "<label for=\"q\">";
  out += t.searchLabel;
  // The maxlength repeats kMostSearchLength, so the two have to change together. The browser's
  // limit is only a convenience; Handle applies its own to the query.
  out += "</label><input id=\"q\" type=\"search\" name=\"q\" maxlength=\"40\"";
  if (!query.empty()) {
    out += " value=\"";
    AppendEscaped(out, query);
    out += "\"";
  }
  out += " placeholder=\"";
  out += t.searchPlaceholder;
  out += "\"><button type=\"submit\">";
  out += t.searchButton;
  out += "</button></form>\n";
}

// The href goes in unescaped, so callers may pass only addresses built here, such as "/" or
// "/?page=2".
void AppendBack(std::string& out, const PageTexts& t, const std::string& href) {
  out += "<p class=\"back\"><a href=\"" + href + "\">";
  out += t.backToLadder;
  out += "</a></p>\n";
}

}  // namespace

// Loads everything that does not change while serving, so that later requests need no disk access
// for it. The limiter reads its settings from options_, not from the parameter that was moved
// away, so options_ has to be declared before searches_ in the class.
PublicPages::PublicPages(WebService& service, PagesOptions options, int32_t maxAvatar)
    : service_(service),
      options_(std::move(options)),
      css_(Share(kSiteCss)),
      cssTag_(EtagOf(kSiteCss)),
      searches_(options_.searchesPerMinute, options_.searchBurst) {
  // Avatar ids run from 0 to maxAvatar inclusive, hence the extra slot; a negative maximum leaves
  // just slot 0. A slot stays null when its file is missing or does not start with the PNG
  // signature, and users of heads_ must check for that.
  heads_.resize(static_cast<size_t>(std::max(maxAvatar, 0)) + 1);
  if (options_.headsDir.empty()) return;
  for (size_t id = 0; id < heads_.size(); ++id) {
    std::ifstream in(options_.headsDir / (std::to_string(id) + ".png"), std::ios::binary);
    if (!in) continue;
    std::ostringstream all;
    all << in.rdbuf();
    if (in && all.str().starts_with("\x89PNG")) heads_[id] = Share(all.str());
  }
}

// Counts the pictures really loaded, which can be fewer than the slots in heads_.
size_t PublicPages::HeadCount() const {
  return static_cast<size_t>(std::count_if(heads_.begin(), heads_.end(),
                                           [](const auto& h) { return h != nullptr; }));
}

// For answers that must not be stored by the browser: the 404 page and the 429 for too many
// searches. They carry no tag, so they are never answered with a 304.
PageReply PublicPages::Uncached(int status, std::string body, Language language) const {
  PageReply r;
  r.status = status;
  r.contentType = kHtml;
  r.body = Share(std::move(body));
  r.cacheControl = "no-store";
  r.language = TextsFor(language).code;
  return r;
}

// Turns a cached page into an answer for one request. The page is shared with other threads, so it
// is only read here: the body is passed on as a shared pointer, and the tag is changed in the
// reply's own copy.
PageReply PublicPages::Reply(const Rendered& page, Language language,
                             const PageRequest& request) const {
  PageReply r;
  r.contentType = kHtml;
  r.cacheControl = kRevalidate;
  r.language = TextsFor(language).code;
  r.etag = page.etag;
  // Only a 200 page may become a 304; a 503 is sent in full each time. The browser may hold either
  // form, so both tags are tried: for a page tagged "ab12" the packed form is "ab12-gz", with the
  // suffix inside the quotes.
  if (page.status == 200 &&
      (request.ifNoneMatch == page.etag ||
       (page.gzipped && request.ifNoneMatch == page.etag.substr(0, page.etag.size() - 1) + "-gz\""))) {
    r.status = 304;
    r.body = Share({});
    return r;
  }
  r.status = page.status;
  if (page.gzipped && AcceptsGzip(request.acceptEncoding)) {
    r.body = page.gzipped;
    r.contentEncoding = "gzip";
    // The two forms are two representations: each has its tag.
    r.etag.insert(r.etag.size() - 1, "-gz");
  } else {
    // Reached when the browser does not take gzip, and also when the page was too short to pack or
    // packing failed.
    r.body = page.body;
  }
  return r;
}

PageReply PublicPages::Handle(const PageRequest& request) {
  const std::string_view path = request.path;
  if (path == "/site.css") {
    PageReply r;
    r.contentType = "text/css; charset=utf-8";
    r.cacheControl = kKeepADay;
    r.etag = cssTag_;
    r.status = request.ifNoneMatch == cssTag_ ? 304 : 200;
    r.body = r.status == 304 ? Share({}) : css_;
    return r;
  }
  if (path.starts_with("/heads/")) {
    std::string_view file = path.substr(7);
    size_t id = 0;
    auto [end, ec] = std::from_chars(file.data(), file.data() + file.size(), id);
    // What follows the number must be exactly ".png", so "7.png" is found and "7.png.bak" is not.
    // The range is checked before heads_ is indexed, and an empty slot gives the same 404 as an
    // unknown id.
    if (ec == std::errc() && std::string_view(end, file.data() + file.size() - end) == ".png" &&
        end != file.data() && id < heads_.size() && heads_[id]) {
      PageReply r;
      r.contentType = "image/png";
      r.cacheControl = kKeepADay;
      r.body = heads_[id];
      return r;
    }
    PageReply r;
    r.status = 404;
    r.contentType = "text/plain; charset=utf-8";
    r.body = Share("no such picture");
    return r;
  }

  const Language language = ChooseLanguage(request.acceptLanguage);
  const std::string lang = TextsFor(language).code;
  // The cleaned query is used both as the cache key and as the text searched for, so requests that
  // clean to the same text share one page. If nothing is left of it, /search shows the ladder
  // instead.
  const std::string query =
      path == "/search" ? protocol::CleanText(std::string_view(Param(request, "q")), kMostSearchLength)
                        : std::string();
  if (path == "/" || path == "/search") {
    if (!query.empty()) {
      // The key holds the kind of page, the language and then the free text. The text comes last,
      // so a "|" typed into a search cannot make it look like another kind of page. Only searches
      // pass an address, which puts them under the rate limit.
      auto page = Cached("s|" + lang + "|" + query,
                         [&] { return SearchPage(language, query); }, &request.clientAddress);
      if (!page)
        return Uncached(429, Head(language, TextsFor(language).ladderTitle) + "<p class=\"note\">" +
                                 TextsFor(language).tooManySearches + "</p>" + Foot(language),
                        language);
      return Reply(**page, language, request);
    }
    // Pages past the bottom share one key, so made-up numbers do not fill the cache.
    size_t number = PageNumber(Param(request, "page"));
    const size_t players = service_.PlayerCount();
    // Rounds up: 101 players at 50 a page need 3 pages, and an empty ladder still has one. With 3
    // pages, a request for 4 or for 9999 becomes 4. The page size must be above zero, as it is the
    // divisor.
    const size_t last = std::max<size_t>(1, (players + options_.pageSize - 1) / options_.pageSize);
    if (number > last) number = last + 1;
    auto page = Cached("l|" + lang + "|" + std::to_string(number),
                       [&] { return LadderPage(language, number); }, nullptr);
    // Without an address to limit, Cached always returns a page, so the result is used unchecked.
    // The same holds for player pages below.
    return Reply(**page, language, request);
  }
  if (path.starts_with("/player/")) {
    std::string id = std::string(path.substr(8));
    if (id.size() <= kMostIdBytes) {
      auto page = Cached("p|" + lang + "|" + id, [&] { return PlayerPage(language, id); }, nullptr);
      // 503: the player is there, the results could not be read.
      if ((*page)->status != 404) return Reply(**page, language, request);
    }
  }
  // Unknown paths, ids that are too long and ids without a player all end here.
  return Uncached(404, NotFoundPage(language), language);
}

// Returns the stored page if it is fresh enough, otherwise renders and stores a new one. An empty
// result means the address has used up its searches, which can only happen when limitedAddress is
// given.
std::optional<std::shared_ptr<const PublicPages::Rendered>> PublicPages::Cached(
    const std::string& key, const Render& render, const std::string* limitedAddress) {
  // Read before rendering on purpose. If the ladder changes meanwhile, the page carries the older
  // number and is seen as outdated later; read afterwards, old content would pass for current.
  const uint64_t generation = service_.Generation();
  const auto now = Clock::now();
  const auto stale = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options_.maxStaleSeconds));
  CachePart& part = parts_[std::hash<std::string>()(key) % kCacheParts];
  {
    // Readers share this lock and it is released before rendering, so a slow page holds up no one.
    // The price is that two threads may render the same page at once.
    std::shared_lock lock(part.mutex);
    auto it = part.pages.find(key);
    // A page of an older generation is still served while it is young: with maxStaleSeconds at 5,
    // one made 3 seconds ago is reused even if the ladder has moved. This bounds the rendering
    // when results come in quickly.
    if (it != part.pages.end() &&
        (it->second->generation == generation || now - it->second->at < stale))
      return it->second;
  }
  // The limit is tested after the lookup, so a search answered from the cache costs the address
  // nothing.
  if (limitedAddress && !searches_.Allow(*limitedAddress, now)) return std::nullopt;
  auto [status, body] = render();
  auto page = std::make_shared<Rendered>();
  page->status = status;
  page->etag = EtagOf(body);
  // A page that fits in a packet or two gains little from compression.
  if (body.size() >= kLeastPacked)
    if (std::string packed = Gzip(body); !packed.empty()) page->gzipped = Share(std::move(packed));
  page->body = Share(std::move(body));
  page->generation = generation;
  page->at = now;
  // Only pages that exist are kept: made-up addresses would otherwise take the places.
  if (status != 200) return std::shared_ptr<const Rendered>(page);
  std::unique_lock lock(part.mutex);
  auto [it, added] = part.pages.try_emplace(key, page);
  // The key was there already, either outdated or just stored by another thread. Only the page is
  // replaced: the key is in the order list already, and a second entry would later evict the page
  // too early.
  if (!added) {
    it->second = page;
    return std::shared_ptr<const Rendered>(page);
  }
  part.order.push_back(key);
  // Each part gets an equal share of the total, but at least one page. The oldest key by first
  // insertion goes first, however often it is read. The new key is at the back, so it survives
  // this loop.
  const size_t most = std::max<size_t>(1, options_.cachedPages / kCacheParts);
  while (part.pages.size() > most && !part.order.empty()) {
    part.pages.erase(part.order.front());
    part.order.pop_front();
  }
  return std::shared_ptr<const Rendered>(page);
}

// Opens the document up to and including the main element, which Foot closes, so every page needs
// both. The title may hold a player's name or a query and is escaped here; callers pass it raw.
std::string PublicPages::Head(Language language, std::string_view title) const {
  const PageTexts& t = TextsFor(language);
  std::string out;
  out.reserve(2048);
  out += "<!DOCTYPE html>\n<html lang=\"";
  out += t.code;
  out +=
      "\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  AppendEscaped(out, title);
  out += " \u2014 ";
  out += t.siteName;
  out +=
      "</title>\n<link rel=\"stylesheet\" href=\"/site.css\">\n</head>\n<body>\n"
      "<header class=\"top\"><div class=\"bar\"><a class=\"brand\" href=\"/\">";
  // The brand shows picture 1, and only if it was loaded, so a server without pictures has no
  // broken image.
  if (heads_.size() > 1 && heads_[1]) out += "<img src=\"/heads/1.png\" alt=\"\">";
  out += t.siteName;
  out += "</a></div></header>\n<main>\n";
  return out;
}

std::string PublicPages::Foot(Language language) const {
  std::string out = "</main>\n<footer>";
  out += TextsFor(language).footer;
  out += "</footer>\n</body>\n</html>\n";
  return out;
}

// A missing picture leaves an empty placeholder instead of an image. The height follows from the
// width by the 9 to 8 ratio of the pictures: 40 gives 45, and 96 gives 108.
void PublicPages::AppendHead(std::string& out, int32_t avatar, int size) const {
  const auto id = static_cast<size_t>(avatar);
  if (avatar < 0 || id >= heads_.size() || !heads_[id]) {
    out += "<span class=\"nohead\"></span>";
    return;
  }
  // The pictures are drawn at 72 x 81 pixels.
  out += "<img class=\"head\" src=\"/heads/" + std::to_string(id) + ".png\" alt=\"\" width=\"" +
         std::to_string(size) + "\" height=\"" + std::to_string(size * 9 / 8) + "\">";
}

void PublicPages::AppendRow(std::string& out, const PlayerView& p) const {
  out += "<li";
  // The first three ranks get the classes top1 to top3. This goes by rank and not by place in the
  // list, so they show in search results as well.
  if (p.rank <= 3) out += " class=\"top" + std::to_string(p.rank) + "\"";
  out += "><span class=\"rank\">";
  out += std::to_string(p.rank);
  out += "</span>";
  AppendHead(out, p.avatar, 40);
  out += "<a class=\"name\" href=\"";
  AppendPlayerLink(out, p.id);
  out += "\">";
  AppendName(out, p.name);
  out += "</a></li>\n";
}

// Pages count from 1. A page past the last is still a 200, with a note and a link to the top, so
// it can be cached under the one key Handle gives to all such pages.
std::pair<int, std::string> PublicPages::LadderPage(Language language, size_t page) const {
  const PageTexts& t = TextsFor(language);
  const size_t size = options_.pageSize;
  const size_t players = service_.PlayerCount();
  const size_t last = std::max<size_t>(1, (players + size - 1) / size);
  std::string out = Head(language, t.ladderTitle);
  AppendSearchForm(out, t, "");
  out += "<h1>";
  out += t.ladderTitle;
  out += "</h1>\n<p class=\"count\">";
  out += PlayerCount(players, language);
  out += "</p>\n<div class=\"panel\">";
  std::vector<PlayerView> rows;
  // Ranks start at 1: page 3 at 50 a page begins with rank 101. Past the last page nothing is
  // asked for and the rows stay empty.
  if (page <= last) rows = service_.Ranks((page - 1) * size + 1, size);
  if (rows.empty()) {
    out += "<p class=\"note\">";
    out += players == 0 ? t.emptyLadder : t.emptyPage;
    out += "</p>";
  } else {
    out += "<ol class=\"ladder\" start=\"" + std::to_string(rows.front().rank) + "\">\n";
    for (const PlayerView& p : rows) AppendRow(out, p);
    out += "</ol>";
  }
  out += "</div>\n";
  if (last > 1 || page > last) {
    out += "<nav class=\"pages\">";
    if (page > last) {
      out += "<a href=\"/\">";
      out += t.firstPage;
      out += "</a>";
    } else {
      // An empty span stands in for a link that does not apply, here and on the right, so the bar
      // has three parts on every ladder page that exists.
      out += page > 1 ? "<a rel=\"prev\" href=\"/?page=" + std::to_string(page - 1) + "\">" +
                            t.previous + "</a>"
                      : "<span></span>";
      out += "<span class=\"here\">" + std::string(t.pageWord) + " " + Grouped(page, language) +
             " " + t.ofWord + " " + Grouped(last, language) + "</span>";
      out += page < last ? "<a rel=\"next\" href=\"/?page=" + std::to_string(page + 1) + "\">" +
                               t.next + "</a>"
                         : "<span></span>";
    }
    out += "</nav>\n";
  }
  out += Foot(language);
  return {200, std::move(out)};
}

std::pair<int, std::string> PublicPages::SearchPage(Language language,
                                                    const std::string& query) const {
  const PageTexts& t = TextsFor(language);
  const std::string folded = FoldCase(query);
  std::vector<PlayerView> rows = service_.FindPlayers(
      [&folded](std::string_view name) {
        // Both sides are folded and the query may match anywhere in a name: "ЁЖ" is found in
        // "ежик". The heading and the search box still show the query unfolded.
        return FoldCase(name).find(folded) != std::string::npos;
      },
      options_.pageSize);
  std::string out = Head(language, std::string(t.searchTitle) + query);
  AppendSearchForm(out, t, query);
  out += "<h1>";
  out += t.searchTitle;
  AppendName(out, query);
  out += "</h1>\n<div class=\"panel\">";
  if (rows.empty()) {
    out += "<p class=\"note\">";
    out += t.noMatch;
    out += "</p>";
  } else {
    out += "<ol class=\"ladder\">\n";
    for (const PlayerView& p : rows) AppendRow(out, p);
    out += "</ol>";
  }
  out += "</div>\n";
  AppendBack(out, t, "/");
  out += Foot(language);
  return {200, std::move(out)};
}

std::pair<int, std::string> PublicPages::PlayerPage(Language language,
                                                    const std::string& id) const {
  const PageTexts& t = TextsFor(language);
  std::optional<PlayerView> player = service_.PlayerById(id);
  // Handle drops this page on seeing the 404 and builds its own, uncached one.
  if (!player) return {404, NotFoundPage(language)};
  const size_t players = service_.PlayerCount();
  std::string out = Head(language, player->name);
  out += "<div class=\"panel profile\">";
  AppendHead(out, player->avatar, 96);
  out += "<div><h1>";
  AppendName(out, player->name);
  out += "</h1><p class=\"place\">";
  out += t.positionLabel;
  out += " <strong>";
  out += Grouped(player->rank, language);
  out += "</strong> ";
  out += t.ofWord;
  out += " ";
  out += Grouped(players, language);
  out += "</p></div></div>\n<h2>";
  out += t.resultsTitle;
  out += "</h2>\n<div class=\"panel\">";
  auto results = service_.RecentResults(id, options_.recentResults);
  // A storage that cannot answer now leaves the list out, and the page is not kept.
  if (!results || results->empty()) {
    out += "<p class=\"note\">";
    // Three cases are told apart: the results could not be read, this player has none yet, or the
    // server does not record any.
    out += !results ? t.resultsUnreadable : options_.countsResults ? t.noResults : t.resultsNotKept;
    out += "</p>";
  } else {
    out += "<table class=\"results\"><thead><tr><th>";
    out += t.dateHeader;
    out += "</th><th>";
    out += t.resultHeader;
    out += "</th><th>";
    out += t.opponentHeader;
    out += "</th></tr></thead><tbody>\n";
    for (const ClaimRoom& r : *results) {
      // The page is written from this player's side: whoever is not the player in the pair is the
      // opponent.
      const bool won = r.winner == id;
      const std::string& other = won ? r.loser : r.winner;
      out += "<tr><td><time datetime=\"" + UtcTime(r.time, "%Y-%m-%dT%H:%M:%SZ") + "\">" +
             UtcTime(r.time, "%Y-%m-%d %H:%M") + "</time></td>";
      out += won ? "<td class=\"win\">" : "<td class=\"loss\">";
      out += won ? t.win : t.loss;
      out += "</td><td>";
      // The opponent is looked up now, so the current name is shown. One the service does not find
      // gets a plain text without a link.
      if (std::optional<PlayerView> o = service_.PlayerById(other)) {
        out += "<a href=\"";
        AppendPlayerLink(out, other);
        out += "\">";
        AppendName(out, o->name);
        out += "</a>";
      } else {
        out += t.unknownOpponent;
      }
      out += "</td></tr>\n";
    }
    out += "</tbody></table>";
  }
  out += "</div>\n";
  // Leads back to the ladder page this player is on: at 50 a page, rank 50 gives page 1 and rank
  // 51 gives page 2.
  AppendBack(out, t, "/?page=" + std::to_string((player->rank - 1) / options_.pageSize + 1));
  out += Foot(language);
  // The 503 matters to Cached, which keeps only 200 pages: the next request tries the storage
  // again instead of repeating the failure.
  return {results ? 200 : 503, std::move(out)};
}

// Serves for any address that leads nowhere, not just for players, though the text speaks of a
// player.
std::string PublicPages::NotFoundPage(Language language) const {
  const PageTexts& t = TextsFor(language);
  std::string out = Head(language, t.unknownPlayer);
  out += "<div class=\"panel\"><p class=\"note\">";
  out += t.unknownPlayer;
  out += "</p></div>\n";
  AppendBack(out, t, "/");
  out += Foot(language);
  return out;
}

}  // namespace twang::web::pages
