/*
 * Chooses the game's language once per run and writes the matching texts into a screen's labels.
 * When a screen loads, the language is settled first, then the two language toggles are set to
 * match, then the label table is walked. The choice lives in gl::lang, where 1 is English and 2 is
 * Russian, and is kept between runs under the "Lang" key. A press on a toggle goes through
 * SetCheck, which changes both and relabels the current screen at once.
 */
#include "menus/lang_set.h"

#include <map>

#include "platform/runtime.h"
#include "state/globals.h"

namespace twang {

namespace {

// The field is a pointer to member, so one constant table serves every LangSet instance; it yields
// a real label only when combined with an object.
struct Label {
  UiText* LangSet::*field;
  const char* english;
  const char* russian;
};

// A label with no row here keeps the text it already has. Both texts must be given, since SetLocal
// assigns whichever is chosen without a null check.
constexpr Label kLabels[] = {
    {&LangSet::QuickGame, "Battle for Leadership", "Рейтинговая игра"},
    {&LangSet::invite, "To invite a friend", "Пригласить друга"},
    {&LangSet::acceptInvite, "Accept invitation", "Принять приглашение"},
    {&LangSet::UpTo2, "Up to 5 wins", "До 5 побед"},
    {&LangSet::UpTo10, "Up to 10 wins", "До 10 побед"},
    {&LangSet::UpTo50, "Up to 50 wins", "До 50 побед"},
    {&LangSet::FriendlyMatchText, "Friendly match", "Дружеский матч"},
    {&LangSet::Text1id, "Connection...", "Подключение..."},
    {&LangSet::LeaderboardText, "Leaderboard", "Таблица лидеров"},
    {&LangSet::m_YesButton, "Yes", "Да"},
    {&LangSet::m_NoButton, "No", "Нет"},
    {&LangSet::m_ExitText, "Really want to go out?", "Действительно хотите выйти?"},
    {&LangSet::m_Close, "Close", "Закрыть"},
    {&LangSet::m_GameBotButton, "Game with Bot", "Игра против бота"},
    {&LangSet::m_UpTo5_Bot, "Up to 5 wins", "До 5 побед"},
    {&LangSet::Disconnect, "Give up", "Сдаться"},
    {&LangSet::LoadText, "Load", "Загрузка"},
    {&LangSet::TextActualVersion, "Not actual version, upgrade the game",
     "Не актуальная версия, обновите игру"},
    {&LangSet::Bow, "Bow", "Луки"},
    {&LangSet::Back, "Menu", "Меню"},
    {&LangSet::Avatars, "Avatars", "Аватары"},
    {&LangSet::m2_text1, "Not enough coins!", "Недостаточно монет!"},
    {&LangSet::m2_bcancel, "Cancel", "Отмена"},
    {&LangSet::m2_bBuy, "Buy", "Купить"},
    {&LangSet::m2_bcancel2, "Cancel", "Отмена"},
    {&LangSet::m2_bBuy2, "Buy", "Купить"},
    {&LangSet::m2_Close, "Close", "Закрыть"},
    {&LangSet::r_text1,
     "The game is not intended for persons under 18 years of age.\nAre you turned 18 years old?",
     "Игра не предназначена для лиц младше 18 лет.\nВам исполнилось 18 лет?"},
    {&LangSet::r_b1, "Yes", "Да"},
    {&LangSet::r_b2, "No", "Нет"},
    {&LangSet::cv_t1, "Your version is not relevant\nUpdate needed",
     "Ваша версия не актуальна\nНеобходимо обновление"},
    {&LangSet::cv_b1, "Update", "Обновить"},
    {&LangSet::chat_global, "Global", "Глобальный"},
    {&LangSet::chat_entertext, "Enter text...", "Введите текст..."},
    {&LangSet::chat_send, "Send", "Отправить"},
    {&LangSet::chat_channel1, "Channel 1", "Канал 1"},
    {&LangSet::chat_channel2, "Channel 2", "Канал 2"},
    {&LangSet::chat_channel3, "Channel 3", "Канал 3"},
    {&LangSet::chat_channel4, "Channel 4", "Канал 4"},
    {&LangSet::chat_channel5, "Channel 5", "Канал 5"},
    {&LangSet::m_Ads, "Adverts", "Реклама"},
    {&LangSet::m_Shop, "Shop", "Магазин"},
    {&LangSet::m_Play, "Play", "Играть"},
    {&LangSet::m_SignIn, "Sign in", "Войти"},
    {&LangSet::m_SignOut, "Sign out", "Выйти"},
    {&LangSet::m_Exit, "Exit", "Выход"},
    {&LangSet::m_Tests, "Tests", "Тесты"},
    {&LangSet::m_Replays, "Replays", "Повторы"},
    {&LangSet::m_NextBot, "Next opponent", "Следующий соперник"},
    {&LangSet::m_FriendlyTitle, "Friendly match", "Дружеский матч"},
    {&LangSet::m2_Hint, "Win online matches to earn coins.",
     "Побеждайте в онлайн-матчах, чтобы получать монеты."},
    {&LangSet::m2_Title, "Shop", "Магазин"},
    {&LangSet::m2_Price, "Price:", "Цена:"},
};

// A missing object or one without a UiToggle is passed over, so callers need not check first.
void SetToggle(SceneObject* obj, bool on) {
  if (!obj) return;
  if (auto* t = obj->Get<UiToggle>()) t->SetSilently(on);
}

}  // namespace

// Only language 2 translates: "German" gives "Немецкий" with 2 and stays "German" with 1. The
// lookup is exact, and a name not in the map comes back unchanged.
std::string LanguageTitle(const std::string& englishName, int lang) {
  if (lang != 2) return englishName;
  static const std::map<std::string, std::string, std::less<>> russian = {
      {"Afrikaans", "Африкаанс"},
      {"Arabic", "Арабский"},
      {"Basque", "Баскский"},
      {"Belarusian", "Белорусский"},
      {"Bulgarian", "Болгарский"},
      {"Catalan", "Каталанский"},
      {"Chinese", "Китайский"},
      {"Czech", "Чешский"},
      {"Danish", "Датский"},
      {"Dutch", "Нидерландский"},
      {"English", "Английский"},
      {"Estonian", "Эстонский"},
      {"Faroese", "Фарерский"},
      {"Finnish", "Финский"},
      {"French", "Французский"},
      {"German", "Немецкий"},
      {"Greek", "Греческий"},
      {"Hebrew", "Иврит"},
      {"Hindi", "Хинди"},
      {"Hungarian", "Венгерский"},
      {"Icelandic", "Исландский"},
      {"Indonesian", "Индонезийский"},
      {"Italian", "Итальянский"},
      {"Japanese", "Японский"},
      {"Korean", "Корейский"},
      {"Latvian", "Латышский"},
      {"Lithuanian", "Литовский"},
      {"Norwegian", "Норвежский"},
      {"Polish", "Польский"},
      {"Portuguese", "Португальский"},
      {"Romanian", "Румынский"},
      {"Russian", "Русский"},
      {"SerboCroatian", "Сербохорватский"},
      {"Slovak", "Словацкий"},
      {"Slovenian", "Словенский"},
      {"Spanish", "Испанский"},
      {"Swedish", "Шведский"},
      {"Thai", "Тайский"},
      {"Turkish", "Турецкий"},
      {"Ukrainian", "Украинский"},
      {"Vietnamese", "Вьетнамский"},
      {"Unknown", "Другой язык"},
  };
  auto it = russian.find(englishName);
  return it == russian.end() ? englishName : it->second;
}

// The first screen to load decides; later calls return at once, so a choice made since through
// SetCheck is not overwritten.
void LangSet::ChooseOnce(Runtime& rt) {
  if (gl::langSet) return;
  Prefs& prefs = rt.Store();
  int lang;
  // A stored choice wins over the device's language, which counts only while nothing is stored.
  if (prefs.HasKey("Lang")) {
    lang = prefs.GetInt("Lang");
  } else {
    std::string device = rt.Dev().LanguageName();
    // Every device language but Russian falls back to English, so "Ukrainian" gives 1.
    lang = device == "Russian" ? 2 : 1;
  }
  gl::lang = lang;
  // Storing the first guess fixes it: changing the device's language later does not change the
  // game's.
  prefs.SetInt("Lang", lang);
  gl::langSet = true;
}

void LangSet::OnLoad() {
  ChooseOnce(Rt());
  // Screens without both toggles skip this and only get their texts.
  if (check1 && check2) {
    if (gl::lang == 1) {
      SetToggle(check1, true);
      SetToggle(check2, false);
    } else if (gl::lang == 2) {
      SetToggle(check1, false);
      SetToggle(check2, true);
    }
  }
  SetLocal();
}

void LangSet::SetLocal() {
  // Any other number leaves all texts as they are.
  if (gl::lang != 1 && gl::lang != 2) return;
  const bool russian = gl::lang == 2;
  for (const Label& l : kLabels)
    if (UiText* t = this->*l.field) t->text = russian ? l.russian : l.english;
  // This names the device's language, not the game's: a French device with the game in Russian
  // shows "Французский".
  if (chat_lang) chat_lang->text = LanguageTitle(Rt().Dev().LanguageName(), gl::lang);
}

// A number other than 1 or 2 changes neither toggles nor language, but the current language is
// still stored and applied again. gl::lang must be set before SetLocal, which reads it to pick the
// texts.
void LangSet::SetCheck(int number) {
  if (number == 1) {
    SetToggle(check1, true);
    SetToggle(check2, false);
    gl::lang = 1;
  } else if (number == 2) {
    SetToggle(check1, false);
    SetToggle(check2, true);
    gl::lang = 2;
  }
  Rt().Store().SetInt("Lang", gl::lang);
  SetLocal();
}

}  // namespace twang
