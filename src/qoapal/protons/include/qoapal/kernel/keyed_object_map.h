// Objects keyed by a 64-bit value on a red-black tree, serialised by a kernel mutex. The map does
// not own its entries; an entry is removed before it is freed.
#pragma once

#include <wdm.h>

#include <cstdint>

#include "qoapal/kernel/rbtree.h"
#include "qoapal/kernel/synchronization.h"
#include "qoapal/status.h"

namespace nQOAPAL000 {

// The part of an object that the map links: its key, then the node and the node's copy of the key.
struct tKeyedMapEntry {
    uint64_t key = 0;
    RBNode node;
    uint64_t nodeKey = 0;
};

class tKeyedObjectMap {
public:
    tKeyedObjectMap() noexcept = default;
    tKeyedObjectMap(const tKeyedObjectMap&) = delete;
    tKeyedObjectMap& operator=(const tKeyedObjectMap&) = delete;

    // Creates the map's mutex (-52000 when the pool refuses).
    void initialize(nQOAPALS100::tStatus& status) noexcept { mutex_.create(status); }

    // Equal keys are kept side by side.
    void insert(tKeyedMapEntry* entry) noexcept;
    void remove(tKeyedMapEntry* entry) noexcept;
    // The mutex is released before it returns; a caller that uses the entry afterwards holds the
    // mutex (lock()) around find and that use.
    tKeyedMapEntry* find(uint64_t key) noexcept;
    // The entry with the smallest key, or none (the same rule for the mutex as find).
    tKeyedMapEntry* first() noexcept;
    KMUTEX* mutex() const noexcept { return mutex_.get(); }

private:
    static tKeyedMapEntry* entryOf(RBNode* node) noexcept;

    RBTree tree_;
    tMutexOwner mutex_;
};

}  // namespace nQOAPAL000
