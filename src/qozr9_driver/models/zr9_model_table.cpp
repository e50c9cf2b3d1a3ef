/*
 * Finds model records by product id, building a record on its first lookup and keeping it until
 * the table is cleared. Lookups and clearing share the map's mutex. The driver's one instance is
 * built in static storage by constructStatic, which registers destroyStatic to end it.
 */
#include "qozr9_driver/zr9_model_table.h"

#include <new>

#include "qoapal/kernel/memory.h"
#include "qoapal/kernel/static_construction.h"
#include "qoapal/kernel/synchronization.h"

namespace {

// The driver's instance lives in static storage and is built and destroyed explicitly, at driver
// entry and unload, never by the C++ run time.
alignas(ZR9ModelTable) unsigned char gStorage[sizeof(ZR9ModelTable)];
ZR9ModelTable* gInstance = nullptr;

void destroyStatic() {
    if (gInstance == nullptr) return;
    gInstance->~ZR9ModelTable();
    gInstance = nullptr;
}

}  // namespace

ZR9ModelTable::ZR9ModelTable() noexcept { map_.initialize(status_); }

ZR9ModelTable::~ZR9ModelTable() { clear(); }

ZR9ModelRecord* ZR9ModelTable::get(uint32_t productId, nQOAPALS100::tStatus& status) noexcept {
    if (status.isFatal()) return nullptr;
    if (status_.isFatal()) {
        status.merge(status_);
        return nullptr;
    }
    // Held from the search to the insert, so two first lookups of one id cannot both build a
    // record.
    nQOAPAL000::tMutexLock lock(map_.mutex());
    if (auto* found = map_.find(productId)) return static_cast<ZR9ModelRecord*>(found);
    const ZR9ModelDescription* row = findModelDescription(productId);
    if (row == nullptr) return nullptr;
    auto* record = nQOAPAL000::createObject<ZR9ModelRecord>(status, *row);
    if (record == nullptr) return nullptr;
    // Set before the insert, because the map files the entry under this key.
    record->key = productId;
    map_.insert(record);
    return record;
}

void ZR9ModelTable::clear() noexcept {
    if (map_.mutex() == nullptr) return;  // never built: nothing was inserted
    nQOAPAL000::tMutexLock lock(map_.mutex());
    while (auto* entry = map_.first()) {
        // Unlinked before it is freed, since the map entry is a base class part of the record
        // itself.
        map_.remove(entry);
        nQOAPAL000::destroyObject(static_cast<ZR9ModelRecord*>(entry));
    }
}

ZR9ModelTable* ZR9ModelTable::instance() noexcept { return gInstance; }

void ZR9ModelTable::constructStatic() noexcept {
    if (gInstance != nullptr) return;
    gInstance = ::new (gStorage) ZR9ModelTable();
    nQOAPAL000::registerAtExit(&destroyStatic);
}
