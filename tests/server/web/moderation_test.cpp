// Mutes, bans and reports on each database twang-web runs on (its SQLite file and a real
// PostgreSQL server started here): the store keeps measures, their audit and reports; the admin
// commands check what an operator types; a service that watches the measures refuses a muted
// player's chat and a banned player's chat, wins and name changes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "protocol/list_format.h"
#include "server/moderation/moderation_admin.h"
#include "server/moderation/moderation_store.h"
#include "server/web/web_service.h"
#include "tests/server/web/forms.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_postgres.h"

namespace twang::web {
namespace {

using namespace std::chrono_literals;
using test::Eventually;
using moderation::ModerationStore;

// The function-local static starts the server on the first call and keeps it until the test
// program ends, so the tests share one server. They stay apart because each asks it for a database
// of its own. Without a usable server the answer is null, which SetUp turns into a skip.
test::TempPostgres* Postgres() {
  static test::TempPostgres server;
  return server.Available() ? &server : nullptr;
}

// Whole seconds since the epoch, the unit in which the measures' ends are given: Now() + 300 is
// five minutes ahead.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A web service on a fresh database of the parameter's kind with players ann and bob and one
// chat line of bob's, and the moderation store of the same database.
class ModerationTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The steps build on each other: storage, service, players, chat line, then the store that looks
  // at the same data. A failed ASSERT or the skip leaves SetUp at once with service_ and store_
  // still null; gtest then does not run the test body.
  void SetUp() override {
    if (GetParam() == "sqlite") {
      db_ = (dir_ / "web.db").string();
    } else {
      if (!Postgres()) GTEST_SKIP() << "no PostgreSQL server installed";
      db_ = Postgres()->NewDatabase();
    }
    auto storage = OpenStorage(db_);
    ASSERT_TRUE(storage) << storage.error().message;
    auto opened = WebService::Open(std::move(*storage), protocol::kDefaultKeyCodes, WebLimits{});
    ASSERT_TRUE(opened) << opened.error().message;
    service_ = std::move(*opened);
    // The service is asked for nothing until it reports no storage problem; the wait is bounded so
    // that a database that stays away fails the test instead of hanging it.
    ASSERT_TRUE(Eventually([&] { return service_->StorageProblem().empty(); }, 10s));
    // Asking for its own position is what makes a player known here. The names become "Nann" and
    // "Nbob", which the rename checks rely on later.
    for (const char* id : {"ann", "bob"})
      ASSERT_EQ(service_->OwnPosition(Body({id, std::string("N") + id, "1"})).status, 200);
    ASSERT_TRUE(Eventually([&] { return service_->PlayerCount() == 2; }, 10s));
    // This line, "first" by bob, is the one that the report checks find again by its writer, text,
    // room and channel.
    ASSERT_EQ(service_->PostChat(Body({"bob", "Global", "1", "first"}), "10.0.0.1").status, 200);
    store_ = OpenStore();
  }

  // Each call opens another store on the same database, so that a watch can own one while the test
  // goes on writing through store_. A failure is recorded with EXPECT, since ASSERT cannot be used
  // in a function that returns a value, and the caller gets null.
  std::unique_ptr<ModerationStore> OpenStore() {
    auto s = ModerationStore::Open(db_, moderation::WebSchema(GetParam() == "postgres"), false);
    EXPECT_TRUE(s) << s.error().message;
    return s ? std::move(*s) : nullptr;
  }

  // The newest chat line's number in Global/1.
  int64_t NewestLine() {
    protocol::ListAnswer list =
        protocol::ReadListAnswer(service_->GetChat(Body({"Global", "1"})).body);
    // Entry 0 is not a chat line, so the newest line is entry 1 and its number is field 4. A
    // shorter answer, or a field that is no integer, gives 0, which callers that need a line must
    // rule out.
    if (list.size() < 2 || list[1].size() < 5) return 0;
    return protocol::ParseInteger(list[1][4]).value_or(0);
  }
  // The texts, field 2 of each entry after the first, newest line first.
  std::vector<std::string> ChatTexts() {
    std::vector<std::string> texts;
    protocol::ListAnswer list =
        protocol::ReadListAnswer(service_->GetChat(Body({"Global", "1"})).body);
    for (size_t i = 1; i < list.size(); ++i) texts.push_back(list[i].at(2));
    return texts;
  }

