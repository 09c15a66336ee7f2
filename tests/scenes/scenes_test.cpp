// Every scene the game registers builds headless and runs a second of frames without a
// missing resource, an unknown scene or anything else written to the log as a failure.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/test_engine.h"
#include "engine/core/file_log.h"
#include "scenes/scenes.h"
#include "tests/support/temp_dir.h"

namespace twang::test {
namespace {

// Collects the names RegisterScenes hands out, without an engine (safe at start-up).
class NameList : public SceneLoader {
 public:
  // The builder is dropped unused, so no scene is built and no resource is needed to learn the
  // names.
  void Register(std::string name, SceneBuilder) override { names.push_back(std::move(name)); }
  bool Has(std::string_view) const override { return false; }
  bool LoadScene(std::string_view) override { return false; }
  const std::string& ActiveSceneName() const override { return none_; }
  std::vector<std::string> Names() const override { return names; }

  std::vector<std::string> names;

 private:
  // Stays empty; it is there because ActiveSceneName returns a reference, which needs a string
  // that outlives the call.
  std::string none_;
};

// The parameterised suite below needs the names before its tests run, when there is no engine yet
// to ask.
std::vector<std::string> RegisteredNames() {
  NameList list;
  RegisterScenes(list);
  return list.names;
}

// Lines the engine and its services write when something is wrong.
bool IsFailure(const std::string& line) {
  // Plain substrings, matched with case and with the trailing space where there is one. A failure
  // logged in other words passes unseen, so new wording has to be added here.
  for (const char* word : {"missing ", "unknown scene", "unreadable", "cannot "})
    if (line.find(word) != std::string::npos) return true;
  return false;
}

class EveryScene : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryScene, BuildsAndRunsHeadlessWithoutFailures) {
  TempDir dir;
  Settings settings;
  settings.dataDir = dir.Path();
  EngineParts parts;
  auto log = std::make_unique<MemoryLog>();
  // The engine takes the log over, so a plain pointer is kept for reading it. It is good only
  // while the engine lives.
  MemoryLog* lines = log.get();
  parts.log = std::move(log);
  auto engine = MakeTestEngine(std::move(settings), {}, std::move(parts));
  RegisterScenes(*engine);

  ASSERT_TRUE(engine->LoadSceneNow(GetParam()));
  EXPECT_EQ(engine->ActiveSceneName(), GetParam());
  EXPECT_FALSE(engine->CurrentScene().Roots().empty()) << "the builder made nothing";
  engine->RunFrames(60);

  for (const std::string& line : lines->Lines()) EXPECT_FALSE(IsFailure(line)) << line;
}

// Test names may hold only letters, digits and underscores, so every other character becomes an
// underscore: "a-b" gives "a_b". Two scenes that differ only there would get the same test name.
INSTANTIATE_TEST_SUITE_P(Registered, EveryScene, ::testing::ValuesIn(RegisteredNames()),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           std::string id;
                           for (char c : p.param) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return id;
                         });

TEST(SceneRegistry, AnUnknownNameIsRefusedAndNamedInTheLog) {
  EngineParts parts;
  auto log = std::make_unique<MemoryLog>();
  MemoryLog* lines = log.get();
  parts.log = std::move(log);
  auto engine = MakeTestEngine({}, {}, std::move(parts));
  RegisterScenes(*engine);
  ASSERT_TRUE(engine->LoadSceneNow(kSceneMenu));

  EXPECT_FALSE(engine->LoadScene("menu3"));
  // Names are matched with their case, so "Menu" is not the menu.
  EXPECT_FALSE(engine->LoadSceneNow("Menu"));
  EXPECT_EQ(FindScene("menu3"), nullptr);
  // A load that had been queued in spite of the refusal would take effect in this frame.
  engine->RunFrames(1);
  EXPECT_EQ(engine->ActiveSceneName(), kSceneMenu) << "an unknown name changed the scene";
  int named = 0;
  for (const std::string& line : lines->Lines()) named += line.find("unknown scene menu3") != std::string::npos;
  // Exactly one line: the refused LoadScene logs the name, and looking it up with FindScene adds
  // nothing.
  EXPECT_EQ(named, 1);
}

TEST(SceneRegistry, NamesAreUniqueAndTheFirstSceneIsAmongThem) {
  const std::vector<std::string> names = RegisteredNames();
  std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size()) << "a scene registered twice";
  EXPECT_TRUE(unique.count(kFirstScene));
  for (const SceneEntry& e : SceneTable()) {
    // Compares addresses, so the lookup must return the table's own entry. If two entries shared a
    // name, the later one would fail here.
    ASSERT_EQ(FindScene(e.name), &e);
    EXPECT_TRUE(unique.count(e.name)) << e.name;
  }
}

}  // namespace
}  // namespace twang::test
