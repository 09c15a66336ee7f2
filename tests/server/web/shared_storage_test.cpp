// The web service over each of its storages (its SQLite file, a storage in memory and a real
// PostgreSQL server started here), and several services sharing one PostgreSQL database as one
// server: the same ladder on each, wins counted once, writes refused while the database is away
// and taken again once it is back.
#include <gtest/gtest.h>

#include <mutex>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "protocol/list_format.h"
#include "protocol/scrambler.h"
#include "protocol/text_utf.h"
#include "server/web/migrate.h"
#include "server/web/pg_store.h"
#include "server/web/web_service.h"
#include "tests/server/web/forms.h"
#include "tests/server/web/memory_storage.h"
#include "tests/support/numbered.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_postgres.h"

namespace twang::web {
namespace {

using namespace std::chrono_literals;

// One PostgreSQL server for the whole program, stopped at its exit; null when none is installed.
test::TempPostgres* Postgres() {
  static test::TempPostgres server;
  return server.Available() ? &server : nullptr;
}

// Polls until `done` holds, for up to `most`.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds most = 10s) {
  const auto end = std::chrono::steady_clock::now() + most;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::unique_ptr<WebService> OpenService(std::unique_ptr<WebStorage> storage) {
  auto s = WebService::Open(std::move(storage), protocol::kDefaultKeyCodes, WebLimits{});
  EXPECT_TRUE(s) << s.error().message;
  if (!s) return nullptr;
  // A shared storage connects and reads the ladder in the background.
  EXPECT_TRUE(Eventually([&] {
    return (*s)->StorageProblem().empty() && (*s)->OwnPosition(Body({"", "", "0"})).status == 200;
  })) << (*s)->StorageProblem();
  return std::move(*s);
}

long long Position(WebService& s, const std::string& id) {
  return protocol::ParseInteger(s.OwnPosition(Body({id, "N" + id, "1"})).body).value_or(-1);
}

std::vector<std::string> TopNames(WebService& s) {
  std::vector<std::string> names;
  protocol::ListAnswer list = protocol::ReadListAnswer(s.TopList(Body({"", "", "0"})).body);
  for (size_t i = 1; i < list.size(); ++i) names.push_back(list[i].at(1));
  return names;
}

// The ladder as the game's rule makes it, for comparison.
struct Model {
  std::vector<std::string> order;
  void Join(const std::string& id) {
    if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
  }
  void Win(const std::string& w, const std::string& l) {
    auto at = [&](const std::string& id) {
      return static_cast<size_t>(std::find(order.begin(), order.end(), id) - order.begin()) + 1;
    };
    const size_t wr = at(w), lr = at(l);
    const size_t p = WinPlace(wr, lr);
    if (p >= wr) return;
    order.erase(order.begin() + static_cast<long>(wr - 1));
    order.insert(order.begin() + static_cast<long>(p - 1), w);
  }
};

// Random joins and wins over `players` ids, the same on the model and through `service(i)`
// (which may be a different server each time).
void Play(Model& model, const std::function<WebService&(int)>& service, int players, int wins,
          unsigned seed) {
  std::mt19937 random(seed);
  for (int i = 0; i < players; ++i) {
    const std::string id = test::Numbered("p", i);
    ASSERT_EQ(service(i).OwnPosition(Body({id, "N" + id, "1"})).status, 200);
    model.Join(id);
  }
  std::uniform_int_distribution<int> pick(0, players - 1);
  for (int i = 0; i < wins; ++i) {
    int w = pick(random), l = pick(random);
    if (w == l) continue;
    const std::string wi = test::Numbered("p", w), li = test::Numbered("p", l);
    ASSERT_EQ(service(i).Win(WinBody(wi, li)).status, 200);
    model.Win(wi, li);
  }
}

void ExpectModel(const Model& model, WebService& s) {
  EXPECT_EQ(s.PlayerCount(), model.order.size());
  for (size_t i = 0; i < model.order.size(); ++i)
    EXPECT_EQ(Position(s, model.order[i]), static_cast<long long>(i + 1)) << model.order[i];
  EXPECT_EQ(s.OrderHash(), LadderOrderHash(model.order));
}

// Each storage, opened again over what the last one left.
class StorageBackendTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const std::string& kind = GetParam();
    if (kind == "sqlite") {
      open_ = [this] {
        auto s = WebStore::Open(dir_ / "web.db");
        EXPECT_TRUE(s) << s.error().message;
        return std::unique_ptr<WebStorage>(std::move(*s));
      };
    } else if (kind == "memory") {
      open_ = [this] { return std::make_unique<MemoryStorage>(records_); };
    } else {
      test::TempPostgres* pg = Postgres();
      if (!pg) GTEST_SKIP() << "no PostgreSQL server installed (tools/ensure-deps installs it)";
      uri_ = pg->NewDatabase();
      open_ = [this] {
        auto s = PgStore::Open(uri_, [](std::string_view) {});
        EXPECT_TRUE(s) << s.error().message;
        return std::unique_ptr<WebStorage>(std::move(*s));
      };
    }
  }
  test::TempDir dir_;
  std::shared_ptr<Records> records_ = std::make_shared<Records>();
  std::string uri_;
  std::function<std::unique_ptr<WebStorage>()> open_;
};

