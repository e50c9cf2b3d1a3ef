// The intrusive red-black tree and the keyed object map on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "qoapal/kernel/keyed_object_map.h"
#include "qoapal/kernel/rbtree.h"

namespace {

using nQOAPAL000::RBNode;
using nQOAPAL000::tKeyedMapEntry;

struct Item : tKeyedMapEntry {
    explicit Item(uint64_t k = 0) { key = k; }
};

uint64_t keyOf(const RBNode* node) {
    // The links sit inside the entry, so stepping back by the member's offset gives the entry.
    // This works only for nodes embedded in a tKeyedMapEntry, not for the node above the root.
    return reinterpret_cast<const tKeyedMapEntry*>(reinterpret_cast<const char*>(node) -
                                                   offsetof(tKeyedMapEntry, node))->nodeKey;
}

// Checks order, parent links, no red node with a red child and equal black heights; answers the
// black height of the subtree.
int checkSubtree(const RBNode* node, const RBNode* parent, uint64_t low, uint64_t high) {
    // An empty subtree counts as one black level, so results are one higher than the number of
    // black nodes on a path.
    if (node == nullptr) return 1;
    EXPECT_EQ(node->parent, parent);
    // Both bounds are inclusive because equal keys may end up on either side of each other after
    // rotations.
    EXPECT_GE(keyOf(node), low);
    EXPECT_LE(keyOf(node), high);
    if (node->colour == RBNode::kRed) {
        EXPECT_TRUE(node->left == nullptr || node->left->colour == RBNode::kBlack);
        EXPECT_TRUE(node->right == nullptr || node->right->colour == RBNode::kBlack);
    }
    const int left = checkSubtree(node->left, node, low, keyOf(node));
    const int right = checkSubtree(node->right, node, keyOf(node), high);
    EXPECT_EQ(left, right);
    // Either side would do, since the heights were just expected to be equal.
    return left + (node->colour == RBNode::kBlack ? 1 : 0);
}

class KeyedMapTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running on a map that failed to
    // initialize.
    void SetUp() override {
        nQOAPALS100::tStatus status;
        map.initialize(status);
        ASSERT_EQ(status.code, 0);
    }
    // The map's tree root, reached through its first entry's links.
    const RBNode* rootOf(const Item& any) {
        // The climb stops at the node whose parent has no parent itself, because the root hangs
        // below one extra node owned by the map. The item must be in the map: a removed one has a
        // null parent and would be returned as if it were the root.
        const RBNode* node = &any.node;
        while (node->parent != nullptr && node->parent->parent != nullptr) node = node->parent;
        return node;
    }
    nQOAPAL000::tKeyedObjectMap map;
};

// Inserting 4 and 6 only recolours, while 3, 5 and 7 each cause a left rotation. That leaves 2 on
// top, with 4 as its red right child.
TEST_F(KeyedMapTest, AscendingKeysOneToSevenGiveTheTextbookShape) {
    std::vector<Item> items;
    for (uint64_t k = 1; k <= 7; ++k) items.emplace_back(k);
    // The map keeps pointers into the vector, so inserting starts only after the last
    // emplace_back, which could have moved the items.
    for (auto& item : items) map.insert(&item);
    const RBNode* root = rootOf(items[0]);
    auto at = [&](uint64_t k) { return &items[k - 1].node; };
    EXPECT_EQ(root, at(2));
    struct Shape {
        uint64_t key;
        uint32_t colour;
        uint64_t left, right;  // 0: none
    };
    const Shape shapes[] = {{2, RBNode::kBlack, 1, 4}, {1, RBNode::kBlack, 0, 0}, {4, RBNode::kRed, 3, 6},
                            {3, RBNode::kBlack, 0, 0}, {6, RBNode::kBlack, 5, 7}, {5, RBNode::kRed, 0, 0},
                            {7, RBNode::kRed, 0, 0}};
    for (const Shape& s : shapes) {
        const RBNode* node = at(s.key);
        EXPECT_EQ(node->colour, s.colour) << s.key;
        EXPECT_EQ(node->left, s.left ? at(s.left) : nullptr) << s.key;
        EXPECT_EQ(node->right, s.right ? at(s.right) : nullptr) << s.key;
    }
    // For example 2 and 3 are black on the path to the left of 4, and the empty end adds one,
    // giving 3.
    EXPECT_EQ(checkSubtree(root, root->parent, 0, ~uint64_t{0}), 3);  // two black nodes on every path
    // The map belongs to the fixture and outlives the local items, so they are taken out before
    // the vector goes away.
    for (auto& item : items) map.remove(&item);
}

TEST_F(KeyedMapTest, RemovingTheRootLeavesTheSuccessorBlackWithOneRedChild) {
    Item a(10), b(5), c(15);
    for (Item* item : {&a, &b, &c}) map.insert(item);
    // 10 is black with two red children. Its successor 15 moves into its place and takes its
    // colour, so 5 stays red and no rebalancing is needed.
    map.remove(&a);
    EXPECT_EQ(c.node.colour, RBNode::kBlack);
    EXPECT_EQ(c.node.left, &b.node);
    EXPECT_EQ(c.node.right, nullptr);
    EXPECT_EQ(b.node.colour, RBNode::kRed);
    // The removed node reads zero and can go in again.
    EXPECT_EQ(a.node.parent, nullptr);
    EXPECT_EQ(a.node.left, nullptr);
    EXPECT_EQ(a.node.right, nullptr);
    EXPECT_EQ(a.node.colour, 0u);
    map.insert(&a);
    EXPECT_EQ(map.find(10), &a);
    for (Item* item : {&a, &b, &c}) map.remove(item);
    EXPECT_EQ(map.find(5), nullptr);
}

TEST_F(KeyedMapTest, DuplicateKeysLiveSideBySide) {
    Item first(42), second(42), other(7);
    for (Item* item : {&first, &second, &other}) map.insert(item);
    tKeyedMapEntry* found = map.find(42);
    ASSERT_TRUE(found == &first || found == &second);
    // Removal goes by entry and not by key, so the other 42 must still be found afterwards.
    map.remove(found);
    tKeyedMapEntry* remaining = map.find(42);
    EXPECT_TRUE(remaining != nullptr && remaining != found);
    map.remove(remaining);
    EXPECT_EQ(map.find(42), nullptr);
    EXPECT_EQ(map.find(7), &other);
    map.remove(&other);
}

TEST_F(KeyedMapTest, RandomInsertsAndRemovalsKeepTheTreeBalancedAndSearchable) {
    // The fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937_64 random(21);
    std::vector<Item> items(300);
    // 300 items share 200 possible keys, so at least 100 of them repeat a key.
    for (auto& item : items) item.key = random() % 200;  // duplicates included
    for (auto& item : items) map.insert(&item);
    std::vector<Item*> order;
    for (auto& item : items) order.push_back(&item);
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i = 0; i < order.size(); ++i) {
        map.remove(order[i]);
        if (i + 1 < order.size()) {
            // The next item to be removed is certainly still linked, which rootOf needs. After the
            // last removal no such item is left, hence the guard above.
            const RBNode* root = rootOf(*order[i + 1]);
            checkSubtree(root, root->parent, 0, ~uint64_t{0});
            EXPECT_EQ(root->colour, RBNode::kBlack);
            // With duplicates the map may answer another entry of the same key, so only a non-null
            // result is required.
            ASSERT_NE(map.find(order[i + 1]->key), nullptr);
        }
    }
}

}  // namespace
