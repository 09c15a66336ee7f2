#include "web/update_tl.h"

#include "platform/game_services.h"
#include "platform/runtime.h"
#include "web/web_request.h"

namespace twang {

void UpdateTL(Script& control) {
  control.StartSequence(UpdateTLWWW(control.Rt()));
}

Sequence UpdateTLWWW(Runtime& rt) {
  // The services sign the match's result once they have judged the room's log, a moment after
  // the last kill: the report waits for it a while, and goes without it after that.
  for (int i = 0; i < kResultWaitSteps && rt.Services().MatchResult().empty(); ++i)
    co_await Seconds(kResultWaitStep);
  // The fields are taken now, when the report is sent; the answer is not read. The room's
  // receipt and the match's result go along so the web server can tell the two really met and
  // that the services saw this side win.
  HttpResult answer = co_await web::Send(
      rt, web::WithMatchResult(
              web::WithRoomReceipt(
                  web::MakeScrambledPost(web::kWinScript, web::WinReportFields()), rt.Services()),
              rt.Services()));
  (void)answer;
  co_await Seconds(1);
}

}  // namespace twang
