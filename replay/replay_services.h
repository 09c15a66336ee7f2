// The game services as an online match's replay plays them: the room of the recorded players,
// connected (or coming back) on each frame as it was during the match, and a room that takes
// every message and sends it nowhere. The replay player sets each frame's state before it runs.
// Nobody is signed in and nothing leaves the process: saved games and counters go nowhere.
#pragma once

#include <vector>

#include "engine/services/offline_services.h"
#include "replay/replay_file.h"

namespace twang::replay {

class ReplayServices : public OfflineGameServices {
 public:
  void SetSeats(const std::vector<Seat>& seats) { seats_ = seats; }
  void SetRoomState(uint8_t room) { room_ = room; }

  bool IsRoomConnected() const override { return (room_ & kRoomConnected) != 0; }
  bool IsReconnecting() const override { return (room_ & kRoomReconnecting) != 0; }
  std::vector<Participant> Participants() const override;
  Participant Self() const override;

 private:
  std::vector<Seat> seats_;
  uint8_t room_ = 0;
};

}  // namespace twang::replay
