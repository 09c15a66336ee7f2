// The web service over a storage other than its SQLite file: the request handling needs nothing
// but the WebStorage calls, and a storage that fails turns writes and the health check to 503.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "protocol/list_format.h"
#include "protocol/scrambler.h"
#include "protocol/text_utf.h"
#include "server/web/web_service.h"
#include "tests/server/web/forms.h"
#include "tests/server/web/memory_storage.h"
#include "tests/support/numbered.h"

namespace twang::web {
namespace {

std::vector<std::string> TopNames(WebService& s) {
  std::vector<std::string> names;
  protocol::ListAnswer list = protocol::ReadListAnswer(s.TopList(Body({"", "", "0"})).body);
  for (size_t i = 1; i < list.size(); ++i) names.push_back(list[i].at(1));
  return names;
}

std::unique_ptr<WebService> Open(std::unique_ptr<WebStorage> storage) {
  auto s = WebService::Open(std::move(storage), protocol::kDefaultKeyCodes, WebLimits{});
  EXPECT_TRUE(s) << s.error().message;
  return s ? std::move(*s) : nullptr;
}

TEST(WebStorageTest, TheLadderAndChatLiveInAnotherStorageAndComeBackFromIt) {
  auto records = std::make_shared<Records>();
  {
    auto service = Open(std::make_unique<MemoryStorage>(records));
    for (const char* id : {"a", "b", "c"})
      EXPECT_EQ(service->OwnPosition(Body({id, std::string("N") + id, "1"})).status, 200);
    // The ladder is a, b, c in order of joining. The win lifts c to just above a, which gives c,
    // a, b and the answer 1, c's new place.
    EXPECT_EQ(service->Win(WinBody("c", "a")).body, "1");
    EXPECT_EQ(service->PostChat(Body({"b", "Global", "2", "hello"}), "10.0.0.1").status, 200);
    EXPECT_EQ(TopNames(*service), (std::vector<std::string>{"Nc", "Na", "Nb"}));
    service->Close();
  }
  // Looks at the records directly, after the first service is gone, so nothing kept in its memory
  // can help.
  EXPECT_EQ(records->players.size(), 3u);
  EXPECT_EQ(records->players[records->head].id, "c");

  // A new service over the same records: the same ladder, the same chat.
  auto again = Open(std::make_unique<MemoryStorage>(records));
  EXPECT_EQ(again->PlayerCount(), 3u);
  EXPECT_EQ(TopNames(*again), (std::vector<std::string>{"Nc", "Na", "Nb"}));
  EXPECT_NE(again->GetChat(Body({"Global", "2"})).body.find("hello"), std::string::npos);
}

TEST(WebStorageTest, AFailedStorageRefusesWritesAndSaysWhy) {
  auto records = std::make_shared<Records>();
  auto storage = std::make_unique<MemoryStorage>(records);
  MemoryStorage* raw = storage.get();
  auto service = Open(std::move(storage));
  EXPECT_EQ(service->OwnPosition(Body({"a", "Na", "1"})).status, 200);
  EXPECT_EQ(service->StorageProblem(), "");

  raw->failing = true;
  EXPECT_EQ(service->OwnPosition(Body({"b", "Nb", "1"})).status, 503);
  EXPECT_EQ(service->PostChat(Body({"a", "Global", "2", "hi"}), "10.0.0.1").status, 503);
  EXPECT_EQ(service->StorageProblem(), "storage failed: disk gone");
  EXPECT_EQ(records->players.size(), 1u);
  // Reads that fail refuse the same way, and a service cannot start over such a storage: its
  // reason comes through with its kind.
  EXPECT_EQ(service->GetChat(Body({"Global", "2"})).status, 503);
  auto down = std::make_unique<MemoryStorage>(records);
  down->failing = true;
  auto refused = WebService::Open(std::move(down), protocol::kDefaultKeyCodes, WebLimits{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Unavailable);
  EXPECT_EQ(refused.error().message, "disk gone");
}

// Wins reported at the same moment are applied together; each is answered only once its change
// is durable, and a write that fails refuses every win that was in it.
TEST(WebStorageTest, WinsReportedTogetherAreAnsweredOnlyOnceDurableOrAllRefused) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the write fails" : "the write holds");
    auto storage = std::make_unique<MemoryStorage>(std::make_shared<Records>());
    MemoryStorage* raw = storage.get();
    auto service = Open(std::move(storage));
    const int pairs = 16;
    auto id = [](char side, int i) { return test::Numbered(std::string(1, side), i); };
    // Every winner joins below its loser, so every win moves somebody.
    for (char side : {'l', 'w'})
      for (int i = 0; i < pairs; ++i)
        ASSERT_EQ(service->OwnPosition(Body({id(side, i), "N", "1"})).status, 200);

    raw->Hold();
    const int before = raw->submitted.load();
    std::atomic<int> answered{0};
    std::vector<int> status(pairs);
    std::vector<std::thread> threads;
    for (int i = 0; i < pairs; ++i) {
      threads.emplace_back([&, i] {
        status[i] = service->Win(WinBody(id('w', i), id('l', i))).status;
        ++answered;
      });
    }
    // Every win has been applied and handed to the storage, and none is answered yet.
    while (raw->submitted.load() < before + pairs) std::this_thread::yield();
    EXPECT_EQ(answered.load(), 0);
    raw->failing = fails;
    raw->Release();
    for (auto& t : threads) t.join();

    std::set<long long> places;
    for (int i = 0; i < pairs; ++i) {
      EXPECT_EQ(status[i], fails ? 503 : 200) << id('w', i);
      if (fails) continue;
      auto place = [&](const std::string& who) {
        return protocol::ParseInteger(service->OwnPosition(Body({who, "N", "1"})).body).value_or(0);
      };
      const long long w = place(id('w', i)), l = place(id('l', i));
      EXPECT_LT(w, l) << id('w', i) << " won but stands below " << id('l', i);
      places.insert(w);
      places.insert(l);
    }
    if (!fails) {
      EXPECT_EQ(places.size(), static_cast<size_t>(2 * pairs));
      EXPECT_EQ(*places.rbegin(), 2 * pairs);
    }
  }
}

}  // namespace
}  // namespace twang::web
