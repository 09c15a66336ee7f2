/*
 * Plays a recorded match by running the real game with its outside inputs swapped for the recorded
 * ones. Restart puts back the starting state and loads the first round; each Step then runs one
 * engine frame, during which the hooks supply that frame's time, room messages and input. next_
 * ties these together as the index of the frame being played. A watch follows the rounds as they
 * are played, and Divergence compares what it saw with the recording.
 */
#include "replay/replay_player.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/render/backend.h"
#include "opponents/multiplayer_job1.h"
#include "platform/scene_names.h"
#include "replay/records.h"
#include "state/globals.h"

namespace twang::replay {

Result<std::unique_ptr<ReplayPlayer>> ReplayPlayer::Open(Engine& engine, Replay replay) {
  std::unique_ptr<ReplayPlayer> player(new ReplayPlayer(engine, std::move(replay)));
  // On failure the player is destroyed here, which takes its hooks off the engine again.
  if (Status s = player->Restart(); !s) return s.error();
  return player;
}

ReplayPlayer::ReplayPlayer(Engine& engine, Replay replay)
    : engine_(engine),
      replay_(std::move(replay)),
      services_(dynamic_cast<ReplayServices*>(&engine.Services())),
      chained_(engine.beforeSceneLoad) {
  engine_.frameTap = this;
  // The earlier hook was saved in chained_ by the initializer list, before this assignment, and
  // still runs after ours.
  engine_.beforeSceneLoad = [this](Engine& e, const std::string& name) {
    OnSceneLoad(e, name);
    if (chained_) chained_(e, name);
  };
}

// Both hooks point at this object, so they must come off before it goes. The frame tap is cleared
// only if it is still ours.
ReplayPlayer::~ReplayPlayer() {
  if (engine_.frameTap == this) engine_.frameTap = nullptr;
  engine_.beforeSceneLoad = std::move(chained_);
}

// Records, random state and clock go back before the scene loads, since they were captured just
// before that load and the first round may read them. A failure returns early, leaving next_ and
// the scene as they were.
Status ReplayPlayer::Restart() {
  const Start& s = replay_.start;
  if (Status r = RestoreRecords(s.records); !r) return r;
  if (!engine_.Randomness().SetState(s.randomState))
    return Error{ErrorKind::BadData, "the random state does not read"};
  engine_.GameTime().Restore(s.clock);
  engine_.SetStepCarry(s.stepCarry);
  next_ = 0;
  ended_ = false;
  watch_.Begin();
  // Loaded now, as the match's first round was: the watch sees this load as no round's end.
  if (services_) {
    services_->SetSeats(s.seats);
    services_->SetRoomState(replay_.frames.empty() ? 0 : replay_.frames.front().room);
  }
  starting_ = true;
  engine_.LoadSceneNow(kSceneGame);
  starting_ = false;
  // The session manager is made with the first round; our ping was out as the match began.
  if (MultiplayerJob1* job = Session()) job->SetPingPending(s.pingPending);
  return Ok{};
}

void ReplayPlayer::OnSceneLoad(Engine& engine, const std::string& name) {
  // Once the watch has reported the match's end, later scene loads are not passed to it.
  if (starting_ || ended_) return;
  // During the frame being played, whose index next_ still is.
  if (watch_.SceneLoad(engine, name, next_)) ended_ = true;
}

bool ReplayPlayer::Step() {
  if (Done()) return false;
  engine_.RunFrame(replay_.frames[next_].dt);
  // Advanced only after the frame has run, because FrameTime, FrameInput and OnSceneLoad all read
  // next_ during it.
  ++next_;
  return !Done();
}

void ReplayPlayer::RunToEnd() {
  while (Step()) {
  }
}

void ReplayPlayer::JumpToRound(int round) {
  if (replay_.rounds.empty()) return;
  round = std::clamp(round, 1, RoundCount());
  // A round starts on the frame after the previous one's end: if round 2 ended at frame 900, round
  // 3 starts at 901, read from rounds[1].
  const uint64_t first = round == 1 ? 0 : replay_.rounds[static_cast<size_t>(round) - 2].endFrame + 1;
  // Play only runs forward, so an earlier round is reached by restarting and playing up to it.
  if (first < next_) {
    if (!Restart()) return;
  }
  const bool drawing = engine_.drawFrames;
  // The skipped frames must still run to build up the state, but need not be drawn.
  engine_.drawFrames = false;
  while (next_ < first && Step()) {
  }
  engine_.drawFrames = drawing;
}

int ReplayPlayer::CurrentRound() const {
  int round = 1;
  for (const Round& r : replay_.rounds)
    if (next_ > r.endFrame) ++round;
  return std::min(round, std::max(1, RoundCount()));
}

MultiplayerJob1* ReplayPlayer::Session() {
  // Looked up on every call rather than kept, so no pointer outlives a scene load.
  SceneObject* main = engine_.CurrentScene().Find("Main");
  return main ? main->Get<MultiplayerJob1>() : nullptr;
}

void ReplayPlayer::Deliver(const Frame& frame) {
  if (services_) services_->SetRoomState(frame.room);
  if (frame.messages.empty()) return;
  MultiplayerJob1* job = Session();
  if (!job) return;
  const std::string opponent = Opponent();
  using W = RoomMessage::What;
  for (const RoomMessage& m : frame.messages) {
    switch (m.what) {
      // The running game produces its own sends, so the recorded ones are not delivered.
      case W::Sent:
        break;
      case W::Received:
        job->OnMessageReceived(m.reliable, opponent,
                               std::vector<uint8_t>(m.text.begin(), m.text.end()));
        break;
      case W::PeerAway: {
        float grace = 0;
        std::from_chars(m.text.data(), m.text.data() + m.text.size(), grace);
        // Text that does not parse leaves grace at 0. The finite check is for text such as "inf"
        // or "nan", which from_chars accepts.
        job->OnPeerAway(opponent, std::isfinite(grace) ? grace : 0);
        break;
      }
      case W::PeerBack:
        job->OnPeerBack(opponent);
        break;
      case W::PeersDisconnected:
        job->OnPeersDisconnected({opponent});
        break;
      case W::LeftRoom:
        job->OnLeftRoom();
        break;
    }
  }
}

std::string ReplayPlayer::Opponent() const {
  for (const Seat& s : replay_.start.seats)
    if (!s.self) return s.id;
  // A bot match has no seats and gets an empty id.
  return {};
}

void ReplayPlayer::FrameTime(float& realDt) {
  if (next_ >= replay_.frames.size()) return;
  const Frame& f = replay_.frames[next_];
  realDt = f.dt;
  // Messages go in here, ahead of the frame's input, as they were received before the frame ran.
  Deliver(f);
}

void ReplayPlayer::FrameInput(InputState& input) {
  if (next_ >= replay_.frames.size()) return;
  const Frame& f = replay_.frames[next_];
  // The screenshot key is the viewer's own: a picture of the replay changes nothing in it.
  const unsigned screenshot = input.Current().keys & (1u << static_cast<int>(Key::F12));
  InputState::Frame recorded = f.input;
  recorded.keys |= screenshot;
  input.Replace(recorded);
  // Pointer positions only mean the same thing in the screen size they were recorded in, whatever
  // the viewer's window is.
  input.SetScreenSize(f.screen);
  watch_.Frame(engine_);
}

// Empty means the replay matched. The watch fills in as frames play, so the answer counts only
// once the replay has run to its end.
std::string ReplayPlayer::Divergence() const {
  const auto& want = replay_.rounds;
  const auto& got = watch_.Rounds();
  // Only rounds both sides have are compared, so the first one that differs is named before a mere
  // difference in count.
  for (size_t i = 0; i < std::min(want.size(), got.size()); ++i) {
    if (want[i].winner != got[i].winner || want[i].endFrame != got[i].endFrame) {
      return "round " + std::to_string(i + 1) + " ended otherwise (frame " +
             std::to_string(got[i].endFrame) + ", winner " + std::to_string(got[i].winner) +
             "; recorded frame " + std::to_string(want[i].endFrame) + ", winner " +
             std::to_string(want[i].winner) + ")";
    }
  }
  if (want.size() != got.size()) {
    return "the match had " + std::to_string(want.size()) + " rounds, the replay " +
           std::to_string(got.size());
  }
  const Summary& a = replay_.summary;
  const Summary& b = watch_.Outcome();
  if (a.result != b.result || a.wins1 != b.wins1 || a.wins2 != b.wins2 || a.rounds != b.rounds)
    return "the match's result differs";
  // Exact equality with no tolerance: the same inputs from the same start are expected to give
  // identical positions.
  if (!(replay_.ending == watch_.End())) return "the last frame's positions differ";
  return {};
}

}  // namespace twang::replay
