// The public pages over a real web service and its SQLite file: hostile names stay text on
// every page, the ladder is paged best first, the name search, a player's page with its counted
// results, the cache between changes of the ladder, and the pictures; then the same pages
// through the HTTP server with their headers.
#include "server/web/pages/public_pages.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "server/web/pages/html.h"
#include "server/web/web_server.h"
#include "server/web/web_service.h"
#include "tests/server/web/forms.h"
#include "tests/server/web/memory_storage.h"
#include "tests/support/temp_dir.h"

namespace twang::web::pages {
namespace {

// A folder of heads for avatars 0, 1, 2 and 5: files that open as PNG files do, each with bytes
// of its own (the server checks no more than that).
std::filesystem::path MakeHeads(const std::filesystem::path& dir) {
  const std::filesystem::path heads = dir / "heads";
  std::filesystem::create_directories(heads);
  // The gaps matter: tests give players avatars such as 3 to see what a row shows when no picture
  // exists, and the head count and the 404 cases rest on exactly these four ids.
  for (int id : {0, 1, 2, 5}) {
    // The id is written into one byte of the data, so no two files are equal and a test comparing
    // bytes would notice the wrong head being served.
    const unsigned char png[] = {
        0x89, 'P',  'N',  'G',  0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 'I',  'H',
        'D',  'R',  0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 'I',  'D',  'A',  'T',  0x78,
        0x9c, 0x63, static_cast<unsigned char>(id), 0x00, 0x00, 0x00, 0x05, 0x00, 0x01,
        0x0d, 0x0a, 0x2d, 0xb4, 0x00, 0x00, 0x00, 0x00, 'I',  'E',  'N',  'D',  0xae, 0x42,
        0x60, 0x82};
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a server reads the folder. The length is passed explicitly because the data holds zero
    // bytes.
    std::ofstream(heads / (std::to_string(id) + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png), sizeof png);
  }
  return heads;
}

// Gives the file's bytes unchanged, or an empty string when it cannot be opened.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The search resumes one character after each match, so overlapping matches would count too; the
// tags counted here cannot overlap.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The names of a page's ladder rows, in order.
std::vector<std::string> RowNames(const std::string& html) {
  // Names come back as they stand in the HTML, still escaped. Collecting stops at the first row
  // whose name is not properly opened and closed, so a broken row shows up as a list that is too
  // short.
  std::vector<std::string> names;
  const std::string open = "<a class=\"name\" href=\"", name = "\"><bdi>", close = "</bdi></a>";
  for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
    const size_t from = html.find(name, at), to = html.find(close, at);
    if (from == std::string::npos || to == std::string::npos || to < from) break;
    names.push_back(html.substr(from + name.size(), to - from - name.size()));
  }
  return names;
}

// Runs PublicPages directly over a WebService and its database file, with no HTTP between. A test
// calls Open first, with the options it needs, then fills the ladder through Join and Beat and the
// results through Claim, and reads pages with Get or Html.
class PublicPagesTest : public ::testing::Test {
 protected:
  // A failed ASSERT in here leaves only this helper, not the test that called it. It may be called
  // again in one test, provided TearDown has run in between.
  void Open(PagesOptions options = {}) {
    // Only an empty folder name is replaced, so a test that wants no pictures names a folder that
    // does not exist.
    if (options.headsDir.empty()) options.headsDir = MakeHeads(dir.Path());
    auto store = WebStore::Open(dir / dbName);
    ASSERT_TRUE(store) << store.error().message;
    // The pointer is taken before the store moves into the service, which owns it from then on. It
    // may be used only until TearDown destroys the service.
    store_ = store->get();
    auto service = WebService::Open(std::move(*store), protocol::kDefaultKeyCodes, WebLimits{});
    ASSERT_TRUE(service) << service.error().message;
    service_ = std::move(*service);
    pages_ = std::make_unique<PublicPages>(*service_, options, WebLimits{}.maxAvatar);
  }
  // The pages are built over the service, so they go first. Some tests call this themselves to
  // open a second database; the later call by the test framework then finds null pointers and does
  // nothing. The service is also null when Open failed early.
  void TearDown() override {
    pages_.reset();
    if (service_) service_->Close();
    service_.reset();
  }
  // Sends the same form body the game's top list request carries. A newcomer is placed at the
  // bottom, so players rank in the order they joined until somebody wins.
  void Join(const std::string& id, const std::string& name, int avatar = 1) {
    ASSERT_EQ(service_->TopList(Body({id, name, std::to_string(avatar)})).status, 200);
  }
  // A winner ranked below the loser moves to the place just above: with a b c d e, e beating a
  // gives e a b c d.
  void Beat(const std::string& winner, const std::string& loser) {
    ASSERT_EQ(service_->Win(WinBody(winner, loser)).status, 200);
  }
  // A counted room, as a win with the services' receipt leaves one.
  void Claim(const std::string& room, const std::string& winner, const std::string& loser,
             int64_t time) {
    // Written straight to the store, so the result appears on the players' pages but nobody
    // changes place. Tests that need a new order use Beat instead.
    std::vector<WriteOp> ops;
    ops.emplace_back(ClaimRoom{room, winner, loser, time});
    // Submit only hands the write over; waiting until it is durable makes sure that the next page
    // read finds it.
    ASSERT_TRUE(store_->WaitDurable(store_->Submit(std::move(ops))));
  }
  // The path and parameters are given already decoded, as the HTTP layer would pass them. The
  // address matters only to tests of the search allowance, which is counted for each address.
  PageReply Get(const std::string& path, std::vector<std::pair<std::string, std::string>> params = {},
                const std::string& language = "", const std::string& address = "10.0.0.1") {
    PageRequest r;
    r.path = path;
    r.params = std::move(params);
    r.acceptLanguage = language;
    r.clientAddress = address;
    return pages_->Handle(r);
  }
  std::string Html(const std::string& path,
                   std::vector<std::pair<std::string, std::string>> params = {},
                   const std::string& language = "") {
    PageReply r = Get(path, std::move(params), language);
    // An EXPECT, because a fatal assertion cannot be used in a function that returns a value. The
    // body of an unexpected answer is therefore still returned, which helps to show what went
    // wrong.
    EXPECT_EQ(r.status, 200) << path;
    return *r.body;
  }

