// The leaderboard's order in memory: a sequence of player numbers, position 1 first, kept as an
// implicit treap (an order-statistic tree keyed by position) with parent links, so rank look-ups,
// the node at a rank and moves are O(log n). Owned by the web server's state for its lifetime;
// the database holds the same order as a linked list and this is rebuilt from it at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace twang::web {

// The rank a winner at rank wr stands at after beating the player at rank lr (both 1-based):
// above the loser when it stood below, otherwise one place up; never above the top.
inline size_t WinPlace(size_t wr, size_t lr) {
  const size_t p = wr > lr ? lr - 1 : wr - 1;
  return p < 1 ? 1 : p;
}

class Ladder {
 public:
  using Node = uint32_t;  // a player number, 1 and up; 0 is "none"

  Ladder();

  // Replaces the content with this order (best first) in O(n).
  void Build(const std::vector<Node>& order);

  size_t Size() const { return root_ ? cells_[root_].size : 0; }
  bool Contains(Node n) const { return n < inLadder_.size() && inLadder_[n]; }

  // Puts a node that is not yet in the ladder at the bottom.
  void Append(Node n);
  // 1-based position of a node in the ladder; 0 when it is not in it.
  size_t Rank(Node n) const;
  // The node at a 1-based position, 0 outside 1..Size().
  Node At(size_t rank) const;
  // Takes the node out and puts it back at rank (1..Size()); the others keep their order.
  void Move(Node n, size_t rank);
  // Nodes at positions 1..count (fewer when the ladder is shorter).
  std::vector<Node> Top(size_t count) const;
  // Every node, best first.
  std::vector<Node> Order() const;

 private:
  void Reserve(Node n);
  void Update(Node t);
  void Split(Node t, size_t k, Node& l, Node& r);
  Node Merge(Node a, Node b);
  Node Leftmost(Node t) const;
  Node Successor(Node t) const;
  uint32_t NextPriority();

  // One cache line per visit: a walk touches every field of each node it passes.
  struct Cell {
    Node left = 0, right = 0, parent = 0;
    uint32_t size = 0, priority = 0;
  };
  Node& L(Node t) { return cells_[t].left; }
  Node& R(Node t) { return cells_[t].right; }
  Node& P(Node t) { return cells_[t].parent; }
  uint32_t& S(Node t) { return cells_[t].size; }
  Node L(Node t) const { return cells_[t].left; }
  Node R(Node t) const { return cells_[t].right; }
  Node P(Node t) const { return cells_[t].parent; }
  uint32_t S(Node t) const { return cells_[t].size; }
  void Erase(Node n);
  void Insert(Node n, size_t rank);

  std::vector<Cell> cells_;  // cells_[0] is the empty tree: size 0
  std::vector<bool> inLadder_;
  Node root_ = 0;
  uint64_t random_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace twang::web
