#include "web/update_tl.h"

#include "platform/game_services.h"
#include "platform/runtime.h"
#include "web/web_request.h"

namespace twang {

void UpdateTL(Script& control) {
  control.StartSequence(UpdateTLWWW(control.Rt()));
}

Sequence UpdateTLWWW(Runtime& rt) {
  // The fields are taken now, when the report is sent; the answer is not read. The room's
  // receipt goes along so the web server can tell the two really met.
  HttpResult answer = co_await web::Send(
      rt, web::WithRoomReceipt(web::MakeScrambledPost(web::kWinScript, web::WinReportFields()),
                               rt.Services()));
  (void)answer;
  co_await Seconds(1);
}

}  // namespace twang
