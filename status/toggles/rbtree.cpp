/*
 * Keeps caller-owned nodes in a red-black tree ordered by a caller comparison, with each node's
 * colour packed into bit 0 of its parent word; that bit is free because Node and Root addresses
 * are aligned for uintptr_t. A Root mimics a node's first two words with a zero word, so climbing
 * parent links stops at it without a flag, and rotations rewrite its top like any child slot.
 * insert descends with less and then restores the colour rules upward. erase unlinks, possibly
 * moving in the successor, and repairs through eraseFixup, while step walks in order through
 * parent links.
 */
#include "status/toggles/rbtree.h"

#include <cstring>

namespace rbtree {
namespace {

// A set bit means black; a node stored with the bit clear, as insert does, is red.
constexpr uintptr_t kBlack = 1;

uintptr_t parentAddress(const Node* node) noexcept { return node->parent & ~kBlack; }

// The Root is recognised by its first word, which is always 0; a linked
// node's parent word never is.
bool isRootAddress(uintptr_t address) noexcept {
  uintptr_t first = 0;
  std::memcpy(&first, reinterpret_cast<const void*>(address), sizeof first);
  return first == 0;
}

// Null for the top node, whose parent word points at the Root.
Node* parentOf(const Node* node) noexcept {
  const uintptr_t address = parentAddress(node);
  return isRootAddress(address) ? nullptr : reinterpret_cast<Node*>(address);
}

// A null child counts as black, so the fix-ups can test missing uncles and nephews directly.
bool isRed(const Node* node) noexcept { return node != nullptr && (node->parent & kBlack) == 0; }
void setBlack(Node* node) noexcept { node->parent |= kBlack; }
void setRed(Node* node) noexcept { node->parent &= ~kBlack; }
void copyColour(Node* node, const Node* from) noexcept {
  node->parent = (node->parent & ~kBlack) | (from->parent & kBlack);
}
// Replaces the pointer part while keeping node's colour.
void setParent(Node* node, uintptr_t address) noexcept { node->parent = address | (node->parent & kBlack); }

// The word that points at node: its parent's child slot or the Root's top.
Node** slotOf(const Node* node) noexcept {
  // Must run before any link changes, since it finds node by comparing its parent's children with
  // it.
  const uintptr_t address = parentAddress(node);
  if (isRootAddress(address)) return &reinterpret_cast<Root*>(address)->top;
  Node* parent = reinterpret_cast<Node*>(address);
  return parent->child[0] == node ? &parent->child[0] : &parent->child[1];
}

// Lifts node->child[1 - d] into node's place; node becomes its child d.
void rotate(Node* node, int d) noexcept {
  // Example with d 0: node N with right child R becomes R's left child, R's old left subtree
  // becomes N's right one, and R takes N's slot and parent. The slot is found first because the
  // last setParent changes N's parent.
  Node* lifted = node->child[1 - d];
  Node** slot = slotOf(node);
  node->child[1 - d] = lifted->child[d];
  if (lifted->child[d] != nullptr) setParent(lifted->child[d], reinterpret_cast<uintptr_t>(node));
  setParent(lifted, parentAddress(node));
  *slot = lifted;
  lifted->child[d] = node;
  setParent(node, reinterpret_cast<uintptr_t>(lifted));
}

// Puts replacement (possibly null) where node was.
void transplant(Node* node, Node* replacement) noexcept {
  *slotOf(node) = replacement;
  // node's own links stay as they are; erase clears them at the end.
  if (replacement != nullptr) setParent(replacement, parentAddress(node));
}

Node* outermost(Node* node, int direction) noexcept {
  while (node->child[direction] != nullptr) node = node->child[direction];
  return node;
}

// parent comes apart from node because node is null where a childless black node was removed. Each
// pass either settles the missing black with rotations and returns, or, when the sibling and both
// its children are black, paints the sibling red and moves the deficit up one level.
void eraseFixup(Node* node, uintptr_t parent) noexcept {
  while (!isRootAddress(parent) && !isRed(node)) {
    Node* above = reinterpret_cast<Node*>(parent);
    // A missing node sits on side 0 when that side is empty: the black node
    // that left means the other side cannot be empty.
    const int d = above->child[0] == node ? 0 : 1;
    Node* sibling = above->child[1 - d];
    if (isRed(sibling)) {
      setBlack(sibling);
      setRed(above);
      rotate(above, d);
      sibling = above->child[1 - d];
    }
    if (!isRed(sibling->child[0]) && !isRed(sibling->child[1])) {
      setRed(sibling);
      node = above;
      parent = parentAddress(above);
      continue;
    }
    if (!isRed(sibling->child[1 - d])) {
      setBlack(sibling->child[d]);
      setRed(sibling);
      rotate(sibling, 1 - d);
      sibling = above->child[1 - d];
    }
    copyColour(sibling, above);
    setBlack(above);
    setBlack(sibling->child[1 - d]);
    rotate(above, d);
    return;
  }
  if (node != nullptr) setBlack(node);
}

}  // namespace

void insert(Root* root, Node* node, Less less, void* user) noexcept {
  // Equal keys take child 1, so a new node lands after those already equal to it.
  uintptr_t parent = reinterpret_cast<uintptr_t>(root);
  Node** slot = &root->top;
  while (*slot != nullptr) {
    Node* current = *slot;
    parent = reinterpret_cast<uintptr_t>(current);
    slot = &current->child[less(node, current, user) ? 0 : 1];
  }
  node->child[0] = node->child[1] = nullptr;
  // Bit 0 of an aligned address is 0, so the node starts red.
  node->parent = parent;  // red
  *slot = node;

  Node* above = nullptr;
  // Red uncle: recolour and continue two levels up. Otherwise an inner child is first rotated to
  // the outside, then the grandparent is rotated; above is then black, which ends the loop.
  while ((above = parentOf(node)) != nullptr && isRed(above)) {
    Node* grand = parentOf(above);  // a red node is never the top
    const int d = grand->child[0] == above ? 0 : 1;
    Node* uncle = grand->child[1 - d];
    if (isRed(uncle)) {
      setBlack(above);
      setBlack(uncle);
      setRed(grand);
      node = grand;
      continue;
    }
    if (node == above->child[1 - d]) {
      rotate(above, d);
      node = above;
      above = parentOf(node);
    }
    setBlack(above);
    setRed(grand);
    rotate(grand, 1 - d);
  }
  // Recolouring may have made the top red; the top is kept black.
  setBlack(root->top);
}

void erase(Node* node) noexcept {
  // removedBlack records the colour taken out of the tree: the node's own when it has at most one
  // child, else the successor's, since the successor then takes the node's place and colour.
  bool removedBlack = !isRed(node);
  Node* moved = nullptr;
  uintptr_t movedParent = 0;
  if (node->child[0] == nullptr || node->child[1] == nullptr) {
    moved = node->child[0] != nullptr ? node->child[0] : node->child[1];
    movedParent = parentAddress(node);
    transplant(node, moved);
  } else {
    Node* successor = outermost(node->child[1], 0);
    removedBlack = !isRed(successor);
    moved = successor->child[1];
    // When the successor is node's right child, its right subtree stays under it, so the fix-up
    // starts at the successor.
    if (parentAddress(successor) == reinterpret_cast<uintptr_t>(node)) {
      movedParent = reinterpret_cast<uintptr_t>(successor);
    } else {
      movedParent = parentAddress(successor);
      transplant(successor, moved);
      successor->child[1] = node->child[1];
      setParent(successor->child[1], reinterpret_cast<uintptr_t>(successor));
    }
    transplant(node, successor);
    successor->child[0] = node->child[0];
    setParent(successor->child[0], reinterpret_cast<uintptr_t>(successor));
    copyColour(successor, node);
  }
  if (removedBlack) eraseFixup(moved, movedParent);
  // Cleared links let the node be passed to insert again.
  node->parent = 0;
  node->child[0] = node->child[1] = nullptr;
}

Node* step(Root* root, Node* node, int direction) noexcept {
  const int d = direction != 0 ? 1 : 0;
  // root is needed only here: a null node starts at the first node for direction 1 and at the last
  // for 0.
  if (node == nullptr) return root->top != nullptr ? outermost(root->top, 1 - d) : nullptr;
  if (node->child[d] != nullptr) return outermost(node->child[d], 1 - d);
  Node* above = parentOf(node);
  // Climbs while coming up from side d; the first ancestor reached from the other side is next, or
  // null past the end.
  while (above != nullptr && above->child[d] == node) {
    node = above;
    above = parentOf(node);
  }
  return above;
}

}  // namespace rbtree
