#include "web/update_tl.h"

#include "platform/runtime.h"
#include "web/web_request.h"

namespace twang {

void UpdateTL(Script& control) {
  control.StartSequence(UpdateTLWWW(control.Rt()));
}

Sequence UpdateTLWWW(Runtime& rt) {
  // The fields are taken now, when the report is sent; the answer is not read.
  HttpResult answer =
      co_await Exchange(rt.Http(), web::MakeScrambledPost(web::kWinScript, web::WinReportFields()));
  (void)answer;
  co_await Seconds(1);
}

}  // namespace twang
