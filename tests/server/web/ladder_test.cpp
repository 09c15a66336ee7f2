/*
 * Checks the Ladder, which keeps nodes in order and answers both which node stands at a position
 * and which position a node has. Positions count from 1, and 0 means no such node or position. One
 * test runs random appends and moves beside a plain vector, the other replaces the content with a
 * stored order.
 */
#include "server/web/ladder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace twang::web {
namespace {

// Every operation checked against a plain vector that holds the same order.
TEST(Ladder, AgreesWithAPlainSequence) {
  // The fixed seed repeats the same operations on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  Ladder ladder;
  std::vector<Ladder::Node> ref;
  Ladder::Node nextNode = 1;
  for (int step = 0; step < 20000; ++step) {
    int op = static_cast<int>(rng() % 4);
    if (op == 0 || ref.size() < 2) {
      ladder.Append(nextNode);
      ref.push_back(nextNode++);
    } else {
      // The target counts after the node is taken out. With 1, 2, 3 and from 0, to 2, erasing
      // leaves 2, 3 and inserting at index 2 gives 2, 3, 1, which is Move(1, 3).
      size_t from = rng() % ref.size(), to = rng() % ref.size();
      Ladder::Node n = ref[from];
      ASSERT_EQ(ladder.Rank(n), from + 1);
      ladder.Move(n, to + 1);
      ref.erase(ref.begin() + static_cast<long>(from));
      ref.insert(ref.begin() + static_cast<long>(to), n);
    }
    size_t probe = rng() % ref.size();
    ASSERT_EQ(ladder.At(probe + 1), ref[probe]);
    ASSERT_EQ(ladder.Rank(ref[probe]), probe + 1);
  }
  EXPECT_EQ(ladder.Size(), ref.size());
  EXPECT_EQ(ladder.Order(), ref);
  EXPECT_EQ(ladder.Top(10), std::vector<Ladder::Node>(ref.begin(), ref.begin() + 10));
  EXPECT_EQ(ladder.At(0), 0u);
  EXPECT_EQ(ladder.At(ref.size() + 1), 0u);
  EXPECT_EQ(ladder.Rank(nextNode + 5), 0u);
}

TEST(Ladder, BuildsFromAStoredOrder) {
  std::vector<Ladder::Node> order(5000);
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<Ladder::Node>(i + 1);
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  Ladder ladder;
  ladder.Append(99999);  // replaced by the build
  ladder.Build(order);
  EXPECT_FALSE(ladder.Contains(99999));
  EXPECT_EQ(ladder.Order(), order);
  for (size_t i = 0; i < order.size(); i += 97) EXPECT_EQ(ladder.Rank(order[i]), i + 1);
  ladder.Move(order.back(), 1);
  EXPECT_EQ(ladder.At(1), order.back());
  EXPECT_EQ(ladder.At(2), order.front());
  ladder.Build({});
  EXPECT_EQ(ladder.Size(), 0u);
  EXPECT_TRUE(ladder.Top(10).empty());
}

}  // namespace
}  // namespace twang::web