TEST_P(StorageBackendTest, TheLadderFollowsTheRuleAndComesBackWhole) {
  Model model;
  {
    auto service = OpenService(open_());
    ASSERT_TRUE(service);
    Play(model, [&](int) -> WebService& { return *service; }, 40, 300, 7);
    ExpectModel(model, *service);
    // A rename shows in the top list; a chat line is kept with the writer's name.
    const std::string top = model.order.front();
    ASSERT_EQ(service->TopList(Body({top, "Renamed", "3"})).status, 200);
    ASSERT_EQ(service->PostChat(Body({top, "Global", "2", "hello there"}), "10.0.0.1").status,
              200);
    service->Close();
  }
  auto again = OpenService(open_());
  ASSERT_TRUE(again);
  EXPECT_EQ(TopNames(*again).front(), "Renamed");
  const std::string chat = again->GetChat(Body({"Global", "2"})).body;
  EXPECT_NE(chat.find("hello there"), std::string::npos) << chat;
  // The storage in memory answers with the writer's id rather than the name.
  if (GetParam() != "memory") {
    EXPECT_NE(chat.find("Renamed"), std::string::npos) << chat;
  }
  ExpectModel(model, *again);
}

TEST_P(StorageBackendTest, APlayersCountedRoomsComeBackNewestFirstAsWinnerOrLoser) {
  auto storage = open_();
  ASSERT_TRUE(storage);
  const std::vector<ClaimRoom> claims = {{"r1", "ann", "bob", 100}, {"r2", "bob", "ann", 200},
                                         {"r3", "cid", "bob", 300}, {"r4", "ann", "cid", 400}};
  for (const ClaimRoom& c : claims) {
    std::vector<WriteOp> ops;
    ops.emplace_back(c);
    ASSERT_TRUE(storage->WaitDurable(storage->Submit(std::move(ops))));
  }
  auto rooms = [&](const std::string& player, size_t limit) {
    std::vector<std::string> out;
    auto got = storage->RecentClaims(player, limit);
    EXPECT_TRUE(got) << got.error().message;
    if (got)
      for (const ClaimRoom& c : *got) out.push_back(c.room + ":" + c.winner + ">" + c.loser);
    return out;
  };
  EXPECT_EQ(rooms("ann", 10), (std::vector<std::string>{"r4:ann>cid", "r2:bob>ann", "r1:ann>bob"}));
  EXPECT_EQ(rooms("bob", 2), (std::vector<std::string>{"r3:cid>bob", "r2:bob>ann"}));
  EXPECT_EQ(rooms("nobody", 10), std::vector<std::string>{});
  auto first = storage->RecentClaims("cid", 1);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front().time, 400);
  storage->Close();
}

