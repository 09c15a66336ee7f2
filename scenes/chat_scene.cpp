// The chat screen "chat": the rooms and channels down the left, the messages on the right
// (the newest at the bottom, just above the line being typed), the input line and the send
// button along the bottom. The message panel scrolls by dragging; the input bar is drawn after
// it and covers the slots that scroll below the panel's bottom.
#include <string>

#include "menus/lang_set.h"
#include "menus/screen_shot.h"
#include "platform/runtime.h"
#include "platform/scene_names.h"
#include "scenes/menu_widgets.h"
#include "scenes/ui_kit.h"
#include "scenes/web_scenes.h"
#include "state/globals.h"
#include "state/sec_fun.h"
#include "web/chat_system.h"

namespace twang {

namespace {

using kit::kDeepNavy;
using kit::kFrameGold;
using kit::kNavy;
constexpr Color kMessages{31, 38, 68, 255};
constexpr Color kMuted{176, 186, 214, 255};

constexpr float kSidebar = 280;
constexpr int kSlots = 25;
constexpr float kSlotHeight = 128;

using kit::Flat;

// A rectangle `width` wide along the whole height of its parent, its left edge at x.
SceneObject& Strip(Scene& scene, SceneObject& parent, const std::string& name, float x,
                   float width) {
  SceneObject& o = scene.Create(name, &parent);
  auto& r = o.Add<RectTransform>();
  r.anchorMin = {0, 0};
  r.anchorMax = {0, 1};
  r.pivot = {0, 0.5f};
  r.position = {x, 0};
  r.size = {width, 0};
  return o;
}

// The input field's hint comes from a label LangSet writes (the field keeps its own text).
class PlaceholderFromLabel : public Script {
 public:
  UiText* label = nullptr;
  UiTextInput* input = nullptr;
  void Update() override {
    if (label && input) input->placeholder = label->text;
  }
};

// A word in the empty message area while the room has nothing to show (the newest slot, the
// last one, is empty).
class EmptyRoomHint : public Script {
 public:
  SceneObject* panel = nullptr;
  UiText* hint = nullptr;
  void Update() override {
    if (!panel || !hint || panel->ChildCount() == 0) return;
    const UiText* name = panel->Child(panel->ChildCount() - 1)->Child(2)->Get<UiText>();
    hint->text = name && name->text.empty()
                     ? std::string(ChooseText("No messages here yet", "Здесь пока нет сообщений"))
                     : std::string();
  }
};

// A room or channel button: child 0 its caption, child 1 the mark shown while it is chosen.
SceneObject& ChoiceButton(Scene& scene, SceneObject& parent, const std::string& name, float y,
                          float height, bool chosen, std::function<void()> onClick) {
  SceneObject& b = kit::Button(scene, parent, name, "", {0.5f, 1}, {0, y}, {236, height},
                               std::move(onClick), 24);
  SceneObject& mark = Flat(scene, b, "Mark", {0, 0.5f}, {18, 2}, {10, height - 24}, kit::kInk);
  mark.Get<UiImage>()->raycastTarget = false;
  mark.SetActive(chosen);
  if (UiText* caption = kit::Caption(b)) caption->Object().Get<RectTransform>()->position = {8, 0};
  return b;
}

// While the notice has something to say it stands where the input field was.
class NoticeInPlaceOf : public Script {
 public:
  UiText* notice = nullptr;
  SceneObject* field = nullptr;
  void Update() override {
    if (!notice || !field) return;
    const bool shown = !notice->text.empty();
    if (notice->Object().ActiveSelf() != shown) notice->Object().SetActive(shown);
    if (field->ActiveSelf() == shown) field->SetActive(!shown);
  }
};

// One message slot, `index` slots below the panel's top: 0 the head, 1 the message, 2 the
// writer's name with its badge, 3 the time, 4 the report button (shown while it holds a line).
void Slot(Scene& scene, SceneObject& panel, int index, float width, ChatSystem* chat) {
  SceneObject& slot = kit::Rect(scene, panel, "Slot" + std::to_string(index), {0.5f, 1},
                                {0, -(index + 0.5f) * kSlotHeight}, {width, kSlotHeight - 4});
  SceneObject& head = kit::Rect(scene, slot, "Head", {0, 0.5f}, {56, 4}, {88, 88});
  auto& headImg = head.Add<UiImage>(SecFun::GetAv(scene.Rt(), "0", "head"));
  headImg.preserveAspect = true;
  headImg.raycastTarget = false;
  // Room for three lines of the longest line the server keeps.
  kit::Label(scene, slot, "Message", "", {0, 1}, {124 + 410, -84}, {820, 78}, 21, kit::kCream,
             TextAlign::Left);
  UiText& name = kit::Label(scene, slot, "Name", "", {0, 1}, {150 + 260, -26}, {520, 34}, 24,
                            kit::kGold, TextAlign::Left);
  name.bold = true;
  name.wrap = false;
  SceneObject& badge = kit::Rect(scene, name.Object(), "Badge", {0, 0.5f}, {-16, 0}, {26, 26});
  auto& badgeImg = badge.Add<UiImage>(scene.Rt().Assets().GetSprite("ui/icon_chat"));
  badgeImg.preserveAspect = true;
  badgeImg.raycastTarget = false;
  badge.SetActive(false);
  UiText& time = kit::Label(scene, slot, "Time", "", {1, 1}, {-90, -26}, {160, 30}, 18, kMuted,
                            TextAlign::Right);
  time.wrap = false;
  SceneObject& report =
      kit::Button(scene, slot, "Report", std::string(ChooseText("Report", "Жалоба")), {1, 1},
                  {-250, -24}, {132, 30}, [chat, index] { chat->Report(index); }, 18);
  report.SetActive(false);
}

}  // namespace

void BuildChatScene(Scene& scene) {
  Runtime& rt = scene.Rt();
  kit::MainCamera(scene).background = kDeepNavy;
  SceneObject& canvas = kit::Canvas(scene);
  auto& lang = canvas.Add<LangSet>();
  auto& chat = scene.Create("ChatControl").Add<ChatSystem>();
  ChatSystem* c = &chat;

  // The messages, right of the side bar.
  SceneObject& area = scene.Create("Messages", &canvas);
  auto& areaRect = area.Add<RectTransform>();
  areaRect.anchorMin = {0, 0};
  areaRect.anchorMax = {1, 1};
  areaRect.position = {kSidebar / 2, 0};
  areaRect.size = {-kSidebar, 0};
  area.Add<UiImage>(Sprite{}, kMessages);
  const float width = kReferenceWidth - kSidebar - 40;
  SceneObject& panel = kit::Rect(scene, area, "PanelMessage", {0.5f, 0},
                                 {0, ChatSystem::kPanelHigh}, {width, kSlots * kSlotHeight});
  UiText& emptyRoom =
      kit::Label(scene, area, "EmptyRoom", "", {0.5f, 0.5f}, {0, 40}, {700, 40}, 26, kMuted);
  auto& hintScript = area.Add<EmptyRoomHint>();
  hintScript.panel = &panel;
  hintScript.hint = &emptyRoom;
  auto& panelRect = *panel.Get<RectTransform>();
  panelRect.pivot = {0.5f, 0};
  for (int i = 0; i < kSlots; ++i) Slot(scene, panel, i, width, c);
  chat.PanelMessage = &panel;
  chat.RecPanelMessage = &panelRect;

  // The line being typed, over the bottom of the panel.
  SceneObject& bar = Flat(scene, area, "InputBar", {0.5f, 0}, {0, ChatSystem::kPanelHigh / 2},
                          {kReferenceWidth - kSidebar, ChatSystem::kPanelHigh}, kNavy);
  Flat(scene, bar, "Rule", {0.5f, 1}, {0, -1}, {kReferenceWidth - kSidebar, 2},
       {242, 194, 60, 110});
  SceneObject& field = kit::Rect(scene, bar, "InputText", {0, 0.5f}, {24 + 355, 0}, {710, 58});
  auto& fieldImg = field.Add<UiImage>(rt.Assets().GetSprite("ui/input"));
  fieldImg.sliced = true;
  fieldImg.border = 20;
  auto& input = field.Add<UiTextInput>();
  input.maxLength = 200;
  input.fontSize = 24;
  input.onSubmit = [c](const std::string&) { c->Send(); };
  SceneObject& hint = scene.Create("EnterText", &field);
  auto& hintText = hint.Add<UiText>();
  hint.SetActive(false);
  auto& placeholder = field.Add<PlaceholderFromLabel>();
  placeholder.label = &hintText;
  placeholder.input = &input;
  SceneObject& send = kit::Button(
      scene, bar, "Button_Send", "", {1, 0.5f}, {-24 - 108, 0}, {216, 60}, [c] { c->Send(); }, 24);
  chat.InputText = &input;
  chat.Button_Send = &send;
  // Why the last line was refused, or that a report went: in the input field's place for a
  // few seconds.
  UiText& notice = kit::Label(scene, bar, "Notice", "", {0, 0.5f}, {24 + 368, 0}, {736, 70}, 20,
                              kit::kGold, TextAlign::Left);
  chat.Notice = &notice;
  auto& showNotice = bar.Add<NoticeInPlaceOf>();
  showNotice.notice = &notice;
  showNotice.field = &field;
  notice.Object().SetActive(false);
  lang.chat_entertext = &hintText;
  lang.chat_send = kit::Caption(send);

  // The side bar: back, the two rooms, the five channels.
  SceneObject& side = Strip(scene, canvas, "SideBar", 0, kSidebar);
  side.Add<UiImage>(Sprite{}, kNavy);
  Strip(scene, side, "Edge", kSidebar - 3, 3).Add<UiImage>(Sprite{}, kFrameGold);
  SceneObject& back = kit::Button(scene, side, "ButtonBack", "", {0, 1}, {60, -52}, {76, 68},
                                  [&rt] { rt.Scenes().LoadScene(kSceneMenu); });
  SceneObject& backIcon = kit::Rect(scene, back, "Icon", {0.5f, 0.5f}, {0, 3}, {46, 46});
  backIcon.Add<UiImage>(rt.Assets().GetSprite("ui/icon_back")).preserveAspect = true;
  backIcon.Get<UiImage>()->raycastTarget = false;
  SceneObject& chatIcon = kit::Rect(scene, side, "ChatIcon", {0, 1}, {190, -52}, {64, 64});
  chatIcon.Add<UiImage>(rt.Assets().GetSprite("ui/icon_chat")).preserveAspect = true;
  chatIcon.Get<UiImage>()->raycastTarget = false;

  SceneObject& global = ChoiceButton(scene, side, "ButtonGlobal", -142, 60,
                                     GlobalChatSystem::GlobalLang, [c] { c->SetGlobalLang(true); });
  SceneObject& own = ChoiceButton(scene, side, "ButtonLang", -210, 60,
                                  !GlobalChatSystem::GlobalLang, [c] { c->SetGlobalLang(false); });
  chat.ButtonGlobal = &global;
  chat.ButtonLang = &own;
  lang.chat_global = kit::Caption(global);
  lang.chat_lang = kit::Caption(own);
  Flat(scene, side, "Rule", {0.5f, 1}, {0, -256}, {200, 2}, {242, 194, 60, 90});
  UiText** channelLabels[5] = {&lang.chat_channel1, &lang.chat_channel2, &lang.chat_channel3,
                               &lang.chat_channel4, &lang.chat_channel5};
  for (int i = 0; i < 5; ++i) {
    const int value = i + 1;
    SceneObject& b =
        ChoiceButton(scene, side, "ButtonChannel" + std::to_string(value), -296 - i * 62.0f, 54,
                     GlobalChatSystem::channel == value, [c, value] { c->SetChannel(value); });
    chat.ButtonChannel.push_back(&b);
    *channelLabels[i] = kit::Caption(b);
  }

  scene.Create("ScreenShot").Add<ScreenShot>();
}

}  // namespace twang
