/*
 * Balances a red-black tree of embedded nodes by relinking and recolouring them, without knowing
 * their keys. The header is a sentinel whose left child is the root, so the root has a parent like
 * other nodes and rotations need no special case for it. Callers link a new node at its place
 * before rebalanceAfterInsert, while unlinkNode does its own repair. Locking is left to the
 * caller.
 */
#include "qoapal/kernel/rbtree.h"

namespace nQOAPAL000 {

void RBTree::replaceChild(RBNode* parent, RBNode* oldChild, RBNode* newChild) noexcept {
    // The header is tested first because its only child link is left.
    if (parent == &header_ || parent->left == oldChild) {
        parent->left = newChild;
    } else {
        parent->right = newChild;
    }
}

// Needs a right child, which takes the node's place while the node becomes its left child; the
// sorted order is kept.
void RBTree::rotateLeft(RBNode* node) noexcept {
    RBNode* pivot = node->right;
    node->right = pivot->left;
    if (pivot->left != nullptr) pivot->left->parent = node;
    pivot->parent = node->parent;
    // Uses node->parent, so it must come before that link is changed below.
    replaceChild(node->parent, node, pivot);
    pivot->left = node;
    node->parent = pivot;
}

void RBTree::rotateRight(RBNode* node) noexcept {
    RBNode* pivot = node->left;
    node->left = pivot->right;
    if (pivot->right != nullptr) pivot->right->parent = node;
    pivot->parent = node->parent;
    replaceChild(node->parent, node, pivot);
    pivot->right = node;
    node->parent = pivot;
}

void RBTree::rebalanceAfterInsert(RBNode* node) noexcept {
    // A new red node leaves the number of black nodes on each path unchanged; only a red parent
    // can now break a rule.
    node->colour = RBNode::kRed;
    while (!isRoot(node) && node->parent->colour == RBNode::kRed) {
        RBNode* parent = node->parent;
        RBNode* grandparent = parent->parent;  // a red parent is never the root
        const bool parentIsLeft = grandparent->left == parent;
        RBNode* uncle = parentIsLeft ? grandparent->right : grandparent->left;
        // With a red uncle, recolouring suffices. The grandparent turns red and may clash with its
        // own parent, so the check goes on two levels up.
        if (colourOf(uncle) == RBNode::kRed) {
            parent->colour = RBNode::kBlack;
            uncle->colour = RBNode::kBlack;
            grandparent->colour = RBNode::kRed;
            node = grandparent;
            continue;
        }
        // An inner grandchild is first rotated to the outside, since the final rotation works only
        // for a straight line. For keys 10, 5, 7, rotating at 5 gives 10, 7, 5, and rotating at 10
        // then puts 7 on top.
        if (parentIsLeft && node == parent->right) {
            rotateLeft(parent);
            node = parent;
            parent = node->parent;
        } else if (!parentIsLeft && node == parent->left) {
            rotateRight(parent);
            node = parent;
            parent = node->parent;
        }
        parent->colour = RBNode::kBlack;
        grandparent->colour = RBNode::kRed;
        if (parentIsLeft) {
            rotateRight(grandparent);
        } else {
            rotateLeft(grandparent);
        }
        break;
    }
    // The recolouring may have climbed to the root and left it red.
    if (root() != nullptr) root()->colour = RBNode::kBlack;
}

void RBTree::unlinkNode(RBNode* node) noexcept {
    RBNode* child = nullptr;
    RBNode* parent = nullptr;
    uint32_t colourToRepair = node->colour;
    if (node->left != nullptr && node->right != nullptr) {
        // The next node in order has no left child, so it can be taken out easily. The node itself
        // is moved, not its contents, because it is embedded in an entry others point to.
        RBNode* successor = node->right;
        while (successor->left != nullptr) successor = successor->left;
        colourToRepair = successor->colour;
        child = successor->right;
        if (successor->parent == node) {
            // Here child already hangs below the successor, which keeps it when it moves up.
            parent = successor;
        } else {
            parent = successor->parent;
            parent->left = child;
            if (child != nullptr) child->parent = parent;
            successor->right = node->right;
            node->right->parent = successor;
        }
        successor->left = node->left;
        node->left->parent = successor;
        successor->parent = node->parent;
        replaceChild(node->parent, node, successor);
        // With the removed node's colour, the successor's new place stays balanced; a black can be
        // missing only at its old place, whose colour was saved above.
        successor->colour = node->colour;
    } else {
        child = node->left != nullptr ? node->left : node->right;
        parent = node->parent;
        if (child != nullptr) child->parent = parent;
        replaceChild(parent, node, child);
    }
    // The parent is passed separately because child may be null and then cannot name it.
    if (colourToRepair == RBNode::kBlack) rebalanceAfterErase(child, parent);
    node->parent = nullptr;
    node->left = nullptr;
    node->right = nullptr;
    node->colour = 0;
}

// Paths through child are one black node short. The loop fixes this locally or moves the shortage
// up; at the root it affects all paths alike and vanishes.
void RBTree::rebalanceAfterErase(RBNode* child, RBNode* parent) noexcept {
    while (parent != &header_ && colourOf(child) == RBNode::kBlack) {
        if (child == parent->left) {
            RBNode* sibling = parent->right;
            // Rotating a red sibling up gives child a black sibling, which the cases below rely
            // on.
            if (sibling->colour == RBNode::kRed) {
                sibling->colour = RBNode::kBlack;
                parent->colour = RBNode::kRed;
                rotateLeft(parent);
                sibling = parent->right;
            }
            if (colourOf(sibling->left) == RBNode::kBlack && colourOf(sibling->right) == RBNode::kBlack) {
                // Taking a black from the sibling's side as well evens out both sides, and the
                // shortage passes to the parent.
                sibling->colour = RBNode::kRed;
                child = parent;
                parent = child->parent;
                continue;
            }
            // Only the near nephew is red: this rotation makes the far one red, as the last step
            // needs.
            if (colourOf(sibling->right) == RBNode::kBlack) {
                sibling->left->colour = RBNode::kBlack;
                sibling->colour = RBNode::kRed;
                rotateRight(sibling);
                sibling = parent->right;
            }
            // The sibling takes over the parent's place and colour, and the parent adds the
            // missing black on child's side.
            sibling->colour = parent->colour;
            parent->colour = RBNode::kBlack;
            if (sibling->right != nullptr) sibling->right->colour = RBNode::kBlack;
            rotateLeft(parent);
        } else {
            // The same cases with left and right exchanged.
            RBNode* sibling = parent->left;
            if (sibling->colour == RBNode::kRed) {
                sibling->colour = RBNode::kBlack;
                parent->colour = RBNode::kRed;
                rotateRight(parent);
                sibling = parent->left;
            }
            if (colourOf(sibling->left) == RBNode::kBlack && colourOf(sibling->right) == RBNode::kBlack) {
                sibling->colour = RBNode::kRed;
                child = parent;
                parent = child->parent;
                continue;
            }
            if (colourOf(sibling->left) == RBNode::kBlack) {
                sibling->right->colour = RBNode::kBlack;
                sibling->colour = RBNode::kRed;
                rotateLeft(sibling);
                sibling = parent->left;
            }
            sibling->colour = parent->colour;
            parent->colour = RBNode::kBlack;
            if (sibling->left != nullptr) sibling->left->colour = RBNode::kBlack;
            rotateRight(parent);
        }
        child = root();
        break;
    }
    // A red child turned black makes up for the missing node; after a final rotation this is the
    // root.
    if (child != nullptr) child->colour = RBNode::kBlack;
}

}  // namespace nQOAPAL000
