// The expert's long-lived view of the configuration: a snapshot of the data, reloaded (with the
// modules present now) each time it is signalled, and the differences reported as change lists.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qojsonconfig/configuration_data.h"
#include "qojsonconfig/updateable_interface.h"

namespace qojsonconfig {

class AttributeProviderInterface;
class DeviceIteratorFactoryInterface;
class LockableFile;

// Change kind (kDeviceAdded, kDeviceRemoved, kDeviceChanged) -> keys in key order.
using ChangeMap = std::map<std::int32_t, std::vector<std::string>>;

ChangeMap computeChanges(const ConfigurationData& before, const ConfigurationData& after);
// Appends every key of from to to, kind by kind.
void mergeChanges(ChangeMap& to, const ChangeMap& from);

class SynchronizedConfiguration : public UpdateableInterface {
public:
    // Loads once; a failure of that load is thrown.
    SynchronizedConfiguration(LockableFile& file, DeviceIteratorFactoryInterface& iterators,
                              AttributeProviderInterface& provider);
    ~SynchronizedConfiguration() override;
    SynchronizedConfiguration(const SynchronizedConfiguration&) = delete;
    SynchronizedConfiguration& operator=(const SynchronizedConfiguration&) = delete;

    // Blocks until there are changes (true, changes filled) or the object is stopping (false).
    bool waitForChanges(ChangeMap& changes);
    void signalChange() noexcept;
    // Makes a running waitForChanges, and every later one, return false (before destruction,
    // so that the waiting thread can be joined first).
    void stop() noexcept;
    // A deep copy of the current data, owned by the caller.
    std::unique_ptr<ConfigurationData> snapshot() const;
    // Observer entry: a transaction with this object as observer saved data.
    void update(const ConfigurationData& data) override;

private:
    std::unique_ptr<ConfigurationData> reload();

    LockableFile& file_;
    DeviceIteratorFactoryInterface& iterators_;
    AttributeProviderInterface& provider_;
    ChangeMap pending_;
    mutable CRITICAL_SECTION snapshotLock_;
    CRITICAL_SECTION waiterLock_;
    CRITICAL_SECTION pendingLock_;
    std::unique_ptr<ConfigurationData> snapshot_;
    // Saves this process made (counted under snapshotLock_): a reload that began before one of
    // them read an older file and must not replace the data that save installed.
    std::uint64_t saves_ = 0;
    HANDLE changeEvent_ = nullptr;
    std::atomic<std::uint8_t> stop_{0};
};

}  // namespace qojsonconfig