INSTANTIATE_TEST_SUITE_P(Storages, StorageBackendTest,
                         ::testing::Values("sqlite", "memory", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// A disk with no room for the file: writes are refused, and taken again once there is room,
// with what was refused undone in memory too; nothing needs a restart.
TEST(FullDiskTest, TheFileTakesWritesAgainOnceThereIsRoom) {
  test::TempDir dir;
  auto opened = WebStore::Open(dir / "web.db");
  ASSERT_TRUE(opened) << opened.error().message;
  auto service = OpenService(std::move(*opened));
  ASSERT_TRUE(service);
  Model model;
  Play(model, [&](int) -> WebService& { return *service; }, 8, 20, 2);

  // No file may grow past its first byte: the next commit cannot be written.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit tiny = before;
  tiny.rlim_cur = 1;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const std::string last = model.order.back(), first = model.order.front();
  EXPECT_EQ(service->Win(WinBody(last, first)).status, 503);
  EXPECT_EQ(service->OwnPosition(Body({"late", "Late", "1"})).status, 503);
  EXPECT_NE(service->StorageProblem(), "");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);

  // Room again: the service takes writes by itself, and the refused win never happened.
  ASSERT_TRUE(Eventually([&] { return service->StorageProblem().empty(); }, 5s))
      << service->StorageProblem();
  ExpectModel(model, *service);
  ASSERT_EQ(service->Win(WinBody(last, first)).status, 200);
  model.Win(last, first);
  ExpectModel(model, *service);
  service->Close();
  auto again = WebStore::Open(dir / "web.db");
  ASSERT_TRUE(again);
  auto reopened = OpenService(std::move(*again));
  ASSERT_TRUE(reopened);
  ExpectModel(model, *reopened);
}

class SharedDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pg_ = Postgres();
    if (!pg_) GTEST_SKIP() << "no PostgreSQL server installed (tools/ensure-deps installs it)";
    uri_ = pg_->NewDatabase();
  }
  std::unique_ptr<PgStore> Store() {
    auto s = PgStore::Open(uri_, [](std::string_view) {});
    EXPECT_TRUE(s) << s.error().message;
    return s ? std::move(*s) : nullptr;
  }
  std::unique_ptr<WebService> Node() { return OpenService(Store()); }
  test::TempPostgres* pg_ = nullptr;
  std::string uri_;
};

TEST_F(SharedDatabaseTest, ServersOnOneDatabaseHoldOneLadder) {
  std::vector<std::unique_ptr<WebService>> nodes;
  for (int i = 0; i < 3; ++i) nodes.push_back(Node());
  for (auto& n : nodes) ASSERT_TRUE(n);
  Model model;
  // Every exchange goes to another server than the last.
  Play(model, [&](int i) -> WebService& { return *nodes[static_cast<size_t>(i) % 3]; }, 30, 200,
       11);
  for (auto& n : nodes) {
    ASSERT_TRUE(Eventually([&] { return n->OrderHash() == LadderOrderHash(model.order); }, 1s));
    ExpectModel(model, *n);
  }
  // A win on one server shows on the others within a second; so do names and chat.
  const std::string last = model.order.back(), first = model.order.front();
  ASSERT_EQ(nodes[0]->Win(WinBody(last, first)).body, "1");
  ASSERT_EQ(nodes[1]->TopList(Body({last, "Champion", "4"})).status, 200);
  ASSERT_EQ(nodes[1]->PostChat(Body({last, "Global", "1", "gg"}), "10.0.0.2").status, 200);
  for (auto& n : nodes) {
    EXPECT_TRUE(Eventually([&] { return !TopNames(*n).empty() && TopNames(*n)[0] == "Champion"; },
                           1s));
    EXPECT_NE(n->GetChat(Body({"Global", "1"})).body.find("Champion"), std::string::npos);
  }
  // A fresh server reads the whole ladder.
  model.Win(last, first);
  auto fresh = Node();
  ASSERT_TRUE(fresh);
  ExpectModel(model, *fresh);
}

