// Finds a module by the name the user gives the plug-in and maps its identity to the device id
// that means the same module in every process.
#pragma once

#include <cstdint>
#include <string>

#include "qoerr/status.h"
#include "qoslid/DeviceIdTable.h"

namespace qoslid {

// Optional outputs of a lookup; a null member is not asked for.
struct DeviceLookupExtras {
    DeviceKey* key = nullptr;     // the item's 16-byte identifier
    std::int32_t* serial = nullptr;
    bool* simulated = nullptr;
};

class DeviceFinderInterface {
public:
    // name in the code page of language; found (optional) is set to 0 when an item was found.
    virtual void findDevice(const char* name, std::uint32_t& deviceId, std::uint32_t& productId,
                            std::int32_t& claimFlag, qoerr::Status& status, std::int32_t* found,
                            const DeviceLookupExtras& extras, std::int32_t language) = 0;
    // name in UTF-8.
    virtual void findDevice(const char* name, std::uint32_t& deviceId, std::uint32_t& productId,
                            std::int32_t& claimFlag, qoerr::Status& status, std::int32_t* found,
                            const DeviceLookupExtras& extras) = 0;
    // As findDevice, without presetting the claim flag to -1.
    virtual void findDeviceNoPreset(const char* name, std::uint32_t& deviceId, std::uint32_t& productId,
                                    std::int32_t& claimFlag, qoerr::Status& status, const DeviceLookupExtras& extras,
                                    std::int32_t language) = 0;
    // UTF-8 name; true when an item was found, even when a later step failed.
    virtual bool findDeviceNoPreset(const char* name, std::uint32_t& deviceId, std::uint32_t& productId,
                                    std::int32_t& claimFlag, qoerr::Status& status,
                                    const DeviceLookupExtras& extras) = 0;
    // Always reports not found, all outputs 0.
    virtual void findDeviceIds(const char* name, std::int32_t& first, std::int32_t& second, std::int32_t& third,
                               std::int32_t& fourth, qoerr::Status& status) = 0;
    virtual void normalizeResourceName(const char* name, char* buffer, bool stripPrefix, bool cutSuffix,
                                       qoerr::Status& status) = 0;
    virtual ~DeviceFinderInterface() = default;
};

class DeviceFinder : public DeviceFinderInterface {
public:
    // The plug-in's values: 0xBFFA4002 and the configuration plug-in "ru-vezava".
    static constexpr std::int32_t kResourceNotFound = static_cast<std::int32_t>(0xBFFA4002);
    static constexpr const char16_t* kExpertName = u"ru-vezava";

    explicit DeviceFinder(std::int32_t errorCodeIfResourceNotFound = kResourceNotFound,
                          std::u16string expertName = kExpertName);

    void findDevice(const char* name, std::uint32_t& deviceId, std::uint32_t& productId, std::int32_t& claimFlag,
                    qoerr::Status& status, std::int32_t* found, const DeviceLookupExtras& extras,
                    std::int32_t language) override;
    void findDevice(const char* name, std::uint32_t& deviceId, std::uint32_t& productId, std::int32_t& claimFlag,
                    qoerr::Status& status, std::int32_t* found, const DeviceLookupExtras& extras) override;
    void findDeviceNoPreset(const char* name, std::uint32_t& deviceId, std::uint32_t& productId,
                            std::int32_t& claimFlag, qoerr::Status& status, const DeviceLookupExtras& extras,
                            std::int32_t language) override;
    bool findDeviceNoPreset(const char* name, std::uint32_t& deviceId, std::uint32_t& productId,
                            std::int32_t& claimFlag, qoerr::Status& status, const DeviceLookupExtras& extras) override;
    void findDeviceIds(const char* name, std::int32_t& first, std::int32_t& second, std::int32_t& third,
                       std::int32_t& fourth, qoerr::Status& status) override;
    void normalizeResourceName(const char* name, char* buffer, bool stripPrefix, bool cutSuffix,
                               qoerr::Status& status) override;

private:
    bool lookup(const char* name, std::uint32_t& deviceId, std::uint32_t& productId, std::int32_t& claimFlag,
                qoerr::Status& status, const DeviceLookupExtras& extras);

    std::int32_t errorCodeIfResourceNotFound_;
    std::u16string expertName_;
};

}  // namespace qoslid
