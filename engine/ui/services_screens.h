// The game services' own screens (sign-in, the invitation picker, the invitation inbox, the
// achievements and the top list), drawn over the current scene in the game's style. The
// services client owns one ServicesScreens and opens at most one screen at a time; a screen
// closes itself when the player leaves it, when Close() is called, or when a scene loads.
// Its callbacks are owned by the open screen and called at most once, on the main thread, from
// a frame's update; after a close none of them is called.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/game_services.h"

namespace twang {

struct AchievementView {
  std::string id;
  std::string nameEn, nameRu;
  std::string descriptionEn, descriptionRu;
  uint64_t progress = 0;
  uint64_t goal = 1;
  bool unlocked = false;
};

struct TopListEntry {
  int position = 0;
  std::string displayName;
  uint64_t coins = 0;
  bool isSelf = false;
};

class ServicesScreens {
 public:
  virtual ~ServicesScreens() = default;

  // Name and password fields, "Sign in" and "Cancel", and a way over to making a new account.
  // submit gets newAccount true when the player asked for a new account, false to sign in to
  // an existing one. reason, when not empty, is shown as the refusal of the previous try
  // (already in the player's language).
  using SignInSubmit =
      std::function<void(const std::string& name, const std::string& password, bool newAccount)>;
  virtual void ShowSignIn(const std::string& reason, SignInSubmit submit,
                          std::function<void()> cancel) = 0;
  // While a submitted sign-in is on its way: the fields stay, the button waits.
  virtual void ShowSignInBusy() = 0;

  // The players online who can be invited (display names, without the player).
  virtual void ShowInvitePicker(const std::vector<std::string>& onlineNames,
                                std::function<void(const std::string& name)> pick,
                                std::function<void()> cancel) = 0;
  // The pending invitations for the player.
  virtual void ShowInbox(const std::vector<Invitation>& invitations,
                         std::function<void(const std::string& invitationId)> accept,
                         std::function<void(const std::string& invitationId)> decline,
                         std::function<void()> cancel) = 0;

  // Read-only views with a way out.
  virtual void ShowAchievements(const std::vector<AchievementView>& achievements) = 0;
  virtual void ShowTopList(const std::vector<TopListEntry>& entries) = 0;
  // A one-line notice over the current screen (e.g. "Invitation from NAME"); tapping it calls
  // open, and it goes by itself after a few seconds. A null open: it only tells something.
  virtual void ShowNotice(const std::string& text, std::function<void()> open) = 0;

  virtual bool IsOpen() const = 0;
  virtual void Close() = 0;
};

}  // namespace twang
