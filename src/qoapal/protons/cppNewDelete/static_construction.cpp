/*
 * Runs a table of static initialisers on the first load and the registered exit functions on the
 * last unload. A shared count pairs the two: a further runStaticConstructors call only adds one,
 * and runAtExitList only takes one away until the count is back at 1. In between, the exit
 * functions wait in a linked list.
 */
#include "qoapal/kernel/static_construction.h"

#include "qoapal/kernel/memory.h"

namespace nQOAPAL000 {

namespace {

struct tAtExitRecord {
    tAtExitRecord* next;
    tAtExitFunction function;
};

// Touched only at driver entry and unload, which run single-threaded.
uint32_t gInitialisationCount = 0;
bool gConstructed = false;
tAtExitRecord* gAtExitHead = nullptr;

}  // namespace

void runStaticConstructors(const tStaticInitialiser* table, uint32_t count) noexcept {
    if (gInitialisationCount != 0) {
        ++gInitialisationCount;
        return;
    }
    gConstructed = true;
    for (uint32_t i = 0; table != nullptr && i < count; ++i) {
        if (table[i] != nullptr) table[i]();
    }
    gInitialisationCount = 1;
}

void registerAtExit(tAtExitFunction function) noexcept {
    nQOAPALS100::tStatus local;
    auto* record = static_cast<tAtExitRecord*>(operatorNew(sizeof(tAtExitRecord), true, local));
    if (record == nullptr) return;
    record->function = function;
    // Pushed at the head, so functions registered as A, then B run as B, then A at unload, the
    // reverse of their registration.
    record->next = gAtExitHead;
    gAtExitHead = record;
}

void runAtExitList() noexcept {
    if (gInitialisationCount != 1 || !gConstructed) {
        if (gInitialisationCount != 0) --gInitialisationCount;
        return;
    }
    while (gAtExitHead != nullptr) {
        tAtExitRecord* record = gAtExitHead;
        record->function();
        gAtExitHead = record->next;
        operatorDelete(record);
    }
    // Unloaded: a later load of the driver starts afresh.
    gInitialisationCount = 0;
    gConstructed = false;
}

}  // namespace nQOAPAL000