  // The admin command's exit code, its output and its error lines.
  struct Ran {
    int code;
    std::string out, err;
  };
  // Runs the command inside the test process, on the real clock. A word that is exactly "DB"
  // becomes this test's database, so tables of cases can be written without knowing its path or
  // URI; `words` is a copy, so the tables stay unchanged.
  Ran Admin(moderation::AdminOf of, std::vector<std::string> words) {
    for (std::string& w : words)
      if (w == "DB") w = db_;
    std::ostringstream out, err;
    const int code = moderation::RunAdmin(of, words, Now(), out, err);
    return {code, out.str(), err.str()};
  }

  // Declared first and therefore destroyed last: the store and the service, which use the database
  // file in it, are gone before the directory object is.
  test::TempDir dir_;
  std::string db_;
  std::unique_ptr<WebService> service_;
  std::unique_ptr<ModerationStore> store_;
};

TEST_P(ModerationTest, StoreKeepsMeasuresTheirAuditAndReports) {
  // All times below are offsets from this one value and are passed in, so the test can look past a
  // measure's end without sleeping.
  const int64_t now = Now();
  const moderation::Operator olga{"olga", "Olga K"}, root{"root", ""};
  EXPECT_TRUE(*store_->PlayerKnown("ann"));
  EXPECT_FALSE(*store_->PlayerKnown("zed"));

  ASSERT_TRUE(store_->Impose(moderation::kMute, "ann", now + 300, olga, now));
  ASSERT_TRUE(store_->Impose(moderation::kBan, "bob", now + 60, root, now));
  // Imposed again, the same measure moves its end: still one measure.
  ASSERT_TRUE(store_->Impose(moderation::kMute, "ann", now + 600, root, now + 1));
  // Three impositions leave two measures: bob's ban to now + 60 and ann's mute, moved from now +
  // 300 to now + 600. The second imposition also replaces the actor, and with no given name the
  // actor is the system user, "root".
  auto inForce = store_->InForce(now);
  ASSERT_TRUE(inForce) << inForce.error().message;
  ASSERT_EQ(inForce->size(), 2u);
  EXPECT_EQ((*inForce)[0].player, "ann");
  EXPECT_EQ((*inForce)[0].kind, "mute");
  EXPECT_EQ((*inForce)[0].endsAt, now + 600);
  EXPECT_EQ((*inForce)[0].actor, "root");
  // A measure past its end is no longer in force, though nobody lifted it.
  ASSERT_EQ(store_->InForce(now + 61)->size(), 1u);
  // The ban ends at now + 60, so it is absent when asked about now + 61 and present when asked
  // about now. The time passed in decides, not the clock.
  EXPECT_FALSE(store_->InForceOn(moderation::kBan, "bob", now + 61)->has_value());
  EXPECT_TRUE(store_->InForceOn(moderation::kBan, "bob", now)->has_value());

  // The star matters: the result itself only tells whether the call worked, while its value tells
  // whether there was a measure in force to lift.
  EXPECT_TRUE(*store_->Lift(moderation::kMute, "ann", olga, now + 2));
  EXPECT_FALSE(*store_->Lift(moderation::kMute, "ann", olga, now + 3));
  EXPECT_FALSE(*store_->Lift(moderation::kBan, "bob", olga, now + 100));  // ended by itself

  auto audit = store_->Audit(10);
  ASSERT_TRUE(audit) << audit.error().message;
  // From the newest: ann's unmute, her second mute, bob's ban, her first mute. The last two carry
  // the same time, so the order cannot rest on the time alone.
  ASSERT_EQ(audit->size(), 4u);  // newest first; a lifting of nothing leaves no line
  EXPECT_EQ((*audit)[0].action, "unmute");
  EXPECT_EQ((*audit)[0].osUser, "olga");
  EXPECT_EQ((*audit)[0].by, "Olga K");
  EXPECT_EQ((*audit)[0].at, now + 2);
  EXPECT_EQ((*audit)[1].action, "mute");
  EXPECT_EQ((*audit)[1].endsAt, now + 600);
  EXPECT_EQ((*audit)[2].action, "ban");
  EXPECT_EQ((*audit)[3].player, "ann");
  EXPECT_EQ(store_->Audit(1)->size(), 1u);

  const int64_t line = NewestLine();
  ASSERT_GT(line, 0);
  // The value is true when the line exists, even for a repeated report. Three accepted reports
  // thus leave two rows, and ann's keeps its first time, now, not now + 5.
  EXPECT_TRUE(*store_->Report("ann", line, now));
  EXPECT_TRUE(*store_->Report("ann", line, now + 5));  // again: taken, kept once
  EXPECT_TRUE(*store_->Report("bob", line, now + 6));
  EXPECT_FALSE(*store_->Report("ann", line + 1000, now));
  auto reports = store_->Reports(10);
  ASSERT_TRUE(reports) << reports.error().message;
  ASSERT_EQ(reports->size(), 2u);
  EXPECT_EQ((*reports)[0].reporter, "bob");
  EXPECT_EQ((*reports)[1].reporter, "ann");
  EXPECT_EQ((*reports)[1].at, now);
  EXPECT_EQ((*reports)[1].writer, "bob");
  EXPECT_EQ((*reports)[1].text, "first");
  EXPECT_EQ((*reports)[1].room, "Global");
  EXPECT_EQ((*reports)[1].channel, 1);

  // Texts that look like SQL are only values.
  const std::string hostile = "ann'); DROP TABLE sanctions; --";
  ASSERT_TRUE(store_->Impose(moderation::kMute, hostile, now + 60,
                             moderation::Operator{"x'y", "\"z\""}, now));
  // The hostile name is expected to stand alone. Ann's mute was lifted, and bob's ban must no
  // longer be kept by this point, although its end, now + 60, still lies ahead of the time asked
  // about.
  ASSERT_EQ(store_->InForce(now)->size(), 1u);
  EXPECT_EQ(store_->InForce(now)->front().player, hostile);
}

// What an operator types: every mistake exits 2 with one line that says what was wrong, and
// touches nothing.
TEST_P(ModerationTest, AdminCommandsRefuseBadInputWithOneLine) {
  using moderation::AdminOf;
  struct Case {
    AdminOf of;
    std::vector<std::string> words;
    std::string says;
  };
  // One minute over the limit, derived from the constant so that the case stays just outside the
  // range if the limit changes.
  const std::string absurd = std::to_string(moderation::kMostMinutes + 1);
  const Case cases[] = {
      {AdminOf::Web, {"mute", "--db", "DB", "--player", "zed", "--minutes", "5"}, "no player 'zed'"},
      {AdminOf::Web, {"mute", "--db", "DB", "--player", "ann", "--minutes", "0"}, "--minutes must be"},
      {AdminOf::Web, {"mute", "--db", "DB", "--player", "ann", "--minutes", "-3"}, "--minutes must be"},
      {AdminOf::Web, {"mute", "--db", "DB", "--player", "ann", "--minutes", absurd}, "ten years"},
      {AdminOf::Web, {"mute", "--db", "DB", "--player", "ann", "--minutes", "five"}, "--minutes"},
      {AdminOf::Web, {"mute", "--db", "DB", "--player", "ann"}, "give one of --minutes"},
      {AdminOf::Web,
       {"mute", "--db", "DB", "--player", "ann", "--minutes", "5", "--until", "2099-01-01"},
       "give one of --minutes"},
      {AdminOf::Web, {"ban", "--db", "DB", "--player", "ann", "--until", "2001-01-01"}, "has passed"},
      {AdminOf::Web, {"ban", "--db", "DB", "--player", "ann", "--until", "soon"}, "is no time"},
      {AdminOf::Web, {"mute", "--player", "ann", "--minutes", "5"}, "--db"},
      {AdminOf::Web, {"mute", "--db", "/nonexistent/web.db", "--player", "ann", "--minutes", "5"},
       "no database file"},
      {AdminOf::Web, {"list", "--db", "postgresql://nobody@/x?host=/nonexistent"}, "database"},
      {AdminOf::Web, {"shout", "--db", "DB"}, "unknown command 'shout'"},
      {AdminOf::Services, {"mute", "--db", "DB", "--player", "ann", "--minutes", "5"},
       "unknown command 'mute'"},
      // A twang-web database holds no accounts.
      {AdminOf::Services, {"ban", "--db", "DB", "--player", "ann", "--minutes", "5"},
       "not a twang-services database"},
  };
  for (const Case& c : cases) {
    std::string typed;
    for (const auto& w : c.words) typed += w + " ";
    SCOPED_TRACE(typed);
    Ran r = Admin(c.of, c.words);
    EXPECT_EQ(r.code, 2);
    // A refused command writes nothing to its output stream; the message goes to the error stream,
    // with exactly one newline.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // Checked once after all the cases: a single measure or audit line left by any of them in this
  // database would show here.
  EXPECT_TRUE(store_->InForce(Now())->empty());
  EXPECT_TRUE(store_->Audit(10)->empty());
}

TEST_P(ModerationTest, AdminCommandsImposeListAndLift) {
  using moderation::AdminOf;
  // The commands do the writing here, and store_ reads the same database directly, so both the
  // printed text and the stored measure are checked.
  Ran muted = Admin(AdminOf::Web,
                    {"mute", "--db", "DB", "--player", "ann", "--minutes", "5", "--by", "Olga"});
  ASSERT_EQ(muted.code, 0) << muted.err;
  EXPECT_EQ(muted.out.rfind("ann is muted until ", 0), 0u) << muted.out;
  // Two years on, at 10:00 UTC.
  const std::string year = std::to_string(std::stoi(moderation::FormatUtc(Now()).substr(0, 4)) + 2);
  // A time given without a zone is taken as UTC: T10:00 must come back as 10:00:00 UTC below. The
  // year is counted from today, so the date lies ahead whenever the test runs.
  ASSERT_EQ(Admin(AdminOf::Web, {"ban", "--db", "DB", "--player", "bob", "--until",
                                 year + "-05-01T10:00"})
                .code,
            0);
  auto ban = store_->InForceOn(moderation::kBan, "bob", Now());
  // Both layers are checked before the double dereference: the query worked, and it found a ban.
  ASSERT_TRUE(ban && *ban);
  EXPECT_EQ(moderation::FormatUtc((*ban)->endsAt), year + "-05-01 10:00:00 UTC");
  // The command read the clock earlier than this line does, hence the tolerance of 5 seconds. If
  // it ran at 1000 it stored 1300; checked at 1002, the expected value is 1302 and the difference
  // 2.
  EXPECT_NEAR(static_cast<double>((*store_->InForceOn(moderation::kMute, "ann", Now()))->endsAt),
              static_cast<double>(Now() + 300), 5);

  Ran list = Admin(AdminOf::Web, {"list", "--db", "DB"});
  EXPECT_EQ(list.code, 0);
  EXPECT_NE(list.out.find("ann\tmute until "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("bob\tban until " + year + "-05-01 10:00:00 UTC"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find(" as Olga"), std::string::npos) << list.out;

  Ran lifted = Admin(AdminOf::Web, {"unmute", "--db", "DB", "--player", "ann"});
  EXPECT_EQ(lifted.out, "ann is no longer muted\n");
  EXPECT_EQ(Admin(AdminOf::Web, {"unmute", "--db", "DB", "--player", "ann"}).out,
            "ann was not muted\n");
  Ran audit = Admin(AdminOf::Web, {"audit", "--db", "DB"});
  // Mute, ban and the first unmute make three lines; the unmute that found nothing and the list
  // command add none.
  EXPECT_EQ(std::count(audit.out.begin(), audit.out.end(), '\n'), 3) << audit.out;
  // The leading tab keeps the second search from matching inside "unmute". A missing unmute line
  // also fails, since npos is less than nothing.
  EXPECT_LT(audit.out.find("\tunmute\tann"), audit.out.find("\tmute\tann"))
      << "the newest line first: " << audit.out;
  EXPECT_NE(audit.out.find(moderation::OsUser() + " as Olga\tmute\tann\tuntil "),
            std::string::npos)
      << audit.out;

  ASSERT_TRUE(*store_->Report("ann", NewestLine(), Now()));
  Ran reports = Admin(AdminOf::Web, {"reports", "--db", "DB"});
  EXPECT_NE(reports.out.find("reported by ann\tline "), std::string::npos) << reports.out;
  EXPECT_NE(reports.out.find(" by bob in Global channel 1 at "), std::string::npos) << reports.out;
  EXPECT_NE(reports.out.find(": first\n"), std::string::npos) << reports.out;
}

// A service watching the measures refuses what they forbid, within the watch's period, and
// takes the player at its word again once lifted.
TEST_P(ModerationTest, ServiceRefusesWhatTheMeasuresForbid) {
  auto watch = SanctionWatch::Start(OpenStore(), 50ms);
  // Taken before the move below, which hands the watch to the service; the pointer stays usable
  // because the service keeps the watch for the rest of the test.
  const SanctionWatch* watching = watch.get();
  service_->UseSanctions(std::move(watch));
  // Until the watch has read the database again after a change.
  auto read = [&] {
    const uint64_t from = watching->Reads();
    // Two more reads, not one: a read already under way when the change was made may have missed
    // it. With the count at 7, read 8 may be that one, while read 9 began later.
    return Eventually([&] { return watching->Reads() >= from + 2; }, 10s);
  };
  const moderation::Operator op{"olga", ""};
  const int64_t now = Now();
  auto chat = [&](const std::string& who, const std::string& text) {
    return service_->PostChat(Body({who, "Global", "1", text}), "10.0.0.2");
  };

  ASSERT_TRUE(store_->Impose(moderation::kMute, "ann", now + 300, op, now));
  ASSERT_TRUE(read());
  Reply refused = chat("ann", "you all stink");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body.rfind("muted until " + std::to_string(now + 300) + " (", 0), 0u)
      << refused.body;
  // The refused line was not stored either: the chat still holds just the line from SetUp.
  EXPECT_EQ(ChatTexts(), std::vector<std::string>{"first"});
  // A mute closes only the chat.
  EXPECT_EQ(service_->Win(WinBody("ann", "bob")).status, 200);
  EXPECT_EQ(service_->OwnPosition(Body({"ann", "Ann the Archer", "1"})).status, 200);
  EXPECT_EQ(chat("bob", "fine").status, 200);

  ASSERT_TRUE(store_->Impose(moderation::kBan, "bob", now + 300, op, now));
  ASSERT_TRUE(read());
  EXPECT_EQ(chat("bob", "again").body.rfind("banned until ", 0), 0u);
  // Bob is the reported winner here; the earlier win that he lost was accepted before his ban.
  Reply win = service_->Win(WinBody("bob", "ann"));
  EXPECT_EQ(win.status, 403);
  EXPECT_EQ(win.body.rfind("banned until " + std::to_string(now + 300), 0), 0u) << win.body;
  Reply rename = service_->OwnPosition(Body({"bob", "B0ss", "1"}));
  EXPECT_EQ(rename.status, 403);
  EXPECT_EQ(rename.body.rfind("banned until ", 0), 0u);
  // The top list still answers a banned player; its name stays as it was.
  Reply top = service_->TopList(Body({"bob", "B0ss", "1"}));
  EXPECT_EQ(top.status, 200);
  EXPECT_EQ(top.body.find("B0ss"), std::string::npos) << top.body;
  EXPECT_NE(top.body.find("Nbob"), std::string::npos) << top.body;
  // The same exchange that was refused with "B0ss" passes with the stored name, so a ban blocks
  // the change of name and not the request for a position.
  EXPECT_EQ(service_->OwnPosition(Body({"bob", "Nbob", "1"})).status, 200);  // no change asked

  ASSERT_TRUE(*store_->Lift(moderation::kMute, "ann", op, now));
  ASSERT_TRUE(read());
  EXPECT_EQ(chat("ann", "sorry").status, 200);
  EXPECT_EQ(ChatTexts().front(), "sorry");

  // Reports through the exchange: once per line, a line that exists, the reporter's id.
  const std::string line = std::to_string(NewestLine());
  EXPECT_EQ(service_->ReportChat(Body({"bob", line})).body, "1");
  // A well-formed number without a line gives 404; a negative number or an empty reporter gives
  // 400. None of these is kept, so one report remains at the end.
  EXPECT_EQ(service_->ReportChat(Body({"bob", "999999"})).status, 404);
  EXPECT_EQ(service_->ReportChat(Body({"bob", "-1"})).status, 400);
  EXPECT_EQ(service_->ReportChat(Body({"", line})).status, 400);
  EXPECT_EQ(store_->Reports(10)->size(), 1u);
}

// Every test runs once per value. The value selects the database in SetUp and the schema in
// OpenStore, so the spellings must match there; it also becomes part of the test's name, which
// allows only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Databases, ModerationTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
}  // namespace twang::web
