// The session manager's part in the leaderboard: the player's own position, asked for once
// the player is signed in.
#include "opponents/multiplayer_job1.h"
#include "platform/runtime.h"
#include "platform/ui.h"
#include "state/globals.h"
#include "web/web_request.h"

namespace twang {

void MultiplayerJob1::GetPosTL() {
  StartSequence(GetPosTLWWW());
}

Sequence MultiplayerJob1::GetPosTLWWW() {
  HttpResult result =
      co_await web::Send(Rt(), web::MakePost(web::kOwnPositionScript, web::PlayerFields()));
  if (std::optional<int> position = web::ReadPositionAnswer(result)) {
    gl::PosTL = *position;
    if (SceneObject* winner = Rt().Find("TextWinner"))
      if (auto* text = winner->Get<UiText>()) text->text = FormatGrouped(gl::PosTL, Rt().Dev().GroupSeparator());
  }
  co_await NextFrame();
}

}  // namespace twang
