// ResetAllGlobals: every field of every record back to the value it had when the program started.
#include "state/globals.h"

#include <gtest/gtest.h>

namespace twang {
namespace {

// The records as the process started (this test runs first and alone in its process).
#define SNAPSHOT_FIELD(type, name, value) type name;
// All six field lists expand into this one struct, so a field name used in two lists would not
// compile. The initial value in each list is ignored here; Take fills the members.
struct Snapshot {
  TWANG_GL_FIELDS(SNAPSHOT_FIELD)
  TWANG_GL2_FIELDS(SNAPSHOT_FIELD)
  TWANG_STOCK_FIELDS(SNAPSHOT_FIELD)
  TWANG_DATA_ANSWER_FIELDS(SNAPSHOT_FIELD)
  TWANG_GS_LANGUAGE_FIELDS(SNAPSHOT_FIELD)
  TWANG_GLOBAL_CHAT_FIELDS(SNAPSHOT_FIELD)
};
#undef SNAPSHOT_FIELD

// Each list needs its own macro because the record's name is part of the expression, while the
// member name in the snapshot is the bare field name.
Snapshot Take() {
  Snapshot s;
#define TAKE_GL(type, name, value) s.name = gl::name;
#define TAKE_GL2(type, name, value) s.name = GL::name;
#define TAKE_STOCK(type, name, value) s.name = stock::name;
#define TAKE_ANSWER(type, name, value) s.name = DataAnswer::name;
#define TAKE_LANGUAGE(type, name, value) s.name = GSLanguage::name;
#define TAKE_CHAT(type, name, value) s.name = GlobalChatSystem::name;
  TWANG_GL_FIELDS(TAKE_GL)
  TWANG_GL2_FIELDS(TAKE_GL2)
  TWANG_STOCK_FIELDS(TAKE_STOCK)
  TWANG_DATA_ANSWER_FIELDS(TAKE_ANSWER)
  TWANG_GS_LANGUAGE_FIELDS(TAKE_LANGUAGE)
  TWANG_GLOBAL_CHAT_FIELDS(TAKE_CHAT)
  return s;
}

TEST(Globals, ResetRestoresEveryFieldAsTheProgramStarted) {
  // Has to come before the first assignment below, since it is the only source of the expected
  // values.
  const Snapshot atStart = Take();
  gl::CurrentRound = 4;
  gl::User2Name = "Bot 7";
  gl::idGP = "g12345678901234567890";
  gl::lang = 2;
  gl::version = 5;
  GL::TimePing = 3;
  // Changes the length as well as the contents, so the reset has to restore the slot count too,
  // which is checked on its own below.
  stock::avatar.assign(3, true);
  stock::gold = 900;
  DataAnswer::p5 = true;
  GSLanguage::layer = 2;
  GlobalChatSystem::channel = 3;
  gl::GURL = "http://127.0.0.1:1";

  ResetAllGlobals();
  const Snapshot after = Take();

// The field's name is turned into text so that a failure says which field was not restored.
#define SAME(type, name, value) EXPECT_EQ(after.name, atStart.name) << #name;
  TWANG_GL_FIELDS(SAME)
  TWANG_GL2_FIELDS(SAME)
  TWANG_STOCK_FIELDS(SAME)
  TWANG_DATA_ANSWER_FIELDS(SAME)
  TWANG_GS_LANGUAGE_FIELDS(SAME)
  TWANG_GLOBAL_CHAT_FIELDS(SAME)
#undef SAME
  EXPECT_EQ(stock::avatar.size(), static_cast<size_t>(stock::kSlots));
  EXPECT_EQ(gl::GURL, "http://127.0.0.1:1") << "the web address comes from the settings, not a reset";
}

}  // namespace
}  // namespace twang
