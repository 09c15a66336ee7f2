// MultiplayerJob1: the session manager on the scene object "Main", made once by the first menu
// (or a duel entered directly) and kept across scene loads for the whole run. It is the game's
// one point of contact with the game services for online play: sign-in as the menu opens, the
// room events, the watch over a running online duel, matchmaking and the random bot, and the
// duel messages (SendMessageNet out, the message handler in, for room messages and the bot).
//
// Listener ownership: the first menu opening registers this object as the services' room
// listener and invitation handler; both are cleared when it goes, so the services never call
// a session manager that is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "duel/duel_session.h"
#include "platform/game_services.h"
#include "platform/scene.h"
#include "platform/sequence.h"

namespace twang {

class ControlScript;
class UiText;

class MultiplayerJob1 : public Script,
                        public RoomListener,
                        public InvitationHandler,
                        public DuelSession {
 public:
  ~MultiplayerJob1() override;

  // Sends the text as its UTF-8 bytes to every other participant of the room, on the reliable
  // or the unreliable channel; does nothing while gl::OnlineMode is false (bot matches).
  void SendMessageNet(bool reliable, const std::string& text) override;

  // The message handler: applies one duel message completely, or drops it whole. Virtual so a
  // test can watch what the bot hands over.
  virtual void OnMessage(const std::string& text);

  // Room events of the room this manager asked for (the services call them between frames).
  void OnRoomSetupProgress(float percent) override;
  void OnRoomConnected(bool success) override;
  void OnLeftRoom() override;
  void OnPeersConnected(const std::vector<std::string>& ids) override;
  void OnPeersDisconnected(const std::vector<std::string>& ids) override;
  // The opponent's connection dropped: the duel shows "Opponent disconnected — waiting N s",
  // counting down the services' grace, until it comes back or the grace ends the match.
  void OnPeerAway(const std::string& id, float graceSeconds) override;
  void OnPeerBack(const std::string& id) override;
  // Room message: decoded as UTF-8 and handed to OnMessage. The reliable flag and the sender
  // are not needed: a room holds exactly one opponent.
  void OnMessageReceived(bool reliable, const std::string& senderId,
                         const std::vector<uint8_t>& data) override;

  // Fills the duel scene's name labels "NameUser1" and "NameUser2" (text on the first child).
  void RefreshUserList() override;
  // In an online match whose room has dropped (and is not coming back within the services'
  // grace): leave the room and load "menu".
  void checkConnect() override;
  // In an online match leave the room; in every case load "menu".
  void ExitRoom() override;
  // Hands the new round's scene the opponent's shots and kills that came for it early.
  void RoundBegan() override;
  bool OpponentAway() const override { return awayLeft_.has_value(); }

  // The watch: once a second of an online duel, checkConnect and "5:" again until "a5".
  void FixedUpdate() override;
  // The notice band of the duel: "Reconnecting…" while this side's link comes back, else the
  // countdown of an opponent who is away.
  void Update() override;

  // The "Main" object of the scene with its session manager; made (at the root, kept across
  // scene loads) when the scene has none. A kept one is found by every later scene, so the run
  // has a single session manager, which keeps receiving room events during the duel.
  static MultiplayerJob1& EnsureMain(Scene& scene);

  // What the tape hears: a room message going out or coming in (with its channel), or a room
  // event (the grace seconds as text for PeerAway).
  enum class Heard { Received, Sent, PeerAway, PeerBack, PeersDisconnected, LeftRoom };
  // Hears every room message and room event as it goes out or before it is handled; set and
  // cleared by a match recorder, which outlives its setting.
  std::function<void(Heard what, bool reliable, const std::string& text)> tape;
  // Whether our "ping" still waits for its "answer" (a replay starts where the match did).
  bool PingPending() const { return pingPending_; }
  void SetPingPending(bool pending) { pingPending_ = pending; }

  UiText* message = nullptr;  // the menu's status line "Messageid"
  UiText* Text1 = nullptr;    // the menu's sign-in status line "Text1id"
  // The services reported room set-up progress; stays set for the life of this object.
  bool showingWaitingRoom = false;
  float postime = 0;
  float postimeMax = 1;

  // ---- Menu opening and matchmaking (defined in opponents/matchmaking.cpp) ----
  // What the main menu runs each time it opens: activation once per run, sign-in or the local
  // save (the cloud save at the first sign-in on the device), the own leaderboard position,
  // then the waiting advert or hiding "LoadPanelFirst".
  void OpenMenu();
  // The quick-match button: a room of two in the player's rank band, or the random bot when
  // nobody comes within 15 seconds (at once for a player who is not signed in, 15 s later).
  void StartQuickGame();
  // The invite button: the services' screen for choosing a player to invite (a match to 50).
  void CreateWithInvitationScreen();
  // The accept button: the services' inbox of invitations (a match to 50).
  void GetConnect();
  // An invitation arrived: accepted at once when the player chose it from the notification,
  // otherwise into the inbox.
  void OnGetInvite(const Invitation& invitation, bool shouldAutoAccept) override;
  // The start check: 15 seconds, then the random bot unless a room answered or a duel runs.
  Sequence CheckStartOnline();
  void ShowRandomGameBot();
  std::string GenNameBot();
  // The quick-match variant for a leaderboard position: players meet only within a band.
  static uint32_t RankBand(int pos);
  // ---- end of menu opening and matchmaking ----

  // ---- Leaderboard position (defined in opponents/multiplayer_job1_tl.cpp) ----
  // Asks the web server for the player's own position: gl::PosTL and "TextWinner".
  void GetPosTL();
  Sequence GetPosTLWWW();
  // ---- end of leaderboard position ----

 private:
  // Registers this manager with the services (room listener, invitation handler), once.
  void Attach(GameServices& services);
  // Ends a running start check without a random bot.
  void StopStartCheck() { ++startCheck_; }
  void SendIdentity();
  void LeaveAndGoToMenu();
  void HideAwayNotice();

  ControlScript* FindControl();
  // Where a shot or kill of `round` (0: untagged) goes: into this scene's round, nowhere (its
  // round is over), or held for the next round's scene, while this round's result runs.
  enum class RoundFit { Now, Over, Later };
  static RoundFit FitOf(const ControlScript& control, int round);
  // Applies the message unless its round says otherwise; true when it was held.
  bool HoldOrIgnore(ControlScript& control, int round, const std::string& text, bool kill);
  void OnShot(const std::string& text);
  void OnAim(const std::string& text);
  void OnKill(const std::string& text);
  void OnPosition(const std::string& text);
  void OnGetPos();
  void OnIdentity(const std::string& text);

  GameServices* attached_ = nullptr;  // the services this manager is registered with
  unsigned startCheck_ = 0;           // a start check runs only while this is unchanged
  bool pingPending_ = false;          // our "ping" waits for its "answer"
  // While the opponent is away: the seconds of the services' grace still to run (real time,
  // whatever the duel's slow motion).
  std::optional<double> awayLeft_;
  // The opponent's shots and kills of the round after this scene's, in arrival order (bounded:
  // the other side plays at most a round ahead).
  std::vector<std::string> heldForNextRound_;
  // Expires with this object: answers the services still hold for it find it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace twang