TEST_F(SharedDatabaseTest, ARoomGivesOneWinAcrossServersAndRetries) {
  auto a = Store(), b = Store();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->WaitConnected(10) && b->WaitConnected(10));
  for (const char* id : {"w", "l"}) {
    std::vector<WriteOp> join;
    join.emplace_back(LogJoin{id, id, 1});
    ASSERT_TRUE(a->WaitDurable(a->Submit(std::move(join))));
  }
  auto win = [](PgStore& s) {
    std::vector<WriteOp> ops;
    ops.emplace_back(LogWin{"l", "w", 1, -1, "room-1", 100});
    return s.WaitDurable(s.Submit(std::move(ops)));
  };
  // The same room from two servers and once more from the first: counted once.
  std::vector<Status> results{win(*a), win(*b), win(*a)};
  int taken = 0;
  for (const Status& r : results) {
    if (r) {
      ++taken;
    } else {
      EXPECT_EQ(r.error().kind, ErrorKind::Conflict);
    }
  }
  EXPECT_EQ(taken, 1);
  // Two claims of one room submitted together (most likely one commit): one counts.
  const uint64_t first = [&] {
    std::vector<WriteOp> ops;
    ops.emplace_back(LogWin{"w", "l", 1, -1, "room-2", 100});
    return a->Submit(std::move(ops));
  }();
  const uint64_t second = [&] {
    std::vector<WriteOp> ops;
    ops.emplace_back(LogWin{"w", "l", 1, -1, "room-2", 100});
    return a->Submit(std::move(ops));
  }();
  EXPECT_TRUE(a->WaitDurable(first));
  EXPECT_EQ(a->WaitDurable(second).error().kind, ErrorKind::Conflict);
  EXPECT_EQ(a->CountRows("web_rooms").value_or(-1), 2);
  EXPECT_EQ(a->CountRows("web_log").value_or(-1), 4);  // two joins, two wins

  // Text of any shape is stored as it is.
  const std::string odd = "a\"b\\c{,}'; DROP TABLE web_log; --\u00e9";
  std::vector<WriteOp> join;
  join.emplace_back(LogJoin{odd, "N \"x\" \\ {y}", 3});
  ASSERT_TRUE(a->WaitDurable(a->Submit(std::move(join))));
  auto ladder = b->LoadPlayers();
  ASSERT_TRUE(ladder);
  ASSERT_EQ(ladder->players.size(), 3u);
  EXPECT_EQ(ladder->players[ladder->head - 1].id, "w");
  EXPECT_EQ(ladder->players[2].id, odd);
  EXPECT_EQ(ladder->players[2].name, "N \"x\" \\ {y}");
}

// Told once from the writer, with the same outcome WaitDurable gives: a commit, a room claimed
// twice, a ticket already resolved, and what is left unresolved at Close.
TEST_F(SharedDatabaseTest, WhenDurableTellsEachTicketItsOutcomeOnce) {
  auto a = Store();
  ASSERT_TRUE(a && a->WaitConnected(10));
  std::mutex m;
  std::map<int, std::vector<Status>> told;
  auto tell = [&](int which) {
    return [&, which](Status s) {
      std::lock_guard lock(m);
      told[which].push_back(std::move(s));
    };
  };
  auto submit = [&](WriteOp op) {
    std::vector<WriteOp> ops;
    ops.push_back(std::move(op));
    return a->Submit(std::move(ops));
  };
  const uint64_t join = submit(LogJoin{"w", "w", 1});
  submit(LogJoin{"l", "l", 1});
  a->WhenDurable(join, tell(1));
  const uint64_t win = submit(LogWin{"w", "l", 1, -1, "room-9", 100});
  const uint64_t again = submit(LogWin{"w", "l", 1, -1, "room-9", 100});
  a->WhenDurable(win, tell(2));
  a->WhenDurable(again, tell(3));
  ASSERT_TRUE(Eventually([&] { std::lock_guard lock(m); return told.size() == 3; }, 10s));
  ASSERT_TRUE(a->WaitDurable(submit(LogJoin{"x", "x", 1})));
  a->WhenDurable(join, tell(4));  // resolved long ago: told at once
  a->Close();
  a->WhenDurable(submit(LogJoin{"y", "y", 1}), tell(5));  // closed: told so at once
  std::lock_guard lock(m);
  for (int which : {1, 2, 3, 4, 5}) ASSERT_EQ(told[which].size(), 1u) << which;
  EXPECT_TRUE(told[1][0]);
  EXPECT_TRUE(told[2][0]);
  EXPECT_EQ(told[3][0].error().kind, ErrorKind::Conflict);
  EXPECT_TRUE(told[4][0]);
  EXPECT_FALSE(told[5][0]);
}

