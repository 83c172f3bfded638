// Intrusive red-black tree. The caller allocates the nodes, whose first three
// words are the links below, and finds keys by walking from the root with its
// own comparison; the tree itself never allocates.
#pragma once
#include <cstdint>

namespace rbtree {

// parent: address of the parent (or of the Root for the top node) with the
// colour in bit 0 (1 black, 0 red). child[0] holds smaller keys, child[1]
// greater or equal ones.
struct Node {
  uintptr_t parent = 0;
  Node* child[2] = {nullptr, nullptr};
};

// Laid out like the first two words of a Node: a word that is always 0 where
// a node keeps its parent, then the top node where a node keeps child 0.
// Climbing from a node stops at the word that is 0.
struct Root {
  uintptr_t zero = 0;
  Node* top = nullptr;
};

// True when a orders before b.
using Less = bool (*)(const Node* a, const Node* b, void* user);

// Links a node with zeroed links; equal keys go after the ones present.
void insert(Root* root, Node* node, Less less, void* user) noexcept;
// Unlinks a linked node and clears its links.
void erase(Node* node) noexcept;
// direction 1: in-order successor, 0: predecessor. A null node gives the
// first (1) or last (0) node; past the end, null.
Node* step(Root* root, Node* node, int direction) noexcept;

}  // namespace rbtree
