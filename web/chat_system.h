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

  static constexpr float kPanelLow = -2488;
  static constexpr float kPanelHigh = 84;
  static constexpr float kCoolDownSeconds = 3;

  // The controls' handlers.
  void Send();
  void SetChannel(int value);
  void SetGlobalLang(bool value);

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

 private:
  void PanelToTop();
  bool held_ = false;
};

}  // namespace twang
