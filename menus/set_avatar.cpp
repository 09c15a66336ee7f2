/*
 * Puts the pictures of an avatar set and a bow set on the parts of the two archers. OnLoad dresses
 * the first archer once; the second goes through CheckOpponent, which runs again each physics step
 * and compares the global ids with the ids last drawn, so a step without a change loads no
 * pictures. Showcase mode draws once, then turns the script off.
 */
#include "menus/set_avatar.h"

#include "common/picture.h"
#include "platform/render.h"
#include "platform/runtime.h"
#include "state/archer_art.h"
#include "state/globals.h"

namespace twang {

// Six pictures fill nine parts, as arm1, leg1 and leg2 each serve two; an archer other than 1
// means the second.
void SetAvatar::DressAvatar(int archer, int avatarId) {
  Resources& res = Rt().Assets();
  const Sprite arm = res.GetSprite(AvatarPart(avatarId, "arm"));
  const Sprite arm1 = res.GetSprite(AvatarPart(avatarId, "arm1"));
  const Sprite body = res.GetSprite(AvatarPart(avatarId, "body"));
  const Sprite head = res.GetSprite(AvatarPart(avatarId, "head"));
  const Sprite leg1 = res.GetSprite(AvatarPart(avatarId, "leg1"));
  const Sprite leg2 = res.GetSprite(AvatarPart(avatarId, "leg2"));
  const bool first = archer == 1;
  SetPicture(first ? p1_arm : p2_arm, arm);
  SetPicture(first ? p1_arm1 : p2_arm1, arm1);
  SetPicture(first ? p1_arm11 : p2_arm11, arm1);
  SetPicture(first ? p1_body : p2_body, body);
  SetPicture(first ? p1_head : p2_head, head);
  SetPicture(first ? p1_leg1 : p2_leg1, leg1);
  SetPicture(first ? p1_leg12 : p2_leg12, leg1);
  SetPicture(first ? p1_leg2 : p2_leg2, leg2);
  SetPicture(first ? p1_leg22 : p2_leg22, leg2);
}

void SetAvatar::DressBow(int archer, int bowId) {
  Resources& res = Rt().Assets();
  const Sprite bow = res.GetSprite(BowPart(bowId, "bow"));
  const Sprite st = res.GetSprite(BowPart(bowId, "st"));
  const Sprite quiver = res.GetSprite(BowPart(bowId, "kolchan"));
  const bool first = archer == 1;
  SetPicture(first ? p1_bow : p2_bow, bow);
  SetPicture(first ? p1_st : p2_st, st);
  SetPicture(first ? p1_st1 : p2_st1, st);
  SetPicture(first ? kolchan1 : kolchan2, quiver);
}

void SetAvatar::OnLoad() {
  if (now) {
    Showcase();
    return;
  }
  // An id of 0 leaves the pictures the scene came with.
  if (gl::idAvatar1 != 0 && gl::idAvatar1 != idAvatar1) {
    DressAvatar(1, gl::idAvatar1);
    idAvatar1 = gl::idAvatar1;
  }
  if (gl::idWeapon1 != 0 && gl::idWeapon1 != idWeapon1) {
    DressBow(1, gl::idWeapon1);
    idWeapon1 = gl::idWeapon1;
  }
  CheckOpponent();
}

void SetAvatar::FixedUpdate() {
  if (now) {
    SetEnabled(false);
    return;
  }
  CheckOpponent();
}

void SetAvatar::CheckOpponent() {
  Resources& res = Rt().Assets();
  if (gl::idAvatar2 != 0 && gl::idAvatar2 != idAvatar2) {
    if (!res.GetSprite(AvatarPart(gl::idAvatar2, "body"))) {
      if (ImageActualVersion) ImageActualVersion->SetActive(true);
      // Writing 1 back to the global makes the fallback run once: a missing 99 becomes 1, is drawn
      // and recorded, and the next step finds both equal.
      gl::idAvatar2 = 1;
    }
    DressAvatar(2, gl::idAvatar2);
    idAvatar2 = gl::idAvatar2;
  }
  if (gl::idWeapon2 != 0 && gl::idWeapon2 != idWeapon2) {
    if (!res.GetSprite(BowPart(gl::idWeapon2, "bow"))) {
      if (ImageActualVersion) ImageActualVersion->SetActive(true);
      gl::idWeapon2 = 1;
    }
    DressBow(2, gl::idWeapon2);
    idWeapon2 = gl::idWeapon2;
  }
}

void SetAvatar::Showcase() {
  // Both archers share one avatar here, but their bows still come from the globals.
  DressAvatar(1, id);
  DressBow(1, gl::idWeapon1);
  if (player2) {
    DressAvatar(2, id);
    DressBow(2, gl::idWeapon2);
  }
}

}  // namespace twang
