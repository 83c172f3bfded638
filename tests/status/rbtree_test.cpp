// The intrusive red-black tree of the run-time toggles' caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "status/toggles/rbtree.h"

namespace {

// links must stay the first member: item() casts a node pointer straight to its Item.
struct Item {
  rbtree::Node links;
  int key = 0;
  int serial = 0;  // insertion order, to tell equal keys apart
};

const Item& item(const rbtree::Node* node) { return *reinterpret_cast<const Item*>(node); }

// Counts its calls through the user pointer, so a test can see that insert passes its user data
// through.
bool keyLess(const rbtree::Node* a, const rbtree::Node* b, void* calls) {
  ++*static_cast<int*>(calls);
  return item(a).key < item(b).key;
}

// The low bit of the parent word holds the colour, set for black; a null child counts as black.
bool black(const rbtree::Node* node) { return node == nullptr || (node->parent & 1) != 0; }

// Checks links, colours and order below node; returns the black height.
int check(const rbtree::Node* node, uintptr_t parent) {
  if (node == nullptr) return 1;
  // With the colour bit cleared, the parent word must equal the parent's address; for the top node
  // that is the Root's address.
  EXPECT_EQ(node->parent & ~uintptr_t{1}, parent);
  if (!black(node)) {
    EXPECT_TRUE(black(node->child[0]) && black(node->child[1])) << "red node with a red child";
  }
  for (int side = 0; side < 2; ++side) {
    const rbtree::Node* child = node->child[side];
    if (child != nullptr) {
      EXPECT_TRUE(side == 0 ? item(child).key <= item(node).key : item(child).key >= item(node).key);
    }
  }
  // Null leaves count as black height 1. A node adds 1 to its children's equal height only when it
  // is black.
  const int left = check(node->child[0], reinterpret_cast<uintptr_t>(node));
  const int right = check(node->child[1], reinterpret_cast<uintptr_t>(node));
  EXPECT_EQ(left, right) << "unequal black heights";
  return left + (black(node) ? 1 : 0);
}

// The tree's items in order, walked forwards and backwards.
std::vector<const Item*> walk(rbtree::Root& root) {
  std::vector<const Item*> forwards;
  // A null start with direction 1 gives the first node and each later step the next one. Direction
  // 0 walks from the last node backwards, and the reversed backward walk must match the forward
  // one.
  for (rbtree::Node* n = rbtree::step(&root, nullptr, 1); n != nullptr; n = rbtree::step(&root, n, 1)) {
    forwards.push_back(&item(n));
  }
  std::vector<const Item*> backwards;
  for (rbtree::Node* n = rbtree::step(&root, nullptr, 0); n != nullptr; n = rbtree::step(&root, n, 0)) {
    backwards.push_back(&item(n));
  }
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(forwards, backwards);
  return forwards;
}

void checkTree(rbtree::Root& root, const std::vector<Item*>& expected) {
  // The Root's zero word must stay 0 through every insert and erase.
  EXPECT_EQ(root.zero, 0u);
  EXPECT_TRUE(black(root.top));
  check(root.top, reinterpret_cast<uintptr_t>(&root));
  std::vector<const Item*> sorted(expected.begin(), expected.end());
  // Equal keys keep their insertion order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Item* a, const Item* b) { return a->key < b->key; });
  EXPECT_EQ(walk(root), sorted);
}

TEST(RbTree, InsertAndEraseKeepTheInvariants) {
  for (const int size : {1, 2, 3, 10, 257}) {
    SCOPED_TRACE(size);
    std::mt19937 random(static_cast<uint32_t>(size));
    std::vector<Item> storage(static_cast<size_t>(size));
    rbtree::Root root;
    std::vector<Item*> present;
    int calls = 0;
    for (int i = 0; i < size; ++i) {
      Item& it = storage[static_cast<size_t>(i)];
      // Keys lie in 0..size/2, so equal keys are common; for size 10 they range over 0..5.
      it.key = static_cast<int>(random() % static_cast<uint32_t>(size / 2 + 1));  // with repeats
      it.serial = i;
      rbtree::insert(&root, &it.links, &keyLess, &calls);
      present.push_back(&it);
      checkTree(root, present);
    }
    EXPECT_EQ(calls > 0, size > 1);  // the user data reaches the comparison
    // Erase in a shuffled order; erased nodes come back with cleared links.
    std::shuffle(present.begin(), present.end(), random);
    while (!present.empty()) {
      Item* gone = present.back();
      present.pop_back();
      rbtree::erase(&gone->links);
      EXPECT_EQ(gone->links.parent, 0u);
      EXPECT_EQ(gone->links.child[0], nullptr);
      EXPECT_EQ(gone->links.child[1], nullptr);
      // present is put back into insertion order, so checkTree's stable sort lines equal keys up
      // the way the tree keeps them.
      std::sort(present.begin(), present.end(), [](const Item* a, const Item* b) { return a->serial < b->serial; });
      checkTree(root, present);
    }
    EXPECT_EQ(root.top, nullptr);
  }
}

TEST(RbTree, StepOnAnEmptyTreeAndPastTheEnds) {
  rbtree::Root root;
  EXPECT_EQ(rbtree::step(&root, nullptr, 1), nullptr);
  EXPECT_EQ(rbtree::step(&root, nullptr, 0), nullptr);
  Item only;
  int calls = 0;
  rbtree::insert(&root, &only.links, &keyLess, &calls);
  // Inserting into an empty tree makes no comparison.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(root.top, &only.links);
  // The sole node is the top: its parent word is the Root's address with the black bit set.
  EXPECT_EQ(only.links.parent, reinterpret_cast<uintptr_t>(&root) | 1);
  EXPECT_EQ(rbtree::step(&root, &only.links, 1), nullptr);
  EXPECT_EQ(rbtree::step(&root, &only.links, 0), nullptr);
}

}  // namespace
