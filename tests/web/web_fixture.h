// A headless engine with the fake HTTP client and the memory log, the globals reset around each
// test, and the web server's address set, for the tests of the web screens.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/core/file_log.h"
#include "engine/http/http_fake.h"
#include "state/globals.h"

namespace twang::test {

inline constexpr const char* kTestUrl = "http://web.test";

class WebTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeEngine({{"LANG", "en_US.UTF-8"}}); }
  void TearDown() override {
    engine.reset();
    ResetAllGlobals();
  }

  void MakeEngine(std::map<std::string, std::string, std::less<>> env, EngineParts overrides = {}) {
    engine.reset();
    ResetAllGlobals();
    engine = MakeTestEngine({}, std::move(env), std::move(overrides));
    http = dynamic_cast<FakeHttpClient*>(&engine->Http());
    log = dynamic_cast<MemoryLog*>(&engine->Logger());
    ASSERT_NE(http, nullptr);
    ASSERT_NE(log, nullptr);
    gl::GURL = kTestUrl;
  }

  // Answers request i and lets its sequence take the answer.
  void Answer(size_t i, HttpResult result) {
    ASSERT_LT(i, http->Requests().size());
    http->Answer(i, std::move(result));
    engine->RunFrames(2);
  }
  void AnswerOk(size_t i, const std::string& body) { Answer(i, HttpResult{200, body, {}}); }

  bool Logged(const std::string& line) const {
    auto lines = log->Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  std::unique_ptr<Engine> engine;
  FakeHttpClient* http = nullptr;
  MemoryLog* log = nullptr;
};

}  // namespace twang::test
