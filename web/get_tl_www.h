// GetTLwww: the main menu's leaderboard loader. Asks the web server for the top list, fills
// the rows of the leaderboard panel (full figures for rows 0-2, heads for rows 3-9, the
// player's own row 10), opens the panel and hides its own object. Lives with the menu scene.
#pragma once

#include <vector>

#include "platform/scene.h"
#include "platform/sequence.h"
#include "platform/ui.h"
#include "protocol/list_format.h"

namespace twang {

class GetTLwww : public Script {
 public:
  // The rows' labels, image holders and row objects: rows 0-9 the top ten, row 10 the
  // player's own. For rows 0-2 an Avatars entry holds a full figure (six child images, the
  // first two with one child image each); for rows 3 and up it is the head image itself.
  std::vector<UiText*> NickNames;
  std::vector<SceneObject*> Avatars;
  std::vector<SceneObject*> Rows;
  UiText* posPlayer = nullptr;  // the player's own position, in row 10
  SceneObject* PanelTL = nullptr;
  // The colours of a row and of the player's own row, which stands out when it is one of the
  // top ten as row 10 does below them.
  Color rowColor{255, 255, 255, 255};
  Color ownRowColor{255, 255, 255, 255};

  // The leaderboard button: asks for the top list.
  void StartWWW();
  Sequence UpdateTLWWW();
  // Hides the loader once the panel is open.
  void Update() override;

  // Fills the rows from a list answer (steps that need no network). False when filling had to
  // stop: the rows filled so far stay; the caller logs and keeps the panel closed.
  bool FillFrom(const protocol::ListAnswer& answer, int& position);

  // The full figure of a top row: which body part each image shows, in child order.
  static void SetFigure(Runtime& rt, SceneObject& holder, const std::string& avatarId);

 private:
  bool hideSelf_ = false;
};

}  // namespace twang
