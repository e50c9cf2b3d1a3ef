// The in-memory configuration: the document written to the file ("version",
// "oldest_compatible_version", "devices"), the run-time document (one object per entry) and the
// entry index by key, compared byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <cjson/cJSON.h>

#include "qojsonconfig/device_entry.h"

namespace qojsonconfig {

inline constexpr std::int32_t kErrorObjectNameCollision = -52013;
inline constexpr std::int32_t kErrorDeviceEntryNotFound = static_cast<std::int32_t>(0xBFFA917Fu);

class ConfigurationData {
public:
    using EntryMap = std::map<std::string, std::shared_ptr<DeviceEntry>>;

    // The new-file template {"version":1,"oldest_compatible_version":1,"devices":{}}.
    ConfigurationData();
    // Deep copies; the index is rebuilt from the copied documents.
    ConfigurationData(const ConfigurationData& other);
    ConfigurationData& operator=(const ConfigurationData& other);
    ~ConfigurationData();

    // Takes ownership of both objects (also when it throws): -52013 for a key already indexed.
    void addEntry(const std::string& key, cJSON* fileBacked, cJSON* runTime);
    // 0xBFFA917F when the key is not indexed.
    void removeEntry(const std::string& key);
    DeviceEntry& getEntry(const std::string& key);
    const DeviceEntry& getEntry(const std::string& key) const;
    std::shared_ptr<DeviceEntry> findEntry(const std::string& key) const;

    // In key order.
    const EntryMap& entries() const noexcept { return index_; }
    const cJSON* document() const noexcept { return document_; }
    cJSON* document() noexcept { return document_; }
    const cJSON* runTimeDocument() const noexcept { return runTime_; }

private:
    void swap(ConfigurationData& other) noexcept;
    cJSON* devices() const noexcept;

    cJSON* document_ = nullptr;
    cJSON* runTime_ = nullptr;
    EntryMap index_;
};

// Each list in the key order of the data: 1 added, 2 removed, 3 changed.
inline constexpr std::int32_t kDeviceAdded = 1;
inline constexpr std::int32_t kDeviceRemoved = 2;
inline constexpr std::int32_t kDeviceChanged = 3;

}  // namespace qojsonconfig
