// What the state layer asks of the main menu's archer when the records change under it (a
// load, a purchase): draw this avatar. The menu's "body" object carries one, as long as the
// menu scene lives; the state layer only looks it up by that name, never keeps it.
#pragma once

namespace twang {

class AvatarView {
 public:
  virtual ~AvatarView() = default;
  virtual void ShowAvatar(int avatarId) = 0;
};

}  // namespace twang
