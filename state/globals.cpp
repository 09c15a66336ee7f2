#include "state/globals.h"

#include "state/sec_fun.h"

#include <cstdlib>

#include "state/gpgs_manager.h"

namespace twang {

void ResetAllGlobals() {
  gl::DeadPlayer1 = false;
  gl::DeadPlayer2 = false;
  gl::CurrentRound = 1;
  gl::MaxWin = 50;
  gl::WinPlayer1 = 0;
  gl::WinPlayer2 = 0;
  gl::User1Name = "Player 1";
  gl::User2Name = "Player 2";
  gl::OnlineMode = true;
  gl::RandomBot = false;
  gl::CurrentBot = 3;
  gl::MaxAvatar = 42;
  gl::numberGradient = 0;
  gl::spxPP2 = 0;
  gl::spyPP2 = 0;
  gl::idAvatar1 = 1;
  gl::idWeapon1 = 1;
  gl::idAvatar2 = 1;
  gl::idWeapon2 = 1;
  gl::idGP.clear();
  gl::idGP1.clear();
  gl::DisplayNameGP.clear();
  gl::PosTL = 0;
  gl::PosTL1 = 0;
  gl::iteration = 0;
  gl::tbuyavatar = 0;
  gl::tbuybow = 0;
  gl::tprice = 0;
  gl::lang = 1;
  gl::langSet = false;
  gl::ads = true;
  gl::session_ads = false;
  gl::EClicense = false;
  gl::ECView = false;
  gl::UIMode = true;
  gl::StartCheckConnect = false;
  gl::version = 111;
  GL::Authenticate = false;
  GL::Activate = false;
  GL::TimePing = 0.5f;
  GL::ctime = 0.0f;
  stock::avatar.assign(stock::kSlots, false);
  stock::bows.assign(stock::kSlots, false);
  stock::gold = 0;
  DataAnswer::p5 = false;
  GSLanguage::layer = 0;
  GlobalChatSystem::GlobalLang = false;
  GlobalChatSystem::channel = 1;
  SecFun::ForgetUnreadText();
  GPGSManager::Reset();
}

std::string FormatGrouped(long long value) {
  if (value == 0) return {};
  bool negative = value < 0;
  // Work in unsigned so the most negative value does not overflow.
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  int lead = static_cast<int>(digits.size() % 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (static_cast<int>(i) - lead) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

}  // namespace twang
