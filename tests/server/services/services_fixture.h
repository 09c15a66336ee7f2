// A twang-services server on a free loopback port with its own temporary folder, a cheap
// password hash and quiet logs, plus clients that sign in. Tests change `settings` before
// Start().
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/services/services_server.h"
#include "tests/server/services/test_client.h"
#include "tests/support/temp_dir.h"

namespace twang::services::test {

// A server of `role` over the PostgreSQL database at `uri`, sharing the key file with the
// others on it, with the cheap hash and quiet logs.
inline ServicesSettings OverSharedDatabase(const std::string& uri, const std::filesystem::path& keyFile,
                                           ServicesRole role = ServicesRole::All) {
  ServicesSettings s;
  s.role = role;
  s.dbUri = uri;
  s.keyFile = keyFile;
  s.hashOpsLimit = 1;
  s.hashMemoryKiB = 8;
  s.workerThreads = 2;
  s.log = [](std::string_view) {};
  return s;
}

class ServicesTest : public ::testing::Test {
 protected:
  ServicesTest() {
    settings.dbPath = dir / "services.db";
    settings.hashOpsLimit = 1;
    settings.hashMemoryKiB = 8;
    settings.workerThreads = 2;
    settings.limits.newAccountsPerAddress = 1000;  // every test client comes from 127.0.0.1
    settings.log = [](std::string_view) {};
  }
  ~ServicesTest() override {
    if (server) server->Stop();
  }

  void Start() {
    server = std::make_unique<ServicesServer>(settings);
    auto started = server->Start();
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_NE(*started, 0);
  }
  void Restart() {
    server->Stop();
    Start();
  }

  std::unique_ptr<TestClient> Connect(const char* ip = "127.0.0.1") {
    auto c = std::make_unique<TestClient>(server->Port(), ip);
    EXPECT_TRUE(c->connected());
    return c;
  }

  struct Signed {
    std::unique_ptr<TestClient> client;
    w::SignedIn who;
    TestClient* operator->() { return client.get(); }
  };
  Signed SignIn(const std::string& name, const std::string& password = "pw") {
    Signed s{Connect(), {}};
    s->Send(w::SignIn{name, password});
    auto answer = s->Wait<w::SignedIn>();
    EXPECT_TRUE(answer) << "sign-in of " << name;
    if (answer) s.who = *answer;
    return s;
  }
  // Two players in one quick-match room of variant 0.
  std::pair<Signed, Signed> Pair(const std::string& a, const std::string& b) {
    Signed first = SignIn(a), second = SignIn(b);
    first->Send(w::QuickMatch{0});
    EXPECT_TRUE(first->Wait<w::RoomSetupProgress>());
    second->Send(w::QuickMatch{0});
    EXPECT_TRUE(first->Wait<w::RoomConnected>());
    EXPECT_TRUE(second->Wait<w::RoomConnected>());
    return {std::move(first), std::move(second)};
  }

  twang::test::TempDir dir;
  ServicesSettings settings;
  std::unique_ptr<ServicesServer> server;
};

}  // namespace twang::services::test
