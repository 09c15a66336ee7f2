/*
 * Keeps the ladder as a tree whose in-order walk is the sequence; no position is stored, it is
 * worked out from subtree sizes. Appending and moving split and merge subtrees, restoring sizes
 * and parent links on the way. Ranks are read by climbing parent links and nodes found by
 * descending sizes, so both must be right after a change.
 */
#include "server/web/ladder.h"

#include <algorithm>
#include <cassert>

namespace twang::web {

Ladder::Ladder() {
  // Cell 0 must exist from the start, since S(0) is read for a missing child.
  Reserve(0);
}

void Ladder::Reserve(Node n) {
  if (n < cells_.size()) return;
  size_t want = std::max<size_t>(n + 1, cells_.size() * 2);
  cells_.resize(want);
  inLadder_.resize(want, false);
}

uint32_t Ladder::NextPriority() {
  random_ ^= random_ << 13;
  random_ ^= random_ >> 7;
  random_ ^= random_ << 17;
  return static_cast<uint32_t>(random_ >> 32);
}

void Ladder::Update(Node t) {
  S(t) = 1 + S(L(t)) + S(R(t));
  if (L(t)) P(L(t)) = t;
  if (R(t)) P(R(t)) = t;
}

// The first k nodes of t go to l, the rest to r. With 2 nodes on the left and k = 5, t and its
// left side give 3, so 2 more come from the right. The two roots may keep old parent links, which
// the caller sets.
void Ladder::Split(Node t, size_t k, Node& l, Node& r) {
  if (!t) {
    l = r = 0;
    return;
  }
  if (S(L(t)) < k) {
    Split(R(t), k - S(L(t)) - 1, R(t), r);
    l = t;
  } else {
    Split(L(t), k, l, L(t));
    r = t;
  }
  Update(t);
}

// All of a must stand before all of b; the higher priority becomes the root.
Ladder::Node Ladder::Merge(Node a, Node b) {
  if (!a) return b;
  if (!b) return a;
  if (cells_[a].priority > cells_[b].priority) {
    R(a) = Merge(R(a), b);
    Update(a);
    return a;
  }
  L(b) = Merge(a, L(b));
  Update(b);
  return b;
}

void Ladder::Build(const std::vector<Node>& order) {
  std::fill(inLadder_.begin(), inLadder_.end(), false);
  root_ = 0;
  // Cartesian tree over the sequence with random priorities: the right spine on a stack.
  std::vector<Node> spine;
  for (Node n : order) {
    assert(n != 0 && "player numbers start at 1");
    Reserve(n);
    assert(!inLadder_[n] && "a player stands once in the ladder");
    inLadder_[n] = true;
    cells_[n] = Cell{0, 0, 0, 1, NextPriority()};
    Node last = 0;
    while (!spine.empty() && cells_[spine.back()].priority < cells_[n].priority) {
      last = spine.back();
      spine.pop_back();
    }
    // The popped nodes all precede n and the last popped heads them. With priorities 5, 3, 4 the 3
    // hangs left of the 4, which takes its place right of the 5.
    L(n) = last;
    if (!spine.empty()) R(spine.back()) = n;
    spine.push_back(n);
  }
  if (spine.empty()) return;
  root_ = spine.front();
  // Sizes bottom-up: children before parents in a post-order walk.
  std::vector<std::pair<Node, bool>> stack{{root_, false}};
  while (!stack.empty()) {
    auto [t, done] = stack.back();
    stack.pop_back();
    if (done) {
      Update(t);
      continue;
    }
    stack.push_back({t, true});
    if (L(t)) stack.push_back({L(t), false});
    if (R(t)) stack.push_back({R(t), false});
  }
  P(root_) = 0;
}

void Ladder::Insert(Node n, size_t rank) {
  // Walk down to where n's priority puts it, counting it into every subtree passed; there the
  // subtree splits around n.
  cells_[n] = Cell{0, 0, 0, 1, cells_[n].priority};
  Node parent = 0, t = root_;
  bool asLeft = false;
  size_t k = rank - 1;  // nodes that must stay before n within t's subtree
  while (t && cells_[t].priority >= cells_[n].priority) {
    ++S(t);
    parent = t;
    if (k <= S(L(t))) {
      asLeft = true;
      t = L(t);
    } else {
      // With k = 3 and 1 node on the left, t and that node use up 2, so 1 must still precede n on
      // the right.
      k -= S(L(t)) + 1;
      asLeft = false;
      t = R(t);
    }
  }
  Split(t, k, L(n), R(n));
  Update(n);
  P(n) = parent;
  if (!parent)
    root_ = n;
  else if (asLeft)
    L(parent) = n;
  else
    R(parent) = n;
}

// inLadder_ stays set and n keeps its old links, as Move inserts it again at once.
void Ladder::Erase(Node n) {
  Node parent = P(n);
  Node m = Merge(L(n), R(n));
  if (m) P(m) = parent;
  if (!parent) {
    root_ = m;
  } else {
    if (L(parent) == n)
      L(parent) = m;
    else
      R(parent) = m;
    for (Node x = parent; x; x = P(x)) --S(x);
  }
}

void Ladder::Append(Node n) {
  assert(n != 0 && !Contains(n));
  Reserve(n);
  inLadder_[n] = true;
  cells_[n].priority = NextPriority();
  Insert(n, Size() + 1);
}

size_t Ladder::Rank(Node n) const {
  if (!Contains(n)) return 0;
  size_t r = S(L(n)) + 1;
  for (Node x = n; P(x); x = P(x)) {
    Node p = P(x);
    // Coming up from the right, the parent and its left subtree stand before n.
    if (R(p) == x) r += S(L(p)) + 1;
  }
  return r;
}

Ladder::Node Ladder::At(size_t rank) const {
  if (rank < 1 || rank > Size()) return 0;
  Node t = root_;
  while (t) {
    size_t leftSize = S(L(t));
    if (rank <= leftSize) {
      t = L(t);
    } else if (rank == leftSize + 1) {
      return t;
    } else {
      rank -= leftSize + 1;
      t = R(t);
    }
  }
  return 0;
}

void Ladder::Move(Node n, size_t rank) {
  assert(Contains(n) && rank >= 1 && rank <= Size());
  if (Rank(n) == rank) return;
  Erase(n);
  // Size() is one less by now, so a move to the bottom inserts at Size() + 1.
  Insert(n, rank);
}

Ladder::Node Ladder::Leftmost(Node t) const {
  while (t && L(t)) t = L(t);
  return t;
}

// Without a right subtree the next node is the first ancestor reached from its left side; the last
// node gives 0.
Ladder::Node Ladder::Successor(Node t) const {
  if (R(t)) return Leftmost(R(t));
  while (P(t) && R(P(t)) == t) t = P(t);
  return P(t);
}

std::vector<Ladder::Node> Ladder::Top(size_t count) const {
  std::vector<Node> out;
  for (Node t = Leftmost(root_); t && out.size() < count; t = Successor(t)) out.push_back(t);
  return out;
}

std::vector<Ladder::Node> Ladder::Order() const {
  return Top(Size());
}

}  // namespace twang::web
