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

namespace twang::web {
namespace {

using namespace std::chrono_literals;
using test::Eventually;

std::string Body(const std::vector<std::string>& fields) {
  return protocol::MakeFormBody(protocol::JoinRequest(fields));
}

struct Node {
  std::unique_ptr<test::Program> program;
  std::unique_ptr<httplib::Client> client;

  explicit Node(const std::string& db) {
    program = std::make_unique<test::Program>(
        std::vector<std::string>{TWANG_WEB_EXE, "--port", "0", "--db", db});
    auto line = program->ReadLine(20s);
    const std::string head = "listening on 127.0.0.1:";
    if (!line || !line->starts_with(head)) return;
    client = std::make_unique<httplib::Client>("127.0.0.1", std::stoi(line->substr(head.size())));
    client->set_read_timeout(10, 0);
  }
  httplib::Result Post(const char* path, const std::vector<std::string>& fields) {
    return client->Post(path, Body(fields), "application/x-www-form-urlencoded");
  }
  int Join(const std::string& id) {
    auto r = Post("/get_TL1.php", {id, "N" + id, "1"});
    return r ? r->status : -1;
  }
  // The status and answer of a chat line.
  std::pair<int, std::string> Chat(const std::string& id, const std::string& text) {
    auto r = Post("/set_chat.php", {id, "Global", "1", text});
    return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> texts;
    auto r = Post("/get_chat.php", {"Global", "1"});
    if (!r) return {"(no answer)"};
    protocol::ListAnswer list = protocol::ReadListAnswer(r->body);
    for (size_t i = 1; i < list.size(); ++i) texts.push_back(list[i].at(2));
    return texts;
  }
};

// A command's exit code and what it wrote, both streams.
struct Ran {
  int code = -1;
  std::string output;
};
Ran Admin(const std::string& words) {
  Ran r;
  FILE* p = ::popen((std::string(TWANG_WEB_EXE) + " admin " + words + " 2>&1").c_str(), "r");
  if (!p) return r;
  char chunk[512];
  while (size_t n = std::fread(chunk, 1, sizeof chunk, p)) r.output.append(chunk, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// After the mute command has ended, ann's next line is refused on every node and shown on none;
// bob goes on chatting.
void MuteHoldsOnEveryNode(const std::string& db, const std::vector<Node*>& nodes) {
  for (Node* n : nodes) ASSERT_TRUE(n->client) << "twang-web did not start";
  ASSERT_TRUE(Eventually([&] { return nodes[0]->Join("ann") == 200 && nodes[0]->Join("bob") == 200; },
                         15s));
  ASSERT_EQ(nodes[0]->Chat("ann", "before").first, 200);

  Ran muted = Admin("mute --db '" + db + "' --player ann --minutes 5 --by Olga");
  ASSERT_EQ(muted.code, 0) << muted.output;
  EXPECT_EQ(muted.output.rfind("ann is muted until ", 0), 0u) << muted.output;
  for (size_t i = 0; i < nodes.size(); ++i) {
    auto [status, answer] = nodes[i]->Chat("ann", "next line " + std::to_string(i));
    EXPECT_EQ(status, 403) << "node " << i;
    EXPECT_EQ(answer.rfind("muted until ", 0), 0u) << answer;
  }
  ASSERT_EQ(nodes.back()->Chat("bob", "still here").first, 200);
  for (Node* n : nodes)
    EXPECT_EQ(n->Lines(), (std::vector<std::string>{"still here", "before"}));

  Ran lifted = Admin("unmute --db '" + db + "' --player ann");
  ASSERT_EQ(lifted.code, 0) << lifted.output;
  EXPECT_EQ(nodes.back()->Chat("ann", "back").first, 200);
  Ran audit = Admin("audit --db '" + db + "'");
  EXPECT_NE(audit.output.find(" as Olga\tmute\tann\tuntil "), std::string::npos) << audit.output;
  EXPECT_NE(audit.output.find("\tunmute\tann"), std::string::npos) << audit.output;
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
    Ran r = Admin(c.words);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_EQ(r.output.rfind("twang-web admin: ", 0), 0u) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  EXPECT_EQ(Admin("list --db " + file).output, "no player is muted or banned\n");
}

}  // namespace
}  // namespace twang::web