TEST_F(SharedDatabaseTest, WritesWaitOutADatabaseRestartAndNothingIsLost) {
  auto a = Node(), b = Node();
  ASSERT_TRUE(a && b);
  Model model;
  Play(model, [&](int i) -> WebService& { return i % 2 ? *a : *b; }, 10, 30, 3);

  pg_->Stop();
  // Writes are refused and the health check says why; what is in memory is still served.
  EXPECT_TRUE(Eventually([&] { return !a->StorageProblem().empty(); }));
  EXPECT_EQ(a->OwnPosition(Body({"newcomer", "New", "1"})).status, 503);
  EXPECT_EQ(a->Win(WinBody(model.order.back(), model.order.front())).status, 503);
  EXPECT_NE(a->StorageProblem().find("database"), std::string::npos) << a->StorageProblem();
  EXPECT_EQ(Position(*a, model.order.front()), 1);

  pg_->Start();
  // Each server connects again by itself.
  for (WebService* n : {a.get(), b.get()})
    ASSERT_TRUE(Eventually([&] { return n->StorageProblem().empty(); }, 15s)) << n->StorageProblem();
  ASSERT_EQ(b->Win(WinBody(model.order.back(), model.order.front())).status, 200);
  model.Win(model.order.back(), model.order.front());
  for (WebService* n : {a.get(), b.get()}) {
    ASSERT_TRUE(Eventually([&] { return n->OrderHash() == LadderOrderHash(model.order); }, 2s));
    ExpectModel(model, *n);
  }
}

