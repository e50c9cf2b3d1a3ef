// One locked read-merge-save transaction on the configuration file: the constructor takes the
// file's critical section and its whole-file lock, loads the file, merges the present modules,
// fills missing members through the attribute provider and writes the file when its content
// changed; the destructor releases the locks.
#pragma once

#include <cjson/cJSON.h>

#include "qojsonconfig/configuration_data.h"
#include "qojsonlh/cpp_json.h"

namespace qojsonconfig {

class AttributeProviderInterface;
class DeviceIteratorInterface;
class LockableFile;
class UpdateableInterface;

inline constexpr std::int32_t kErrorSoftwareTooNewForFile = static_cast<std::int32_t>(0xBFFA917Eu);
inline constexpr std::int32_t kErrorFileTooNewForSoftware = static_cast<std::int32_t>(0xBFFA917Du);
inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::uint32_t kOldestCompatibleVersion = 1;

class Configuration {
public:
    // Throws what the load throws (after its "Fatal configuration error!" trace line); the
    // locks are released again and the file is left untouched.
    Configuration(LockableFile& file, DeviceIteratorInterface& devices, AttributeProviderInterface& provider);
    virtual ~Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    ConfigurationData& data() noexcept { return data_; }
    const ConfigurationData& data() const noexcept { return data_; }

    // Writes the document when it differs from what the file holds, then tells the observer.
    void saveIfChanged();
    void setObserver(UpdateableInterface* observer) noexcept { observer_ = observer; }

private:
    void load(DeviceIteratorInterface& devices, AttributeProviderInterface& provider);
    void populate(const cJSON* parsed, DeviceIteratorInterface& devices, AttributeProviderInterface& provider);

    ConfigurationData data_;
    LockableFile& file_;
    LockableFile& lock_;
    qojsonlh::CppJson baseline_;
    UpdateableInterface* observer_ = nullptr;
};

namespace ConfigurationHelper {
// "oldest_compatible_version" (else "version") and "version": numbers that fit u32 (truncated);
// 0xBFFA917E for a version below 1, 0xBFFA917D for an oldest compatible version above 1.
void checkVersion(const cJSON* document);
}  // namespace ConfigurationHelper

}  // namespace qojsonconfig
