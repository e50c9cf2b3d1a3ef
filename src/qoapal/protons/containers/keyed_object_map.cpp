/*
 * Keeps entries ordered by key in a red-black tree whose nodes are embedded in the entries, so the
 * map itself allocates nothing. Each operation holds the map's mutex while it walks or relinks the
 * tree.
 */
#include "qoapal/kernel/keyed_object_map.h"

#include <cstddef>

namespace nQOAPAL000 {

// Steps back from the embedded node to the entry containing it; the node must really be part of a
// tKeyedMapEntry.
tKeyedMapEntry* tKeyedObjectMap::entryOf(RBNode* node) noexcept {
    return reinterpret_cast<tKeyedMapEntry*>(reinterpret_cast<char*>(node) - offsetof(tKeyedMapEntry, node));
}

void tKeyedObjectMap::insert(tKeyedMapEntry* entry) noexcept {
    tMutexLock lock(mutex_.get());
    // Searches compare this copy, so changing key later does not disturb the order.
    entry->nodeKey = entry->key;
    RBNode* node = &entry->node;
    node->left = nullptr;
    node->right = nullptr;
    RBNode* at = tree_.root();
    if (at == nullptr) {
        // The root hangs as the header's left child, with the header as its parent.
        node->parent = tree_.header();
        tree_.header()->left = node;
        node->colour = RBNode::kBlack;
        return;
    }
    for (;;) {
        // A reference to the link itself, so the assignment below attaches the node. Equal keys go
        // right.
        RBNode*& next = entry->nodeKey < entryOf(at)->nodeKey ? at->left : at->right;
        if (next == nullptr) {
            next = node;
            node->parent = at;
            break;
        }
        at = next;
    }
    tree_.rebalanceAfterInsert(node);
}

void tKeyedObjectMap::remove(tKeyedMapEntry* entry) noexcept {
    tMutexLock lock(mutex_.get());
    tree_.unlinkNode(&entry->node);
}

tKeyedMapEntry* tKeyedObjectMap::find(uint64_t key) noexcept {
    tMutexLock lock(mutex_.get());
    RBNode* at = tree_.root();
    while (at != nullptr) {
        tKeyedMapEntry* entry = entryOf(at);
        // Among equal keys, the one met first on the way down is returned.
        if (key == entry->nodeKey) return entry;
        at = key < entry->nodeKey ? at->left : at->right;
    }
    return nullptr;
}

tKeyedMapEntry* tKeyedObjectMap::first() noexcept {
    tMutexLock lock(mutex_.get());
    RBNode* at = tree_.root();
    if (at == nullptr) return nullptr;
    while (at->left != nullptr) at = at->left;
    return entryOf(at);
}

}  // namespace nQOAPAL000
