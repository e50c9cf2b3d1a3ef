// One device of the configuration: its key and its two JSON objects, the file-backed one (a
// member of "devices") and the run-time one (never written). The objects belong to the
// documents of the configuration data that holds the entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <cjson/cJSON.h>

namespace qojsonconfig {

enum class Source : std::int32_t { RunTime = 0, FileBacked = 1 };

class DeviceEntry {
public:
    DeviceEntry(std::string key, cJSON* fileBacked, cJSON* runTime) noexcept
        : key_(std::move(key)), fileBacked_(fileBacked), runTime_(runTime) {}
    DeviceEntry(const DeviceEntry&) = delete;
    DeviceEntry& operator=(const DeviceEntry&) = delete;

    const std::string& key() const noexcept { return key_; }
    cJSON* object(Source source) const noexcept { return source == Source::RunTime ? runTime_ : fileBacked_; }
    cJSON* fileBacked() const noexcept { return fileBacked_; }
    cJSON* runTime() const noexcept { return runTime_; }

    // Optional reads: no value when the member is absent (names compared without regard to
    // ASCII case); a member of the wrong type throws -52004.
    std::optional<bool> getBool(Source source, const char* name) const;
    std::optional<std::string> getString(Source source, const char* name) const;
    // Required reads: an absent member throws -52006.
    bool requireBool(Source source, const char* name) const;
    std::string requireString(Source source, const char* name) const;
    std::uint32_t requireU32(Source source, const char* name) const;

    // Both objects print the same (cJSON's formatted print) as other's.
    bool sameContent(const DeviceEntry& other) const;

private:
    std::string key_;
    cJSON* fileBacked_;
    cJSON* runTime_;
};

}  // namespace qojsonconfig
