/*
 * Puts the shared match state back to its starting values on load, then redraws from it, and
 * handles the exit question and the wins choice.
 */
#include "menus/start_settings.h"

#include "platform/runtime.h"
#include "platform/ui.h"
#include "state/globals.h"
#include "state/sec_fun.h"

namespace twang {

void StartSettings::OnLoad() {
  // Every entry into the menu discards whatever match was going on.
  gl::CurrentRound = 1;
  gl::WinPlayer1 = 0;
  gl::WinPlayer2 = 0;
  gl::spxPP2 = 0;
  gl::spyPP2 = 0;
  gl::MaxWin = 50;
  gl::idAvatar2 = 0;
  gl::idWeapon2 = 0;
  gl::PosTL1 = 0;
  // These entries are set before UpdateData, so the redraw already sees them as owned.
  stock::avatar[1] = true;
  stock::avatar[2] = true;
  stock::bows[1] = true;
  DataAnswer::p5 = false;
  SecFun::UpdateData(Rt());
}

void StartSettings::Update() {
  if (!Rt().Pointer().KeyPressed(Key::Back)) return;
  gl::UIMode = true;
  if (PanelQExit) PanelQExit->SetActive(true);
}

void StartSettings::SetQuit() {
  Rt().Dev().Quit();
}

void StartSettings::SetCheck(int number) {
  for (int i = 0; i < static_cast<int>(check.size()); ++i)
    if (check[i])
      if (auto* t = check[i]->Get<UiToggle>()) t->SetSilently(i == number);
  // A number outside 0 to 2 leaves MaxWin alone; until an option is picked it keeps the 50 set on
  // load.
  if (number == 0) gl::MaxWin = 2;
  if (number == 1) gl::MaxWin = 10;
  if (number == 2) gl::MaxWin = 20;
}

}  // namespace twang
