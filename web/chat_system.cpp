/*
 * Runs the chat screen: a fixed-step timer polls for the current room and channel, and the answer
 * is painted into the slots under PanelMessage. Sending and reporting run as coroutines beside the
 * poll, and a successful send repaints from its own answer. The flag check_query keeps polls from
 * overlapping, and check_send holds back sending during the cooldown. lineNumbers_ ties each slot
 * to the message number it shows, while reported_ remembers numbers already reported across
 * repaints.
 */
#include "web/chat_system.h"

#include <algorithm>

#include "base/local_time.h"
#include "platform/runtime.h"
#include "platform/scene_names.h"
#include "state/globals.h"
#include "state/sec_fun.h"
#include "web/drag_scroll.h"
#include "web/web_request.h"

namespace twang {

namespace {

void Mark(SceneObject* button, bool chosen) {
  if (!button) return;
  if (SceneObject* mark = button->Child(1)) mark->SetActive(chosen);
}

UiText* TextOf(SceneObject* o) {
  return o ? o->Get<UiText>() : nullptr;
}

void SetText(SceneObject* o, const std::string& text) {
  if (UiText* t = TextOf(o)) t->text = text;
}

// Unlike the helpers above, this one needs a non-null slot.
void ShowReport(SceneObject* slot, bool shown) {
  if (SceneObject* report = slot->Child(4)) report->SetActive(shown);
}

}  // namespace

// Polls and sends both use this name, so a line goes to the room being read.
std::string ChatSystem::RoomName() {
  return GlobalChatSystem::GlobalLang ? std::string("Global") : Rt().Dev().LanguageName();
}

void ChatSystem::FixedUpdate() {
  if (CurrentTimeDelay < MaxTimeDelay) {
    CurrentTimeDelay += Rt().Clock().FixedDeltaTime();
    return;
  }
  // The timer restarts even while a query is pending, so the next attempt waits a full interval
  // again.
  CurrentTimeDelay = 0;
  if (!check_query) {
    check_query = true;
    StartSequence(Get_Chat());
  }
}

void ChatSystem::Update() {
  Runtime& rt = Rt();
  if (RecPanelMessage &&
      DragToScroll(rt.Pointer(), inPos, inPosText, held_, *RecPanelMessage, kPanelLow, kPanelHigh))
    RecPanelMessage->position.x = 0;
  if (rt.Pointer().KeyPressed(Key::Back)) rt.Scenes().LoadScene(kSceneMenu);
}

void ChatSystem::Send() {
  if (!InputText || InputText->text.empty() || check_send) return;
  check_send = true;
  if (Button_Send)
    if (auto* b = Button_Send->Get<UiButton>()) b->interactable = false;
  // Set_Chat takes the text and posts it, while Check_Send only counts time, so a slow or failed
  // request does not prolong the cooldown.
  StartSequence(Set_Chat());
  StartSequence(Check_Send());
}

void ChatSystem::SetChannel(int value) {
  GlobalChatSystem::channel = value;
  // Channels count from 1 and buttons from 0: channel 2 marks ButtonChannel[1].
  for (size_t i = 0; i < ButtonChannel.size(); ++i)
    Mark(ButtonChannel[i], value == static_cast<int>(i) + 1);
  clear_chat();
  PanelToTop();
}

void ChatSystem::SetGlobalLang(bool value) {
  GlobalChatSystem::GlobalLang = value;
  Mark(ButtonGlobal, value);
  Mark(ButtonLang, !value);
  clear_chat();
  PanelToTop();
}

std::string ChatSystem::SanctionText(const web::Sanction& sanction) {
  const std::string until = LocalTimeText(sanction.until, gl::lang == 2);
  if (sanction.kind == web::Sanction::Banned)
    return std::string(ChooseText("Your account is banned until ", "Ваш аккаунт заблокирован до ")) +
           until + std::string(ChooseText(", the chat is closed to you", ", чат для вас закрыт"));
  return std::string(ChooseText("You may not write in the chat until ",
                                "Вам запрещено писать в чат до ")) +
         until;
}

void ChatSystem::ShowNotice(const std::string& text) {
  if (!Notice) return;
  Notice->text = text;
  // Each non-empty notice gets a new serial. If notice 2 replaces notice 1 early, the first timer
  // wakes with serial 1, finds 2 and leaves the newer text alone.
  if (!text.empty()) StartSequence(ClearNotice(++noticeSerial_));
}

Sequence ChatSystem::ClearNotice(uint64_t serial) {
  co_await Seconds(kNoticeSeconds);
  if (Notice && serial == noticeSerial_) Notice->text.clear();
}

void ChatSystem::Report(int slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= lineNumbers_.size()) return;
  const std::string number = lineNumbers_[static_cast<size_t>(slot)];
  if (number.empty() || std::find(reported_.begin(), reported_.end(), number) != reported_.end())
    return;
  // Recorded before the request starts, so a second press meanwhile stops at the check above, and
  // Redraw keeps the control hidden when the same number returns.
  reported_.push_back(number);
  if (PanelMessage)
    if (SceneObject* s = PanelMessage->Child(slot)) ShowReport(s, false);
  StartSequence(Report_Chat(number));
}

