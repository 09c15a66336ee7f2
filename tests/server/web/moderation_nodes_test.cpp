// The admin commands as an operator runs them, against running twang-web programs: two nodes on
// one PostgreSQL database, and a node on a SQLite file the command writes from another process.
// Once `twang-web admin mute` has ended, the player's next chat line is refused on every node
// with the mute's end, and never shown; a mistake on the command line exits 2 with one line.
#include <httplib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/list_format.h"
#include "tests/support/program.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_postgres.h"
#include "tests/server/web/forms.h"
#include "tests/support/web_node.h"

namespace twang::web {
namespace {

using namespace std::chrono_literals;
using test::Eventually;

struct Node : test::WebNode {
  explicit Node(const std::string& db) : WebNode(TWANG_WEB_EXE, db) {}
  httplib::Result Form(const char* path, const std::vector<std::string>& fields) {
    return Post(path, Body(fields));
  }
  // The status and answer of a chat line.
  std::pair<int, std::string> Chat(const std::string& id, const std::string& text) {
    auto r = Form("/set_chat.php", {id, "Global", "1", text});
    return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> texts;
    auto r = Form("/get_chat.php", {"Global", "1"});
    if (!r) return {"(no answer)"};
    protocol::ListAnswer list = protocol::ReadListAnswer(r->body);
    for (size_t i = 1; i < list.size(); ++i) texts.push_back(list[i].at(2));
    return texts;
  }
};

// A command's exit code and what it wrote, both streams (in `out`).
test::Ran Admin(const std::string& words) {
  return test::RunCommand(std::string(TWANG_WEB_EXE) + " admin " + words + " 2>&1");
}

// After the mute command has ended, ann's next line is refused on every node and shown on none;
// bob goes on chatting.
void MuteHoldsOnEveryNode(const std::string& db, const std::vector<Node*>& nodes) {
  for (Node* n : nodes) ASSERT_TRUE(n->client) << "twang-web did not start";
  ASSERT_TRUE(Eventually([&] { return nodes[0]->Join("ann") == 200 && nodes[0]->Join("bob") == 200; },
                         15s));
  ASSERT_EQ(nodes[0]->Chat("ann", "before").first, 200);

  test::Ran muted = Admin("mute --db '" + db + "' --player ann --minutes 5 --by Olga");
  ASSERT_EQ(muted.exitCode, 0) << muted.out;
  EXPECT_EQ(muted.out.rfind("ann is muted until ", 0), 0u) << muted.out;
  for (size_t i = 0; i < nodes.size(); ++i) {
    auto [status, answer] = nodes[i]->Chat("ann", "next line " + std::to_string(i));
    EXPECT_EQ(status, 403) << "node " << i;
    EXPECT_EQ(answer.rfind("muted until ", 0), 0u) << answer;
  }
  ASSERT_EQ(nodes.back()->Chat("bob", "still here").first, 200);
  for (Node* n : nodes)
    EXPECT_EQ(n->Lines(), (std::vector<std::string>{"still here", "before"}));

  test::Ran lifted = Admin("unmute --db '" + db + "' --player ann");
  ASSERT_EQ(lifted.exitCode, 0) << lifted.out;
  EXPECT_EQ(nodes.back()->Chat("ann", "back").first, 200);
  test::Ran audit = Admin("audit --db '" + db + "'");
  EXPECT_NE(audit.out.find(" as Olga\tmute\tann\tuntil "), std::string::npos) << audit.out;
  EXPECT_NE(audit.out.find("\tunmute\tann"), std::string::npos) << audit.out;
}

TEST(ModerationNodes, AMuteHoldsOnEveryNodeOfOnePostgresDatabase) {
  test::TempPostgres pg;
  if (!pg.Available()) GTEST_SKIP() << "no PostgreSQL server installed";
  const std::string uri = pg.NewDatabase();
  Node a(uri), b(uri);
  MuteHoldsOnEveryNode(uri, {&a, &b});
}

TEST(ModerationNodes, AMuteHoldsOnANodeWhoseSqliteFileAnotherProcessWrites) {
  test::TempDir dir;
  const std::string file = (dir / "twang-web.db").string();
  Node node(file);
  MuteHoldsOnEveryNode(file, {&node});
}

TEST(ModerationNodes, MistakesExitTwoWithOneLine) {
  test::TempDir dir;
  const std::string file = (dir / "twang-web.db").string();
  {
    Node node(file);
    ASSERT_TRUE(node.client);
    ASSERT_EQ(node.Join("ann"), 200);
  }
  const std::string junk = (dir / "notes.txt").string();
  std::FILE* f = std::fopen(junk.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("not a database, only some words of text long enough to fill a header\n", f);
  std::fclose(f);
  const struct {
    std::string words;
    std::string says;
  } cases[] = {
      {"mute --db " + file + " --player nobody --minutes 5", "no player 'nobody'"},
      {"mute --db " + file + " --player ann --minutes 0", "--minutes must be 1 to"},
      {"mute --db " + file + " --player ann --minutes 600000000", "ten years"},
      {"mute --db " + (dir / "elsewhere.db").string() + " --player ann --minutes 5",
       "no database file"},
      {"mute --db 'postgresql://%zz' --player ann --minutes 5", "database postgresql://"},
      {"mute --db " + junk + " --player ann --minutes 5", "is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    test::Ran r = Admin(c.words);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(r.out.rfind("twang-web admin: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  EXPECT_EQ(Admin("list --db " + file).out, "no player is muted or banned\n");
}

}  // namespace
}  // namespace twang::web
