// The services' own screens drawn with the engine's interface elements, over whatever scene is
// current: a veil that takes every tap below it and a framed card in the game's look. Owns the
// objects of the open screen (and of the notice) until the screen closes or a scene load takes
// them; the callbacks of a screen are dropped the moment it closes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/services_screens.h"

namespace twang {

class Runtime;
class SceneObject;

class UiServicesScreens : public ServicesScreens {
 public:
  // The runtime must outlive this object.
  explicit UiServicesScreens(Runtime& rt);
  ~UiServicesScreens() override;
  UiServicesScreens(const UiServicesScreens&) = delete;
  UiServicesScreens& operator=(const UiServicesScreens&) = delete;

  // Where the player's language comes from: 2 means Russian, anything else English. The game
  // sets it once (the engine does not see the game's records); unset, the screens speak English.
  void SetLanguage(std::function<int()> language);

  void ShowSignIn(const std::string& reason, SignInSubmit submit,
                  std::function<void()> cancel) override;
  void ShowSignInBusy() override;
  void ShowInvitePicker(const std::vector<std::string>& onlineNames,
                        std::function<void(const std::string& name)> pick,
                        std::function<void()> cancel) override;
  void ShowInbox(const std::vector<Invitation>& invitations,
                 std::function<void(const std::string& invitationId)> accept,
                 std::function<void(const std::string& invitationId)> decline,
                 std::function<void()> cancel) override;
  void ShowAchievements(const std::vector<AchievementView>& achievements) override;
  void ShowTopList(const std::vector<TopListEntry>& entries) override;
  // The notice is a banner at the top, beside (not instead of) an open screen: it does not count
  // for IsOpen(), goes after kNoticeSeconds of real time, and closes with Close() or a scene
  // load. Without open it only tells something: it takes no taps and outlives a scene load.
  // Opening the inbox takes an invitation's notice away.
  void ShowNotice(const std::string& text, std::function<void()> open) override;

  // True while one of the five screens is open.
  bool IsOpen() const override;
  // Closes the open screen and the notice; none of their callbacks is called afterwards.
  void Close() override;

  enum class Kind { None, SignIn, InvitePicker, Inbox, Achievements, TopList };
  Kind OpenKind() const;
  bool NoticeShown() const;
  // The root objects of the open screen and of the notice (null when none), for the autopilot,
  // tests and pictures: controls are found below them by name.
  SceneObject* ScreenRoot() const;
  SceneObject* NoticeRoot() const;

  // Limits of what the sign-in screen takes, in characters (the services take names of 3 to 20).
  static constexpr int kNameMinChars = 3;
  static constexpr int kNameMaxChars = 20;
  static constexpr int kPasswordMaxChars = 64;
  // Longest name or text a row shows; longer ones end in "…".
  static constexpr int kShownMaxChars = 28;
  // How long a notice stays, in seconds of real time.
  static constexpr float kNoticeSeconds = 5;

  struct Layer;  // one open screen or notice: its objects and its callbacks

 private:
  bool Russian() const;
  void Replace(std::shared_ptr<Layer>& slot, std::shared_ptr<Layer> next);

  Runtime& rt_;
  std::function<int()> language_;
  std::shared_ptr<Layer> screen_;
  std::shared_ptr<Layer> notice_;
  std::string lastName_;  // the name typed on the last sign-in screen, offered again
  bool lastNewAccount_ = false;  // and whether it was making a new account
};

// Valid UTF-8 of at most maxChars code points and maxChars * 4 bytes: malformed sequences and
// control characters are dropped. Every outside text passes through it before it is drawn.
std::string CleanScreenText(const std::string& text, int maxChars);

}  // namespace twang
