// LangSet writes a scene's fixed labels in the current language, chooses the language once
// per run (stored choice, else the device language) and switches it from the two toggles.
#pragma once

#include <string>

#include "platform/scene.h"
#include "platform/ui.h"

namespace twang {

// The name of a device language (its English name, as Device::LanguageName gives it) as a
// player of the game's language reads it: the English name in English, the Russian one in
// Russian. The chat's language room keeps the English name; only its button shows this.
std::string LanguageTitle(const std::string& englishName, int lang);

class LangSet : public Script {
 public:
  SceneObject* check1 = nullptr;  // English toggle
  SceneObject* check2 = nullptr;  // Russian toggle

  // Labels; any of them may be unset when the scene lacks it.
  UiText* QuickGame = nullptr;
  UiText* invite = nullptr;
  UiText* acceptInvite = nullptr;
  UiText* UpTo2 = nullptr;
  UiText* UpTo10 = nullptr;
  UiText* UpTo50 = nullptr;
  UiText* FriendlyMatchText = nullptr;
  UiText* Text1id = nullptr;
  UiText* LeaderboardText = nullptr;
  UiText* m_YesButton = nullptr;
  UiText* m_NoButton = nullptr;
  UiText* m_ExitText = nullptr;
  UiText* m_Close = nullptr;
  UiText* m_GameBotButton = nullptr;
  UiText* m_UpTo5_Bot = nullptr;
  UiText* Disconnect = nullptr;
  UiText* LoadText = nullptr;
  UiText* TextActualVersion = nullptr;
  UiText* Bow = nullptr;
  UiText* Back = nullptr;
  UiText* Avatars = nullptr;
  UiText* m2_text1 = nullptr;
  UiText* m2_bcancel = nullptr;
  UiText* m2_bBuy = nullptr;
  UiText* m2_bcancel2 = nullptr;
  UiText* m2_bBuy2 = nullptr;
  UiText* m2_Close = nullptr;
  UiText* r_text1 = nullptr;
  UiText* r_b1 = nullptr;
  UiText* r_b2 = nullptr;
  UiText* cv_t1 = nullptr;
  UiText* cv_b1 = nullptr;
  UiText* chat_global = nullptr;
  UiText* chat_lang = nullptr;
  UiText* chat_entertext = nullptr;
  UiText* chat_send = nullptr;
  UiText* chat_channel1 = nullptr;
  UiText* chat_channel2 = nullptr;
  UiText* chat_channel3 = nullptr;
  UiText* chat_channel4 = nullptr;
  UiText* chat_channel5 = nullptr;

  // Labels of this game's own screens.
  UiText* m_Ads = nullptr;
  UiText* m_Shop = nullptr;
  UiText* m_Play = nullptr;
  UiText* m_SignIn = nullptr;
  UiText* m_SignOut = nullptr;
  UiText* m_Exit = nullptr;
  UiText* m_Tests = nullptr;
  UiText* m_Replays = nullptr;
  UiText* m_NextBot = nullptr;
  UiText* m_FriendlyTitle = nullptr;
  UiText* m2_Hint = nullptr;
  UiText* m2_Title = nullptr;
  UiText* m2_Price = nullptr;

  void OnLoad() override;
  // The run's language, chosen once: the stored "Lang", else the device language. For a run
  // that starts in a scene without a LangSet, too.
  static void ChooseOnce(Runtime& rt);
  void SetLocal();
  void SetCheck(int number);
};

}  // namespace twang
