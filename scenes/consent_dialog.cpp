// The consent dialog: page 1 asks for consent to personalised adverts; a refusal leads to page
// 2, which explains what the player gets instead, with "Agree" to finish or "< Back". The long
// text of page 2 scrolls by dragging under two opaque bands that frame its window.
#include "scenes/consent_dialog.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ads/set_policy.h"
#include "ads/switch_enru.h"
#include "platform/runtime.h"
#include "scenes/menu_widgets.h"
#include "scenes/ui_kit.h"
#include "state/globals.h"

namespace twang {

namespace {

constexpr Color kFrame = kit::kFrameGold;
constexpr Color kFace = kit::kNavy;
constexpr Color kWell = kit::kDeepNavy;
constexpr Color kText{244, 238, 224, 255};
using kit::kMuted;

constexpr Vec2 kDialogSize{1040, 640};
// Page 2's long text: the Russian one is set a little larger and narrower, so each language
// fills the distance its scroll range allows.
constexpr float kBodyFont[2] = {21, 22};
constexpr int kCharsPerLine[2] = {74, 64};
// DejaVu Sans lines are about 1.17 of the font size apart.
constexpr float kLineFactor = 1.17f;

constexpr const char* kTitle1[2] = {"Adverts in Twang", "Реклама в Twang"};
constexpr const char* kText1[2] = {
    "Twang is free to play. Between matches it shows a short full-screen advert, never during a "
    "duel, and you can switch adverts off in the main menu at any time.\n\n"
    "With your consent the adverts may be chosen to match your interests. Without it you still "
    "see adverts, but they are picked without anything known about you.\n\n"
    "Your answer is kept on this device only.",
    "Twang — бесплатная игра. Между матчами она показывает короткую полноэкранную рекламу, "
    "никогда во время поединка, и её можно выключить в главном меню в любой момент.\n\n"
    "С вашего согласия реклама может подбираться по вашим интересам. Без него реклама тоже "
    "будет, но её выбирают, ничего о вас не зная.\n\n"
    "Ваш ответ хранится только на этом устройстве."};

constexpr const char* kTitle2[2] = {"Less relevant adverts", "Менее релевантная реклама"};
constexpr const char* kText2[2] = {
    "You chose adverts that are not tailored to you. Here is what that means.\n\n"
    "What changes. Every advert request the game makes is marked as non-personalised. The "
    "advert you see between matches is then picked only from what the request itself carries: "
    "the game, the language of your device and the rough time of day. Nothing you did earlier "
    "in Twang or in other apps is used to pick it.\n\n"
    "What stays the same. You see as many adverts as before, and at the same moments: one "
    "short full-screen advert when you come back to the main menu after a match, with a close "
    "button in its corner. No advert ever interrupts a duel, the shop or the chat.\n\n"
    "What the game keeps. Twang stores your answer on this device, next to your coins, "
    "avatars and bows. It sends no profile of you anywhere. The leaderboard and the chat only "
    "know the name and the avatar you play with.\n\n"
    "Switching adverts off. The main menu has an adverts switch. With adverts off, the game "
    "asks for none at all and shows none, even one that was already waiting.\n\n"
    "Changing your mind. This question is asked once, at the first start. To answer it again, "
    "clear the game's data or reinstall it; your coins and items then start afresh unless you "
    "are signed in and they come back from your cloud save.\n\n"
    "Where adverts come from. Twang's adverts come from the game's own advert server, the same "
    "one that keeps the leaderboard and the chat. A request names only the advert slot and, "
    "without your consent, asks for a non-personalised advert; it carries no contacts, no "
    "location and no list of your other apps.\n\n"
    "Children. Twang is meant for players aged 18 and over, as the notice at the first start "
    "says.\n\n"
    "Tap \"Agree\" to keep adverts that are less relevant, or \"< Back\" to see the question "
    "again.",
    "Вы выбрали рекламу, которая не подбирается под вас. Вот что это значит.\n\n"
    "Что меняется. Каждый запрос рекламы, который делает игра, помечается как "
    "неперсонализированный. Реклама между матчами тогда выбирается только по тому, что есть в "
    "самом запросе: игра, язык вашего устройства и примерное время суток. Ничего из того, что "
    "вы делали раньше в Twang или в других приложениях, для выбора не используется.\n\n"
    "Что остаётся прежним. Рекламы столько же, сколько и раньше, и в те же моменты: один "
    "короткий полноэкранный ролик, когда вы возвращаетесь в главное меню после матча, с "
    "кнопкой закрытия в углу. Реклама никогда не прерывает поединок, магазин или чат.\n\n"
    "Что хранит игра. Twang сохраняет ваш ответ на этом устройстве, рядом с монетами, "
    "аватарами и луками. Никакой ваш профиль никуда не отправляется. Таблица лидеров и чат "
    "знают только имя и аватар, с которыми вы играете.\n\n"
    "Как выключить рекламу. В главном меню есть переключатель рекламы. Когда реклама "
    "выключена, игра не запрашивает её вовсе и ничего не показывает, даже ту, что уже была "
    "загружена и ждала своего часа.\n\n"
    "Если вы передумаете. Этот вопрос задаётся один раз, при первом запуске. Чтобы ответить "
    "заново, очистите данные игры или переустановите её; монеты и предметы тогда начнутся "
    "сначала, если только вы не вошли в игровой аккаунт и они не вернутся из облачного "
    "сохранения.\n\n"
    "Откуда берётся реклама. Рекламу Twang выдаёт собственный рекламный сервер игры, тот же, "
    "что ведёт таблицу лидеров и чат. Запрос называет только рекламное место и, без вашего "
    "согласия, просит неперсонализированную рекламу; в нём нет ни контактов, ни "
    "местоположения, ни списка других ваших приложений.\n\n"
    "Возраст. Twang предназначена для игроков от 18 лет, как сказано в уведомлении при первом "
    "запуске.\n\n"
    "Нажмите «Согласен», чтобы оставить менее релевантную рекламу, или «< Назад», чтобы снова "
    "увидеть вопрос."};

// Breaks a text into lines of at most maxChars code points at spaces, keeping its own breaks;
// page 2's window shows its long text line by line.
std::vector<std::string> WrapLines(std::string_view text, int maxChars) {
  std::vector<std::string> out;
  std::string line;
  int lineLen = 0;
  auto flush = [&] {
    out.push_back(line);
    line.clear();
    lineLen = 0;
  };
  auto length = [](std::string_view w) {
    int n = 0;
    for (char c : w) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
  };
  size_t i = 0;
  while (i <= text.size()) {
    size_t end = text.find_first_of(" \n", i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    const int wl = length(word);
    if (lineLen > 0 && lineLen + 1 + wl > maxChars) flush();
    if (lineLen > 0) {
      line += ' ';
      ++lineLen;
    }
    line += word;
    lineLen += wl;
    if (end < text.size() && text[end] == '\n') flush();
    i = end + 1;
  }
  if (lineLen > 0) flush();
  return out;
}

// Shows only the lines of a scrolled text that lie at least partly inside its window: the
// bands above and below the window hide the cut lines' overhang, and nothing shows beyond them.
class ClipLines : public Script {
 public:
  SceneObject* window = nullptr;
  // Sequences end when the page is hidden: the clipper starts again whenever it is shown.
  void Update() override {
    if (!*running_) StartSequence(Clip(running_));
  }

 private:
  Sequence Clip(std::shared_ptr<bool> running) {
    struct Flag {
      std::shared_ptr<bool> on;
      ~Flag() { *on = false; }
    } flag{std::move(running)};
    *flag.on = true;
    for (;;) {
      if (auto* w = window ? window->Get<RectTransform>() : nullptr) {
        const Rect view = w->ReferenceRect();
        for (SceneObject* line : Object().Children()) {
          const Rect r = line->Get<RectTransform>()->ReferenceRect();
          line->SetActive(r.y < view.y + view.h && r.y + r.h > view.y);
        }
      }
      co_await NextFrame();
    }
  }
  std::shared_ptr<bool> running_ = std::make_shared<bool>(false);
};

using kit::Flat;

// Puts the dialog in the player's language before its first frame: Russian for a Russian
// player (gl::lang 2) or once switched to Russian in this run, English otherwise. Lives with the
// dialog's root for the scene.
class OpenInPlayersLanguage : public Script {
 public:
  SwitchENRU* sw = nullptr;
  SceneObject* page1 = nullptr;
  SceneObject* page2 = nullptr;
  void Start() override;
};

// The two small language buttons of a page, at its top right.
void LanguageButtons(Scene& scene, SceneObject& page, std::function<void(int)> choose) {
  SceneObject& en = kit::Button(
      scene, page, "ButtonEN", "EN", {1, 1}, {-150, -46}, {88, 52}, [choose] { choose(0); }, 22);
  SceneObject& ru = kit::Button(
      scene, page, "ButtonRU", "RU", {1, 1}, {-56, -46}, {88, 52}, [choose] { choose(1); }, 22);
  (void)en;
  (void)ru;
}

// Marks the chosen language's button by dimming the other one.
void MarkLanguage(SceneObject& page, int layer) {
  if (layer != 0 && layer != 1) return;
  const char* names[2] = {"ButtonEN", "ButtonRU"};
  for (int i = 0; i < 2; ++i)
    if (SceneObject* b = page.FindChild(names[i]))
      if (auto* img = b->Get<UiImage>())
        img->color = i == layer ? Color{255, 255, 255, 255} : Color{150, 150, 160, 255};
}

SceneObject& Page1Text(Scene& scene, SceneObject& page, int lang) {
  SceneObject& holder =
      kit::Rect(scene, page, lang == 0 ? "TextEN1" : "TextRU1", {0.5f, 1}, {0, -250}, {920, 380});
  UiText& title =
      kit::Label(scene, holder, "Title", kTitle1[lang], {0.5f, 1}, {0, -10}, {800, 56}, 36, kFrame);
  title.bold = true;
  UiText& body = kit::Label(scene, holder, "Body", kText1[lang], {0.5f, 0.5f}, {0, -50}, {900, 300},
                            24, kText);
  (void)body;
  return holder;
}

void OpenInPlayersLanguage::Start() {
  const int layer = GSLanguage::layer == 1 || gl::lang == 2 ? 1 : 0;
  sw->switchENRU1(layer);
  sw->switchENRU2(layer);
  MarkLanguage(*page1, layer);
  MarkLanguage(*page2, layer);
}

// Page 2's text in one language: the scrolled body first, then the bands that frame its window
// and carry the title, so they are drawn over whatever scrolls out of the window.
SceneObject& Page2Text(Scene& scene, SceneObject& page, int lang, SceneObject*& body) {
  SceneObject& holder =
      kit::Rect(scene, page, lang == 0 ? "TextEN2" : "TextRU2", {0.5f, 0.5f}, {0, 0}, {0, 0});
  auto& hr = *holder.Get<RectTransform>();
  hr.anchorMin = {0, 0};
  hr.anchorMax = {1, 1};
  constexpr float kHeader = 100, kFooter = 140;
  SceneObject& well = Flat(scene, holder, "Window", {0.5f, 0.5f}, {0, (kFooter - kHeader) / 2},
                           {kDialogSize.x - 70, kDialogSize.y - kHeader - kFooter}, kWell);
  const std::vector<std::string> lines = WrapLines(kText2[lang], kCharsPerLine[lang]);
  const float lineHeight = kBodyFont[lang] * kLineFactor;
  const float height = lines.size() * lineHeight + 24;
  SceneObject& text =
      kit::Rect(scene, well, "Scroll", {0.5f, 1}, {0, 0}, {kDialogSize.x - 120, height});
  text.Get<RectTransform>()->pivot = {0.5f, 1};
  for (size_t i = 0; i < lines.size(); ++i) {
    UiText& line =
        kit::Label(scene, text, "Line", lines[i], {0.5f, 1}, {0, -12 - (i + 0.5f) * lineHeight},
                   {kDialogSize.x - 120, lineHeight}, kBodyFont[lang], kText, TextAlign::Left);
    line.wrap = false;
  }
  text.Add<ClipLines>().window = &well;
  body = &text;
  SceneObject& header = Flat(scene, holder, "Header", {0.5f, 1}, {0, -(kHeader + 8) / 2},
                             {kDialogSize.x, kHeader + 8}, kFace);
  UiText& title = kit::Label(scene, header, "Title", kTitle2[lang], {0.5f, 0.5f}, {0, -4},
                             {760, 56}, 34, kFrame);
  title.bold = true;
  SceneObject& footer = Flat(scene, holder, "Footer", {0.5f, 0}, {0, (kFooter + 8) / 2},
                             {kDialogSize.x, kFooter + 8}, kFace);
  kit::Label(scene, footer, "Hint",
             lang == 0 ? "Drag the text to read on" : "Потяните текст, чтобы читать дальше",
             {0.5f, 1}, {0, -18}, {600, 28}, 18, kMuted);
  return holder;
}

}  // namespace

SceneObject& BuildConsentDialog(Scene& scene, SceneObject& parent, std::function<void()> onDone) {
  SceneObject& root = kit::Rect(scene, parent, "ConsentDialog", {0.5f, 0.5f}, {0, 0}, {0, 0});
  auto& rr = *root.Get<RectTransform>();
  rr.anchorMin = {0, 0};
  rr.anchorMax = {1, 1};
  // A dim veil over whatever lies behind; it also keeps taps from reaching it.
  Flat(scene, root, "Veil", {0.5f, 0.5f}, {0, 0}, {4000, 4000}, {10, 12, 24, 190});
  SceneObject& frame = Flat(scene, root, "Frame", {0.5f, 0.5f}, {0, 0},
                            {kDialogSize.x + 8, kDialogSize.y + 8}, kFrame);
  SceneObject& dialog = Flat(scene, frame, "Dialog", {0.5f, 0.5f}, {0, 0}, kDialogSize, kFace);

  auto& policy = root.Add<SetPolicy>();
  auto& sw = root.Add<SwitchENRU>();
  SetPolicy* policyPtr = &policy;
  SwitchENRU* swPtr = &sw;

  SceneObject& page1 = kit::Rect(scene, dialog, "Page1", {0.5f, 0.5f}, {0, 0}, kDialogSize);
  SceneObject& page2 = kit::Rect(scene, dialog, "Page2", {0.5f, 0.5f}, {0, 0}, kDialogSize);
  SceneObject* page1Ptr = &page1;
  SceneObject* page2Ptr = &page2;

  // Page 1.
  sw.textEN1 = &Page1Text(scene, page1, 0);
  sw.textRU1 = &Page1Text(scene, page1, 1);
  auto doneOnce = std::make_shared<std::function<void()>>(std::move(onDone));
  SceneObject& yes1 = kit::Button(
      scene, page1, "ButtonYes1", "", {0.5f, 0}, {-250, 80}, {470, 100},
      [policyPtr, doneOnce] {
        policyPtr->SetValue(true);
        if (*doneOnce) (*doneOnce)();
      },
      22);
  SceneObject& no1 = kit::Button(
      scene, page1, "ButtonNo1", "", {0.5f, 0}, {250, 80}, {470, 100},
      [policyPtr, swPtr, page1Ptr, page2Ptr] {
        policyPtr->SetValue(false);
        page1Ptr->SetActive(false);
        page2Ptr->SetActive(true);
        swPtr->switchENRU2(GSLanguage::layer);
        MarkLanguage(*page2Ptr, GSLanguage::layer);
      },
      22);
  sw.buttonYes1 = kit::Caption(yes1);
  sw.buttonNo1 = kit::Caption(no1);
  LanguageButtons(scene, page1, [swPtr, page1Ptr](int layer) {
    swPtr->switchENRU1(layer);
    MarkLanguage(*page1Ptr, layer);
  });

  // Page 2.
  auto& swipe = page2.Add<Swipe>();
  sw.textEN2 = &Page2Text(scene, page2, 0, swipe.text);
  sw.textRU2 = &Page2Text(scene, page2, 1, swipe.textRU);
  SceneObject& yes2 = kit::Button(
      scene, page2, "ButtonYes2", "", {0.5f, 0}, {220, 58}, {360, 84},
      [doneOnce] {
        if (*doneOnce) (*doneOnce)();
      },
      26);
  SceneObject& no2 = kit::Button(
      scene, page2, "ButtonNo2", "", {0.5f, 0}, {-220, 58}, {360, 84},
      [swPtr, page1Ptr, page2Ptr] {
        page2Ptr->SetActive(false);
        page1Ptr->SetActive(true);
        swPtr->switchENRU1(GSLanguage::layer);
        MarkLanguage(*page1Ptr, GSLanguage::layer);
      },
      26);
  sw.buttonYes2 = kit::Caption(yes2);
  sw.buttonNo2 = kit::Caption(no2);
  LanguageButtons(scene, page2, [swPtr, page2Ptr](int layer) {
    swPtr->switchENRU2(layer);
    MarkLanguage(*page2Ptr, layer);
  });

  // The dialog opens in the player's language (known once the scene's LangSet has loaded),
  // or in the one it was last switched to.
  auto& opening = root.Add<OpenInPlayersLanguage>();
  opening.sw = &sw;
  opening.page1 = &page1;
  opening.page2 = &page2;
  page2.SetActive(false);
  return root;
}

}  // namespace twang