  // Declared first and so destroyed last: the folder outlives the service and the database file
  // open in it.
  test::TempDir dir;
  // A test that opens twice changes this name to start from an empty ladder in the same folder.
  std::string dbName = "web.db";
  // Not owned: it points into the service, for writes that Claim makes behind its back.
  WebStore* store_ = nullptr;
  std::unique_ptr<WebService> service_;
  std::unique_ptr<PublicPages> pages_;
};

TEST_F(PublicPagesTest, HostileNamesStayTextOnEveryPage) {
  Open();
  const std::vector<std::string> hostile = {
      "<script>alert(1)</script>",
      "\"><img src=x onerror=alert(1)>",
      "' onmouseover='alert(1)",
      "</bdi></a></li><li>fake",
      "&lt;b&gt;&amp;",
      "\u202Egnp.exe\u200F",
  };
  Join("host", "Host");
  for (size_t i = 0; i < hostile.size(); ++i) {
    const std::string id = "h" + std::to_string(i);
    Join(id, hostile[i], 2);
    // Each hostile player beats the same host, so the host's page lists them all as opponents,
    // while each one's own page shows the name as its heading.
    Claim("room" + std::to_string(i), id, "host", 1000 + static_cast<int64_t>(i));
  }
  const std::string ladder = Html("/");
  const std::string host = Html("/player/host");  // every hostile player as an opponent
  for (size_t i = 0; i < hostile.size(); ++i) {
    SCOPED_TRACE(hostile[i]);
    // Escaped has its own tests, so it can serve as the measure here: the name must appear in
    // exactly this form, inside its isolating element.
    const std::string shown = "<bdi>" + Escaped(hostile[i]) + "</bdi>";
    const std::string own = Html("/player/h" + std::to_string(i));
    // The raw name is also the query, so this page shows it twice: in the result row and in the
    // search box.
    const std::string search = Html("/search", {{"q", hostile[i]}});
    for (const std::string* page : {&ladder, &host, &own, &search}) {
      EXPECT_NE(page->find(shown), std::string::npos) << *page;
      // The name made only of letters, a dot and direction marks is the same before and after
      // escaping, so it rightly appears in its raw form and cannot be checked for absence.
      if (hostile[i].find_first_of("<>\"'&") != std::string::npos) {
        EXPECT_EQ(page->find(hostile[i]), std::string::npos) << *page;
      }
      EXPECT_EQ(page->find("<script"), std::string::npos);
      // The heads are images too, but their tag continues with a class, so this text could come
      // only from a name.
      EXPECT_EQ(page->find("<img src=x"), std::string::npos);
      // A name that closed the element early would leave more closing tags than opening ones.
      EXPECT_EQ(Count(*page, "<bdi>"), Count(*page, "</bdi>"));
    }
    // The search box shows the query back inside its attribute, escaped.
    EXPECT_NE(search.find("value=\"" + Escaped(hostile[i]) + "\""), std::string::npos);
  }
  // One list item for each of the six hostile players and one for the host make seven; the name
  // that carries list tags of its own would raise the count if it got through.
  EXPECT_EQ(Count(ladder, "</li>"), hostile.size() + 1);
}

TEST_F(PublicPagesTest, TheLadderIsPagedBestFirst) {
  PagesOptions options;
  // Five players at two to a page give pages of 2, 2 and 1, so the pages start at places 1, 3 and
  // 5.
  options.pageSize = 2;
  Open(options);
  for (const char* id : {"a", "b", "c", "d", "e"}) Join(id, std::string("N") + id);
  Beat("e", "a");  // e goes above a: e a b c d
  struct Case {
    std::string page;
    std::vector<std::string> names;
    std::string start;
    bool previous, next;
  };
  // A page that is missing, not a number or below 1 becomes the first. One past the end is still
  // answered with 200, but with no rows, no neighbours and a link to the top.
  const Case cases[] = {
      {"", {"Ne", "Na"}, "1", false, true},   {"1", {"Ne", "Na"}, "1", false, true},
      {"2", {"Nb", "Nc"}, "3", true, true},   {"3", {"Nd"}, "5", true, false},
      {"abc", {"Ne", "Na"}, "1", false, true}, {"-2", {"Ne", "Na"}, "1", false, true},
      {"99", {}, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("page " + c.page);
    const std::string html = Html("/", {{"page", c.page}});
    EXPECT_EQ(RowNames(html), c.names);
    EXPECT_NE(html.find("5 players"), std::string::npos);
    if (!c.start.empty()) {
      // The list's start attribute carries the numbering across pages; without it the second page
      // would count from 1 again.
      EXPECT_NE(html.find("<ol class=\"ladder\" start=\"" + c.start + "\">"), std::string::npos);
    } else {
      EXPECT_NE(html.find("There are no players on this page."), std::string::npos);
      EXPECT_NE(html.find("<a href=\"/\">To the top</a>"), std::string::npos);
    }
    EXPECT_EQ(html.find("rel=\"prev\"") != std::string::npos, c.previous);
    EXPECT_EQ(html.find("rel=\"next\"") != std::string::npos, c.next);
  }
  EXPECT_NE(Html("/", {{"page", "2"}}).find("Page 2 of 3"), std::string::npos);
  // Each row links to its player and shows its head.
  const std::string top = Html("/");
  EXPECT_NE(top.find("href=\"/player/e\""), std::string::npos);
  EXPECT_NE(top.find("<img class=\"head\" src=\"/heads/1.png\""), std::string::npos);
  EXPECT_NE(top.find("<form class=\"search\" action=\"/search\" method=\"get\""),
            std::string::npos);
}

TEST_F(PublicPagesTest, TheSearchFindsPartsOfNamesWhateverTheirCase) {
  Open();
  Join("p1", "Ann");
  Join("p2", "Joanna");
  Join("p3", "Борис");
  Join("p4", "Ёлка");
  Join("p5", "bob");
  // Ann joined first, so finding Joanna before her proves that results follow the ladder and not
  // the order of joining or the closeness of the match.
  Beat("p2", "p1");  // Joanna above Ann
  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  // Query and name are folded alike, which is why ЕЛК finds Ёлка. A match may lie anywhere in the
  // name: o finds both Joanna and bob.
  const Case cases[] = {
      {"ann", {"Joanna", "Ann"}}, {"ANN", {"Joanna", "Ann"}}, {"бор", {"Борис"}},
      {"ЕЛК", {"Ёлка"}},          {"o", {"Joanna", "bob"}},   {"zzz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const std::string html = Html("/search", {{"q", c.query}});
    EXPECT_EQ(RowNames(html), c.names);
    EXPECT_EQ(html.find("No player has a name like that.") != std::string::npos,
              c.names.empty());
  }
  // A query of nothing but blanks and controls is the ladder itself.
  EXPECT_EQ(RowNames(Html("/search", {{"q", "\x01\x02"}})).size(), 5u);
}

TEST_F(PublicPagesTest, SearchesRenderedForOneAddressAreLimited) {
  PagesOptions options;
  options.searchBurst = 2;
  // At this rate one search is earned back in about 1000 minutes, so nothing is refilled while the
  // test runs and the burst of two is the whole allowance.
  options.searchesPerMinute = 0.001;
  Open(options);
  Join("p1", "Ann");
  EXPECT_EQ(Get("/search", {{"q", "a"}}, "", "10.0.0.1").status, 200);
  EXPECT_EQ(Get("/search", {{"q", "b"}}, "", "10.0.0.1").status, 200);
  // The third new search is refused, in the language of the request, so the page is asked for in
  // Russian to check that as well.
  PageReply refused = Get("/search", {{"q", "c"}}, "ru", "10.0.0.1");
  EXPECT_EQ(refused.status, 429);
  EXPECT_NE(refused.body->find("Слишком много поисков"), std::string::npos);
  // A search already rendered costs nothing; another address has its own allowance.
  EXPECT_EQ(Get("/search", {{"q", "a"}}, "", "10.0.0.1").status, 200);
  // This query was refused above and so has to be rendered now, at the cost of the second address.
  EXPECT_EQ(Get("/search", {{"q", "c"}}, "", "10.0.0.2").status, 200);
  // The ladder itself is never limited.
  EXPECT_EQ(Get("/", {}, "", "10.0.0.1").status, 200);
}

TEST_F(PublicPagesTest, APlayersPageShowsItsPlaceAndCountedResultsNewestFirst) {
  Open();
  Join("ann", "Ann", 5);
  Join("bob", "Bob", 4);
  Join("cid", "Cid", 5);
  Join("a b/c?", "Odd Id", 6);
  Claim("r1", "ann", "bob", 1767300000);  // 2026-01-01 20:40 UTC
  Claim("r2", "cid", "ann", 1767400000);
  // Nobody joins as ghost, so the result has an opponent with no name to show. Such a row must
  // carry the unknown-player text and no link.
  Claim("r3", "ann", "ghost", 1767500000);
  struct Case {
    std::string language, position, win, loss, unknown;
  };
  // Ann keeps the first place although Cid beat her in r2, since claims alone do not move anyone
  // on the ladder.
  const Case cases[] = {
      {"en", "Position <strong>1</strong> of 4", "Win", "Loss", "unknown player"},
      {"ru", "Место <strong>1</strong> из 4", "Победа", "Поражение", "неизвестный игрок"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const std::string html = Html("/player/ann", {}, c.language);
    EXPECT_NE(html.find("<html lang=\"" + c.language + "\">"), std::string::npos);
    EXPECT_NE(html.find("<h1><bdi>Ann</bdi></h1>"), std::string::npos);
    EXPECT_NE(html.find(c.position), std::string::npos) << html;
    EXPECT_NE(html.find("<img class=\"head\" src=\"/heads/5.png\""), std::string::npos);
    // The searched text spans two cells, so the outcome is tied to its own opponent: a Win beside
    // the wrong name would not match.
    const size_t ghost = html.find("<td class=\"win\">" + c.win + "</td><td>" + c.unknown);
    const size_t cid = html.find("<td class=\"loss\">" + c.loss +
                                 "</td><td><a href=\"/player/cid\"><bdi>Cid</bdi></a>");
    const size_t bob = html.find("<td class=\"win\">" + c.win +
                                 "</td><td><a href=\"/player/bob\"><bdi>Bob</bdi></a>");
    // These must be fatal: npos is the largest size_t, so a missing last row would otherwise pass
    // the order checks below.
    ASSERT_NE(ghost, std::string::npos) << html;
    ASSERT_NE(cid, std::string::npos) << html;
    ASSERT_NE(bob, std::string::npos) << html;
    // The claims were written oldest first, r1 to r3, and must be listed the other way round.
    EXPECT_LT(ghost, cid);
    EXPECT_LT(cid, bob);
    EXPECT_NE(html.find("<time datetime=\"2026-01-01T20:40:00Z\">2026-01-01 20:40</time>"),
              std::string::npos);
  }
  // An id of any characters has a page at its percent-encoded address.
  EXPECT_NE(Html("/").find("href=\"/player/a%20b%2Fc%3F\""), std::string::npos);
  // The path arrives decoded, and everything after the player prefix is the id, slash and question
  // mark included.
  const std::string odd = Html("/player/a b/c?");
  EXPECT_NE(odd.find("<h1><bdi>Odd Id</bdi></h1>"), std::string::npos);
  EXPECT_NE(odd.find("<p class=\"note\">No ranked results yet.</p>"), std::string::npos);
  // Nobody with that id: a page that says so, and a 404.
  for (const char* path : {"/player/nobody", "/player/", "/nowhere"}) {
    PageReply r = Get(path, {}, "ru");
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_NE(r.body->find("Такого игрока нет."), std::string::npos) << path;
  }
}

// With no results to list, a player's page says why: none yet, none kept by this server, or a
// storage that cannot be read now (a page not kept, so the next view reads again).
TEST(PublicPagesResultsTest, APageWithoutResultsSaysWhy) {
  // The records are shared with the storage, so the test can add a claim after the service has
  // taken the storage over.
  auto records = std::make_shared<Records>();
  auto storage = std::make_unique<MemoryStorage>(records);
  // Taken before the move below, this reference stays good because the object itself does not
  // move, only its ownership. It lets the test switch failures on and off.
  MemoryStorage& store = *storage;
  auto opened = WebService::Open(std::move(storage), protocol::kDefaultKeyCodes, WebLimits{});
  ASSERT_TRUE(opened) << opened.error().message;
  WebService& service = **opened;
  for (const char* id : {"ann", "bob"})
    ASSERT_EQ(service.TopList(Body({id, id, "1"})).status, 200);
  // Only Bob has a result, so Ann stands for a player without any.
  records->claims.push_back(ClaimRoom{"r1", "bob", "cid", 1767300000});
  struct Case {
    bool counts, failing;
    std::string id, language;
    int status;
    std::string note;  // empty: the list of results instead
  };
  // The counting option only chooses between the two notes for an empty list: Bob's result is
  // listed even when it is off. A failing storage outranks both and gives 503.
  const Case cases[] = {
      {true, false, "ann", "en", 200, "No ranked results yet."},
      {true, false, "ann", "ru", 200, "Рейтинговых матчей пока нет."},
      {false, false, "ann", "en", 200, "This server keeps no record of ranked matches."},
      {false, false, "ann", "ru", 200, "Этот сервер не ведёт записи рейтинговых матчей."},
      {false, false, "bob", "en", 200, ""},
      {true, true, "ann", "en", 503, "The results cannot be read just now."},
      {false, true, "bob", "ru", 503, "Результаты сейчас не удаётся прочитать."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.language + (c.counts ? " counting" : "") +
                 (c.failing ? " failing" : ""));
    PagesOptions options;
    options.countsResults = c.counts;
    // Fresh pages for each case, so nothing cached under other options can answer.
    PublicPages pages(service, options, WebLimits{}.maxAvatar);
    PageRequest request;
    request.path = "/player/" + c.id;
    request.acceptLanguage = c.language;
    // The failure covers just this one view and is lifted at once, which lets the second view
    // below succeed.
    store.failing = c.failing;
    PageReply r = pages.Handle(request);
    store.failing = false;
    EXPECT_EQ(r.status, c.status);
    const std::string& html = *r.body;
    EXPECT_NE(html.find("<h1><bdi>" + c.id + "</bdi></h1>"), std::string::npos) << html;
    if (c.note.empty()) {
      EXPECT_NE(html.find("<table class=\"results\">"), std::string::npos) << html;
    } else {
      EXPECT_NE(html.find("<p class=\"note\">" + c.note), std::string::npos) << html;
      EXPECT_EQ(html.find("<table"), std::string::npos);
    }
    // Once the storage answers again, the page is read anew.
    if (c.failing) {
      // A cached copy of the failure page would give 503 again here.
      EXPECT_EQ(pages.Handle(request).status, 200);
    }
  }
  service.Close();
}

TEST_F(PublicPagesTest, APageIsRenderedAgainOnlyOnceTheLadderHasChanged) {
  struct Case {
    double maxStale;
    bool fresh;  // the second view shows the player who joined in between
  };
  // With 0 a change shows in the very next view; with 3600 the copy already rendered may be served
  // for an hour, far longer than the test takes, so Bob stays unseen.
  for (const Case c : {Case{0, true}, Case{3600, false}}) {
    SCOPED_TRACE(c.maxStale);
    PagesOptions options;
    options.maxStaleSeconds = c.maxStale;
    // Each case has its own file, such as stale-0.000000.db, or the second would start with Ann
    // and Bob already on the ladder.
    dbName = "stale-" + std::to_string(c.maxStale) + ".db";
    Open(options);
    Join("p1", "Ann");
    PageReply first = Get("/");
    PageReply again = Get("/");
    EXPECT_EQ(first.body, again.body) << "served from the cache, not rendered twice";
    Join("p2", "Bob");
    const std::vector<std::string> expected =
        c.fresh ? std::vector<std::string>{"Ann", "Bob"} : std::vector<std::string>{"Ann"};
    EXPECT_EQ(RowNames(*Get("/").body), expected);
    // Closes this case's database before the next Open replaces the pointers.
    TearDown();
  }
}

TEST_F(PublicPagesTest, PagesReadWhileTheLadderChangesAreWholeAndCatchUp) {
  PagesOptions options;
  options.maxStaleSeconds = 0;
  options.cachedPages = 16;  // small: pages are pushed out while others read them
  // All readers share one address, and a refused search would come back as 429 and be counted as
  // broken.
  options.searchBurst = 1e9;
  Open(options);
  Join("first", "First");
  std::atomic<bool> done = false;
  std::atomic<int> broken = 0;
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    // The thread number is copied because the loop changes it while threads start. The rest is
    // held by reference, which is sound because the threads are joined before those variables go.
    readers.emplace_back([&, t] {
      // Readers go on until the writer is done, and for at least 50 rounds each, so there is real
      // reading even if the writer finishes first.
      for (int i = 0; !done || i < 50; ++i) {
        const std::string language = (i + t) % 2 ? "ru" : "en";
        for (const std::string path : {"/", "/search", "/player/first"}) {
          // Every third round searches for one of p0 to p6, round 9 for p2. Seven searches, the
          // ladder and the player page in two languages make at least 18 pages for 16 places, so
          // some must be pushed out.
          PageReply r = Get(path, {{"q", i % 3 == 0 ? "p" + std::to_string(i % 7) : ""}}, language);
          // A page cut short would lack its closing tag. Threads only count failures; the check
          // comes after they are joined.
          if (r.status != 200 || !r.body->ends_with("</html>\n")) ++broken;
        }
      }
    });
  }
  for (int i = 0; i < 60; ++i) {
    Join("p" + std::to_string(i), "P" + std::to_string(i));
    // Players 4, 9, 14 and so on win against First, so places move while pages are being read, not
    // only the number of players.
    if (i % 5 == 4) Beat("p" + std::to_string(i), "first");
  }
  // Set before joining, or the readers would loop for ever.
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(broken, 0);
  // First and the sixty who joined after make 61, all on one page at the default size.
  EXPECT_EQ(RowNames(Html("/")).size(), 61u);
  EXPECT_NE(Html("/player/first").find("of 61"), std::string::npos);
}

TEST_F(PublicPagesTest, AnUnchangedPageIsAnsweredWithNotModified) {
  PagesOptions options;
  options.maxStaleSeconds = 0;
  Open(options);
  Join("p1", "Ann");
  PageReply first = Get("/", {}, "ru");
  ASSERT_FALSE(first.etag.empty());
  EXPECT_EQ(first.language, "ru");
  // A browser may keep the page but has to ask again before using it, which is what makes the tag
  // useful.
  EXPECT_EQ(first.cacheControl, "no-cache");
  PageRequest r;
  r.path = "/";
  r.acceptLanguage = "ru";
  // The tag is sent back as a browser would, and the same request is then reused with another
  // language and after a change.
  r.ifNoneMatch = first.etag;
  EXPECT_EQ(pages_->Handle(r).status, 304);
  // The other language is another page.
  r.acceptLanguage = "en";
  EXPECT_EQ(pages_->Handle(r).status, 200);
  Join("p2", "Bob");
  r.acceptLanguage = "ru";
  PageReply changed = pages_->Handle(r);
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.etag, first.etag);
}

TEST_F(PublicPagesTest, HeadsAndTheStyleSheetAreServedFromMemory) {
  Open();
  EXPECT_EQ(pages_->HeadCount(), 4u);
  PageReply head = Get("/heads/5.png");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.contentType, "image/png");
  EXPECT_EQ(*head.body, ReadFile(dir / "heads" / "5.png"));
  // A player whose avatar has no picture gets an empty place for it.
  Join("p3", "Cid", 3);
  EXPECT_NE(Html("/").find("<span class=\"nohead\"></span>"), std::string::npos);
  // In turn: an avatar without a file, a number far too high, letters, another extension, no
  // number, a doubled extension and a negative number.
  for (const char* path : {"/heads/3.png", "/heads/999.png", "/heads/x.png", "/heads/5.gif",
                           "/heads/.png", "/heads/5.png.png", "/heads/-1.png"})
    EXPECT_EQ(Get(path).status, 404) << path;
  PageReply css = Get("/site.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.contentType, "text/css; charset=utf-8");
  EXPECT_NE(css.body->find(".ladder"), std::string::npos);

  // Without pictures, every row holds an empty place for its head.
  TearDown();
  PagesOptions none;
  // Being non-empty, this name keeps Open from making its own heads. Ann's avatar 5 has a picture
  // in the first half, so its absence here comes from the folder alone.
  none.headsDir = dir / "no-such-folder";
  Open(none);
  Join("p1", "Ann", 5);
  const std::string html = Html("/");
  EXPECT_NE(html.find("<span class=\"nohead\"></span>"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(Get("/heads/5.png").status, 404);
}

// A real twang-web on its own file and heads, and a client of it.
class PublicPagesHttpTest : public ::testing::Test {
 protected:
  // Start picks the port and returns it, so the test needs no fixed one.
  void SetUp() override {
    WebServerOptions o;
    o.dbPath = dir / "web.db";
    o.threads = 4;
    o.pages.headsDir = MakeHeads(dir.Path());
    o.log = [](std::string_view) {};
    server = std::make_unique<WebServer>(o);
    auto started = server->Start();
    ASSERT_TRUE(started) << started.error().message;
    port = *started;
  }
  void TearDown() override {
    if (server) server->Stop();
  }

  // Destroyed after the server, whose database and heads lie in it.
  test::TempDir dir;
  std::unique_ptr<WebServer> server;
  uint16_t port = 0;
};

TEST_F(PublicPagesHttpTest, ThePagesGoOutWithTheirLanguageAndCacheHeaders) {
  httplib::Client client("127.0.0.1", port);
  ASSERT_EQ(client.Post("/get_TL.php", Body({"a b/c", "Ann", "2"}),
                        "application/x-www-form-urlencoded")
                ->status,
            200);
  // Enough players below her for a page worth compressing.
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(client.Post("/get_TL.php", Body({"p" + std::to_string(i), "Bob", "1"}),
                          "application/x-www-form-urlencoded")
                  ->status,
              200);

  auto ru = client.Get("/", {{"Accept-Language", "ru-RU,ru;q=0.9,en;q=0.5"}});
  ASSERT_TRUE(ru);
  EXPECT_EQ(ru->status, 200);
  EXPECT_EQ(ru->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(ru->get_header_value("Content-Language"), "ru");
  // The page depends on both request headers, so a shared cache must keep a copy for each
  // combination.
  EXPECT_EQ(ru->get_header_value("Vary"), "Accept-Language, Accept-Encoding");
  EXPECT_TRUE(ru->get_header_value("Content-Encoding").empty());
  EXPECT_NE(ru->body.find("Рейтинг"), std::string::npos);
  const std::string etag = ru->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  // The header differs from the first request's but leads to the same language, and so to the same
  // page and tag.
  auto same = client.Get("/", {{"Accept-Language", "ru"}, {"If-None-Match", etag}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 304);
  EXPECT_TRUE(same->body.empty());

  // A browser that takes gzip (and brotli) gets the page compressed when it was rendered, as the
  // same text; its tag is its own.
  auto packed = client.Get("/", {{"Accept-Language", "ru"}, {"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->status, 200);
  EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
  // The client unpacks the body itself, so the two texts can be compared directly although the
  // header still says gzip.
  EXPECT_EQ(packed->body, ru->body);
  const std::string packedTag = packed->get_header_value("ETag");
  EXPECT_NE(packedTag, etag);
  // The tag of the compressed form is recognised when that form is asked for again.
  auto packedAgain = client.Get("/", {{"Accept-Language", "ru"},
                                      {"Accept-Encoding", "gzip"},
                                      {"If-None-Match", packedTag}});
  ASSERT_TRUE(packedAgain);
  EXPECT_EQ(packedAgain->status, 304);
  // Nothing is compressed per request: not the style sheet, not the server's other answers.
  auto css = client.Get("/site.css", {{"Accept-Encoding", "br, gzip"}});
  ASSERT_TRUE(css);
  EXPECT_TRUE(css->get_header_value("Content-Encoding").empty());
  EXPECT_NE(css->body.find(".ladder"), std::string::npos);
  auto metrics = client.Get("/metrics", {{"Accept-Encoding", "br, gzip"}});
  ASSERT_TRUE(metrics);
  EXPECT_TRUE(metrics->get_header_value("Content-Encoding").empty());

  // The query and the percent-encoded id arrive decoded.
  auto search = client.Get("/search?q=%41nn");
  // %41 is A, so the query is Ann, and none of the thirty players called Bob may appear.
  ASSERT_TRUE(search);
  EXPECT_EQ(RowNames(search->body), std::vector<std::string>{"Ann"});
  auto player = client.Get("/player/a%20b%2Fc");
  ASSERT_TRUE(player);
  EXPECT_EQ(player->status, 200);
  EXPECT_NE(player->body.find("<bdi>Ann</bdi>"), std::string::npos);
  auto head = client.Get("/heads/2.png");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(head->get_header_value("Cache-Control"), "public, max-age=86400");
  auto missing = client.Get("/player/nobody");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  // The game's own exchanges are where they were.
  auto version = client.Get("/version.txt");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->body, "111");
}

// A page asked for in its plain form is read straight off the connection; the same page at an
// address with escapes takes cpp-httplib's routes. Both give the same answer.
TEST_F(PublicPagesHttpTest, PlainAndEscapedAddressesOfAPageGetTheSameAnswer) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  // The < in each name makes the compared pages contain text that needs escaping.
  for (int i = 0; i < 150; ++i)
    ASSERT_EQ(client.Post("/get_TL.php", Body({"p" + std::to_string(i), "P<" + std::to_string(i), "2"}),
                          "application/x-www-form-urlencoded")
                  ->status,
              200);
  const auto first = client.Get("/player/p7");
  ASSERT_TRUE(first);
  // Fetched before the table is built, because the 304 case sends it back.
  const std::string tag = first->get_header_value("ETag");
  struct Case {
    std::string plain, escaped;
    httplib::Headers headers;
    int status;
  };
  // Each pair decodes to the same address: %32 is 2, %37 is 7, %70 is p, %79 is y and %2E is a
  // dot. In the first pair the extra parameter is one the ladder ignores.
  const Case cases[] = {
      {"/", "/?x=%41", {{"Accept-Language", "ru"}}, 200},
      {"/?page=2", "/?page=%32", {{"Accept-Encoding", "gzip"}}, 200},
      {"/?page=99&x", "/?page=9%39&x", {}, 200},
      {"/player/p7", "/player/p%37", {{"Accept-Language", "ru, en;q=0.5"}}, 200},
      {"/player/p7", "/player/%70%37", {{"If-None-Match", tag}}, 304},
      {"/player/nobody", "/player/nobod%79", {}, 404},
      {"/site.css", "/site%2Ecss", {}, 200},
      {"/heads/2.png", "/heads/%32.png", {}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    const auto plain = client.Get(c.plain, c.headers);
    const auto escaped = client.Get(c.escaped, c.headers);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(escaped);
    EXPECT_EQ(plain->status, c.status);
    EXPECT_EQ(escaped->status, c.status);
    // Reason, body and the full set of headers are compared, so a header added on one path alone
    // fails the test.
    EXPECT_EQ(plain->reason, escaped->reason);
    EXPECT_EQ(plain->body, escaped->body);
    EXPECT_EQ(plain->headers, escaped->headers);
  }

  EXPECT_NE(first->get_header_value("Keep-Alive"), "");
  // A client that asks to close is told so and closed after its answer, and a range is
  // answered as cpp-httplib answers one.
  httplib::Client once("127.0.0.1", port);
  const auto closing = once.Get("/player/p7");
  ASSERT_TRUE(closing);
  EXPECT_EQ(closing->get_header_value("Connection"), "close");
  EXPECT_EQ(closing->body, first->body);
  // Both ends of a byte range are included, so 0-14 means 15 bytes.
  const auto part = client.Get("/player/p7", {{"Range", "bytes=0-14"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->get_header_value("Content-Range"),
            "bytes 0-14/" + std::to_string(first->body.size()));
  EXPECT_EQ(part->body, first->body.substr(0, 15));
}

}  // namespace
}  // namespace twang::web::pages