TEST_F(SharedDatabaseTest, ASqliteServerMovesIntoPostgresWhole) {
  test::TempDir dir;
  Model model;
  {
    auto file = WebStore::Open(dir / "old.db");
    ASSERT_TRUE(file);
    WebStore* raw = file->get();
    auto old = OpenService(std::move(*file));
    ASSERT_TRUE(old);
    Play(model, [&](int) -> WebService& { return *old; }, 50, 400, 9);
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(old->PostChat(Body({"p1", "Global", "2", test::Numbered("line ", i)}), "10.0.0.1")
                    .status,
                200);
    ASSERT_TRUE(raw->WaitDurable(raw->Submit({ClaimRoom{"room-a", "p1", "p2", 5}})));
    old->Close();
  }
  auto copied = MigrateToPostgres(dir / "old.db", uri_, [](std::string_view) {});
  ASSERT_TRUE(copied) << copied.error().message;
  EXPECT_NE(copied->find("copied 50 players, 3 chat lines and 1 claimed rooms"), std::string::npos)
      << *copied;

  auto moved = Node();
  ASSERT_TRUE(moved);
  EXPECT_NE(moved->GetChat(Body({"Global", "2"})).body.find("line 2"), std::string::npos);
  ExpectModel(model, *moved);
  // A database that holds a ladder already is not copied into.
  auto again = MigrateToPostgres(dir / "old.db", uri_, [](std::string_view) {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::Conflict);
  EXPECT_FALSE(MigrateToPostgres(dir / "missing.db", pg_->NewDatabase(), {}));
}

// A dump restored into another cluster carries transaction ids that cluster has not reached;
// the ladder read from it is the same, and the wins written there come after it. The copy holds
// a pruned log behind a snapshot, so the snapshot's place moves with the log.
TEST_F(SharedDatabaseTest, ARestoredCopyKeepsItsOrderAndTakesNewWinsAfterIt) {
  const std::string name = test::TempPostgres::NameOf(uri_);
  // This cluster is well ahead of a new one.
  pg_->RunSql(name,
              "DO $$ BEGIN FOR i IN 1..3000 LOOP PERFORM pg_current_xact_id(); COMMIT; END LOOP; "
              "END $$");
  Model model;
  {
    auto a = Node(), b = Node();
    ASSERT_TRUE(a && b);
    auto compactor = PgStore::Open(uri_, [](std::string_view) {}, PgOptions{0});
    ASSERT_TRUE(compactor);
    for (unsigned round = 0; round < 2; ++round) {
      Play(model, [&](int i) -> WebService& { return i % 2 ? *a : *b; }, 20, 60, 3 + round);
      ASSERT_TRUE((*compactor)->Compact().value_or(false));
    }
    Play(model, [&](int i) -> WebService& { return i % 2 ? *a : *b; }, 20, 30, 7);
    EXPECT_LT((*compactor)->CountRows("web_log").value_or(0), 20 + 150);
  }
  test::TempPostgres other;
  pg_->CopyTo(name, other);
  const std::string copy = other.Uri(name);
  auto open = [&] {
    auto s = PgStore::Open(copy, [](std::string_view) {}, PgOptions{0});
    EXPECT_TRUE(s);
    return OpenService(s ? std::move(*s) : nullptr);
  };
  auto restored = open();
  ASSERT_TRUE(restored);
  {
    SCOPED_TRACE("as restored");
    ExpectModel(model, *restored);
  }
  Play(model, [&](int) -> WebService& { return *restored; }, 20, 60, 8);
  {
    SCOPED_TRACE("after wins on the copy");
    ExpectModel(model, *restored);
  }
  auto fresh = open();
  ASSERT_TRUE(fresh);
  SCOPED_TRACE("a fresh server on the copy");
  ExpectModel(model, *fresh);
}

TEST_F(SharedDatabaseTest, AnUnreachableDatabaseAtStartIsWaitedFor) {
  // Nobody listens on this socket folder: the service starts, refuses and says why.
  test::TempDir nowhere;
  auto store = PgStore::Open("postgresql:///x?host=" + nowhere.Path().string() + "&port=5999",
                             [](std::string_view) {});
  ASSERT_TRUE(store);
  auto service = WebService::Open(std::move(*store), protocol::kDefaultKeyCodes, WebLimits{});
  ASSERT_TRUE(service);
  EXPECT_TRUE(Eventually([&] {
    return (*service)->StorageProblem().find("unreachable") != std::string::npos;
  })) << (*service)->StorageProblem();
  EXPECT_EQ((*service)->OwnPosition(Body({"a", "A", "1"})).status, 503);
  EXPECT_EQ((*service)->TopList(Body({"", "", "0"})).status, 503);
}

TEST(PostgresUriTest, MalformedUrisAreNamedAndPasswordsHidden) {
  EXPECT_FALSE(CheckPostgresUri("postgresql://h/d%zz").empty());
  EXPECT_FALSE(CheckPostgresUri("postgresql://h/db?nosuchoption=1").empty());
  EXPECT_EQ(CheckPostgresUri("postgresql://a:5432,b:5432/twang?target_session_attrs=read-write"),
            "");
  auto bad = PgStore::Open("postgresql://h/db?nosuchoption=1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::BadInput);
  EXPECT_NE(bad.error().message.find("nosuchoption"), std::string::npos) << bad.error().message;

  const struct {
    const char* uri;
    const char* shown;
  } cases[] = {
      {"postgresql://twang:s3cret@db:5432/twang", "postgresql://twang:***@db:5432/twang"},
      {"postgresql://db/twang?user=u&password=s3cret&sslmode=require",
       "postgresql://db/twang?user=u&password=***&sslmode=require"},
      {"postgresql://twang@db/twang", "postgresql://twang@db/twang"},
      {"/var/lib/twang/web.db", "/var/lib/twang/web.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeDb(c.uri), c.shown);
}

}  // namespace
}  // namespace twang::web
