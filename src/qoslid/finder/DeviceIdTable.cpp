/*
 * Hands out numeric ids for device keys from a table in a mapped file, so that processes sharing
 * the table get the same id for the same key. deviceIdOf has openTable set up the mapping on first
 * use, then searches and extends the table under a cross-process mutex. Id 0 marks a free entry,
 * and as a return value it means failure.
 */
#include "qoslid/DeviceIdTable.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "../shared/reports.h"
#include "qoslid/MappedFile.h"
#include "qoslid/MutexCrossProcess.h"
#include "qoslid/MutexCrossProcessLock.h"
#include "qoslid/folders.h"

namespace qoslid {
namespace {

constexpr const char* kTableName = "qoswitchZR9SharedMem";
constexpr const char* kMutexName = "qoswitchZR9Mutex";
constexpr const char* kFault = "qoapalerr_softwareFaultAPALInternalUseOnly";

// Made on first use and kept until the process ends.
struct ProcessTable {
    std::unique_ptr<MutexCrossProcess> mutex;
    std::unique_ptr<MappedFile> mapping;
};

ProcessTable& processTable() {
    static auto* table = new ProcessTable();
    return *table;
}

std::mutex& creationLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

// The entry's key as the table holds it; only kinds 1 and 2 ever match (the bytes are shared
// with every process, so they are read as untrusted).
bool sameKey(const DeviceIdEntry& entry, std::uint32_t kind, const DeviceKey& key) {
    if (entry.id == 0 || entry.kind != kind) return false;
    if (kind == kKeyKindIdentifier) return std::memcmp(entry.key, key.data(), 16) == 0;
    if (kind == kKeyKindPciLocation) return std::memcmp(entry.key, key.data(), 12) == 0;
    return false;
}

// Only a complete success is cached: a failure empties both members again, so the next call starts
// over. The creation lock keeps other threads from seeing a mapping that is set but not yet
// opened.
DeviceIdTableLayout* openTable(qoerr::Status& status) {
    std::lock_guard<std::mutex> creation(creationLock());
    ProcessTable& table = processTable();
    if (table.mapping) return static_cast<DeviceIdTableLayout*>(table.mapping->view);
    table.mutex.reset(new (std::nothrow) MutexCrossProcess(kMutexName, status));
    if (!table.mutex) detail::reportOutOfMemory(status);
    if (status.isError()) {
        table.mutex.reset();
        return nullptr;
    }
    {
        MutexCrossProcessLock guard(table.mutex.get(), status);
        table.mapping.reset(new (std::nothrow) MappedFile());
        if (!table.mapping) detail::reportOutOfMemory(status);
        const std::string folder = sharedObjectFolder(kShmSubfolder, status);
        if (!status.isError()) table.mapping->open(folder + "\\" + kTableName, sizeof(DeviceIdTableLayout), status);
        if (!status.isError()) {
            auto* layout = static_cast<DeviceIdTableLayout*>(table.mapping->view);
            // Setup and version check both run under the cross-process mutex; otherwise a second
            // process could read the version before the first has written it. Ids start at 1
            // because 0 means free.
            if (table.mapping->firstOpener) {
                // The view is zero-filled: every entry is free.
                layout->nextId = 1;
                layout->version = kDeviceIdTableVersion;
            } else if (layout->version != kDeviceIdTableVersion) {
                detail::reportSoftwareFault(status, kFault);
            }
        }
    }
    // The guard's block has ended by now, so the mutex is no longer in use when it is destroyed.
    if (status.isError()) {
        table.mapping.reset();
        table.mutex.reset();
        return nullptr;
    }
    return static_cast<DeviceIdTableLayout*>(table.mapping->view);
}

}  // namespace

// For bus 3, device 5, function 0, bytes 0-3 hold 3, bytes 4-7 hold 5 and the rest are zero;
// sameKey compares only the first 12 bytes for this kind.
DeviceKey pciLocationKey(std::uint32_t bus, std::uint32_t device, std::uint32_t function) {
    DeviceKey key{};
    std::memcpy(key.data(), &bus, 4);
    std::memcpy(key.data() + 4, &device, 4);
    std::memcpy(key.data() + 8, &function, 4);
    return key;
}

std::uint32_t deviceIdOf(std::uint32_t kind, const DeviceKey& key, qoerr::Status& status) {
    if (status.isError()) return 0;
    DeviceIdTableLayout* layout = openTable(status);
    if (layout == nullptr) return 0;
    MutexCrossProcessLock guard(processTable().mutex.get(), status);
    if (status.isError()) return 0;
    // The whole table is searched before an entry is taken, under the same hold of the mutex, so
    // two processes cannot enter one key twice.
    for (const DeviceIdEntry& entry : layout->entries) {
        if (sameKey(entry, kind, key)) return entry.id;
    }
    for (DeviceIdEntry& entry : layout->entries) {
        if (entry.id != 0) continue;
        const std::uint32_t id = layout->nextId;
        // After id 0xFFFFFFFF is given out, nextId becomes 0. Keys already entered are still found
        // above, but a new key ends in the fault report.
        if (id == 0) break;  // the ids have wrapped around
        entry.id = id;
        entry.kind = kind;
        std::memcpy(entry.key, key.data(), 16);
        layout->nextId = id + 1;
        return id;
    }
    detail::reportSoftwareFault(status, kFault);
    return 0;
}

}  // namespace qoslid
