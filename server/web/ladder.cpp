#include "server/web/ladder.h"

#include <cassert>

namespace twang::web {

Ladder::Ladder() {
  Reserve(0);
}

void Ladder::Reserve(Node n) {
  if (n < left_.size()) return;
  size_t want = std::max<size_t>(n + 1, left_.size() * 2);
  left_.resize(want, 0);
  right_.resize(want, 0);
  parent_.resize(want, 0);
  size_.resize(want, 0);
  priority_.resize(want, 0);
  inLadder_.resize(want, false);
}

uint32_t Ladder::NextPriority() {
  random_ ^= random_ << 13;
  random_ ^= random_ >> 7;
  random_ ^= random_ << 17;
  return static_cast<uint32_t>(random_ >> 32);
}

void Ladder::Update(Node t) {
  size_[t] = 1 + size_[left_[t]] + size_[right_[t]];
  if (left_[t]) parent_[left_[t]] = t;
  if (right_[t]) parent_[right_[t]] = t;
}

void Ladder::Split(Node t, size_t k, Node& l, Node& r) {
  if (!t) {
    l = r = 0;
    return;
  }
  if (size_[left_[t]] < k) {
    Split(right_[t], k - size_[left_[t]] - 1, right_[t], r);
    l = t;
  } else {
    Split(left_[t], k, l, left_[t]);
    r = t;
  }
  Update(t);
}

Ladder::Node Ladder::Merge(Node a, Node b) {
  if (!a) return b;
  if (!b) return a;
  if (priority_[a] > priority_[b]) {
    right_[a] = Merge(right_[a], b);
    Update(a);
    return a;
  }
  left_[b] = Merge(a, left_[b]);
  Update(b);
  return b;
}

void Ladder::Build(const std::vector<Node>& order) {
  for (Node n = 0; n < inLadder_.size(); ++n) inLadder_[n] = false;
  root_ = 0;
  // Cartesian tree over the sequence with random priorities: the right spine on a stack.
  std::vector<Node> spine;
  for (Node n : order) {
    assert(n != 0 && "player numbers start at 1");
    Reserve(n);
    assert(!inLadder_[n] && "a player stands once in the ladder");
    inLadder_[n] = true;
    left_[n] = right_[n] = parent_[n] = 0;
    priority_[n] = NextPriority();
    Node last = 0;
    while (!spine.empty() && priority_[spine.back()] < priority_[n]) {
      last = spine.back();
      spine.pop_back();
    }
    left_[n] = last;
    if (!spine.empty()) right_[spine.back()] = n;
    spine.push_back(n);
  }
  if (spine.empty()) return;
  root_ = spine.front();
  // Sizes bottom-up: children come before parents in a post-order walk.
  std::vector<std::pair<Node, bool>> stack{{root_, false}};
  while (!stack.empty()) {
    auto [t, done] = stack.back();
    stack.pop_back();
    if (done) {
      Update(t);
      continue;
    }
    stack.push_back({t, true});
    if (left_[t]) stack.push_back({left_[t], false});
    if (right_[t]) stack.push_back({right_[t], false});
  }
  parent_[root_] = 0;
}

void Ladder::Append(Node n) {
  assert(n != 0 && !Contains(n));
  Reserve(n);
  inLadder_[n] = true;
  left_[n] = right_[n] = parent_[n] = 0;
  size_[n] = 1;
  priority_[n] = NextPriority();
  root_ = Merge(root_, n);
  parent_[root_] = 0;
}

size_t Ladder::Rank(Node n) const {
  if (!Contains(n)) return 0;
  size_t r = size_[left_[n]] + 1;
  for (Node x = n; parent_[x]; x = parent_[x]) {
    Node p = parent_[x];
    if (right_[p] == x) r += size_[left_[p]] + 1;
  }
  return r;
}

Ladder::Node Ladder::At(size_t rank) const {
  if (rank < 1 || rank > Size()) return 0;
  Node t = root_;
  while (t) {
    size_t leftSize = size_[left_[t]];
    if (rank <= leftSize) {
      t = left_[t];
    } else if (rank == leftSize + 1) {
      return t;
    } else {
      rank -= leftSize + 1;
      t = right_[t];
    }
  }
  return 0;
}

void Ladder::Move(Node n, size_t rank) {
  size_t from = Rank(n);
  assert(from != 0 && rank >= 1 && rank <= Size());
  if (from == rank) return;
  Node a, b, c;
  Split(root_, from - 1, a, b);
  if (b) parent_[b] = 0;
  Split(b, 1, b, c);  // b is now n alone
  if (c) parent_[c] = 0;
  if (a) parent_[a] = 0;
  Node rest = Merge(a, c);
  if (rest) parent_[rest] = 0;
  Node l, r;
  Split(rest, rank - 1, l, r);
  if (l) parent_[l] = 0;
  if (r) parent_[r] = 0;
  left_[n] = right_[n] = parent_[n] = 0;
  size_[n] = 1;
  root_ = Merge(Merge(l, n), r);
  parent_[root_] = 0;
}

Ladder::Node Ladder::Leftmost(Node t) const {
  while (t && left_[t]) t = left_[t];
  return t;
}

Ladder::Node Ladder::Successor(Node t) const {
  if (right_[t]) return Leftmost(right_[t]);
  while (parent_[t] && right_[parent_[t]] == t) t = parent_[t];
  return parent_[t];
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