// The number is taken by value because a repaint may reassign lineNumbers_ while this coroutine
// waits for the answer.
Sequence ChatSystem::Report_Chat(std::string number) {
  const std::vector<std::string> fields{gl::idGP, number};
  HttpResult result = co_await web::Send(Rt(), web::MakePost(web::kReportChatScript, fields));
  if (result.ok())
    ShowNotice(std::string(ChooseText("Report sent, thank you", "Жалоба отправлена, спасибо")));
  else if (auto sanction = web::ReadSanction(result))
    ShowNotice(SanctionText(*sanction));
  else
    ShowNotice(std::string(ChooseText("The report could not be sent, try later",
                                      "Не удалось отправить жалобу, попробуйте позже")));
}

void ChatSystem::PanelToTop() {
  if (RecPanelMessage) RecPanelMessage->position = {0, kPanelHigh};
}

void ChatSystem::clear_chat() {
  if (!PanelMessage) return;
  Runtime& rt = Rt();
  for (SceneObject* slot : PanelMessage->Children()) {
    if (SceneObject* head = slot->Child(0))
      if (auto* img = head->Get<UiImage>()) img->sprite = SecFun::GetAv(rt, "0", "head");
    SetText(slot->Child(1), "");
    SetText(slot->Child(2), "");
    SetText(slot->Child(3), "");
    if (SceneObject* text2 = slot->Child(2))
      if (SceneObject* badge = text2->Child(0)) badge->SetActive(false);
    ShowReport(slot, false);
  }
  // Sizes the list to one entry per slot, which Redraw relies on when it stores by index; an empty
  // entry makes Report refuse the slot.
  lineNumbers_.assign(static_cast<size_t>(PanelMessage->ChildCount()), std::string());
}

void ChatSystem::Redraw(const protocol::ListAnswer& answer) {
  if (!PanelMessage) return;
  clear_chat();
  Runtime& rt = Rt();
  const int slots = PanelMessage->ChildCount();
  // Record 0 is not drawn. Messages fill the slots from the last upward: with 10 slots, answer[1]
  // goes to slot 9 and answer[2] to slot 8.
  for (size_t k = 1; k < answer.size(); ++k) {
    const protocol::Record& record = answer[k];
    const int index = slots - static_cast<int>(k);
    // More messages than slots, or a record too short to draw: the rest is left out.
    if (index < 0 || record.size() < 4) return;
    SceneObject* slot = PanelMessage->Child(index);
    if (SceneObject* head = slot->Child(0))
      if (auto* img = head->Get<UiImage>()) img->sprite = SecFun::GetAv(rt, record[3], "head");
    SetText(slot->Child(1), record[2]);
    SetText(slot->Child(2), record[1]);
    SetText(slot->Child(3), record[0]);
    if (SceneObject* text2 = slot->Child(2))
      if (SceneObject* badge = text2->Child(0)) badge->SetActive(true);
    // A numbered line may be reported, once.
    if (record.size() >= 5 && protocol::ParseInteger(record[4]).value_or(0) > 0) {
      // A missing, unparsable or non-positive number never gets here, so its slot keeps the empty
      // entry and hidden control left by clear_chat.
      lineNumbers_[static_cast<size_t>(index)] = record[4];
      ShowReport(slot, std::find(reported_.begin(), reported_.end(), record[4]) == reported_.end());
    }
  }
}

Sequence ChatSystem::Get_Chat() {
  const std::vector<std::string> fields{RoomName(), std::to_string(GlobalChatSystem::channel)};
  HttpResult result = co_await web::Send(Rt(), web::MakePost(web::kGetChatScript, fields));
  // A failed poll leaves check_query set: no further poll while the screen stays open.
  if (!result.ok()) co_return;
  check_query = false;
  const protocol::ListAnswer answer = web::ReadList(result);
  // An empty answer leaves the old lines standing, whereas one holding just record 0 clears the
  // panel.
  if (!answer.empty()) Redraw(answer);
  co_await NextFrame();
}

Sequence ChatSystem::Set_Chat() {
  std::vector<std::string> fields{gl::idGP, RoomName(), std::to_string(GlobalChatSystem::channel),
                                  InputText ? InputText->text : std::string()};
  // Cleared only after fields has copied the text, and before the wait, so anything typed during
  // the request is kept.
  if (InputText) InputText->text.clear();
  HttpResult result = co_await web::Send(Rt(), web::MakePost(web::kSetChatScript, fields));
  // A line refused for an operator's measure says so; any other failure stays silent.
  if (auto sanction = web::ReadSanction(result)) ShowNotice(SanctionText(*sanction));
  if (!result.ok()) co_return;
  const protocol::ListAnswer answer = web::ReadList(result);
  if (!answer.empty()) Redraw(answer);
  co_await NextFrame();
}

Sequence ChatSystem::Check_Send() {
  co_await Seconds(kCoolDownSeconds);
  check_send = false;
  if (Button_Send)
    if (auto* b = Button_Send->Get<UiButton>()) b->interactable = true;
}

}  // namespace twang
