// ChatSystem: the global chat screen. Polls the current room every MaxTimeDelay seconds,
// redraws its message slots from each answer, sends the typed line with a 3-second cool-down,
// switches room and channel, scrolls the message panel by dragging and goes back to the menu
// on the back key. The room and channel live in GlobalChatSystem, so they outlast the screen.
#pragma once

#include <string>
#include <vector>

#include "platform/scene.h"
#include "platform/sequence.h"
#include "platform/ui.h"
#include "protocol/list_format.h"
#include "web/web_request.h"

namespace twang {

class ChatSystem : public Script {
 public:
  SceneObject* Button_Send = nullptr;
  UiTextInput* InputText = nullptr;
  SceneObject* ButtonGlobal = nullptr;      // child 1 marks it as chosen
  SceneObject* ButtonLang = nullptr;        // child 1 marks it as chosen
  std::vector<SceneObject*> ButtonChannel;  // entry 0 is channel 1; child 1 marks it
  float MaxTimeDelay = 2;
  float CurrentTimeDelay = 0;
  bool check_query = false;
  bool check_send = false;
  // Holds the message slots as its children. A slot's children: 0 the writer's head image,
  // 1 a text, 2 a text with one child image (shown while the slot holds a message), 3 a text.
  SceneObject* PanelMessage = nullptr;
  RectTransform* RecPanelMessage = nullptr;
  float inPos = 0;
  float inPosText = 0;
  // Says for kNoticeSeconds why the server refused the last line, or that a report went.
  UiText* Notice = nullptr;

  static constexpr float kPanelLow = -2488;
  static constexpr float kPanelHigh = 84;
  static constexpr float kCoolDownSeconds = 3;
  static constexpr float kNoticeSeconds = 6;

  // The controls' handlers.
  void Send();
  void SetChannel(int value);
  void SetGlobalLang(bool value);
  // The report button of slot `slot` (a child index of PanelMessage): reports its line.
  void Report(int slot);

  // What the notice says of a refusal for an operator's measure, in the game's language.
  static std::string SanctionText(const web::Sanction& sanction);

  void FixedUpdate() override;
  void Update() override;

  // "Global", or the English name of the device language.
  std::string RoomName();
  // Empties every slot: head of avatar "0", no texts, the image under text 2 hidden.
  void clear_chat();
  // Redraws the slots from a list answer: data record 1 in the last slot, 2 above it, ...
  void Redraw(const protocol::ListAnswer& answer);

  Sequence Get_Chat();
  Sequence Set_Chat();
  Sequence Check_Send();
  Sequence Report_Chat(std::string number);
  Sequence ClearNotice(uint64_t serial);

 private:
  void PanelToTop();
  void ShowNotice(const std::string& text);
  bool held_ = false;
  uint64_t noticeSerial_ = 0;  // the notice shown last; an older one's clearing leaves it
  std::vector<std::string> lineNumbers_;  // by slot: the number of the line it shows, or empty
  // Lines reported from this screen; a line is reported once.
  std::vector<std::string> reported_;
};

}  // namespace twang
