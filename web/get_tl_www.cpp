/*
 * Fetches the top list and draws it into the leaderboard rows, then swaps the loader's object for
 * the panel. StartWWW starts UpdateTLWWW, which awaits the POST and hands the parsed answer to
 * FillFrom. A successful fill opens the panel and sets hideSelf_, the flag by which Update later
 * turns the object off. A failed exchange or an empty list ends without touching the rows.
 */
#include "web/get_tl_www.h"

#include "common/picture.h"
#include "platform/runtime.h"
#include "state/globals.h"
#include "state/sec_fun.h"
#include "web/web_request.h"

namespace twang {

namespace {

void SetImage(Runtime& rt, SceneObject* holder, const std::string& avatarId, const char* part) {
  // Lets callers pass a missing child or an unset entry without checking it first.
  if (!holder) return;
  SetPicture(holder, SecFun::GetAv(rt, avatarId, part));
}

}  // namespace

void GetTLwww::SetFigure(Runtime& rt, SceneObject& holder, const std::string& avatarId) {
  SceneObject* leg = holder.Child(0);
  SceneObject* otherLeg = holder.Child(1);
  SetImage(rt, leg, avatarId, "leg1");
  SetImage(rt, leg ? leg->Child(0) : nullptr, avatarId, "leg2");
  SetImage(rt, otherLeg, avatarId, "leg1");
  SetImage(rt, otherLeg ? otherLeg->Child(0) : nullptr, avatarId, "leg2");
  SetImage(rt, holder.Child(2), avatarId, "arm");
  SetImage(rt, holder.Child(3), avatarId, "body");
  SetImage(rt, holder.Child(4), avatarId, "head");
  SetImage(rt, holder.Child(5), avatarId, "arm1");
}

// Clearing the flag drops a hide still pending from an earlier run, which would otherwise end the
// new sequence.
void GetTLwww::StartWWW() {
  hideSelf_ = false;
  StartSequence(UpdateTLWWW());
}

void GetTLwww::Update() {
  if (!hideSelf_) return;
  hideSelf_ = false;
  Object().SetActive(false);
}

// Record 0 holds the player's position; each later record is a player, with the name in field 1
// and the avatar id in field 2. position is written only after all player records have been drawn.
bool GetTLwww::FillFrom(const protocol::ListAnswer& answer, int& position) {
  Runtime& rt = Rt();
  for (UiText* name : NickNames)
    if (name) name->text.clear();
  // Starts at 3 because the podium rows are emptied through their figures instead.
  for (size_t i = 3; i < Rows.size(); ++i)
    if (Rows[i]) Rows[i]->SetActive(false);
  // A podium place without a player shows no figure.
  for (size_t i = 0; i < 3 && i < Avatars.size(); ++i)
    if (Avatars[i]) Avatars[i]->SetActive(false);

  for (size_t k = 1; k < answer.size(); ++k) {
    const protocol::Record& record = answer[k];
    const size_t row = k - 1;
    if (record.size() < 3) return false;
    // Record k fills row k - 1, so with 11 labels a record 12 stops the fill. Podium rows don't
    // use Rows here, hence its size counts only from row 3.
    if (row >= NickNames.size() || row >= Avatars.size() || (row >= 3 && row >= Rows.size()))
      return false;
    const std::string& avatarId = record[2];
    if (row < 3) {
      if (Avatars[row]) {
        Avatars[row]->SetActive(true);
        SetFigure(rt, *Avatars[row], avatarId);
      }
    } else {
      if (Rows[row]) Rows[row]->SetActive(true);
      SetImage(rt, Avatars[row], avatarId, "head");
    }
    if (NickNames[row]) NickNames[row]->text = record[1];
  }

  std::optional<int> pos = answer.empty() ? std::nullopt : web::ReadPositionRecord(answer[0]);
  if (!pos) return false;
  position = *pos;
  // The player's own place among the top ten is marked where it stands.
  for (size_t i = 0; i < 10 && i < Rows.size(); ++i) {
    UiImage* face = Rows[i] ? Rows[i]->Get<UiImage>() : nullptr;
    // Rows count from 0 and positions from 1: position 3 colours row 2. The others get rowColor
    // back, which removes a mark left by an earlier fill.
    if (face) face->color = static_cast<int>(i) + 1 == position ? ownRowColor : rowColor;
  }
  constexpr size_t kOwnRow = 10;
  if (position > 10) {
    if (kOwnRow >= Rows.size() || kOwnRow >= Avatars.size() || kOwnRow >= NickNames.size())
      return false;
    if (Rows[kOwnRow]) Rows[kOwnRow]->SetActive(true);
    // The own row is drawn from the globals, since the answer's record 0 gives only the number.
    SetImage(rt, Avatars[kOwnRow], std::to_string(gl::idAvatar1), "head");
    if (NickNames[kOwnRow]) NickNames[kOwnRow]->text = gl::DisplayNameGP;
    if (posPlayer) posPlayer->text = FormatGrouped(position, rt.Dev().GroupSeparator());
  }
  return true;
}

Sequence GetTLwww::UpdateTLWWW() {
  HttpResult result =
      co_await web::Send(Rt(), web::MakePost(web::kTopListScript, web::PlayerFields()));
  if (!result.ok()) co_return;
  const protocol::ListAnswer answer = web::ReadList(result);
  if (!answer.empty()) {
    int position = 0;
    if (!FillFrom(answer, position)) {
      Rt().Write("error");
    } else {
      if (PanelTL) PanelTL->SetActive(true);
      // Hiding this object ends the sequences of its scripts, this one included: Update hides
      // it, once this step has finished.
      hideSelf_ = true;
      gl::PosTL = position;
      if (SceneObject* winner = Rt().Find("TextWinner"))
        if (auto* text = winner->Get<UiText>()) text->text = FormatGrouped(gl::PosTL, Rt().Dev().GroupSeparator());
    }
  }
  co_await NextFrame();
}

}  // namespace twang
