// MultiplayerJob1: the session manager on the scene object "Main", which outlives the scenes it
// serves. It carries the duel messages: SendMessageNet out to the online room, and the message
// handler in, which room messages and the bot on this device both go through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/game_services.h"
#include "platform/scene.h"
#include "platform/sequence.h"

namespace twang {

class ControlScript;
class UiText;

class MultiplayerJob1 : public Script, public RoomListener {
 public:
  // Sends the text as its UTF-8 bytes to every other participant of the room, on the reliable
  // or the unreliable channel; does nothing while gl::OnlineMode is false (bot matches).
  void SendMessageNet(bool reliable, const std::string& text);

  // The message handler: applies one duel message completely, or drops it whole. Virtual so a
  // test can watch what the bot hands over.
  virtual void OnMessage(const std::string& text);

  // Room message from the game services: decoded as UTF-8 and handed to OnMessage. The reliable
  // flag and the sender are not needed: a room holds exactly one opponent.
  void OnMessageReceived(bool reliable, const std::string& senderId,
                         const std::vector<uint8_t>& data) override;

  // Fills the duel scene's name labels "NameUser1" and "NameUser2" (text on the first child).
  void RefreshUserList();
  // In an online match whose room has dropped: leave the room and load "menu".
  void checkConnect();
  // In an online match leave the room; in every case load "menu".
  void ExitRoom();

  // The "Main" object of the scene with its session manager; made (at the root, kept across
  // scene loads) when the scene has none, for a duel started without the menu.
  static MultiplayerJob1& EnsureMain(Scene& scene);

  // ---- Menu opening and matchmaking (defined in opponents/matchmaking.cpp) ----
  UiText* message = nullptr;  // the menu's status line "Messageid"
  UiText* Text1 = nullptr;    // the menu's sign-in status line "Text1id"
  // What the main menu runs each time it opens: activation once per run, sign-in or the local
  // save, then the waiting advert or hiding "LoadPanelFirst".
  void OpenMenu();
  // The quick-match button: the random bot 15 seconds later for a player who is not signed in.
  void StartQuickGame();
  void CreateWithInvitationScreen();
  void GetConnect();
  // The start check: 15 seconds, then the random bot unless a room answered or a duel runs.
  Sequence CheckStartOnline();
  void ShowRandomGameBot();
  std::string GenNameBot();
  // ---- end of menu opening and matchmaking ----

  // ---- Leaderboard position (defined in web/multiplayer_job1_tl.cpp) ----
  // Asks the web server for the player's own position: gl::PosTL and "TextWinner".
  void GetPosTL();
  Sequence GetPosTLWWW();
  // ---- end of leaderboard position ----

 private:
  ControlScript* FindControl();
  void OnShot(const std::string& text);
  void OnAim(const std::string& text);
  void OnKill(const std::string& text);
  void OnPosition(const std::string& text);
  void OnGetPos();
  void OnIdentity(const std::string& text);
};

}  // namespace twang
