/*
 * Answers who is in the room from the seats last set.
 */
#include "replay/replay_services.h"

namespace twang::replay {

std::vector<Participant> ReplayServices::Participants() const {
  std::vector<Participant> out;
  for (const Seat& s : seats_) out.push_back({s.id, s.name, s.self});
  return out;
}

Participant ReplayServices::Self() const {
  for (const Seat& s : seats_)
    if (s.self) return {s.id, s.name, true};
  // With no seat marked self, the caller gets a default Participant.
  return {};
}

}  // namespace twang::replay
