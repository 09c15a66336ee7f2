// What avatar and bow items of the shop share: their price tag and selected marker, and the
// offer of an item not yet owned (the purchase question, or the not-enough-coins panel).
#pragma once

#include "platform/scene.h"

namespace twang {

class Runtime;

namespace shop {

// tagGroup is the item's tag child: child 0 the price tag (price text on its child 1),
// child 1 the selected marker. Owned items show the marker when chosen and never a price.
void ShowTag(SceneObject* tagGroup, bool owned, bool chosen, int price);

// An item not owned was tapped: with too few coins the not-enough-coins panel opens and
// nothing is pending; otherwise the purchase is recorded and the question opens. Exactly one
// of avatarId and bowId is not 0.
void OfferPurchase(Runtime& rt, int avatarId, int bowId, int price);

}  // namespace shop
}  // namespace twang
