// DuelSession: what the duel scene asks of the session that carries its messages, as seen from
// the duel. The session manager on "Main" implements it; the duel finds it on that object at
// each use and never keeps it beyond the round, so the duel needs nothing of how rooms work.
#pragma once

#include <string>

#include "platform/scene.h"

namespace twang {

class DuelSession {
 public:
  virtual ~DuelSession() = default;
  // Sends a duel message to the opponent; does nothing in a bot match.
  virtual void SendMessageNet(bool reliable, const std::string& text) = 0;
  // Fills the duel scene's name labels.
  virtual void RefreshUserList() = 0;
  // In an online match whose room has dropped: leave it and go back to the menu.
  virtual void checkConnect() = 0;
  // Ends the match: leaves an online room, then goes back to the menu.
  virtual void ExitRoom() = 0;
  // A round's scene has started: the opponent's messages held for it are handed over now.
  virtual void RoundBegan() = 0;
  // The services say the opponent's link has gone quiet, and its grace runs.
  virtual bool OpponentAway() const = 0;

  // The session on an object ("Main"), or null.
  static DuelSession* On(SceneObject* main) { return main ? main->Get<DuelSession>() : nullptr; }
};

}  // namespace twang
