// Intrusive red-black tree: nodes live inside their owners, the tree allocates nothing and takes
// no lock. Keys and their order belong to the tree's user.
#pragma once

#include <cstdint>

namespace nQOAPAL000 {

struct RBNode {
    static constexpr uint32_t kRed = 0;
    static constexpr uint32_t kBlack = 1;

    RBNode* parent = nullptr;
    RBNode* left = nullptr;
    RBNode* right = nullptr;
    uint32_t colour = kRed;
};

class RBTree {
public:
    RBTree() noexcept = default;
    RBTree(const RBTree&) = delete;
    RBTree& operator=(const RBTree&) = delete;

    RBNode* root() const noexcept { return header_.left; }
    bool isRoot(const RBNode* node) const noexcept { return node->parent == &header_; }
    // Where a first node hangs: its parent link points here and it is coloured black by the user.
    RBNode* header() noexcept { return &header_; }

    // The user has linked node as a leaf (parent and the parent's link set).
    void rebalanceAfterInsert(RBNode* node) noexcept;
    // Takes node out and clears its links and colour, so it can be inserted again.
    void unlinkNode(RBNode* node) noexcept;
    void rebalanceAfterErase(RBNode* child, RBNode* parent) noexcept;

private:
    static uint32_t colourOf(const RBNode* node) noexcept { return node != nullptr ? node->colour : RBNode::kBlack; }
    void replaceChild(RBNode* parent, RBNode* oldChild, RBNode* newChild) noexcept;
    void rotateLeft(RBNode* node) noexcept;
    void rotateRight(RBNode* node) noexcept;

    RBNode header_{};  // left link: the root; parent: none
};

}  // namespace nQOAPAL000
