// Three twang-web programs on one PostgreSQL database are one server: every player has the same
// position on each, as a model of the ladder says, also after one is killed with -9, after the
// database restarts, and on a fresh one started once all have stopped.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "protocol/list_format.h"
#include "server/web/ladder.h"
#include "server/web/pg_store.h"
#include "tests/support/numbered.h"
#include "tests/support/program.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_postgres.h"
#include "tests/server/web/forms.h"
#include "tests/support/web_node.h"

namespace twang::web {
namespace {

using namespace std::chrono_literals;

struct Node : test::WebNode {
  explicit Node(const std::string& uri, const std::vector<std::string>& extra = {})
      : WebNode(TWANG_WEB_EXE, uri, extra) {}
  int Status(const char* path, const std::string& body, std::string* answer = nullptr) {
    auto res = Post(path, body);
    if (!res) return -1;
    if (answer) *answer = res->body;
    return res->status;
  }
  int Health() {
    auto res = client->Get("/health");
    return res ? res->status : -1;
  }
  int Win(const std::string& w, const std::string& l, std::string* answer = nullptr) {
    return Status("/set_win.php", WinBody(w, l), answer);
  }
  long long Position(const std::string& id) {
    std::string answer;
    if (Join(id) != 200) return -1;
    Status("/get_TL1.php", Body({id, "N" + id, "1"}), &answer);
    return protocol::ParseInteger(answer).value_or(-1);
  }
};

using test::Eventually;

struct Model {
  std::vector<std::string> order;
  void Win(const std::string& w, const std::string& l) {
    auto at = [&](const std::string& id) {
      return static_cast<size_t>(std::find(order.begin(), order.end(), id) - order.begin()) + 1;
    };
    const size_t wr = at(w), p = WinPlace(wr, at(l));
    if (p >= wr) return;
    order.erase(order.begin() + static_cast<long>(wr - 1));
    order.insert(order.begin() + static_cast<long>(p - 1), w);
  }
};

class WebNodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pg_.Available()) GTEST_SKIP() << "no PostgreSQL server installed";
    uri_ = pg_.NewDatabase();
  }
  std::unique_ptr<Node> Start(const std::vector<std::string>& extra = {}) {
    auto n = std::make_unique<Node>(uri_, extra);
    EXPECT_TRUE(n->client) << "twang-web did not start";
    EXPECT_TRUE(n->client && Eventually([&] { return n->Health() == 200; }, 15s));
    return n;
  }
  // Wins between random players, each acknowledged by the node it went to.
  void Wins(const std::vector<Node*>& nodes, int count) {
    std::uniform_int_distribution<size_t> pick(0, model_.order.size() - 1);
    for (int i = 0; i < count; ++i) {
      const std::string w = model_.order[pick(random_)], l = model_.order[pick(random_)];
      if (w == l) continue;
      std::string answer;
      ASSERT_EQ(nodes[static_cast<size_t>(i) % nodes.size()]->Win(w, l, &answer), 200) << answer;
      model_.Win(w, l);
    }
  }
  // Every player stands where the model says, on every node, within a second of the last write.
  void ExpectModel(const std::vector<Node*>& nodes) {
    for (Node* n : nodes) {
      const std::string& last = model_.order.back();
      EXPECT_TRUE(Eventually(
          [&] { return n->Position(last) == static_cast<long long>(model_.order.size()); }, 1s));
      for (size_t i = 0; i < model_.order.size(); ++i)
        EXPECT_EQ(n->Position(model_.order[i]), static_cast<long long>(i + 1)) << model_.order[i];
    }
  }

  test::TempPostgres pg_;
  std::string uri_;
  Model model_;
  std::mt19937 random_{5};
};

