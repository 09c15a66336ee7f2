/*
 * Turns a running match into a replay by listening in three places: the scene-load hook opens and
 * closes the recording, the frame tap adds an entry per frame, and the tape on the session manager
 * catches room messages. Within a frame FrameTime must come before FrameInput, since the first
 * appends the entry that the second fills in. At the end the buffers move to a writer thread, and
 * Settle joins it before its result is read or another writer starts.
 */
#include "replay/match_recorder.h"

#include <chrono>
#include <ctime>

#include "opponents/multiplayer_job1.h"
#include "platform/scene_names.h"
#include "replay/records.h"
#include "replay/replay_folder.h"
#include "state/globals.h"

namespace twang::replay {

MatchRecorder::MatchRecorder(Engine& engine, std::filesystem::path folder)
    : engine_(engine), folder_(std::move(folder)), chained_(engine.beforeSceneLoad) {
  engine_.frameTap = this;
  // The hook found in place was copied above and runs after the recorder's own, so the recorder
  // reads the state before that hook can change it.
  engine_.beforeSceneLoad = [this](Engine& e, const std::string& name) {
    OnSceneLoad(e, name);
    if (chained_) chained_(e, name);
  };
}

// Joins the writer first, as destroying a joinable std::thread ends the process. A match still
// being recorded is dropped unwritten, but its tape must come off because the lambda holds this.
MatchRecorder::~MatchRecorder() {
  Settle();
  if (recording_) AttachTape(engine_, false);
  if (engine_.frameTap == this) engine_.frameTap = nullptr;
  engine_.beforeSceneLoad = std::move(chained_);
}

void MatchRecorder::AttachTape(Engine& engine, bool on) {
  SceneObject* main = engine.CurrentScene().Find("Main");
  auto* job = main ? main->Get<MultiplayerJob1>() : nullptr;
  if (!job) return;
  if (!on) {
    job->tape = nullptr;
    return;
  }
  job->tape = [this](MultiplayerJob1::Heard heard, bool reliable, const std::string& text) {
    // A bot hands its messages to the same handler on this device: only a room's are kept.
    if (!recording_ || !gl::OnlineMode) return;
    using W = RoomMessage::What;
    // The cast relies on Heard and What giving the same number to the same event.
    const auto what = static_cast<W>(static_cast<int>(heard));
    // What goes out, goes out during a frame; what comes in came between frames, before the next.
    if (what == W::Sent && inFrame_) {
      // inFrame_ guarantees a last entry to attach to; a message sent before the match's first
      // frame is not kept.
      ExtraOf(taken_.back()).messages.push_back({what, reliable, text});
    } else if (what != W::Sent) {
      received_.push_back({what, reliable, text});
    }
  };
}

void MatchRecorder::OnSceneLoad(Engine& engine, const std::string& name) {
  if (!recording_) {
    if (name == kSceneGame) Begin(engine);
    return;
  }
  // An index, not a count: with 500 entries and a frame running it is 499.
  const uint64_t last = taken_.size() - (inFrame_ ? 1 : 0);  // the frame running now
  if (watch_.SceneLoad(engine, name, last)) Finish(engine);
}

void MatchRecorder::Begin(Engine& engine) {
  recording_ = true;
  replay_ = {};
  received_.clear();
  replay_.kind = gl::OnlineMode ? Kind::Online : Kind::Bot;
  taken_.clear();
  extras_.clear();
  // About ten minutes of frames: no match grows it in practice.
  taken_.reserve(1u << 15);
  inFrame_ = false;
  Start& s = replay_.start;
  s.randomState = engine.Randomness().State();
  s.clock = engine.GameTime().Read();
  s.stepCarry = engine.StepCarry();
  s.physicsStep = engine.GameTime().FixedDeltaTime();
  const Vec2 screen = engine.InputQueue().ScreenSize();
  s.width = static_cast<int>(screen.x);
  s.height = static_cast<int>(screen.y);
  s.records = RecordsJson();
  if (gl::OnlineMode) {
    for (const Participant& p : engine.Services().Participants())
      s.seats.push_back({p.id, p.displayName, p.id == engine.Services().Self().id});
    s.roomId = engine.Services().RoomId();
  }
  if (SceneObject* main = engine.CurrentScene().Find("Main"))
    if (auto* job = main->Get<MultiplayerJob1>()) s.pingPending = job->PingPending();
  watch_.Begin();
  // The session manager on "Main" is kept across loads: its tape hears every room message.
  AttachTape(engine, true);
}

void MatchRecorder::Finish(Engine& engine) {
  recording_ = false;
  inFrame_ = false;
  AttachTape(engine, false);
  replay_.summary = watch_.Outcome();
  replay_.rounds = watch_.Rounds();
  replay_.ending = watch_.End();
  replay_.unixTime = static_cast<int64_t>(std::time(nullptr));
  // Assigning to a joinable std::thread would end the process, and the old thread may still be
  // storing written_.
  Settle();
  writer_ = std::thread([this, replay = std::move(replay_), taken = std::move(taken_),
                          extras = std::move(extras_)] {
    const FrameStream frames = Encoded(taken, extras);
    written_ = SaveNew(folder_, replay, &frames);
  });
  replay_ = {};
  taken_ = {};
  extras_ = {};
}

// Creates the side entry on first use and stores its index plus one, so the first entry gives
// extra 1 and 0 stays free for none. The reference holds only until extras_ grows.
MatchRecorder::Extra& MatchRecorder::ExtraOf(Taken& frame) {
  if (frame.extra == 0) {
    extras_.emplace_back();
    frame.extra = static_cast<uint32_t>(extras_.size());
  }
  return extras_[frame.extra - 1];
}

FrameStream MatchRecorder::Encoded(const std::vector<Taken>& taken, const std::vector<Extra>& extras) {
  FrameStream stream;
  Frame f;
  for (const Taken& t : taken) {
    f.dt = t.dt;
    f.input.pressed = t.pointer & 1;
    f.input.held = t.pointer & 2;
    f.input.released = t.pointer & 4;
    f.input.pos = t.pos;
    f.input.keys = t.keys;
    f.screen = t.screen;
    f.room = t.room;
    if (t.extra != 0) {
      f.input.text = extras[t.extra - 1].text;
      f.messages = extras[t.extra - 1].messages;
    } else {
      // f is reused for the whole loop, so a frame without extras must drop those of an earlier
      // one.
      f.input.text.clear();
      f.messages.clear();
    }
    stream.Add(f);
  }
  return stream;
}

void MatchRecorder::Settle() {
  if (!writer_.joinable()) return;
  writer_.join();
  // Read only after the join: until then the thread may be assigning it.
  if (written_) {
    lastFile_ = *written_;
  } else {
    engine_.Logger().Write("replay not saved: " + written_.error().message);
  }
  written_ = Error{ErrorKind::NotFound, "nothing written"};
}

const std::filesystem::path& MatchRecorder::LastFile() {
  Settle();
  return lastFile_;
}

void MatchRecorder::FrameTime(float& realDt) {
  if (!recording_) return;
  // The frame before is complete: what it sent went out during it.
  // Until the frame's input is taken it reads as the frame before's.
  const Taken before = taken_.empty() ? Taken{} : taken_.back();
  inFrame_ = true;
  Taken& t = taken_.emplace_back(before);
  // The copied entry would otherwise share the previous frame's Extra and repeat its text and
  // messages.
  t.extra = 0;
  t.dt = realDt;
  if (!received_.empty()) {
    ExtraOf(t).messages = std::move(received_);
    received_.clear();
  }
}

void MatchRecorder::FrameInput(InputState& input) {
  // If recording began after this frame's FrameTime, taken_ has no entry for it and back() would
  // be invalid.
  if (!recording_ || !inFrame_) return;
  Taken& f = taken_.back();
  InputState::Frame now = input.Current();
  f.pointer = static_cast<uint8_t>((now.pressed ? 1 : 0) | (now.held ? 2 : 0) | (now.released ? 4 : 0));
  f.pos = now.pos;
  f.keys = now.keys;
  f.screen = input.ScreenSize();
  if (!now.text.empty()) ExtraOf(f).text = std::move(now.text);
  if (replay_.kind == Kind::Online) {
    f.room = static_cast<uint8_t>((engine_.Services().IsRoomConnected() ? kRoomConnected : 0) |
                                  (engine_.Services().IsReconnecting() ? kRoomReconnecting : 0));
  }
  watch_.Frame(engine_);
}

}  // namespace twang::replay
