// twang-web's public pages: the ladder at "/" (paged by "?page=N"), the search by name at
// "/search?q=NAME", a page for each player at "/player/ID", and what they link to: avatar heads
// at "/heads/N.png" and the style sheet at "/site.css". Plain server-rendered HTML in English or Russian (by Accept-Language).
// A rendered page is kept and served again until the ladder changes (and for up to
// maxStaleSeconds after, so a busy ladder costs one render a second per page, not one a view).
// One instance per web server; it reads the WebService it is given, which outlives it. Handle
// may be called from any number of threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/web/pages/page_language.h"
#include "server/web/rate_limiter.h"

namespace twang::web {

class WebService;
struct PlayerView;

namespace pages {

struct PagesOptions {
  std::filesystem::path headsDir;  // N.png is avatar N's head; empty: pages without pictures
  double maxStaleSeconds = 1;      // how long a page outlives a change of the ladder
  size_t cachedPages = 16384;      // pages kept at once; the oldest goes first
  size_t pageSize = 100;           // players on one page of the ladder, and most search hits
  size_t recentResults = 20;       // results on a player's page
  // Whether this server counts ranked rooms (it does with the game services' key); a server that
  // does not says so on a player's page instead of "none yet" (any it counted before still show).
  bool countsResults = true;
  // Searches rendered for one client address (one served from the cache costs nothing).
  double searchesPerMinute = 30;
  double searchBurst = 10;
};

struct PageRequest {
  std::string path;  // percent-decoded, without the query
  std::vector<std::pair<std::string, std::string>> params;  // the query, decoded
  std::string acceptLanguage;
  std::string ifNoneMatch;
  std::string acceptEncoding;
  std::string clientAddress;
};

struct PageReply {
  int status = 200;
  std::string contentType;
  std::shared_ptr<const std::string> body;  // shared with the cache; never null
  std::string contentEncoding;              // "gzip" when the body is compressed; else empty
  std::string etag;                         // empty: none
  std::string cacheControl;
  // Set for pages: Content-Language, and Vary: Accept-Language, Accept-Encoding.
  std::string language;
};

class PublicPages {
 public:
  // Reads the heads folder once, now. maxAvatar bounds the ids looked for.
  PublicPages(WebService& service, PagesOptions options, int32_t maxAvatar);

  PageReply Handle(const PageRequest& request);

  // Avatar heads found in the folder.
  size_t HeadCount() const;

 private:
  struct Rendered {
    int status = 200;
    std::shared_ptr<const std::string> body;
    std::shared_ptr<const std::string> gzipped;  // null when zlib failed
    std::string etag;
    uint64_t generation = 0;
    std::chrono::steady_clock::time_point at;
  };
  using Render = std::function<std::pair<int, std::string>()>;

  // The page of this key from the cache, or rendered now (and kept when its status is 200);
  // nullopt when rendering was refused by the search limit.
  std::optional<std::shared_ptr<const Rendered>> Cached(const std::string& key, const Render& render,
                                                        const std::string* limitedAddress);
  PageReply Reply(const Rendered& page, Language language, const PageRequest& request) const;
  PageReply Uncached(int status, std::string body, Language language) const;

  std::pair<int, std::string> LadderPage(Language language, size_t page) const;
  std::pair<int, std::string> SearchPage(Language language, const std::string& query) const;
  std::pair<int, std::string> PlayerPage(Language language, const std::string& id) const;
  std::string NotFoundPage(Language language) const;
  // The page's opening up to its content, and its end.
  std::string Head(Language language, std::string_view title) const;
  std::string Foot(Language language) const;
  void AppendRow(std::string& out, const PlayerView& p) const;
  void AppendHead(std::string& out, int32_t avatar, int size) const;

  WebService& service_;
  const PagesOptions options_;
  std::vector<std::shared_ptr<const std::string>> heads_;  // by avatar id; null: none
  std::shared_ptr<const std::string> css_;
  std::string cssTag_;

  // The cache in parts by the key's hash: a render kept in one part holds up no reader of
  // another, and the busiest page is read under a shared lock.
  struct CachePart {
    std::shared_mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const Rendered>> pages;
    std::deque<std::string> order;  // keys, oldest first
  };
  static constexpr size_t kCacheParts = 16;
  CachePart parts_[kCacheParts];
  RateLimiter searches_;
};

}  // namespace pages
}  // namespace twang::web