TEST_F(WebNodesTest, NodesOnOneDatabaseAgreeThroughKillsAndRestarts) {
  std::vector<std::unique_ptr<Node>> nodes;
  for (int i = 0; i < 3; ++i) nodes.push_back(Start());
  auto all = [&] {
    std::vector<Node*> v;
    for (auto& n : nodes) v.push_back(n.get());
    return v;
  };
  for (int i = 0; i < 24; ++i) {
    const std::string id = test::Numbered("p", i);
    ASSERT_EQ(nodes[static_cast<size_t>(i) % 3]->Join(id), 200);
    model_.order.push_back(id);
  }
  Wins(all(), 120);
  ExpectModel(all());

  // kill -9 of one node: the others go on, and what it acknowledged is kept.
  nodes[1]->program->Kill(SIGKILL);
  Wins({nodes[0].get(), nodes[2].get()}, 40);
  nodes[1] = Start();
  ExpectModel(all());

  // The database restarts: writes are refused meanwhile, each node comes back by itself.
  pg_.Stop();
  EXPECT_TRUE(Eventually([&] { return nodes[0]->Health() == 503; }, 5s));
  EXPECT_EQ(nodes[2]->Win(model_.order.back(), model_.order.front()), 503);
  pg_.Start();
  for (auto& n : nodes) EXPECT_TRUE(Eventually([&] { return n->Health() == 200; }, 15s));
  Wins(all(), 60);
  ExpectModel(all());

  // Every node tells what it did in the Prometheus text format.
  auto metrics = nodes[2]->client->Get("/metrics");  // the one that refused a win
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->status, 200);
  for (const std::string line :
       {"twang_web_ladder_players 24\n", "twang_web_db_reconnects_total 1\n",
        "twang_web_request_seconds_bucket{exchange=\"win\",le=\"+Inf\"} ",
        "twang_web_requests_total{exchange=\"win\",status=\"503\"} 1\n",
        "twang_web_commit_batch_writes_count ", "twang_web_db_up 1\n"})
    EXPECT_NE(metrics->body.find(line), std::string::npos) << line << " in\n" << metrics->body;

  // Once all have stopped, a fresh node holds the whole ladder.
  nodes.clear();
  nodes.push_back(Start());
  ExpectModel(all());
}

// Snapshots: the elected node writes the ladder out and prunes the log behind the snapshot before;
// the others go on from the log, and a node started afterwards reads the newest snapshot and
// the log after it into the same ladder.
TEST_F(WebNodesTest, AFreshNodeStartsFromTheNewestSnapshotAndTheLogAfterIt) {
  const std::vector<std::string> often{"--snapshot-every", "30"};
  std::vector<std::unique_ptr<Node>> nodes;
  for (int i = 0; i < 3; ++i) nodes.push_back(Start(often));
  std::vector<Node*> all;
  for (auto& n : nodes) all.push_back(n.get());
  for (int i = 0; i < 20; ++i) {
    const std::string id = test::Numbered("s", i);
    ASSERT_EQ(nodes[static_cast<size_t>(i) % 3]->Join(id), 200);
    model_.order.push_back(id);
  }
  auto db = PgStore::Open(
      uri_, [](std::string_view) {}, PgOptions{0});
  ASSERT_TRUE(db);
  // Rounds of wins, each past the threshold, until the log was pruned behind a snapshot.
  int64_t events = 20;
  bool pruned = false;
  for (int round = 0; round < 8 && !pruned; ++round) {
    Wins(all, 40);
    events += 40;
    pruned = Eventually(
        [&] {
          auto rows = (*db)->CountRows("web_log");
          return rows && *rows < events - 30;
        },
        3s);
  }
  ASSERT_TRUE(pruned) << "no snapshot pruned the log";
  EXPECT_GE((*db)->CountRows("web_snapshots").value_or(0), 1);
  Wins(all, 10);  // a tail after the newest snapshot
  ExpectModel(all);

  // Every node stops; one started afterwards (that never writes snapshots) holds the whole
  // ladder, and so does the storage's own reading of it.
  nodes.clear();
  nodes.push_back(Start({"--snapshot-every", "0"}));
  ExpectModel({nodes[0].get()});
  auto ladder = (*db)->LoadPlayers();
  ASSERT_TRUE(ladder);
  std::vector<std::string> order;
  for (uint32_t n = ladder->head; n != 0; n = ladder->players[n - 1].next)
    order.push_back(ladder->players[n - 1].id);
  EXPECT_EQ(order, model_.order);
}

}  // namespace
}  // namespace twang::web
