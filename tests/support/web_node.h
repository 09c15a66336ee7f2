// A twang-web program run by a test on a free loopback port, with an HTTP client to it; the
// program stops when the node goes out of scope.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "protocol/list_format.h"
#include "tests/support/program.h"

namespace twang::test {

struct WebNode {
  std::unique_ptr<Program> program;
  std::unique_ptr<httplib::Client> client;  // null when the program did not start

  // exe: twang-web's path; db: its SQLite file or postgresql:// URI; extra: more of its flags.
  WebNode(const std::string& exe, const std::string& db, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{exe, "--port", "0", "--db", db};
    args.insert(args.end(), extra.begin(), extra.end());
    program = std::make_unique<Program>(std::move(args));
    auto line = program->ReadLine(std::chrono::seconds(20));
    const std::string head = "listening on 127.0.0.1:";
    if (!line || !line->starts_with(head)) return;
    client = std::make_unique<httplib::Client>("127.0.0.1", std::stoi(line->substr(head.size())));
    client->set_read_timeout(10, 0);
  }
  // A form's body, as the game posts it.
  httplib::Result Post(const char* path, const std::string& body) {
    return client->Post(path, body, "application/x-www-form-urlencoded");
  }
  // The status of the player's first ladder request (it joins the ladder); -1: no answer.
  int Join(const std::string& id) {
    auto r = Post("/get_TL1.php", protocol::MakeFormBody(protocol::JoinRequest({id, "N" + id, "1"})));
    return r ? r->status : -1;
  }
};

}  // namespace twang::test
